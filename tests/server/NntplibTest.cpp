// A client nobody here wrote: python's nntplib reads and posts through the local server.
#include <QFile>
#include <QProcess>

#include "ReplyQueue.h"

#include "ServerFixture.h"

namespace {

const char* const Script = R"py(
import nntplib, sys
port = int(sys.argv[1])
s = nntplib.NNTP("127.0.0.1", port, readermode=True, timeout=10)
resp, count, first, last, name = s.group("comp.test")
assert (count, first, last, name) == (3, 1, 3, "comp.test"), (count, first, last, name)
resp, overviews = s.xover(1, 3)
assert [n for n, _ in overviews] == [1, 2, 3], overviews
assert overviews[1][1]["subject"] == "Subject of <a2@example.org>", overviews[1]
resp, overviews = s.over((1, 3))
assert len(overviews) == 3
resp, info = s.article(2)
assert info.number == 2 and info.message_id == "<a2@example.org>", info
assert b"Subject: Subject of <a2@example.org>" in info.lines
resp, info = s.article("<a3@example.org>")
assert info.number == 3 and info.message_id == "<a3@example.org>", info
try:
    s.article(99)
    raise AssertionError("article 99 was found")
except nntplib.NNTPTemporaryError as e:
    assert str(e).startswith("423"), e
resp, groups = s.list()
assert [g.group for g in groups] == ["comp.test"], groups
resp = s.post(b"From: me@example.org\r\nNewsgroups: comp.test\r\nSubject: hi\r\n\r\n.leading dot\r\nbody\r\n")
assert resp.startswith("240"), resp
s.quit()
print("ok")
)py";

}  // namespace

TEST_F(ServerTest, PythonsNntplibReadsAndPosts) {
    QProcess probe;
    probe.start(QStringLiteral(PYTHON3_EXECUTABLE),
                {QStringLiteral("-c"), QStringLiteral("import nntplib")});
    if (!probe.waitForFinished(20000) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0) {
        GTEST_SKIP() << "python3 with nntplib is not available here";
    }
    AddGroup(QStringLiteral("comp.test"));
    StoreArticles(1, 3);
    Subscribe({QStringLiteral("comp.test")});
    StartServer();

    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral(PYTHON3_EXECUTABLE),
                 {QStringLiteral("-W"), QStringLiteral("ignore"), QStringLiteral("-c"),
                  QString::fromUtf8(Script), QString::number(Port)});
    ASSERT_TRUE(python.waitForFinished(60000)) << "nntplib hung";
    const QByteArray output = python.readAll();
    EXPECT_EQ(python.exitCode(), 0) << output.constData();
    EXPECT_EQ(output.trimmed(), "ok");

    // The post went into the queue with its dot doubled, as the newsreader sent it.
    const QStringList queued = ReplyQueueFiles();
    ASSERT_EQ(queued.size(), 1);
    QFile file(queued[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("\r\n..leading dot\r\nbody\r\n.\r\n"));
}
