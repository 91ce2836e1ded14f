#include "GroupVerbs.h"

#include <unistd.h>

#include <QElapsedTimer>
#include <QTextStream>
#include <algorithm>

#include "CommandLine.h"
#include "Config.h"
#include "Fat.h"
#include "GroupListJob.h"
#include "StoreTables.h"
#include "Subscriptions.h"
#include "TerminalText.h"
#include "TerminationSignals.h"
#include "UpstreamSession.h"

namespace {

// Progress while a list arrives: one line that rewrites itself on a terminal, a plain line every
// few seconds otherwise.
class TListProgress {
public:
    TListProgress(TGroupListJob& job, const QString& what) : FWhat(what) {
        FTerminal = isatty(STDOUT_FILENO) != 0;
        FLastLine.start();
        QObject::connect(&job, &TGroupListJob::GroupsReceived, [this](int count) {
            if (FLastLine.elapsed() >= (FTerminal ? 100 : 5000)) {
                Print(count);
                FLastLine.restart();
            }
        });
    }
    // Ends the rewritten line, if there is one.
    void Done() {
        if (FTerminal && FWidth > 0) {
            QTextStream(stdout) << '\r' << QString(FWidth, u' ') << '\r';
        }
    }

private:
    void Print(int count) {
        const QString line = QStringLiteral("%1: %2 groups").arg(FWhat).arg(count);
        QTextStream out(stdout);
        if (FTerminal) {
            out << '\r' << line.leftJustified(FWidth);
            FWidth = std::max(FWidth, static_cast<int>(line.size()));
        } else {
            out << line << '\n';
        }
        out.flush();
    }

    QString FWhat;
    bool FTerminal = false;
    int FWidth = 0;
    QElapsedTimer FLastLine;
};

QString NewsGroups(int count) {
    return count == 1 ? QStringLiteral("1 news group")
                      : QStringLiteral("%1 news groups").arg(count);
}

QTextStream& Errors() {
    static QTextStream errors(stderr);
    return errors;
}

// The upstream is set and the store can be used; otherwise says why on standard error.
bool ReadyForTransfer(QString& host) {
    TOptionsData options = TOptionsData::Zero();
    TNNTPConfig().ReadOptions(options);
    host = FieldText(options.HostAddress);
    if (host.isEmpty()) {
        Errors() << "parlowen: no upstream news server is set; set one with "
                    "--upstream=HOST[:PORT]"
                 << Qt::endl;
        return false;
    }
    if (const QString damage = StoreDamage(); !damage.isEmpty()) {
        Errors() << "parlowen: " << TerminalSafe(damage) << Qt::endl;
        return false;
    }
    return true;
}

// Runs the job to its end and writes the list; false, with the reason told, when it stopped.
bool RunListJob(TGroupListJob& job, const QString& what) {
    const TTerminationSignals termination([&job] { job.Cancel(); });
    TListProgress progress(job, what);
    job.Run();
    progress.Done();
    const QString saving = job.Finish();
    const TGroupListResult& result = job.Result();
    if (!saving.isEmpty()) {
        Errors() << "parlowen: " << TerminalSafe(saving) << Qt::endl;
        return false;
    }
    if (result.End == reCompleted) {
        return true;
    }
    if (result.End == reCancelled) {
        Errors() << QStringLiteral("parlowen: cancelled; what was received is kept (%1)")
                        .arg(NewsGroups(result.Groups))
                 << Qt::endl;
    } else {
        // The text may quote the news server's reply.
        Errors() << CommandLineStopText(result.Text, result.UntrustedCertificate) << Qt::flush;
    }
    return false;
}

QString Seconds(const QElapsedTimer& clock) {
    return QString::number(std::max(clock.elapsed(), qint64{1}) / 1000.0, 'f', 1);
}

QStringList NamesOf(const QString& value, const char* verb) {
    QStringList names;
    for (const QString& name : value.split(u',')) {
        const QString trimmed = name.trimmed();
        if (trimmed.isEmpty()) {
            throw EStartOptions(QStringLiteral("%1 needs group names separated by commas: "
                                               "%1=NAME[,NAME...]")
                                    .arg(QString::fromLatin1(verb))
                                    .toStdString());
        }
        names << trimmed;
    }
    return names;
}

int ChangeVerb(const QString& value, bool subscribe) {
    const char* verb = subscribe ? "--subscribe" : "--unsubscribe";
    const QStringList names = NamesOf(value, verb);
    TFat list;
    if (!list.Open(GroupListPath())) {
        Errors() << "parlowen: the group list cannot be read: " << TerminalSafe(GroupListPath())
                 << Qt::endl;
        return 1;
    }
    const TSubscriptionChange change = ChangeSubscriptions(list, names, subscribe);
    if (!change.Unknown.isEmpty()) {
        Errors() << TerminalSafe(
                        QStringLiteral("parlowen: not in the group list: %1; nothing was changed")
                            .arg(change.Unknown.join(QStringLiteral(", "))))
                 << Qt::endl;
        if (list.ViewCount() == 0) {
            Errors() << "parlowen: no news groups are loaded; load them with --load-groups"
                     << Qt::endl;
        }
        return 1;
    }
    try {
        list.Save(GroupListPath());
    } catch (const std::exception& e) {
        Errors() << "parlowen: " << TerminalSafe(QString::fromUtf8(e.what())) << Qt::endl;
        return 1;
    }
    QTextStream out(stdout);
    if (!change.Changed.isEmpty()) {
        out << TerminalSafe((subscribe ? QStringLiteral("Subscribed: %1")
                                       : QStringLiteral("Unsubscribed: %1"))
                                .arg(change.Changed.join(QStringLiteral(", "))))
            << '\n';
    }
    if (!change.Unchanged.isEmpty()) {
        out << TerminalSafe((subscribe ? QStringLiteral("Subscribed already: %1")
                                       : QStringLiteral("Not subscribed: %1"))
                                .arg(change.Unchanged.join(QStringLiteral(", "))))
            << '\n';
    }
    return 0;
}

}  // namespace

