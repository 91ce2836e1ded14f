/*
 * Keeps process-wide bookkeeping shared by every socket component in every thread, all guarded by
 * the single mutex FLock. For each thread it counts live components and open waits and owns a tick
 * timer. Notifications that arrive while the thread waits, or while older ones are still held, are
 * deferred and handed back strictly in arrival order. Per-component countdowns are decremented on
 * each timer tick. Results leave only as TContinueEvent or TTimeOutEvent posted to a component,
 * always after the lock is released, so handlers run from the component's own queue.
 */
#include "SockModule.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

#include "SockCtrl.h"
#include "SockEvents.h"

TSockModule::TSockModule() = default;
TSockModule::~TSockModule() = default;

// The function-local static gives one instance, created thread-safely on first use.
TSockModule& TSockModule::Instance() {
    static TSockModule module;
    return module;
}

void TSockModule::ComponentCreated(TSockCtrl*) {
    const std::lock_guard<std::mutex> lock(FLock);
    ++FLiveComponents;
    // Indexing with operator[] creates the thread's state when its first component appears.
    ++FThreads[QThread::currentThread()].Components;
}

void TSockModule::ComponentDestroyed(TSockCtrl* component) {
    QThread* const thread = QThread::currentThread();
    std::unique_ptr<QTimer> timer;
    TSockCtrl* resume = nullptr;
    {
        const std::lock_guard<std::mutex> lock(FLock);
        std::erase_if(FDeferred, [&](const TDeferred& d) { return d.Component == component; });
        std::erase_if(FTimeOuts, [&](const TTimeOut& t) { return t.Component == component; });
        const auto state = FThreads.find(thread);
        if (state != FThreads.end() && --state->second.Components <= 0 &&
            state->second.Waits <= 0) {
            // The timer is moved into a local so it is destroyed after the lock is released, on
            // this same thread that created it.
            timer = std::move(state->second.Timer);
            FThreads.erase(state);
        }
        // The count is clamped at zero. When the last component anywhere goes, every thread's
        // deferred notices are discarded.
        if (--FLiveComponents <= 0) {
            FLiveComponents = 0;
            FDeferred.clear();
        }
        // Whoever was to go on with this thread's deferred notifications may have been this
        // component; hand the turn to one that has some.
        for (const TDeferred& d : FDeferred) {
            if (d.Thread == thread) {
                resume = d.Component;
                break;
            }
        }
    }
    if (resume != nullptr) {
        QCoreApplication::postEvent(resume, new TContinueEvent);
    }
}

bool TSockModule::Started() const {
    const std::lock_guard<std::mutex> lock(FLock);
    return FLiveComponents > 0;
}

void TSockModule::BeginWait() {
    const std::lock_guard<std::mutex> lock(FLock);
    // Waits nest: each BeginWait needs a matching EndWait before deferred notices are handed out
    // again.
    ++FThreads[QThread::currentThread()].Waits;
}

void TSockModule::EndWait(TSockCtrl* waiter) {
    QThread* const thread = QThread::currentThread();
    bool resume = false;
    {
        const std::lock_guard<std::mutex> lock(FLock);
        TThreadState& state = FThreads[thread];
        // Only the outermost EndWait resumes anything. The waiter is sent the continue event,
        // because its own wait is the one that held the notices back.
        if (--state.Waits <= 0) {
            state.Waits = 0;
            resume = HasDeferredLocked(thread);
        }
    }
    if (resume) {
        QCoreApplication::postEvent(waiter, new TContinueEvent);
    }
}

bool TSockModule::HasDeferredLocked(QThread* thread) const {
    return std::any_of(FDeferred.begin(), FDeferred.end(),
                       [&](const TDeferred& d) { return d.Thread == thread; });
}

bool TSockModule::DeferIfBusy(TSockCtrl* component, uint64_t generation, TNotifyKind kind) {
    QThread* const thread = QThread::currentThread();
    const std::lock_guard<std::mutex> lock(FLock);
    const auto state = FThreads.find(thread);
    const bool waiting = state != FThreads.end() && state->second.Waits > 0;
    // A notice is also deferred when the thread already holds deferred ones, so that a new notice
    // never overtakes older ones. A true result tells the caller not to dispatch now.
    if (!waiting && !HasDeferredLocked(thread)) {
        return false;
    }
    FDeferred.push_back({component, thread, generation, kind});
    return true;
}

