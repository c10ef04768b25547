#pragma once

// Ends the program at once: the engine and logging shut down, then the process exits.
[[noreturn]] void Halt(int exitCode = 0);
