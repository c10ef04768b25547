#pragma once

class QThreadPool;

// The pool that runs the blocking echo calls, one request per thread. It never holds back a
// request while fewer than EchoThreadLimit calls block (a silent host at the 50 ms interval keeps
// about 200 waiting for their 10 s time-out); idle threads end after a while. Qt's global pool
// has one thread per core and must not be used for these calls.
inline constexpr int EchoThreadLimit = 1024;
QThreadPool& EchoThreadPool();
