/*
 * Starts a private INN instance on loopback through shell scripts in a harness directory, creates
 * the requested groups and tops each one up by posting generated articles over NNTP until it holds
 * the requested count. PrepareInn first checks the environment, an executable start.sh and root.
 * It then runs start.sh with the port and a nodelay flag, mkgroups.sh with the port followed by
 * every group name, and Fill for each group. The first failing step stops everything, leaving the
 * reason in why and returning port 0. Posted articles stay in the instance, so a later run posts
 * only the shortfall.
 */
#include "InnBenchServer.h"

#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>

#include "BenchNntpClient.h"
#include "ServerBenchArticles.h"

namespace {

QString ScriptsDirectory() {
    // An empty variable counts as unset, so the directory beside the source tree is used.
    const QString configured = qEnvironmentVariable("PARLOWEN_INN_SCRIPTS");
    return configured.isEmpty() ? QStringLiteral(PARLOWEN_SOURCE_DIR "/../shared/inn") : configured;
}

bool RunScript(const QString& script, const QStringList& arguments, QString& why) {
    QProcess process;
    // Merging stdout and stderr lets a failure report carry whatever the script printed on either
    // channel.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(script, arguments);
    // Waits up to 300,000 ms (five minutes); a timeout, a crash and a nonzero exit code all count
    // as failure.
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        why = QFileInfo(script).fileName() + QStringLiteral(" failed: ") +
              QString::fromLocal8Bit(process.readAll()).trimmed().right(300);
        return false;
    }
    return true;
}

// Posts articles until the group holds the count; false, with why, when INN refuses one.
bool Fill(uint16_t port, const TInnGroup& group, QString& why) {
    TBenchNntpClient client;
    if (!client.Connect(port)) {
        why = QStringLiteral("INN does not answer on port %1").arg(port);
        return false;
    }
    // A 211 reply carries count, first and last. For example, "211 4000 1 4000" with a target of
    // 10,000 means 6,000 posts numbered 4001 to 10000.
    const TBenchNntpClient::TReply selected = client.Command("GROUP " + group.Name.toStdString());
    int count = 0, first = 0, last = 0;
    if (std::sscanf(selected.Status.c_str(), "211 %d %d %d", &count, &first, &last) != 3) {
        why = QStringLiteral("INN: GROUP %1 gave \"%2\"")
                  .arg(QString::fromLatin1(group.Name), QString::fromStdString(selected.Status));
        return false;
    }
    if (count < group.Articles) {
        std::printf("Posting %d articles to INN's %s (once; the instance keeps them)...\n",
                    group.Articles - count, group.Name.constData());
        std::fflush(stdout);
    }
    const QByteArray date = BenchArticleDate();
    // n starts after the group's highest number and count rises with each post. When the group
    // already holds the target or more, nothing is posted.
    for (int n = last + 1; count < group.Articles; ++n, ++count) {
        const TBenchArticle article = MakeBenchArticle(group.Name, n, date, false);
        // The article may only be sent after POST is answered with 340; it goes out as head, blank
        // line, body and the terminating dot line.
        if (client.Command("POST").Code != 340 ||
            !client.Send((article.Head + "\r\n" + article.Body + ".\r\n").toStdString())) {
            why = QStringLiteral("INN refused a post");
            return false;
        }
        // The verdict on the post is a separate reply after the article; 240 means it was
        // accepted.
        const TBenchNntpClient::TReply posted = client.Read(-1);
        if (posted.Code != 240) {
            why =
                QStringLiteral("INN: POST gave \"%1\"").arg(QString::fromStdString(posted.Status));
            return false;
        }
    }
    return true;
}

}  // namespace

uint16_t PrepareInn(const std::vector<TInnGroup>& groups, QString& why) {
    // Only the exact value "0" disables INN; any other value, or none, goes on.
    if (qEnvironmentVariable("PARLOWEN_BENCH_INN") == QLatin1String("0")) {
        why = QStringLiteral("PARLOWEN_BENCH_INN=0");
        return 0;
    }
    const QDir scripts(ScriptsDirectory());
    if (!QFileInfo(scripts.filePath(QStringLiteral("start.sh"))).isExecutable()) {
        why = QStringLiteral("no INN harness in %1 (set PARLOWEN_INN_SCRIPTS)").arg(scripts.path());
        return 0;
    }
    if (::geteuid() != 0) {
        why = QStringLiteral("the INN harness needs root");
        return 0;
    }
    bool valid = false;
    // A missing, non-numeric or out-of-range value (above 65535) fails toUShort and falls back to
    // the default port.
    uint16_t port = qEnvironmentVariable("PARLOWEN_INN_PORT").toUShort(&valid);
    if (!valid) {
        port = 11519;
    }
    // TCP_NODELAY on INN's side too: as shipped it holds each reply's second write back.
    const QString portText = QString::number(port);
    if (!RunScript(scripts.filePath(QStringLiteral("start.sh")),
                   {portText, QStringLiteral("--nodelay")}, why)) {
        return 0;
    }
    // mkgroups.sh takes the port first, then one argument per group name.
    QStringList names{portText};
    for (const TInnGroup& group : groups) {
        names << QString::fromLatin1(group.Name);
    }
    if (!RunScript(scripts.filePath(QStringLiteral("mkgroups.sh")), names, why)) {
        return 0;
    }
    // Groups are filled in order. The first failure returns 0, even though earlier groups may
    // already be filled.
    for (const TInnGroup& group : groups) {
        if (!Fill(port, group, why)) {
            return 0;
        }
    }
    return port;
}
