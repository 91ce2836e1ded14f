#include "ScheduledFetch.h"

#include <QDateTime>
#include <QTextStream>
#include <cstdio>

#include "DownloadJob.h"
#include "FetchVerb.h"
#include "Messages.h"

TScheduledFetch::TScheduledFetch(TSchedulerHooks hooks) {
    hooks.Post = [this] { PostMessage(this, WM_SCHEDULEDDOWNLOAD); };
    FThread = std::make_unique<TSchedulerThread>(std::move(hooks));
}

TScheduledFetch::~TScheduledFetch() {
    FThread.reset();  // joined before the object it posts to goes
    Cancel();
}

void TScheduledFetch::Start() {
    FThread->ResumeScheduling();
}

void TScheduledFetch::Cancel() {
    if (FRunning != nullptr) {
        FRunning->Cancel();
    }
}

bool TScheduledFetch::event(QEvent* event) {
    if (event->type() != MessageType(WM_SCHEDULEDDOWNLOAD)) {
        return QObject::event(event);
    }
    Fetch();
    return true;
}

void TScheduledFetch::Fetch() {
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    if (FRunning != nullptr) {
        QTextStream(stdout) << "Scheduled download due at " << now
                            << " skipped: the previous one is still running." << Qt::endl;
        return;
    }
    QTextStream(stdout) << "Scheduled download started at " << now << '.' << Qt::endl;
    TDownloadJob job;
    job.ScheduledStart = true;
    FRunning = &job;
    ++FRuns;
    FetchAndReport(job);
    FRunning = nullptr;
}
