// What every transfer job keeps of its run: whether one runs, whether the user cancelled it, and
// why it stopped (the first reason stands); and how a run holds the home's transfer lock.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "RunEnd.h"

class TNNTPClient;
class TTransferLock;

struct TRunState {
    bool Running = false;
    bool Cancelled = false;
    bool Stopped = false;

    // A new run starts; false while one runs already (an observer may ask again from inside it).
    bool Begin();
    // The user's cancel; false when no run is going on, so there is nothing to end.
    bool Cancel();
    // Records why the run stopped, unless a reason stands already: an earlier one, or the user's
    // cancel unless `overCancel`. The client's own end of the session (TLS, sign-in) outranks what
    // the job saw of it.
    void Stop(TRunOutcome& outcome, const TNNTPClient& client, TRunEnd end, const QString& text,
              bool overCancel = false);
    // The run is over: a cancel that nothing else stopped is how it ended.
    void Finish(TRunOutcome& outcome);
};

// Runs `work` holding the home's transfer lock and hands the lock back, for a job that keeps it
// longer; null when another transfer held it, and the run then stopped as busy. A `work` that
// raises stops the run as a store failure: `failure` and the error.
std::unique_ptr<TTransferLock> RunWithTransferLock(
    const std::function<void()>& work, const std::function<void(TRunEnd, const QString&)>& stop,
    const QString& failure);
