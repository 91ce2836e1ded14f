// A real newsreader pointed at Parlowen from the command line, through the reader-setup library:
// neomutt's own settings file is rewritten, the old server goes into the options, and neomutt,
// run on a pseudo-terminal, lists the groups a headless Parlowen serves.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "ParlowenProcess.h"
#include "ServerFixture.h"

namespace {

// Runs the program on a pseudo-terminal for a few seconds, then prints what it showed.
const char* const OnATerminal = R"py(
import os, pty, re, select, sys, time
pid, fd = pty.fork()
if pid == 0:
    os.environ.update(HOME=sys.argv[1], TERM="xterm", COLUMNS="120", LINES="40")
    os.execvp(sys.argv[2], sys.argv[2:])
shown, deadline = b"", time.time() + 10
while time.time() < deadline and b"Newsgroups on server" not in shown:
    if select.select([fd], [], [], 0.5)[0]:
        try:
            data = os.read(fd, 65536)
        except OSError:
            break
        if not data:
            break
        shown += data
os.write(fd, b"q")
time.sleep(0.3)
os.kill(pid, 9)
print(re.sub(rb"\x1b[\[(][0-9;?]*[A-Za-z]", b" ", shown).decode("utf-8", "replace"))
)py";

// A port nothing listens on now, for the server the reader is told about before it starts.
uint16_t FreePort() {
    // Binding with a zeroed sin_port lets the kernel pick an unused loopback port, which
    // getsockname then reads back before the socket is closed again.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    // sin_port is in network byte order, so it is converted before being returned as a number.
    return ntohs(address.sin_port);
}

// Gives these tests the ServerTest fixture with no additions of their own.
class ReaderSetupTest : public ServerTest {};

TEST_F(ReaderSetupTest, NeomuttConfiguredByMorvaneListsTheLocalGroups) {
    // The test skips itself rather than failing when neomutt or python3 with nntplib is missing.
    if (QStandardPaths::findExecutable("neomutt").isEmpty() || !HasNntplib()) {
        GTEST_SKIP() << "neomutt or python3 is not installed here (scripts/install-deps.sh "
                        "installs both)";
    }
    QTemporaryDir work;
    const QString home = work.filePath("home");
    // neomutt gets a Maildir inbox with its cur, new and tmp folders, which the spoolfile line in
    // the settings below points at.
    QDir().mkpath(home + "/Mail/inbox/cur");
    QDir().mkpath(home + "/Mail/inbox/new");
    QDir().mkpath(home + "/Mail/inbox/tmp");
    const QString rc = home + "/.neomuttrc";
    {
        QFile file(rc);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            "set folder=~/Mail\nset spoolfile=~/Mail/inbox\nset mbox_type=Maildir\n"
            "set nntp_load_description=no\n"
            "set news_server=news://news.provider.example:563\n");
    }
    // The reader is pointed at this port, and the configure command is expected to report it back.
    const QString port = QString::number(FreePort());
    TOptionsData options;
    // The local address and port are written into the stored options before the command line runs,
    // so the rewritten news_server line is built from them.
    TNNTPConfig().ReadOptions(options);
    AssignField(options.LocalAddress, TOptionsData::MaxAddress, QStringLiteral("localhost"));
    AssignField(options.LocalPort, TOptionsData::MaxPort, port);
    TNNTPConfig().WriteOptions(options);
    AddGroup(QStringLiteral("comp.reader.one"));
    AddGroup(QStringLiteral("comp.reader.two"));
    Subscribe({QStringLiteral("comp.reader.one"), QStringLiteral("comp.reader.two")});

    // From the command line, with the catalogue the program ships and the reader's home.
    const QByteArray previousHome = qgetenv("HOME");
    // HOME is switched to the temporary home so the commands find that .neomuttrc, and is put back
    // right after both runs.
    qputenv("HOME", home.toUtf8());
    const TParlowenRun listed = RunParlowen({QStringLiteral("--readers")});
    const TParlowenRun configured = RunParlowen({QStringLiteral("--configure-reader=Neomutt")});
    qputenv("HOME", previousHome);
    EXPECT_EQ(listed.ExitCode, 0) << listed.Errors.toStdString();
    EXPECT_TRUE(listed.Output.contains(QStringLiteral("Neomutt: ") + rc))
        << listed.Output.toStdString();
    EXPECT_EQ(configured.ExitCode, 0) << configured.Errors.toStdString();
    EXPECT_TRUE(configured.Output.contains(QStringLiteral("port ") + port))
        << configured.Output.toStdString();
    QFile written(rc);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("\nset news_server=localhost:" + port.toUtf8() + "\n"));
    TNNTPConfig().ReadOptions(options);
    // The replaced server is kept as the upstream host and port, split out of the old URL.
    EXPECT_EQ(FieldText(options.HostAddress), "news.provider.example");
    EXPECT_EQ(FieldText(options.HostPort), "563");

    TParlowenProcess parlowen({QStringLiteral("--headless")});
    ASSERT_TRUE(parlowen.Start());
    // The reader starts only once the headless Parlowen has printed its serving line.
    ASSERT_FALSE(parlowen.WaitForLine(QStringLiteral("serves news")).isEmpty())
        << parlowen.Errors().toStdString();
    QProcess reader;
    reader.setProcessChannelMode(QProcess::MergedChannels);
    // The script takes the home folder first and the command to run after it; it stops reading
    // when the group list appears or after 10 seconds, then sends q, kills neomutt and strips
    // terminal escape codes.
    reader.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(OnATerminal), home,
                  QStringLiteral("neomutt"), QStringLiteral("-G")});
    // The 30-second limit leaves room beyond the script's own 10-second wait.
    ASSERT_TRUE(reader.waitForFinished(30000));
    const QString shown = QString::fromUtf8(reader.readAll());
    EXPECT_TRUE(shown.contains("comp.reader.one") && shown.contains("comp.reader.two"))
        << shown.toStdString();
}

