#pragma once

class TSendScheduler;

// Hands the reading of the process's ICMP sockets to the scheduler's thread, which sends the echo
// requests: a reply that is back before that thread sleeps again (a near host's) is read without
// waking another thread, and no reply waits for the main thread. Each open socket is handed over
// once. On the main thread.
void ReadEchoRepliesOnSchedulerThread(TSendScheduler& scheduler);