int RunLoadGroupsVerb() {
    QString host;
    if (!ReadyForTransfer(host)) {
        return 1;
    }
    const QDateTime started = QDateTime::currentDateTime();
    QElapsedTimer clock;
    clock.start();
    TGroupListJob job;
    job.Kind = lkFullList;
    job.PurgeFirst = true;
    const bool whole = RunListJob(job, QStringLiteral("Loading the list of news groups"));
    const TGroupListResult& result = job.Result();
    if (!result.Purged) {
        return 1;  // nothing was changed; why is on standard error
    }
    // Also after a stop: the user must learn that the store and the list were replaced.
    QTextStream out(stdout);
    out << TerminalSafe(QStringLiteral("The store was emptied of its news groups and articles, and "
                                       "%1 loaded from %2 in %3 s. No group is subscribed: "
                                       "subscribe with --subscribe=NAME[,NAME...].")
                            .arg(NewsGroups(result.Groups), host, Seconds(clock)))
        << Qt::endl;
    if (!whole) {
        return 1;
    }
    // New groups are looked for from the start of this load on.
    TNNTPConfig().WriteListDate(started);
    return 0;
}

int RunNewGroupsVerb() {
    QString host;
    if (!ReadyForTransfer(host)) {
        return 1;
    }
    TGroupListJob job;
    job.Kind = lkNewGroups;
    const bool whole = RunListJob(job, QStringLiteral("Looking for new news groups"));
    const TGroupListResult& result = job.Result();
    QTextStream out(stdout);
    for (const QString& name : job.NewGroups()) {
        out << TerminalSafe(name) << '\n';
    }
    if (result.Since.isValid() && (whole || result.Groups > 0)) {
        const QString since = result.Since.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
        out << (result.Groups == 0
                    ? QStringLiteral("No news groups were created on %1 since %2.")
                          .arg(TerminalSafe(host), since)
                    : QStringLiteral(
                          "Added to the list, not subscribed: %1 created on %2 since %3.")
                          .arg(NewsGroups(result.Groups), TerminalSafe(host), since))
            << '\n';
    }
    return whole ? 0 : 1;
}

int RunGroupsVerb(const QString& pattern) {
    TFat list;
    if (!list.Open(GroupListPath())) {
        Errors() << "parlowen: the group list cannot be read: " << TerminalSafe(GroupListPath())
                 << Qt::endl;
        return 1;
    }
    if (!list.Damage().isEmpty()) {
        Errors() << "parlowen: the group list is damaged: " << list.Damage() << Qt::endl;
    }
    if (list.ViewCount() == 0) {
        Errors() << "parlowen: no news groups are loaded; load them with --load-groups" << Qt::endl;
        return 0;
    }
    list.SetFilter(pattern);
    QTextStream out(stdout);
    // Names come from the news server.
    for (int row = 0; row < list.ViewCount(); ++row) {
        out << (list.IsViewSubscribed(row) ? "* " : "  ") << TerminalSafe(list.ViewName(row))
            << '\n';
    }
    return 0;
}

int RunSubscribeVerb(const QString& names) {
    return ChangeVerb(names, true);
}

int RunUnsubscribeVerb(const QString& names) {
    return ChangeVerb(names, false);
}
