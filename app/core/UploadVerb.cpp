#include "UploadVerb.h"

#include <QTextStream>
#include <algorithm>
#include <cstdio>

#include "FetchVerb.h"
#include "TerminalText.h"
#include "TerminationSignals.h"
#include "UploadJob.h"
#include "UpstreamSession.h"

namespace {

QString Described(const TPostReport& post) {
    return QStringLiteral("\"%1\" (%2)")
        .arg(post.Subject.isEmpty() ? QStringLiteral("no subject") : post.Subject, post.File);
}

// A line for each post as it is dealt with; subjects and replies come from the network and the
// queue, so they are made safe for the terminal.
void PrintPost(const TPostReport& post) {
    switch (post.Outcome) {
        case poSent:
            QTextStream(stdout) << TerminalSafe(QStringLiteral("Sent %1").arg(Described(post)))
                                << Qt::endl;
            return;
        case poOnServer:
            QTextStream(stdout) << TerminalSafe(QStringLiteral("%1 was on the news server "
                                                               "already; not sent again")
                                                    .arg(Described(post)))
                                << Qt::endl;
            return;
        case poNotRemoved:
            QTextStream(stderr) << TerminalSafe(
                                       QStringLiteral("parlowen: %1 was sent but stays in the "
                                                      "queue, as it could not be deleted (%2); "
                                                      "the next upload will not send it again")
                                           .arg(Described(post), post.Reply))
                                << Qt::endl;
            return;
        case poRefused:
            QTextStream(stderr) << TerminalSafe(QStringLiteral("parlowen: %1 was refused and "
                                                               "stays in the queue; the news "
                                                               "server answered: %2")
                                                    .arg(Described(post), post.Reply))
                                << Qt::endl;
            return;
        case poUnreadable:
            QTextStream(stderr) << TerminalSafe(QStringLiteral("parlowen: %1 was not sent and "
                                                               "stays in the queue: %2")
                                                    .arg(Described(post), post.Reply))
                                << Qt::endl;
            return;
    }
}

}  // namespace

int RunUploadVerb() {
    if (!UpstreamIsSet()) {
        return 1;
    }
    TUploadJob job;
    const TTerminationSignals termination([&job] { job.Cancel(); });
    QObject::connect(&job, &TUploadJob::PostDone, &PrintPost);
    job.Run();

    const TUploadResult& result = job.Result();
    const int kept = static_cast<int>(result.KeptPosts().size());
    QTextStream(stdout)
        << QStringLiteral("Sent %1 of %2 queued posts.").arg(result.Done()).arg(result.Queued)
        << Qt::endl;
    switch (result.End) {
        case reCompleted:
            if (kept > 0) {
                QTextStream(stderr) << (kept == 1 ? QStringLiteral("parlowen: 1 post stays in "
                                                                   "the queue\n")
                                                  : QStringLiteral("parlowen: %1 posts stay in "
                                                                   "the queue\n")
                                                        .arg(kept));
                return 1;
            }
            return 0;
        case reCancelled:
            QTextStream(stderr) << "parlowen: the upload was cancelled; the posts not sent stay "
                                   "in the queue\n";
            return 1;
        default:
            QTextStream(stderr) << CommandLineStopText(result.Text, result.UntrustedCertificate);
            return 1;
    }
}

int RunSyncVerb() {
    if (!UpstreamIsSet()) {
        return 1;
    }
    const int status = RunUploadVerb();
    if (TTerminationSignals::Raised()) {
        return 1;  // the user asked the whole run to stop, not only the upload
    }
    return std::max(status, RunFetchVerb());
}
