#include "SchedulerThread.h"

#include <utility>

namespace {

// After firing too: the ticker remembers the minute it fired rather than sleeping through it,
// so a clock that was set or a machine that resumed from sleep is seen at the next tick.
constexpr std::chrono::milliseconds TickInterval{1000};
constexpr int ReloadEvery = 5;

// What a fired minute is remembered by. An hourly schedule is due once in every real hour, so
// an hour the clock shows twice as it goes back runs twice: its minute is kept as the moment.
// The others are due once for each date and time on the clock: theirs is kept as shown, which
// the repeated hour shows again.
QDateTime FiredMinute(const TScheduleData& schedule, const QDateTime& now) {
    const QTime time = now.time();
    if (schedule.Kind == skHourly) {
        return now.addMSecs(-(time.second() * 1000 + time.msec())).toUTC();
    }
    return QDateTime(now.date(), QTime(time.hour(), time.minute()), Qt::UTC);
}

TScheduleData LoadStoredSchedule() {
    TNNTPConfig config;
    TScheduleData schedule;
    ReadSchedule(config, schedule);
    return schedule;
}

}  // namespace

void TAutoResetEvent::Set() {
    {
        const std::lock_guard lock(FMutex);
        FSignalled = true;
    }
    FChanged.notify_one();
}

bool TAutoResetEvent::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(FMutex);
    const bool signalled = FChanged.wait_for(lock, timeout, [this] { return FSignalled; });
    FSignalled = false;
    return signalled;
}

TScheduleTicker::TScheduleTicker(TClock now, TLoad load)
    : FNow(std::move(now)), FLoad(std::move(load)) {}

bool TScheduleTicker::Tick() {
    if (FTickCount % ReloadEvery == 0) {
        try {
            FSchedule = FLoad();
        } catch (const std::exception&) {
            // An unreadable record keeps the copy in force; the next reload tries again.
        }
    }
    ++FTickCount;
    const QDateTime now = FNow();
    const QDateTime minute = FiredMinute(FSchedule, now);
    if (!ScheduleDue(FSchedule, now) || minute == FFiredMinute) {
        return false;
    }
    FFiredMinute = minute;
    return true;
}

TSchedulerThread::TSchedulerThread(TSchedulerHooks hooks)
    : FHooks(std::move(hooks)),
      FTicker(
          FHooks.Now ? FHooks.Now : [] { return QDateTime::currentDateTime(); },
          FHooks.Load ? FHooks.Load : LoadStoredSchedule),
      FThread([this] { Execute(); }) {}

TSchedulerThread::~TSchedulerThread() {
    Terminate();
    FThread.join();
}

void TSchedulerThread::PauseScheduling() {
    const std::lock_guard lock(FGateMutex);
    FPaused = true;
}

void TSchedulerThread::ResumeScheduling() {
    {
        const std::lock_guard lock(FGateMutex);
        FPaused = false;
    }
    FGateChanged.notify_all();
}

void TSchedulerThread::Wake() {
    FWakeEvent.Set();
}

void TSchedulerThread::Terminate() {
    {
        const std::lock_guard lock(FGateMutex);
        FTerminated = true;
    }
    FGateChanged.notify_all();
    FWakeEvent.Set();
}

void TSchedulerThread::Execute() {
    for (;;) {
        bool fired = false;
        {
            // The tick runs under the gate, so a pause waits for it rather than cutting in.
            std::unique_lock lock(FGateMutex);
            FGateChanged.wait(lock, [this] { return !FPaused || FTerminated; });
            if (FTerminated) {
                return;
            }
            fired = FTicker.Tick();
            if (fired && FHooks.Post) {
                FHooks.Post();
            }
        }
        if (FHooks.Ticked) {
            FHooks.Ticked();
        }
        FWakeEvent.WaitFor(TickInterval);
    }
}
