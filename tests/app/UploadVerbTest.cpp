// `parlowen --upload` and `--sync` as the child processes a user starts: a real newsreader posts
// to a headless Parlowen, and the verbs send the queue upstream and say how it went.
#include <QFile>
#include <QProcess>

#include "FakeUpstream.h"
#include "ParlowenProcess.h"
#include "QueuedPost.h"
#include "ReplyQueue.h"
#include "ServerFixture.h"
#include "UpstreamOptions.h"

namespace {

// Posts a reply through the serving Parlowen, as a newsreader does.
const char* const PostReply = R"py(
import nntplib, sys
s = nntplib.NNTP("127.0.0.1", int(sys.argv[1]), readermode=True, timeout=10)
s.post(b"From: A Reader <reader@example.com>\r\nNewsgroups: alt.one\r\n"
       b"Subject: a reply\r\n\r\nText of the reply.\r\n.a line that begins with a dot\r\n")
s.quit()
print("posted")
)py";

// The fixture owns a fake upstream server per test. Queue writes a post file straight into
// ProgramDirectory(), as if it had been queued earlier. Contents reads a file whole and yields an
// empty array if it cannot be opened.
class UploadVerbTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // PointUpstreamAt reads the stored options, changes only the connection, time-out, host
        // and port, and writes them back, so other stored fields survive.
        PointUpstreamAt(QStringLiteral("127.0.0.1"), Upstream.PortText());
    }
    static QByteArray Contents(const QString& path) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    static void Queue(const QString& name, const QByteArray& text) {
        WritePrivateFile(ProgramDirectory() + name, text);
    }

    TFakeUpstream Upstream;
};

// A headless Parlowen serves news and nntplib posts one reply through it, which must appear as
// exactly one queued file. --upload must then exit 0, print the subject and the count, leave
// standard error and the queue empty, and deliver one post to the upstream. The upstream copy must
// equal the queued text with only the Message-ID added, ending in "@example.com>". The body line
// that starts with a dot must survive the NNTP dot handling unchanged.
TEST_F(UploadVerbTest, ANewsreadersPostReachesTheUpstreamServerAsItWasWritten) {
    if (!HasNntplib()) {
        GTEST_SKIP() << "python3 with nntplib is not available here";
    }
    TParlowenProcess serving({QStringLiteral("--headless")});
    ASSERT_TRUE(serving.Start());
    // A port of 0 fails the test and shows the serving process's standard error.
    const int port = ServedPort(serving.WaitForLine(QStringLiteral("serves news")));
    ASSERT_NE(port, 0) << serving.Errors().toStdString();
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-W"), QStringLiteral("ignore"), QStringLiteral("-c"),
                  QString::fromUtf8(PostReply), QString::number(port)});
    // The 60-second wait bounds a hang of the whole script, whose own socket time-out is 10
    // seconds.
    ASSERT_TRUE(python.waitForFinished(60000)) << "nntplib hung";
    ASSERT_EQ(python.readAll().trimmed(), "posted");
    const QStringList queued = ReplyQueueFiles();
    ASSERT_EQ(queued.size(), 1);
    const QByteArray written = Contents(queued[0]);

    const TParlowenRun run = RunParlowen({QStringLiteral("--upload")});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_TRUE(run.Output.contains(QStringLiteral("Sent \"a reply\"")))
        << run.Output.toStdString();
    EXPECT_TRUE(run.Output.contains(QStringLiteral("Sent 1 of 1 queued posts.")));
    EXPECT_TRUE(run.Errors.isEmpty()) << run.Errors.toStdString();
    EXPECT_TRUE(ReplyQueueFiles().isEmpty());
    const std::vector<QByteArray> posts = Upstream.Posts();
    ASSERT_EQ(posts.size(), 1u);
    const QByteArray id = PostHeader(posts[0], "Message-ID");
    EXPECT_TRUE(id.endsWith("@example.com>")) << id.data();
    EXPECT_EQ(posts[0], WithMessageId(written, id));
}

// The upstream answers the article with 441. The verb must exit 1 and report on standard error the
// subject with its escape character written as \x1b, the file name, and the server's answer. It
// must count 0 of 1 as sent and leave the file queued.
TEST_F(UploadVerbTest, ARefusedPostIsPrintedWithTheRepliesAndStaysQueued) {
    Queue(QStringLiteral("Send26121301.news"),
          "From: me@example.org\r\nSubject: \x1b[2Jrefused\r\n\r\nText.\r\n.\r\n");
    Upstream.Script("<article>", "441 437 Too many newsgroups\r\n");
    const TParlowenRun run = RunParlowen({QStringLiteral("--upload")});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Errors.contains(QStringLiteral(
        "\"\\x1b[2Jrefused\" (Send26121301.news) was refused and stays in the queue; the news "
        "server answered: 441 437 Too many newsgroups")))
        << run.Errors.toStdString();
    EXPECT_TRUE(run.Output.contains(QStringLiteral("Sent 0 of 1 queued posts.")));
    EXPECT_EQ(ReplyQueueFiles().size(), 1);
}

// Order is checked by position in the output: the fetch summary must come after the sent count, so
// the upload runs before the download.
TEST_F(UploadVerbTest, SyncUploadsAndThenDownloads) {
    Upstream.AddGroup("alt.one", ShortArticles("alt.one", 1, 1));
    Subscribe({QStringLiteral("alt.one")});
    Queue(QStringLiteral("Send26121301.news"),
          "From: me@example.org\r\nSubject: mine\r\n\r\nText.\r\n.\r\n");
    const TParlowenRun run = RunParlowen({QStringLiteral("--sync")});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    const qsizetype sent = run.Output.indexOf(QStringLiteral("Sent 1 of 1 queued posts."));
    const qsizetype fetched =
        run.Output.indexOf(QStringLiteral("Fetched 1 articles from 1 groups"));
    EXPECT_TRUE(sent >= 0 && fetched > sent) << run.Output.toStdString();
    EXPECT_TRUE(ReplyQueueFiles().isEmpty());
}

TEST_F(UploadVerbTest, AnUnreachableServerEndsWithStatusOneAndKeepsTheQueue) {
    Queue(QStringLiteral("Send26121301.news"), "Subject: s\r\n\r\nText.\r\n.\r\n");
    // The port comes from a temporary TFakeUpstream that is destroyed at the end of this
    // statement, before either verb runs.
    PointUpstreamAt(QStringLiteral("127.0.0.1"), QString::number(TFakeUpstream().Port()));
    // Both verbs see the same single queued file, since a failed run must leave it in place.
    for (const char* verb : {"--upload", "--sync"}) {
        const TParlowenRun run = RunParlowen({QString::fromLatin1(verb)});
        EXPECT_EQ(run.ExitCode, 1) << verb;
        EXPECT_TRUE(run.Errors.contains(QStringLiteral("timed out"))) << run.Errors.toStdString();
        EXPECT_EQ(ReplyQueueFiles().size(), 1) << verb;
    }
}

}  // namespace
