// One newsreader's connection as its session thread uses it: a descriptor of its own, where the
// thread waits for commands in the receive itself and sends without blocking, and that another
// thread can stop.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>

class TSessionSocket {
public:
    enum class TWait { Ready, Stopped, TimedOut };

    // Takes the connected descriptor over. Raises std::runtime_error when it cannot be set up.
    explicit TSessionSocket(int descriptor);
    ~TSessionSocket();
    TSessionSocket(const TSessionSocket&) = delete;
    TSessionSocket& operator=(const TSessionSocket&) = delete;

    // Waits until bytes arrive, the session is stopped, or the time is up (a negative time: no
    // limit). When Ready, `received` holds the count, or -1 when the newsreader has closed the
    // connection or it failed.
    TWait Receive(char* buffer, size_t size, int timeoutMs, ssize_t& received);
    // Bytes the connection took; 0 when it takes nothing now; -1 when it has failed.
    ssize_t Send(const char* data, size_t size);
    // Waits until the connection takes more, the session is stopped, or the time is up.
    TWait WaitWritable(int timeoutMs);

    // Ends the connection: what was sent still goes out, what arrives is dropped.
    void Close();

    // From any thread: every wait from now on returns Stopped at once.
    void Stop();
    bool StopRequested() const { return FStopRequested.load(std::memory_order_acquire); }

private:
    void SetReceiveTimeOut(int timeoutMs);

    std::mutex FClosing;  // Stop may come while the session thread closes the descriptor
    int FDescriptor;
    int FReceiveTimeOutMs = 0;  // as set on the descriptor; 0: none
    std::atomic<bool> FStopRequested{false};
};
