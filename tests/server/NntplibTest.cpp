// A client nobody here wrote: python's nntplib reads and posts through the local server.
#include <QFile>
#include <QProcess>

#include "ReplyQueue.h"

#include "ServerFixture.h"

namespace {

const char* const Script = R"py(
import datetime, nntplib, sys
port = int(sys.argv[1])
s = nntplib.NNTP("127.0.0.1", port, readermode=True, timeout=10)
caps = s.getcapabilities()
assert "READER" in caps and caps["OVER"] == ["MSGID"] and caps["VERSION"] == ["2"], caps
resp, groups = s.list()
assert [g.group for g in groups] == ["comp.test"], groups
resp, descriptions = s.descriptions("comp.*")  # empty ones: nntplib drops the groups
assert resp.startswith("215") and descriptions in ({}, {"comp.test": ""}), (resp, descriptions)
assert s.description("comp.test") == ""
resp, count, first, last, name = s.group("comp.test")
assert (count, first, last, name) == (3, 1, 3, "comp.test"), (count, first, last, name)
resp, overviews = s.over((1, 3))
assert [n for n, _ in overviews] == [1, 2, 3], overviews
assert overviews[1][1]["subject"] == "Subject of <a2@example.org>", overviews[1]
assert overviews[1][1][":bytes"] == "4", overviews[1]
resp, overviews = s.over("<a2@example.org>")  # needs no group, and numbers it 0
assert [(n, o["message-id"]) for n, o in overviews] == [(0, "<a2@example.org>")], overviews
resp, overviews = s.xover(2, 3)
assert [n for n, _ in overviews] == [2, 3], overviews
resp, headers = s.xhdr("subject", "1-2")
assert headers == [("1", "Subject of <a1@example.org>"), ("2", "Subject of <a2@example.org>")], headers
resp, info = s.head(1)
assert info.number == 1 and b"Message-ID: <a1@example.org>" in info.lines, info
resp, info = s.body("<a2@example.org>")
assert info.message_id == "<a2@example.org>" and b"body" in info.lines, info
resp, info = s.article(2)
assert info.number == 2 and info.message_id == "<a2@example.org>", info
assert b"Subject: Subject of <a2@example.org>" in info.lines
resp, info = s.article("<a3@example.org>")
assert info.number == 3 and info.message_id == "<a3@example.org>", info
resp, number, message_id = s.stat(1)
assert (number, message_id) == (1, "<a1@example.org>")
resp, number, message_id = s.next()
assert (number, message_id) == (2, "<a2@example.org>")
resp, number, message_id = s.last()
assert (number, message_id) == (1, "<a1@example.org>")
try:
    s.article(99)
    raise AssertionError("article 99 was found")
except nntplib.NNTPTemporaryError as e:
    assert str(e).startswith("423"), e
since = datetime.datetime(2000, 1, 1)
resp, new_groups = s.newgroups(since)
assert [g.group for g in new_groups] == ["comp.test"], new_groups
resp, new_ids = s.newnews("comp.test", since)
assert new_ids == ["<a1@example.org>", "<a2@example.org>", "<a3@example.org>"], new_ids
resp, server_date = s.date()
assert abs((server_date - datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)).total_seconds()) < 300
resp, help_lines = s.help()
assert any("OVER" in line for line in help_lines), help_lines
resp = s.post(b"From: me@example.org\r\nNewsgroups: comp.test\r\nSubject: hi\r\n\r\n.leading dot\r\nbody\r\n")
assert resp.startswith("240"), resp
s.quit()
print("ok")
)py";

}  // namespace

TEST_F(ServerTest, PythonsNntplibUsesTheWholeReaderProtocol) {
    QProcess probe;
    probe.start(QStringLiteral(PYTHON3_EXECUTABLE),
                {QStringLiteral("-c"), QStringLiteral("import nntplib")});
    if (!probe.waitForFinished(20000) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0) {
        GTEST_SKIP() << "python3 with nntplib is not available here";
    }
    {
        TMaintenanceServer store;
        ASSERT_TRUE(store.AddNewsGroup(
            {QStringLiteral("comp.test"), QStringLiteral("260301"), {}, {}, QStringLiteral("y")}));
    }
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
