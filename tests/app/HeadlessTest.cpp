// The program without windows, run as the child process a user starts: it serves a real
// newsreader from the store, hands later starts over, and stops cleanly on a signal.
#include <signal.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include "BusyPort.h"
#include "FakeUpstream.h"
#include "ParlowenProcess.h"
#include "ServerFixture.h"
#include "SettingsNames.h"
#include "UpstreamOptions.h"

namespace {

// The script takes the served port as its one argument and checks four things through the standard
// nntplib client: the list holds comp.test alone, that group reports two articles numbered 1 to 2,
// overview lines come back for both numbers, and the message id a2 is article 2. It prints "ok"
// only when every assertion held, so any other output is Python's failure message.
const char* const NewsreaderScript = R"py(
import nntplib, sys
s = nntplib.NNTP("127.0.0.1", int(sys.argv[1]), readermode=True, timeout=10)
resp, groups = s.list()
assert [g.group for g in groups] == ["comp.test"], groups
resp, count, first, last, name = s.group("comp.test")
assert (count, first, last) == (2, 1, 2), (count, first, last)
resp, overviews = s.xover(1, 2)
assert [n for n, _ in overviews] == [1, 2], overviews
resp, info = s.article("<a2@example.org>")
assert info.number == 2, info
s.quit()
print("ok")
)py";

// Adds helpers that read and write the per-user settings the headless program touches, so a test
// can check them before and after a run.
class HeadlessTest : public ServerTest {
protected:
    // The second argument to OpenKey creates the key when it is absent. A failed ASSERT here
    // returns from this helper only, not from the calling test.
    static void SetAutoDial(int value) {
        TRegistry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(SettingsNames::InternetSettingsKey, true));
        registry.WriteInteger(SettingsNames::EnableAutoDial, value);
    }
    // Reads back the flag that SetAutoDial writes, so a test can see the program change it while
    // serving and restore it after stopping.
    static int AutoDial() {
        TRegistry registry(HKEY_CURRENT_USER);
        registry.OpenKey(SettingsNames::InternetSettingsKey, true);
        return registry.ReadInteger(SettingsNames::EnableAutoDial);
    }
    // The stored local port as text, read fresh from the options record each time. Tests compare
    // it after a run to show whether that run stored a port.
    static QString StoredLocalPort() {
        TOptionsData options;
        TNNTPConfig().ReadOptions(options);
        return FieldText(options.LocalPort);
    }
};

}  // namespace

// Puts two articles in comp.test and subscribes to it, starts the program headless, then runs the
// Python script against the port named in the serving line. The test is skipped rather than failed
// where python3 or its nntplib is missing.
TEST_F(HeadlessTest, ServesPythonsNntplibFromTheStore) {
    if (!HasNntplib()) {
        GTEST_SKIP() << "python3 with nntplib is not available here";
    }
    AddGroup(QStringLiteral("comp.test"));
    StoreArticles(1, 2);
    Subscribe({QStringLiteral("comp.test")});
    TParlowenProcess parlowen({QStringLiteral("--headless")});
    ASSERT_TRUE(parlowen.Start());
    const QString line = parlowen.WaitForLine(QStringLiteral("serves news"));
    // ServedPort gives 0 for any line without " port N;", and that includes the empty string
    // WaitForLine returns on timeout. This one check therefore catches both a serving line that
    // never came and a malformed one.
    ASSERT_NE(ServedPort(line), 0) << parlowen.Errors().toStdString();

    QProcess python;
    // Merged channels put Python's traceback into the same text that is printed when the exit code
    // is not 0.
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-W"), QStringLiteral("ignore"), QStringLiteral("-c"),
                  QString::fromUtf8(NewsreaderScript), QString::number(ServedPort(line))});
    // Sixty seconds bounds the whole session, while the script's own timeout of ten seconds
    // applies to each socket operation.
    ASSERT_TRUE(python.waitForFinished(60000)) << "nntplib hung";
    const QByteArray output = python.readAll();
    EXPECT_EQ(python.exitCode(), 0) << output.constData();
    EXPECT_EQ(output.trimmed(), "ok");
}

