#include "FetchVerb.h"

#include <unistd.h>

#include <QElapsedTimer>
#include <QTextStream>
#include <cstdio>

#include "Config.h"
#include "DownloadJob.h"
#include "ExpireVerb.h"
#include "Fat.h"
#include "StoreTables.h"
#include "TerminalText.h"
#include "TerminationSignals.h"
#include "UpstreamSession.h"

namespace {

// Progress on standard output: one line that rewrites itself on a terminal, plain lines
// otherwise (a line per group, and one every few seconds in a long group).
class TFetchProgress {
public:
    explicit TFetchProgress(TDownloadJob& job) : FTerminal(isatty(STDOUT_FILENO) != 0) {
        QObject::connect(&job, &TDownloadJob::GroupStarted,
                         [this](int, const QString& name) { StartGroup(name); });
        QObject::connect(&job, &TDownloadJob::ArticlesFound, [this](int count) {
            FTotal = count;
            FCounting = true;
        });
        QObject::connect(&job, &TDownloadJob::ArticleProgress,
                         [this](int position, int) { Progress(position); });
        QObject::connect(&job, &TDownloadJob::GroupDone,
                         [this](const TGroupResult& group) { EndGroup(group); });
    }

private:
    void StartGroup(const QString& name) {
        FGroup = name;
        FDone = 0;
        FTotal = 0;
        FCounting = false;
        FGroupTime.start();
        FLastLine.start();
    }
    void Progress(int done) {
        if (!FCounting) {
            return;
        }
        FDone = done;
        if (FTerminal || FLastLine.elapsed() >= 5000) {
            Print(Line(FDone, FTotal), false);
            FLastLine.restart();
        }
    }
    void EndGroup(const TGroupResult& group) {
        FCounting = false;
        if (group.Missing) {
            Print(QStringLiteral("%1: the news server does not carry it; skipped").arg(group.Name),
                  true);
        } else if (!group.Refused.isEmpty()) {
            Print(QStringLiteral("%1: the news server did not open it (%2); skipped")
                      .arg(group.Name, group.Refused),
                  true);
        } else {
            Print(Line(group.Stored, group.Offered), true);
        }
    }
    QString Line(int done, int total) const {
        const double seconds = std::max(FGroupTime.elapsed(), qint64{1}) / 1000.0;
        return QStringLiteral("%1: %2 of %3 articles, %4 articles/s")
            .arg(FGroup)
            .arg(done)
            .arg(total)
            .arg(done / seconds, 0, 'f', 0);
    }
    // Group names come from the news server.
    void Print(const QString& text, bool final) {
        const QString line = TerminalSafe(text);
        QTextStream out(stdout);
        if (FTerminal) {
            out << '\r' << line.leftJustified(FWidth) << (final ? "\n" : "");
            FWidth = final ? 0 : std::max(FWidth, static_cast<int>(line.size()));
        } else {
            out << line << '\n';
        }
        out.flush();
    }

    bool FTerminal;
    QString FGroup;
    int FDone = 0;
    int FTotal = 0;
    bool FCounting = false;
    int FWidth = 0;
    QElapsedTimer FGroupTime;
    QElapsedTimer FLastLine;
};

void PrintSummary(const TDownloadResult& result, qint64 milliseconds) {
    QTextStream out(stdout);
    const double seconds = std::max(milliseconds, qint64{1}) / 1000.0;
    out << QStringLiteral("Fetched %1 articles from %2 groups in %3 s (%4 articles/s).\n")
               .arg(result.Stored())
               .arg(result.Groups.size())
               .arg(seconds, 0, 'f', 1)
               .arg(result.Stored() / seconds, 0, 'f', 0);
    if (result.KeepDays > 0) {
        out << ExpiredInWords(result.Expired, result.KeepDays) << '\n';
    }
    QStringList missing;
    for (const TGroupResult& group : result.Groups) {
        if (group.Missing) {
            missing << group.Name;
        }
    }
    if (!missing.isEmpty()) {
        out << TerminalSafe(QStringLiteral("Skipped, the news server does not carry them: %1")
                                .arg(missing.join(QStringLiteral(", "))))
            << '\n';
    }
}

}  // namespace

bool UpstreamIsSet() {
    TOptionsData options = TOptionsData::Zero();
    TNNTPConfig().ReadOptions(options);
    if (FieldText(options.HostAddress).isEmpty()) {
        QTextStream(stderr) << "parlowen: no upstream news server is set; set one with "
                               "--upstream=HOST[:PORT]\n";
        return false;
    }
    return true;
}

int FetchAndReport(TDownloadJob& job) {
    if (!UpstreamIsSet()) {
        return 1;
    }
    // The download would stop at the first article it stores into a damaged store.
    if (const QString damage = StoreDamage(); !damage.isEmpty()) {
        QTextStream(stderr) << "parlowen: " << TerminalSafe(damage) << '\n';
        return 1;
    }
    TFat groupList;
    if (!groupList.Open(GroupListPath())) {
        QTextStream(stderr) << "parlowen: the group list cannot be read: "
                            << TerminalSafe(GroupListPath()) << '\n';
        return 1;
    }
    job.GroupSource = SubscribedGroupsOf(groupList);
    TFetchProgress progress(job);
    QElapsedTimer clock;
    clock.start();
    job.Run();
    job.GroupSource = {};  // the list goes with this call

    const TDownloadResult& result = job.Result();
    PrintSummary(result, clock.elapsed());
    switch (result.End) {
        case reCompleted: {
            QStringList refused;
            for (const TGroupResult& group : result.Groups) {
                if (!group.Refused.isEmpty()) {
                    refused << QStringLiteral("%1 (%2)").arg(group.Name, group.Refused);
                }
            }
            if (refused.isEmpty()) {
                return 0;
            }
            // The others are fetched, but these were not looked at: not a success.
            QTextStream(stderr) << TerminalSafe(
                                       QStringLiteral("parlowen: the news server did not open: %1")
                                           .arg(refused.join(QStringLiteral(", "))))
                                << '\n';
            return 1;
        }
        case reCancelled:
            QTextStream(stderr) << "parlowen: the download was cancelled; what was fetched is "
                                   "stored\n";
            return 1;
        default:
            // The text may quote the news server's reply.
            QTextStream(stderr) << CommandLineStopText(result.Text, result.UntrustedCertificate);
            return 1;
    }
}

int RunFetchVerb() {
    TDownloadJob job;
    const TTerminationSignals termination([&job] { job.Cancel(); });
    return FetchAndReport(job);
}
