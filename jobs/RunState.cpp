#include "RunState.h"

#include <exception>

#include "TransferLock.h"
#include "UpstreamSession.h"

bool TRunState::Begin() {
    if (Running) {
        return false;
    }
    Running = true;
    Cancelled = false;
    Stopped = false;
    return true;
}

bool TRunState::Cancel() {
    if (!Running) {
        return false;
    }
    Cancelled = true;
    return true;
}

void TRunState::Stop(TRunOutcome& outcome, const TNNTPClient& client, TRunEnd end,
                     const QString& text, bool overCancel) {
    if (Stopped || (Cancelled && !overCancel)) {
        return;  // the first reason stands
    }
    Stopped = true;
    outcome.End = end;
    outcome.Text = text;
    TakeSessionFailure(client, outcome);
}

void TRunState::Finish(TRunOutcome& outcome) {
    if (Cancelled && !Stopped) {
        outcome.End = reCancelled;
    }
    Running = false;
}

std::unique_ptr<TTransferLock> RunWithTransferLock(
    const std::function<void()>& work, const std::function<void(TRunEnd, const QString&)>& stop,
    const QString& failure) {
    auto lock = std::make_unique<TTransferLock>();
    if (!lock->TryLock()) {
        stop(reBusy, lock->BusyText());
        return nullptr;
    }
    try {
        work();
    } catch (const std::exception& e) {
        stop(reStoreFailure, failure + QString::fromUtf8(e.what()));
    }
    return lock;
}