// Started with no arguments. The auto-dial flag is set to 1 first, so the test can see it drop to
// 0 while serving and come back to 1 after the stop.
TEST_F(HeadlessTest, SaysWhereItServesAndStopsWithinASecondOfSigterm) {
    SetAutoDial(1);
    // No --headless: a machine without a display runs headless by itself.
    TParlowenProcess parlowen;
    ASSERT_TRUE(parlowen.Start());
    const QString line = parlowen.WaitForLine(QStringLiteral("serves news"));
    EXPECT_TRUE(line.startsWith(QStringLiteral("Parlowen serves news at 127.0.0.1 port ")))
        << line.toStdString() << parlowen.Errors().toStdString();
    // The serving line must end with the test's own program directory as the store.
    EXPECT_TRUE(line.endsWith(QStringLiteral("; store in ") + ProgramDirectory()))
        << line.toStdString();
    // While it serves, newsreaders' connections must not make the system dial.
    EXPECT_EQ(AutoDial(), 0);

    // A newsreader still connected must not hold up the stop.
    auto reader = std::make_unique<TNntpTestClient>();
    // The client connects and reads the greeting, then stays open across the signal, so the stop
    // cannot wait for its session to end.
    ASSERT_TRUE(reader->Connect(static_cast<uint16_t>(ServedPort(line))));
    EXPECT_EQ(reader->ReadLine(), "200 Connection Accepted - posting OK");

    QElapsedTimer stopping;
    stopping.start();
    parlowen.SendSignal(SIGTERM);
    ASSERT_TRUE(parlowen.WaitForExit(10000));
    // The one-second limit is measured from the moment SIGTERM is sent. WaitForExit allows ten
    // seconds, so a slow stop fails this check and not the assertion above.
    EXPECT_LT(stopping.elapsed(), 1000);
    EXPECT_TRUE(parlowen.ExitedNormally());
    EXPECT_EQ(parlowen.ExitCode(), 0) << parlowen.Errors().toStdString();
    EXPECT_TRUE(parlowen.Output().contains(QStringLiteral("Parlowen stopped.")));
    EXPECT_EQ(AutoDial(), 1);
    // Once the program has exited, the still-open client must see its connection closed within two
    // seconds.
    EXPECT_EQ(reader->ReadLine(2000), "<closed>");
}

// A first headless instance serves. Two later starts, one with no arguments and one with
// --headless, must each hand over and exit 0 while the first keeps running.
TEST_F(HeadlessTest, ALaterStartHandsOverAndEnds) {
    TParlowenProcess first({QStringLiteral("--headless")});
    ASSERT_TRUE(first.Start());
    ASSERT_FALSE(first.WaitForLine(QStringLiteral("serves news")).isEmpty());

    for (const QStringList& arguments :
         {QStringList{}, QStringList{QStringLiteral("--headless")}}) {
        TParlowenProcess later(arguments);
        ASSERT_TRUE(later.Start());
        ASSERT_TRUE(later.WaitForExit());
        EXPECT_EQ(later.ExitCode(), 0) << later.Errors().toStdString();
        EXPECT_TRUE(later.Output().contains(QStringLiteral("Parlowen is already running")));
    }
    // The first instance reports each hand-over on its own standard output.
    EXPECT_FALSE(first.WaitForLine(QStringLiteral("was handed over")).isEmpty());
    EXPECT_TRUE(first.IsRunning());

    // A port change would not reach the running server, so it is refused, not pretended.
    TParlowenProcess portChange({QStringLiteral("--local-port=2345")});
    // A later start that asks for another local port exits 1 with a message on standard error
    // instead of handing over, and it stores nothing.
    ASSERT_TRUE(portChange.Start());
    ASSERT_TRUE(portChange.WaitForExit());
    EXPECT_EQ(portChange.ExitCode(), 1);
    EXPECT_TRUE(portChange.Errors().contains(QStringLiteral("its port was not changed")));
    EXPECT_EQ(StoredLocalPort(), QStringLiteral("0"));

    // SIGINT ends the program with exit code 0, as SIGTERM does.
    first.SendSignal(SIGINT);
    ASSERT_TRUE(first.WaitForExit());
    EXPECT_EQ(first.ExitCode(), 0);
}

// TBusyPort keeps a port occupied, and that port is written into the stored options, so the
// program's listen fails with "Address already in use".
TEST_F(HeadlessTest, APortInUseIsNamedWithWhereToChangeItAndTheProgramRunsOn) {
    const TBusyPort busy;
    ASSERT_NE(busy.Port(), 0);
    const QString port = QString::number(busy.Port());
    TOptionsData options;
    TNNTPConfig().ReadOptions(options);
    // Writes the port text into the bounded LocalPort field, then stores the whole record back.
    AssignField(options.LocalPort, TOptionsData::MaxPort, port);
    TNNTPConfig().WriteOptions(options);

    TParlowenProcess parlowen({QStringLiteral("--headless")});
    ASSERT_TRUE(parlowen.Start());
    // The failed listen is reported on standard error, naming the address and port, the system's
    // error text and the option that changes the port. The process must still be running
    // afterwards.
    ASSERT_TRUE(parlowen.WaitForError(QStringLiteral("runs on without its server")))
        << parlowen.Errors().toStdString();
    const QString errors = parlowen.Errors();
    EXPECT_TRUE(errors.contains(QStringLiteral("127.0.0.1 port %1").arg(port)))
        << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("Address already in use")));
    EXPECT_TRUE(errors.contains(QStringLiteral("--local-port=PORT")));
    EXPECT_TRUE(parlowen.IsRunning());

    parlowen.SendSignal(SIGTERM);
    ASSERT_TRUE(parlowen.WaitForExit());
    EXPECT_EQ(parlowen.ExitCode(), 0);
}

