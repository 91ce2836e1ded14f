// The thread that starts unattended downloads: once a second it looks at the clock and, in a
// due minute, asks the main window for the download job. It never touches the store, the network
// or a window itself.
#pragma once

#include <QDateTime>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "ScheduleData.h"

// Stand-in for the named event "SchedulerThreadEvent": one waiter is released per Set, and the
// event resets itself as that waiter leaves.
class TAutoResetEvent {
public:
    void Set();
    // True when the event was set within the time-out.
    bool WaitFor(std::chrono::milliseconds timeout);

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FSignalled = false;
};

// One tick of the scheduler, without a thread or a wait, so it can be driven by a made-up clock.
class TScheduleTicker {
public:
    using TClock = std::function<QDateTime()>;
    using TLoad = std::function<TScheduleData()>;

    TScheduleTicker(TClock now, TLoad load);

    // Reloads on every fifth tick (the first included) and answers whether this tick fires.
    // A due minute fires once however often the clock shows it.
    bool Tick();

private:
    TClock FNow;
    TLoad FLoad;
    TScheduleData FSchedule;
    uint8_t FTickCount = 0;  // wraps, as the reload only asks for multiples of five of it
    QDateTime FFiredMinute;  // the minute last fired, seconds dropped, as FiredMinute keeps it
};

struct TSchedulerHooks {
    TScheduleTicker::TClock Now;   // default: the local date-time
    TScheduleTicker::TLoad Load;   // default: the stored schedule, through a fresh TNNTPConfig
    std::function<void()> Post;    // asks the main thread for the download; must not block
    std::function<void()> Ticked;  // optional: told after each tick, for tests
};

class TSchedulerThread {
public:
    // Created suspended: the thread runs its first tick at the first ResumeScheduling.
    explicit TSchedulerThread(TSchedulerHooks hooks);
    ~TSchedulerThread();  // terminates and joins

    TSchedulerThread(const TSchedulerThread&) = delete;
    TSchedulerThread& operator=(const TSchedulerThread&) = delete;

    // Holds the thread before its next tick; a tick under way finishes first, so nothing is
    // posted once this returns.
    void PauseScheduling();
    void ResumeScheduling();
    // Lets a waiting thread run its next tick at once.
    void Wake();
    // The loop ends at its next pass; the wait is cut short so that comes at once.
    void Terminate();

private:
    void Execute();

    TSchedulerHooks FHooks;
    TScheduleTicker FTicker;
    TAutoResetEvent FWakeEvent;
    std::mutex FGateMutex;
    std::condition_variable FGateChanged;
    bool FPaused = true;
    bool FTerminated = false;
    std::thread FThread;  // last, so it starts after every member it uses is built
};
