// Every newsreader is served on its own: one that sends commands and takes none of its replies
// holds up no other, nor a download storing articles meanwhile; it is closed once it has been
// idle too long, and the server stops while it is stuck.
#include "ServerFixture.h"

namespace {

// More than loopback can hold on its way to a reader that does not read (a few MB either side):
// the slow reader's session is stuck writing long before its replies are all out.
constexpr int BigBodyLines = 3000;
constexpr int PipelinedArticles = 12;

// "comp.big" holding one article of about 3 MB in lines of 1 KB, and "comp.test" with three
// small ones.
class ConcurrentSessionsTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        AddGroup(QStringLiteral("comp.big"));
        AddGroup(QStringLiteral("comp.test"));
        QByteArray body;
        for (int line = 0; line < BigBodyLines; ++line) {
            body += QByteArray::number(line).rightJustified(1022, '-') + "\r\n";
        }
        ASSERT_TRUE(TMaintenanceServer().StoreArticle(MakeArticle("<big@example.org>", body), 1));
        StoreArticles(2, 3);
    }

    // A reader stuck in the middle of its replies: it asked for the big article again and again
    // and reads nothing.
    std::unique_ptr<TNntpTestClient> StuckReader() {
        auto reader = Connect();
        EXPECT_EQ(reader->Command("GROUP comp.big"), "211 1 1 1 comp.big");
        QByteArray commands;
        for (int i = 0; i < PipelinedArticles; ++i) {
            commands += "ARTICLE 1\r\n";
        }
        reader->SendRaw(commands);
        return reader;
    }

    // The big article's whole reply, as a reader that reads gets it.
    QByteArray BigReply() {
        auto reader = Connect();
        EXPECT_EQ(reader->Command("GROUP comp.big"), "211 1 1 1 comp.big");
        QByteArray reply = reader->Command("ARTICLE 1") + "\r\n";
        for (const QByteArray& line : reader->ReadBlock()) {
            reply += line + "\r\n";
        }
        return reply + ".\r\n";
    }
};

}  // namespace

TEST_F(ConcurrentSessionsTest, AReaderThatTakesNoRepliesHoldsUpNoOtherReaderNorAWriter) {
    StartServer();
    const QByteArray bigReply = BigReply();
    ASSERT_GT(bigReply.size(), BigBodyLines * 1024);
    auto stuck = StuckReader();
    QThread::msleep(200);  // its session is writing, and waiting for it to read

    auto second = Connect();
    auto third = Connect();
    EXPECT_EQ(second->Command("GROUP comp.test"), "211 3 1 3 comp.test");
    EXPECT_EQ(second->Command("ARTICLE 2"), "220 2 <a2@example.org> article");
    EXPECT_THAT(second->ReadBlock(), ::testing::Contains("Message-ID: <a2@example.org>"));
    EXPECT_EQ(third->Command("GROUP comp.test"), "211 3 1 3 comp.test");
    third->SendRaw("XOVER\r\n");
    EXPECT_EQ(third->ReadLine(), "224 data follows");
    EXPECT_EQ(third->ReadBlock().size(), 3);
    // A download stores meanwhile, and the others see it at their next command.
    ASSERT_TRUE(TMaintenanceServer().StoreArticle(MakeArticle("<new@example.org>"), 2));
    EXPECT_EQ(second->Command("GROUP comp.test"), "211 4 1 4 comp.test");
    EXPECT_EQ(third->Command("STAT 4"), "223 4 <new@example.org> status");

    // The stuck reader's replies were all kept for it, whole and in order.
    for (int i = 0; i < PipelinedArticles; ++i) {
        ASSERT_EQ(stuck->ReadBytes(bigReply.size()), bigReply) << "reply " << i;
    }
    EXPECT_EQ(stuck->Command("MODE READER"), "200 Command accepted");
}

TEST_F(ConcurrentSessionsTest, AReaderThatStopsTakingItsRepliesIsClosedWhenIdleAndFreesItsPlace) {
    TSessionLimits limits;
    limits.IdleTimeout = std::chrono::milliseconds(1000);
    StartServer(limits);
    auto stuck = StuckReader();
    auto other = Connect();
    auto another = Connect();
    // The others keep busy while the stuck reader's session takes nothing; once it has been idle
    // long enough its place is free for a fourth.
    QByteArray greeting;
    TNntpTestClient next;
    for (int i = 0; i < 50 && greeting != "200 Connection Accepted - posting OK"; ++i) {
        ASSERT_EQ(other->Command("MODE READER"), "200 Command accepted") << i;
        ASSERT_EQ(another->Command("DATE").left(4), "111 ") << i;
        QThread::msleep(100);
        ASSERT_TRUE(next.Connect(Port));
        greeting = next.ReadLine();
    }
    EXPECT_EQ(greeting, "200 Connection Accepted - posting OK");
    EXPECT_EQ(next.Command("GROUP comp.test"), "211 3 1 3 comp.test");
    // What it was sent before it was closed, then the end of the connection.
    EXPECT_TRUE(stuck->WaitClosed());
}

TEST_F(ConcurrentSessionsTest, StoppingTheServerEndsASessionStuckInItsReplies) {
    StartServer();
    auto stuck = StuckReader();
    auto idle = Connect();
    QThread::msleep(200);
    StopServer();
    EXPECT_TRUE(stuck->WaitClosed());
    EXPECT_TRUE(idle->WaitClosed());
}