// From the command line, without starting any reader: what the verb reports, by its status and
// its words, and the file it leaves.
TEST_F(ReaderSetupTest, TheVerbReportsWhatItDidAndFailsWhenItDidNothing) {
    QTemporaryDir work;
    const QString rc = work.filePath(".neomuttrc");
    // Each case gives the file's contents before the run, the expected exit status, a phrase from
    // the report, and the file's contents afterwards.
    struct Case {
        const char* What;
        QByteArray Before;  // empty: no file
        int ExitCode;
        const char* Said;  // on standard output when it succeeds, standard error when it fails
        QByteArray After;
    } cases[] = {
        {"a server elsewhere", "set news_server=news.provider.example\n", 0,
         "upstream server is news.provider.example port 119", "set news_server=localhost:1119\n"},
        {"this machine, no upstream before", "set news_server=127.0.0.1:1119\n", 0,
         "no upstream server yet", "set news_server=localhost:1119\n"},
        {"a file that is not there", {}, 1, ".neomuttrc", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TOptionsData options;
        // The options are reset for every case, with the upstream host cleared, so an upstream
        // saved by an earlier case cannot show up in a later one.
        TNNTPConfig().ReadOptions(options);
        AssignField(options.LocalAddress, TOptionsData::MaxAddress, QStringLiteral("localhost"));
        AssignField(options.LocalPort, TOptionsData::MaxPort, QStringLiteral("1119"));
        AssignField(options.HostAddress, TOptionsData::MaxAddress, QString());
        TNNTPConfig().WriteOptions(options);
        // The file is removed first so that a file written by the previous case does not carry
        // over.
        QFile::remove(rc);
        if (!c.Before.isEmpty()) {
            QFile file(rc);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.Before);
        }
        // The path after the colon names the settings file directly, so HOME is not involved here.
        const TParlowenRun run = RunParlowen({QStringLiteral("--configure-reader=Neomutt:") + rc});
        EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Errors.toStdString();
        // A successful run is checked on standard output and a failed one on standard error; for
        // example, the first case's bare host news.provider.example is reported with port 119.
        EXPECT_TRUE((c.ExitCode == 0 ? run.Output : run.Errors).contains(c.Said))
            << run.Output.toStdString() << run.Errors.toStdString();
        QFile file(rc);
        // The run must not create the file when it was missing before.
        EXPECT_EQ(file.exists(), !c.Before.isEmpty());
        if (file.open(QIODevice::ReadOnly)) {
            EXPECT_EQ(file.readAll(), c.After);
        }
    }
}

}  // namespace
