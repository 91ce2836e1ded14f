// A newsreader's session on a thread of its own, so that no newsreader waits for another: a slow
// reader, or a long overview, holds up its own session only. The thread owns the connection's
// descriptor and its own view of the store; it greets, serves the commands as they arrive, and
// closes the connection when the newsreader quits or goes, stays idle too long, or the server
// stops.
#pragma once

#include <atomic>
#include <thread>

#include "SessionLimits.h"
#include "SessionSocket.h"

class TSessionThread {
public:
    // Starts serving the connected descriptor, which it takes over.
    TSessionThread(int descriptor, const TSessionLimits& limits);
    // Stops the session and waits for its thread.
    ~TSessionThread();
    TSessionThread(const TSessionThread&) = delete;
    TSessionThread& operator=(const TSessionThread&) = delete;

    // True once the session is over: its place is free, and its connection closed or closing.
    bool Ended() const { return FEnded.load(std::memory_order_acquire); }

private:
    void Run(const TSessionLimits& limits);

    TSessionSocket FSocket;
    std::atomic<bool> FEnded{false};
    std::thread FThread;  // last: it starts once everything it uses is there
};