bool TSockModule::TakeDeferred(TDeferred& deferred, bool& more) {
    QThread* const thread = QThread::currentThread();
    const std::lock_guard<std::mutex> lock(FLock);
    const auto state = FThreads.find(thread);
    // Nothing is handed out while a wait is open, even if notices are queued.
    if (state != FThreads.end() && state->second.Waits > 0) {
        return false;
    }
    // The search starts at the front, giving first-in first-out order. With A and B queued, the
    // first call yields A with more set to true, and the next call yields B with more set to
    // false.
    const auto first = std::find_if(FDeferred.begin(), FDeferred.end(),
                                    [&](const TDeferred& d) { return d.Thread == thread; });
    if (first == FDeferred.end()) {
        return false;
    }
    deferred = *first;
    FDeferred.erase(first);
    more = HasDeferredLocked(thread);
    return true;
}

void TSockModule::DropDeferred(TSockCtrl* component, uint64_t generation) {
    const std::lock_guard<std::mutex> lock(FLock);
    // Only the entries for that one socket generation are dropped; the component's other sockets
    // keep theirs.
    std::erase_if(FDeferred, [&](const TDeferred& d) {
        return d.Component == component && d.Generation == generation;
    });
}

void TSockModule::JoinTimeOut(TSockCtrl* component, int ticks, uint64_t serial) {
    QThread* const thread = QThread::currentThread();
    const std::lock_guard<std::mutex> lock(FLock);
    const auto listed = std::find_if(FTimeOuts.begin(), FTimeOuts.end(),
                                     [&](const TTimeOut& t) { return t.Component == component; });
    // Each component has at most one countdown, so joining again replaces its remaining ticks and
    // serial instead of adding a second entry.
    if (listed != FTimeOuts.end()) {
        listed->Remaining = ticks;
        listed->Serial = serial;
    } else {
        FTimeOuts.push_back({component, thread, ticks, serial});
    }
    TThreadState& state = FThreads[thread];
    if (!state.Timer) {
        // Made in, and only ever used and freed by, the thread whose components it serves.
        state.Timer = std::make_unique<QTimer>();
        state.Timer->setInterval(TickMilliseconds);
        QObject::connect(state.Timer.get(), &QTimer::timeout, state.Timer.get(),
                         [this, thread] { Tick(thread); });
    }
    // A running timer is left alone, so restarting one component's countdown does not shift the
    // tick phase of the others.
    if (!state.Timer->isActive()) {
        state.Timer->start();
    }
}

void TSockModule::LeaveTimeOut(TSockCtrl* component) {
    QThread* const thread = QThread::currentThread();
    const std::lock_guard<std::mutex> lock(FLock);
    std::erase_if(FTimeOuts, [&](const TTimeOut& t) { return t.Component == component; });
    const bool others = std::any_of(FTimeOuts.begin(), FTimeOuts.end(),
                                    [&](const TTimeOut& t) { return t.Thread == thread; });
    const auto state = FThreads.find(thread);
    // The timer is only stopped, never freed here, so a later JoinTimeOut can reuse it.
    if (!others && state != FThreads.end() && state->second.Timer) {
        state->second.Timer->stop();
    }
}

void TSockModule::Tick(QThread* thread) {
    std::vector<std::pair<TSockCtrl*, uint64_t>> expired;
    {
        const std::lock_guard<std::mutex> lock(FLock);
        for (TTimeOut& t : FTimeOuts) {
            // A countdown of 3 expires on the third tick; one of 0 or less expires on the first.
            if (t.Thread == thread && --t.Remaining <= 0) {
                expired.emplace_back(t.Component, t.Serial);
            }
        }
        std::erase_if(FTimeOuts,
                      [&](const TTimeOut& t) { return t.Thread == thread && t.Remaining <= 0; });
        const bool others = std::any_of(FTimeOuts.begin(), FTimeOuts.end(),
                                        [&](const TTimeOut& t) { return t.Thread == thread; });
        const auto state = FThreads.find(thread);
        if (!others && state != FThreads.end() && state->second.Timer) {
            state->second.Timer->stop();
        }
    }
    // Handlers run from the components' own queues, never inside the timer's signal.
    for (const auto& [component, serial] : expired) {
        // The serial travels with the event, so the component can tell which of its countdowns has
        // expired.
        QCoreApplication::postEvent(component, new TTimeOutEvent(serial));
    }
}
