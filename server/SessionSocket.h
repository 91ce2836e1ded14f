// One newsreader's connection as its session thread uses it: a descriptor of its own, read and
// written without blocking, and waited on together with the signal that stops the session.
#pragma once

#include <sys/types.h>

#include <atomic>

class TSessionSocket {
public:
    enum class TWait { Ready, Stopped, TimedOut };

    // Takes the connected, non-blocking descriptor over. Raises std::runtime_error when the
    // stop signal cannot be made.
    explicit TSessionSocket(int descriptor);
    ~TSessionSocket();
    TSessionSocket(const TSessionSocket&) = delete;
    TSessionSocket& operator=(const TSessionSocket&) = delete;

    // Bytes received; 0 when nothing has arrived; -1 when the newsreader has closed the
    // connection or it failed.
    ssize_t Receive(char* buffer, size_t size);
    // Bytes the connection took; 0 when it takes nothing now; -1 when it has failed.
    ssize_t Send(const char* data, size_t size);
    // Waits until the connection can be read (or written), the session is stopped, or the time
    // is up (a negative time: no limit).
    TWait Wait(bool forWriting, int timeoutMs);

    // Ends the connection: what was sent still goes out, what arrives is dropped.
    void Close();

    // From any thread: every wait from now on returns Stopped at once.
    void Stop();
    bool StopRequested() const { return FStopRequested.load(std::memory_order_relaxed); }

private:
    int FDescriptor;
    int FStopEvent;
    std::atomic<bool> FStopRequested{false};
};
