// State the socket layer shares between all its components, of whatever thread: the count of
// live components (the platform is "started" while there is one), the lookup waits, the deferred
// notifications and the operation time-outs. One lock guards it all.
//
// Waits and deferral are counted per thread: a lookup wait keeps back the notifications of its
// own thread only, and a deferred notification is always handled in its component's thread.
// Each thread with a running time-out has one one-second timer of its own, for the same reason.
#pragma once

#include <QThread>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Sockets.h"

class QTimer;

class TSockModule {
public:
    struct TDeferred {
        TSockCtrl* Component = nullptr;
        QThread* Thread = nullptr;
        uint64_t Generation = 0;
        TNotifyKind Kind = nkRead;
    };

    static TSockModule& Instance();

    void ComponentCreated(TSockCtrl* component);
    void ComponentDestroyed(TSockCtrl* component);
    bool Started() const;

    // Waits of the calling thread.
    void BeginWait();
    void EndWait(TSockCtrl* waiter);

    // Keeps the notification back while a wait runs in the calling thread or earlier
    // notifications of that thread are still deferred; true when it was kept.
    bool DeferIfBusy(TSockCtrl* component, uint64_t generation, TNotifyKind kind);
    // The calling thread's first deferred notification, unless a wait runs there.
    bool TakeDeferred(TDeferred& deferred, bool& more);
    void DropDeferred(TSockCtrl* component, uint64_t generation);

    // Counts down once a second in the component's thread; at zero the component gets a
    // TTimeOutEvent carrying the serial.
    void JoinTimeOut(TSockCtrl* component, int ticks, uint64_t serial);
    void LeaveTimeOut(TSockCtrl* component);

    // The per-thread timer's period.
    static constexpr int TickMilliseconds = 1000;

private:
    struct TThreadState {
        int Components = 0;
        int Waits = 0;
        std::unique_ptr<QTimer> Timer;
    };
    struct TTimeOut {
        TSockCtrl* Component;
        QThread* Thread;
        int Remaining;
        uint64_t Serial;
    };

    TSockModule();
    ~TSockModule();
    void Tick(QThread* thread);
    bool HasDeferredLocked(QThread* thread) const;

    mutable std::mutex FLock;
    int FLiveComponents = 0;
    std::map<QThread*, TThreadState> FThreads;
    std::deque<TDeferred> FDeferred;
    std::vector<TTimeOut> FTimeOuts;
};