TEST_F(HeadlessTest, ALocalPortGivenAtStartIsStoredAndServed) {
    // FreePort returns 0 when it found no free port, so the assertion stops the test before a
    // meaningless run.
    const uint16_t port = FreePort();
    ASSERT_NE(port, 0);
    TParlowenProcess parlowen(
        {QStringLiteral("--headless"), QStringLiteral("--local-port=%1").arg(port)});
    ASSERT_TRUE(parlowen.Start());
    EXPECT_EQ(ServedPort(parlowen.WaitForLine(QStringLiteral("serves news"))), port)
        << parlowen.Errors().toStdString();
    // A port given on the command line is stored as well as served.
    EXPECT_EQ(StoredLocalPort(), QString::number(port));
    parlowen.SendSignal(SIGTERM);
    EXPECT_TRUE(parlowen.WaitForExit());
}

// Three malformed argument sets: a port that is not a number, the port option with no value, and
// an unknown option. Each must exit 2 with the usage text on standard error, print nothing on
// standard output and leave the stored port unchanged.
TEST_F(HeadlessTest, BadArgumentsAreRefusedAndChangeNothing) {
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("--local-port=eleven")},
          QStringList{QStringLiteral("--headless"), QStringLiteral("--local-port")},
          QStringList{QStringLiteral("--port=1119")}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        TParlowenProcess parlowen(arguments);
        ASSERT_TRUE(parlowen.Start());
        ASSERT_TRUE(parlowen.WaitForExit());
        EXPECT_EQ(parlowen.ExitCode(), 2);
        EXPECT_TRUE(parlowen.Errors().contains(QStringLiteral("Usage: parlowen")));
        EXPECT_TRUE(parlowen.Output().isEmpty());
        EXPECT_EQ(StoredLocalPort(), QStringLiteral("0"));
    }
}

// A fake upstream carries three articles in alt.sched, and the upstream address and subscription
// are stored. A separate run sets an hourly schedule for the current minute, and the headless
// program must then fetch all three articles on its own.
TEST_F(HeadlessTest, ADueScheduleFetchesTheNewArticlesWithoutAnyOtherInput) {
    TFakeUpstream upstream;
    upstream.AddGroup("alt.sched", ShortArticles("alt.sched", 1, 3));
    PointUpstreamAt(QStringLiteral("127.0.0.1"), upstream.PortText());
    Subscribe({QStringLiteral("alt.sched")});
    // Hourly at the minute of now: due at the first tick. Too near the minute's end, the next
    // minute is taken, so the schedule is never set for a minute already gone.
    QDateTime now = QDateTime::currentDateTime();
    // For example, at second 57 of minute 34 the test sleeps six seconds to second 3 of minute 35
    // and schedules minute 35. The chosen minute therefore cannot end before the program starts.
    if (now.time().second() >= 55) {
        QThread::sleep(6);
        now = QDateTime::currentDateTime();
    }
    const TParlowenRun set = RunParlowen(
        {QStringLiteral("--schedule=hourly:%1").arg(now.time().minute(), 2, 10, QLatin1Char('0'))});
    ASSERT_EQ(set.ExitCode, 0) << set.Errors.toStdString();

    TParlowenProcess parlowen({QStringLiteral("--headless")});
    ASSERT_TRUE(parlowen.Start());
    // Thirty seconds leaves room for the program's first schedule tick.
    const QString line = parlowen.WaitForLine(QStringLiteral("Fetched"), 30000);
    EXPECT_TRUE(line.startsWith(QStringLiteral("Fetched 3 articles from 1 groups")))
        << line.toStdString() << parlowen.Output().toStdString() << parlowen.Errors().toStdString();
    EXPECT_TRUE(parlowen.Output().contains(QStringLiteral("Scheduled download started at")));
    parlowen.SendSignal(SIGTERM);
    ASSERT_TRUE(parlowen.WaitForExit());
    EXPECT_EQ(parlowen.ExitCode(), 0);
    TGroup group;
    TQueryServer().SelectGroup(group, QStringLiteral("alt.sched"));
    // The count is read from the store after the program has stopped, so it shows the articles
    // were stored and not only reported.
    EXPECT_EQ(group.Count, 3);
    EXPECT_EQ(upstream.Connections(), 1);  // once in the due minute
}
