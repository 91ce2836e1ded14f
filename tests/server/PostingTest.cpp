#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "QueueWriter.h"
#include "ReplyQueue.h"
#include "ServerFixture.h"

namespace {

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

const QByteArray Article =
    "From: poster@example.org\r\n"
    "Newsgroups: comp.test\r\n"
    "Subject: hello\r\n"
    "\r\n"
    "first line\r\n"
    "..a line that starts with a dot\r\n"
    ".\r\n";

}  // namespace

TEST_F(ServerTest, APostArrivingInPiecesIsQueuedByteForByte) {
    AddGroup(QStringLiteral("comp.test"));
    StartServer();
    auto reader = Connect();
    EXPECT_EQ(reader->Command("POST"), "340 Send article to be posted");  // no group needed
    // In pieces, with the end mark split over two writes.
    const qsizetype split = Article.size() - 2;
    reader->SendRaw(Article.left(10));
    QThread::msleep(50);
    reader->SendRaw(Article.mid(10, split - 10));
    EXPECT_EQ(reader->ReadLine(200), "<timeout>");
    reader->SendRaw(Article.mid(split));
    EXPECT_EQ(reader->ReadLine(), "240 Article posted OK");

    const QStringList queued = ReplyQueueFiles();
    ASSERT_EQ(queued.size(), 1);
    EXPECT_TRUE(QFileInfo(queued[0]).fileName().startsWith(QStringLiteral("Send")));
    EXPECT_EQ(ReadFile(queued[0]), Article);
    EXPECT_EQ(reader->Command("MODE READER"), "200 Command accepted");  // back to commands
}

TEST_F(ServerTest, CommandsSentRightAfterAPostAreCommandsNotPartOfIt) {
    StartServer();
    auto reader = Connect();
    EXPECT_EQ(reader->Command("POST"), "340 Send article to be posted");
    reader->SendRaw(Article + "MODE READER\r\n");
    EXPECT_EQ(reader->ReadLine(), "240 Article posted OK");
    EXPECT_EQ(reader->ReadLine(), "200 Command accepted");
    EXPECT_EQ(ReadFile(ReplyQueueFiles().value(0)), Article);
}

TEST_F(ServerTest, PostingIsRefusedInAGroupMarkedN) {
    AddGroup(QStringLiteral("comp.moderated.no"), QStringLiteral("n"));
    StartServer();
    auto reader = Connect();
    EXPECT_EQ(reader->Command("GROUP comp.moderated.no"), "211 0 0 0 comp.moderated.no");
    EXPECT_EQ(reader->Command("POST"), "440 Posting not allowed");
    EXPECT_EQ(reader->Command("MODE READER"), "200 Command accepted");
    EXPECT_TRUE(ReplyQueueFiles().isEmpty());
}

TEST_F(ServerTest, ANewsreaderThatLeavesMidPostQueuesNothing) {
    StartServer();
    auto reader = Connect();
    EXPECT_EQ(reader->Command("POST"), "340 Send article to be posted");
    reader->SendRaw(Article.left(30));
    reader->Disconnect();
    auto next = Connect();  // the server has dealt with the first by the time it greets again
    EXPECT_EQ(next->Command("MODE READER"), "200 Command accepted");
    EXPECT_TRUE(ReplyQueueFiles().isEmpty());
    EXPECT_TRUE(QDir(ProgramDirectory()).entryList({QStringLiteral("*.partial")}).isEmpty());
}

TEST_F(ServerTest, APostOfNoLinesIsRefusedAndQueuesNothing) {
    StartServer();
    auto reader = Connect();
    for (const QByteArray end : {".\r\n", ".\n"}) {
        EXPECT_EQ(reader->Command("POST"), "340 Send article to be posted");
        reader->SendRaw(end);
        EXPECT_EQ(reader->ReadLine(), "441 posting failed");
    }
    EXPECT_EQ(reader->Command("MODE READER"), "200 Command accepted");
    EXPECT_TRUE(ReplyQueueFiles().isEmpty());
}

