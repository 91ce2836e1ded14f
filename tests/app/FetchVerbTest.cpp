// `parlowen --fetch` as the child process a user starts: it downloads into the home's store while
// a headless Parlowen serves the same home to a real newsreader, and its exit status and words
// say how the run went.
#include <QFile>
#include <QProcess>

#include "FakeUpstream.h"
#include "ParlowenProcess.h"
#include "ServerFixture.h"
#include "TransferLock.h"
#include "UpstreamOptions.h"

namespace {

// Asks the serving Parlowen for the group, as a newsreader does each time it opens it.
const char* const GroupCount = R"py(
import nntplib, sys
s = nntplib.NNTP("127.0.0.1", int(sys.argv[1]), readermode=True, timeout=10)
resp, count, first, last, name = s.group(sys.argv[2])
print(count)
s.quit()
)py";

class FetchVerbTest : public ServerTest {
protected:
    static void PointAt(const QString& host, const QString& port) { PointUpstreamAt(host, port); }

    TFakeUpstream Upstream;
};

TEST_F(FetchVerbTest, FetchesBesideAServingParlowenWhoseNewsreaderSeesTheArticles) {
    Upstream.AddGroup("alt.one", ShortArticles("alt.one", 1, 20));
    Upstream.AddGroup("alt.two", ShortArticles("alt.two", 1, 10));
    PointAt(QStringLiteral("127.0.0.1"), Upstream.PortText());
    Subscribe({QStringLiteral("alt.one"), QStringLiteral("alt.two"), QStringLiteral("alt.gone")});

    TParlowenProcess serving({QStringLiteral("--headless")});
    ASSERT_TRUE(serving.Start());
    const int port = ServedPort(serving.WaitForLine(QStringLiteral("serves news")));
    ASSERT_NE(port, 0) << serving.Errors().toStdString();

    const TParlowenRun run = RunParlowen({QStringLiteral("--fetch")});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_TRUE(run.Output.contains(QStringLiteral("alt.one: 20 of 20 articles")))
        << run.Output.toStdString();
    EXPECT_TRUE(run.Output.contains(QStringLiteral("alt.two: 10 of 10 articles")))
        << run.Output.toStdString();
    EXPECT_TRUE(run.Output.contains(QStringLiteral("Fetched 30 articles from 3 groups")));
    EXPECT_TRUE(run.Output.contains(
        QStringLiteral("Skipped, the news server does not carry them: alt.gone")));
    EXPECT_TRUE(run.Errors.isEmpty()) << run.Errors.toStdString();

    if (!HasNntplib()) {
        GTEST_SKIP() << "python3 with nntplib is not available here";
    }
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-W"), QStringLiteral("ignore"), QStringLiteral("-c"),
                  QString::fromUtf8(GroupCount), QString::number(port), QStringLiteral("alt.one")});
    ASSERT_TRUE(python.waitForFinished(60000)) << "nntplib hung";
    EXPECT_EQ(python.readAll().trimmed(), "20");
}

TEST_F(FetchVerbTest, ARunThatCannotGoOnEndsWithStatusOneAndSaysWhy) {
    Subscribe({QStringLiteral("alt.one")});
    struct TCase {
        const char* What;
        std::function<void()> Arrange;
        const char* Said;
    };
    std::unique_ptr<TTransferLock> otherJob;
    const TCase cases[] = {
        {"no upstream set", [] {}, "no upstream news server is set"},
        {"nobody listens",
         [&] { PointAt(QStringLiteral("127.0.0.1"), QString::number(TFakeUpstream().Port())); },
         "could not be established"},
        {"another job runs",
         [&] {
             PointAt(QStringLiteral("127.0.0.1"), Upstream.PortText());
             otherJob = std::make_unique<TTransferLock>();
             ASSERT_TRUE(otherJob->TryLock());
         },
         "running"},
        {"a damaged store",
         [] {
             QFile store(ProgramDirectory() + QStringLiteral("Store.db"));
             ASSERT_TRUE(store.open(QIODevice::WriteOnly));
             store.write(QByteArray(4096, '#'));
         },
         "Store.db is damaged (file is not a database)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        c.Arrange();
        const TParlowenRun run = RunParlowen({QStringLiteral("--fetch")});
        EXPECT_EQ(run.ExitCode, 1) << run.Output.toStdString();
        EXPECT_TRUE(run.Errors.contains(QString::fromUtf8(c.Said))) << run.Errors.toStdString();
    }
    EXPECT_EQ(Upstream.Connections(), 0);
}

TEST_F(FetchVerbTest, AGroupTheServerWillNotOpenMakesTheRunEndWithStatusOne) {
    Upstream.AddGroup("alt.one", ShortArticles("alt.one", 1, 5));
    Upstream.AddGroup("alt.locked", ShortArticles("alt.locked", 1, 5));
    Upstream.Script("GROUP alt.locked", "502 No permission\r\n");
    PointAt(QStringLiteral("127.0.0.1"), Upstream.PortText());
    Subscribe({QStringLiteral("alt.locked"), QStringLiteral("alt.one")});

    const TParlowenRun run = RunParlowen({QStringLiteral("--fetch")});
    EXPECT_EQ(run.ExitCode, 1) << run.Errors.toStdString();
    EXPECT_TRUE(run.Output.contains(QStringLiteral("alt.one: 5 of 5 articles")))
        << run.Output.toStdString();
    EXPECT_TRUE(run.Output.contains(
        QStringLiteral("alt.locked: the news server did not open it (502 No permission); skipped")))
        << run.Output.toStdString();
    EXPECT_EQ(run.Errors,
              QStringLiteral("parlowen: the news server did not open: alt.locked (502 No "
                             "permission)\n"));
}

TEST_F(FetchVerbTest, GroupNamesAreShownWithTheirControlCharactersEscaped) {
    PointAt(QStringLiteral("127.0.0.1"), Upstream.PortText());
    // As a news server's list could have named it: the sequence would clear the screen.
    Subscribe({QStringLiteral("alt.\x1b[2Jwiped")});

    const TParlowenRun run = RunParlowen({QStringLiteral("--fetch")});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_TRUE(run.Output.contains(
        QStringLiteral("alt.\\x1b[2Jwiped: the news server does not carry it; skipped")))
        << run.Output.toStdString();
    EXPECT_TRUE(run.Output.contains(
        QStringLiteral("Skipped, the news server does not carry them: alt.\\x1b[2Jwiped")));
    EXPECT_FALSE(run.Output.contains(u'\x1b'));
}

}  // namespace
