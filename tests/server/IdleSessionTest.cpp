#include <QFile>

#include "ReplyQueue.h"
#include "ServerFixture.h"

namespace {

const QByteArray Farewell = "400 Idle too long, closing connection";

}  // namespace

TEST_F(ServerTest, IdleAndTricklingNewsreadersAreClosedWhileASlowPostGoesOn) {
    TSessionLimits limits;
    limits.IdleTimeout = std::chrono::milliseconds(1000);
    StartServer(limits);
    auto idle = Connect();
    auto trickling = Connect();
    auto poster = Connect();
    EXPECT_EQ(poster->Command("POST"), "340 Send article to be posted");

    // For well past the idle time: one octet of a command that never ends, and a post line,
    // every tenth of a second.
    QByteArray post = "From: slow@example.org\r\nNewsgroups: comp.test\r\nSubject: slow\r\n\r\n";
    poster->SendRaw(post);
    QByteArray trickled;
    for (int tick = 0; tick < 25; ++tick) {
        if (trickled.isEmpty()) {
            trickled = trickling->ReadLine(0);  // stop once it has been told
            if (trickled == "<timeout>") {
                trickled.clear();
                trickling->SendRaw("M");
            }
        }
        const QByteArray line = "line " + QByteArray::number(tick) + "\r\n";
        poster->SendRaw(line);
        post += line;
        QThread::msleep(100);
    }
    EXPECT_EQ(idle->ReadLine(), Farewell);
    EXPECT_TRUE(idle->WaitClosed());
    EXPECT_EQ(trickled.isEmpty() ? trickling->ReadLine() : trickled, Farewell);
    EXPECT_TRUE(trickling->WaitClosed());

    poster->SendRaw(".\r\n");
    EXPECT_EQ(poster->ReadLine(), "240 Article posted OK");
    EXPECT_EQ(ReplyQueueFiles().size(), 1);
    QFile queued(ReplyQueueFiles().value(0));
    ASSERT_TRUE(queued.open(QIODevice::ReadOnly));
    EXPECT_EQ(queued.readAll(), post + ".\r\n");

    // Their places are free for others.
    auto next = Connect();
    auto another = Connect();
    EXPECT_EQ(next->Command("MODE READER"), "200 Command accepted");
    EXPECT_EQ(another->Command("MODE READER"), "200 Command accepted");
}

TEST_F(ServerTest, ANewsreaderThatKeepsSendingCommandsIsNotIdle) {
    TSessionLimits limits;
    limits.IdleTimeout = std::chrono::milliseconds(600);
    StartServer(limits);
    auto reader = Connect();
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(reader->Command("DATE").left(4), "111 ") << i;
        QThread::msleep(100);
    }
    // Silent from now on, it goes.
    EXPECT_EQ(reader->ReadLine(), Farewell);
    EXPECT_TRUE(reader->WaitClosed());
}
