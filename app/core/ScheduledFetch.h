// The schedule without windows: the scheduler thread, and the download it asks for, run as
// `parlowen --fetch` runs it and printed the same way. A due minute while that download runs is
// dropped, as the window drops it.
#pragma once

#include <QObject>
#include <memory>

#include "SchedulerThread.h"

class TDownloadJob;

class TScheduledFetch : public QObject {
public:
    // hooks.Post is replaced: the request comes to this object.
    explicit TScheduledFetch(TSchedulerHooks hooks = {});
    ~TScheduledFetch() override;

    // The scheduler runs from here on.
    void Start();
    // Ends the download under way, if any; the scheduler goes on.
    void Cancel();
    int Runs() const { return FRuns; }

protected:
    bool event(QEvent* event) override;

private:
    void Fetch();

    std::unique_ptr<TSchedulerThread> FThread;
    TDownloadJob* FRunning = nullptr;
    int FRuns = 0;
};