TEST_F(ServerTest, APostThatCannotBeQueuedIsReportedAsFailed) {
    StartServer();
    auto reader = Connect();
    EXPECT_EQ(reader->Command("POST"), "340 Send article to be posted");
    // The server waits for the article now; where its queue should be there is a file.
    const QByteArray home = qgetenv("PARLOWEN_HOME");
    QFile blocker(ProgramDirectory() + QStringLiteral("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("PARLOWEN_HOME", (blocker.fileName() + QStringLiteral("/home")).toUtf8());
    reader->SendRaw(Article);
    const QByteArray reply = reader->ReadLine();
    qputenv("PARLOWEN_HOME", home);
    EXPECT_EQ(reply, "441 posting failed");
    EXPECT_EQ(reader->Command("MODE READER"), "200 Command accepted");
}

TEST_F(StoreTest, TwoPostsInTheSameSecondGetTwoFiles) {
    const QDateTime when(QDate(1997, 6, 1), QTime(19, 2, 1));
    const QString first = WriteQueueFile("one\r\n.\r\n", when);
    const QString second = WriteQueueFile("two\r\n.\r\n", when);
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("Send97190201.news"));
    EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("Send97190201-2.news"));
    EXPECT_EQ(ReadFile(first), "one\r\n.\r\n");
    EXPECT_EQ(ReadFile(second), "two\r\n.\r\n");
    EXPECT_EQ(ReplyQueueFiles().size(), 2);
}

namespace {

// What the server holds in memory now, in KiB.
qint64 ResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

}  // namespace

TEST_F(ServerTest, APostOverTheLimitIsReadToItsEndRefusedAndNotQueued) {
    TSessionLimits limits;
    limits.MaxPost = 4096;
    StartServer(limits);
    auto reader = Connect();
    const QByteArray head = "From: a@example.org\r\nNewsgroups: comp.test\r\nSubject: s\r\n\r\n";
    const auto filled = [&](qsizetype total) {
        // The head, one line of x and the end line, total octets in all.
        return head + QByteArray(total - head.size() - 5, 'x') + "\r\n.\r\n";
    };
    struct Case {
        const char* what;
        QByteArray sent;
        QByteArray reply;
    };
    const Case cases[] = {
        {"exactly the limit, end line included", filled(4096), "240 Article posted OK"},
        {"one octet more", filled(4097), "441 posting failed"},
        {"many short lines", head + QByteArray("0123456789abcdef\r\n").repeated(300) + ".\r\n",
         "441 posting failed"},
        {"one line far longer than the limit", head + QByteArray(100000, 'y') + "\r\n.\r\n",
         "441 posting failed"},
        {"a line too long, then more lines", head + QByteArray(5000, 'z') + "\r\nmore\r\n.\r\n",
         "441 posting failed"},
    };
    int queued = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(reader->Command("POST"), "340 Send article to be posted") << c.what;
        reader->SendRaw(c.sent);
        EXPECT_EQ(reader->ReadLine(), c.reply) << c.what;
        EXPECT_EQ(reader->Command("MODE READER"), "200 Command accepted") << c.what;
        queued += c.reply.startsWith("240") ? 1 : 0;
        EXPECT_EQ(ReplyQueueFiles().size(), queued) << c.what;
    }
}

TEST_F(ServerTest, APostLineThatNeverEndsIsDroppedAsItArrives) {
    TSessionLimits limits;
    limits.MaxPost = 1024 * 1024;
    StartServer(limits);
    auto reader = Connect();
    EXPECT_EQ(reader->Command("POST"), "340 Send article to be posted");
    const qint64 before = ResidentKiB();
    ASSERT_GT(before, 0);
    const QByteArray chunk(1024 * 1024, 'n');
    for (int i = 0; i < 48; ++i) {
        reader->SendRaw(chunk);  // returns once the server has taken nearly all of it
    }
#ifndef __SANITIZE_ADDRESS__  // the sanitizer keeps freed memory aside, so it stays resident
    EXPECT_LT(ResidentKiB() - before, 24 * 1024);
#endif
    reader->SendRaw("\r\n.\r\n");
    EXPECT_EQ(reader->ReadLine(), "441 posting failed");
    EXPECT_EQ(reader->Command("MODE READER"), "200 Command accepted");
    EXPECT_TRUE(ReplyQueueFiles().isEmpty());
}
