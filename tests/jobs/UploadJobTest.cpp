// The upload job against the fake upstream server: what goes out, what is deleted and what stays.
#include <gtest/gtest.h>

#include "EventWait.h"
#include "TransferLock.h"
#include "UploadFixture.h"

namespace {

using UploadJobTest = UploadFixture;

TEST_F(UploadJobTest, EveryAcceptedPostGoesOnceOldestFirstAndItsFileIsDeleted) {
    const QByteArray identified = Article(2, "Message-ID: <given@example.net>\r\n");
    const QByteArray withoutEndLine = "Subject: Post 3\r\n\r\nNo end line\r\n";
    Queue("Send26120301.news", Article(1), 30);
    Queue("Send26120200.news", identified, 20);  // an earlier name, written later
    Queue("Send26120302.news", withoutEndLine, 10);

    TUploadJob job;
    int listed = -1;
    std::vector<int> progress;
    QObject::connect(&job, &TUploadJob::QueueListed, [&](int count) { listed = count; });
    QObject::connect(&job, &TUploadJob::Progress, [&](int at) { progress.push_back(at); });
    const TUploadResult result = Upload(job);

    ASSERT_EQ(result.End, reCompleted) << result.Text.toStdString();
    EXPECT_EQ(listed, 3);
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(result.Done(), 3);
    EXPECT_TRUE(QueuedNames().isEmpty());
    const std::vector<QByteArray> posts = Upstream.Posts();
    ASSERT_EQ(posts.size(), 3u);
    // A post without an identifier got one; the one with its own was asked after first and sent
    // unchanged; the one without an end line was completed.
    const QByteArray firstId = result.Posts[0].MessageId;
    EXPECT_EQ(posts[0], WithMessageId(Article(1), firstId));
    EXPECT_TRUE(firstId.endsWith("@example.net>")) << firstId.data();
    EXPECT_EQ(posts[1], identified);
    EXPECT_EQ(Sent("STAT"), QByteArrayList{"STAT <given@example.net>"});
    EXPECT_EQ(posts[2], WithMessageId(withoutEndLine, result.Posts[2].MessageId) + ".\r\n");
    EXPECT_EQ(Sent("POST").size(), 3);

    // The close of the connection lists the queue again; it starts nothing.
    RunEventsFor(std::chrono::milliseconds(100));
    EXPECT_EQ(Sent("POST").size(), 3);
}

TEST_F(UploadJobTest, ARefusedPostStaysWithTheServersReplyAndTheOthersGo) {
    for (int n = 1; n <= 3; ++n) {
        Queue(QStringLiteral("Send2612030%1.news").arg(n), Article(n), 10 - n);
    }
    Upstream.Script("<article>", "240 article posted ok\r\n", 1);
    Upstream.Script("<article>", "441 437 Too many newsgroups\r\n", 1);

    const TUploadResult result = Upload();
    ASSERT_EQ(result.End, reCompleted) << result.Text.toStdString();
    EXPECT_EQ(QueuedNames(), QStringList{"Send26120302.news"});
    EXPECT_EQ(Upstream.Posts().size(), 3u);
    const std::vector<TPostReport> kept = result.KeptPosts();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].File, "Send26120302.news");
    EXPECT_EQ(kept[0].Subject, "Post 2");
    EXPECT_EQ(kept[0].Outcome, poRefused);
    EXPECT_EQ(kept[0].Reply, "441 437 Too many newsgroups");
    EXPECT_EQ(result.Done(), 2);
}

TEST_F(UploadJobTest, APostTheServerTookBeforeTheLineDroppedIsNotSentAgain) {
    struct Case {
        const char* What;
        QByteArray Text;
    } cases[] = {
        {"a header and a body", Article(1)},
        {"a header only",
         "From: Poster <poster@example.net>\r\nNewsgroups: alt.test\r\n"
         "Subject: Post 1\r\n.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Queue("Send26120301.news", c.Text);
        const size_t postsBefore = Upstream.Posts().size();
        // The server reads the article and the connection goes before its answer.
        Upstream.Script("<article>", TFakeReply().ThenDrop(), 1);

        const TUploadResult first = Upload();
        EXPECT_EQ(first.End, reConnectionLost);
        ASSERT_EQ(QueuedNames(), QStringList{"Send26120301.news"});
        ASSERT_EQ(Upstream.Posts().size(), postsBefore + 1);
        // The identifier it went with is in the file, its text otherwise as it was.
        const QByteArray id = PostHeader(Contents("Send26120301.news"), "Message-ID");
        ASSERT_FALSE(id.isEmpty());
        EXPECT_EQ(Contents("Send26120301.news"), WithMessageId(c.Text, id));
        EXPECT_EQ(PostHeader(Upstream.Posts().back(), "Message-ID"), id);

        const TUploadResult second = Upload();
        ASSERT_EQ(second.End, reCompleted) << second.Text.toStdString();
        EXPECT_TRUE(Sent("STAT").contains("STAT " + id));
        EXPECT_EQ(Upstream.Posts().size(), postsBefore + 1);  // the first run's only
        ASSERT_EQ(second.Posts.size(), 1u);
        EXPECT_EQ(second.Posts[0].Outcome, poOnServer);
        EXPECT_TRUE(QueuedNames().isEmpty());
    }
}

TEST_F(UploadJobTest, APostQueuedWithBareLineFeedsGoesInCrLfLinesWithOneEndLine) {
    // As the local server queues it from a newsreader that ends its lines with LF alone.
    const QByteArray bareLf =
        "From: Poster <poster@example.net>\nNewsgroups: alt.test\n"
        "Subject: Post 1\n\nBody of post 1.\n..a dotted line\n.\n";
    Queue("Send26120301.news", bareLf, 20);
    Queue("Send26120302.news", Article(2), 10);
    // Each post gets its own verdict: the one after it is the one refused.
    Upstream.Script("<article>", "240 article posted ok\r\n", 1);
    Upstream.Script("<article>", "441 437 Too many newsgroups\r\n", 1);

    const TUploadResult result = Upload();
    ASSERT_EQ(result.End, reCompleted) << result.Text.toStdString();
    ASSERT_EQ(result.Posts.size(), 2u);
    EXPECT_EQ(result.Posts[0].Outcome, poSent);
    EXPECT_EQ(result.Posts[1].Outcome, poRefused);
    EXPECT_EQ(result.Posts[1].Reply, "441 437 Too many newsgroups");
    EXPECT_EQ(QueuedNames(), QStringList{"Send26120302.news"});
    const std::vector<QByteArray> posts = Upstream.Posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0],
              "From: Poster <poster@example.net>\r\nNewsgroups: alt.test\r\n"
              "Subject: Post 1\r\nMessage-ID: " +
                  result.Posts[0].MessageId +
                  "\r\n\r\nBody of post 1.\r\n..a dotted line\r\n.\r\n");
    EXPECT_EQ(posts[1], WithMessageId(Article(2), result.Posts[1].MessageId));
    EXPECT_EQ(Sent("POST").size(), 2);
}

TEST_F(UploadJobTest, ARetryCarriesTheIdentifierTheFirstAttemptGaveIt) {
    const QString path = Queue("Send26120301.news", Article(1));
    const QDateTime written = QFileInfo(path).lastModified();
    Upstream.Script("<article>", "441 posting failed\r\n", 1);

    EXPECT_EQ(Upload().KeptPosts().size(), 1u);
    const QByteArray id = PostHeader(Contents("Send26120301.news"), "Message-ID");
    EXPECT_EQ(QFileInfo(path).lastModified(), written);  // its place in the queue is kept
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    EXPECT_TRUE(QDir(ProgramDirectory()).entryList({"*.partial"}).isEmpty());

    ASSERT_EQ(Upload().Done(), 1);
    ASSERT_EQ(Upstream.Posts().size(), 2u);
    EXPECT_EQ(Upstream.Posts()[0], Upstream.Posts()[1]);
    EXPECT_EQ(PostHeader(Upstream.Posts()[1], "Message-ID"), id);
    EXPECT_EQ(Sent("STAT"), QByteArrayList{"STAT " + id});
}

TEST_F(UploadJobTest, ADuplicateRefusalCountsAsSentOnlyWhereStatCouldNotTell) {
    const QByteArray identified = Article(1, "Message-ID: <given@example.net>\r\n");
    struct Case {
        const char* What;
        QByteArray Text;
        QByteArray StatReply;  // empty: the built-in answer
        QByteArray Refusal;
        TPostOutcome Outcome;
    } cases[] = {
        {"a new identifier, not asked after", Article(1), {}, "441 435 Duplicate\r\n", poOnServer},
        {"STAT unknown to the server", identified, "500 What?\r\n", "441 435 Duplicate\r\n",
         poOnServer},
        {"STAT by identifier unsupported", identified, "501 Syntax error\r\n",
         "441 Duplicate article\r\n", poOnServer},
        {"STAT found nothing", identified, {}, "441 435 Duplicate\r\n", poRefused},
        {"STAT found nothing, no transfer code", identified, {}, "441 Duplicate\r\n", poRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Queue("Send26120301.news", c.Text);
        if (!c.StatReply.isEmpty()) {
            Upstream.Script("STAT", c.StatReply, 1);
        }
        Upstream.Script("<article>", c.Refusal, 1);
        const TUploadResult result = Upload();
        ASSERT_EQ(result.End, reCompleted) << result.Text.toStdString();
        ASSERT_EQ(result.Posts.size(), 1u);
        EXPECT_EQ(result.Posts[0].Outcome, c.Outcome);
        if (c.Outcome == poRefused) {
            EXPECT_EQ(result.Posts[0].Reply, QString::fromLatin1(c.Refusal.trimmed()));
            EXPECT_EQ(QueuedNames(), QStringList{"Send26120301.news"});
            EXPECT_EQ(Contents("Send26120301.news"), c.Text);
        } else {
            EXPECT_TRUE(QueuedNames().isEmpty());
        }
        DeleteReplyQueue();
    }
}

TEST_F(UploadJobTest, APostRefusedOnceIsNotLostWhenTheServerRemembersItsIdentifier) {
    Queue("Send26120301.news", Article(1));
    // As INN does: the refused article's identifier is remembered, the article is not kept.
    Upstream.Script("<article>", "441 437 Bad \"Newsgroups\" header\r\n", 1);
    ASSERT_EQ(Upload().KeptPosts().size(), 1u);
    const QByteArray id = PostHeader(Contents("Send26120301.news"), "Message-ID");

    Upstream.Script("<article>", "441 435 Duplicate\r\n", 1);
    const TUploadResult second = Upload();
    ASSERT_EQ(second.End, reCompleted) << second.Text.toStdString();
    EXPECT_EQ(Sent("STAT"), QByteArrayList{"STAT " + id});
    ASSERT_EQ(second.KeptPosts().size(), 1u);
    EXPECT_EQ(second.KeptPosts()[0].Outcome, poRefused);
    EXPECT_EQ(second.KeptPosts()[0].Reply, "441 435 Duplicate");
    EXPECT_EQ(QueuedNames(), QStringList{"Send26120301.news"});

    // A later attempt the server takes goes as ever.
    EXPECT_EQ(Upload().Done(), 1);
    EXPECT_EQ(Upstream.Posts().size(), 3u);
    EXPECT_TRUE(QueuedNames().isEmpty());
}

TEST_F(UploadJobTest, AFileWithNoArticleIsSkippedAndKept) {
    Queue("Send26120301.news", QByteArray("\0\0garbage", 9), 20);
    Queue("Send26120302.news", "", 10);
    Queue("Send26120303.news", Article(3));
    const TUploadResult result = Upload();
    ASSERT_EQ(result.End, reCompleted) << result.Text.toStdString();
    EXPECT_EQ(QueuedNames(), QStringList({"Send26120301.news", "Send26120302.news"}));
    EXPECT_EQ(Contents("Send26120301.news"), QByteArray("\0\0garbage", 9));
    ASSERT_EQ(result.KeptPosts().size(), 2u);
    EXPECT_EQ(result.KeptPosts()[0].Outcome, poUnreadable);
    EXPECT_EQ(Upstream.Posts().size(), 1u);
    EXPECT_EQ(Sent("POST").size(), 1);
}

TEST_F(UploadJobTest, NoQueuedPostsIsAnUploadOfNothing) {
    const TUploadResult result = Upload();
    EXPECT_EQ(result.End, reCompleted);
    EXPECT_EQ(result.Queued, 0);
    EXPECT_EQ(Upstream.Connections(), 1);
    EXPECT_TRUE(Sent("POST").isEmpty());
}

TEST_F(UploadJobTest, ARunThatStopsKeepsWhatItDidNotSend) {
    struct Case {
        const char* What;
        std::function<void()> Arrange;
        TRunEnd End;
        QStringList Kept;
    } cases[] = {
        {"the server cannot be reached",
         [] { PointAt(QString::number(TFakeUpstream().Port())); },
         reUnreachable,
         {"Send26120301.news", "Send26120302.news"}},
        {"the server will not serve us",
         [this] { Upstream.SetGreeting("502 go away\r\n"); },
         reRefused,
         {"Send26120301.news", "Send26120302.news"}},
        {"the server falls silent after the first post",
         [this] {
             StoreOptions([](TOptionsData& options) { options.SocketTimeOut = 1; });
             Upstream.Script("<article>", "240 ok\r\n", 1);
             Upstream.Script("<article>", TFakeReply("240 ok\r\n").Delay(2500), 1);
         },
         reSilent,
         {"Send26120302.news"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Queue("Send26120301.news", Article(1), 20);
        Queue("Send26120302.news", Article(2), 10);
        c.Arrange();
        const TUploadResult result = Upload();
        EXPECT_EQ(result.End, c.End) << result.Text.toStdString();
        EXPECT_FALSE(result.Text.isEmpty());
        EXPECT_EQ(QueuedNames(), c.Kept);
        DeleteReplyQueue();
        PointAt(Upstream.PortText());
        Upstream.SetGreeting("200 welcome\r\n");
        StoreOptions([](TOptionsData& options) { options.SocketTimeOut = 10; });
    }
    EXPECT_EQ(Upload().End, reCompleted);  // and the next one goes as ever
}

TEST_F(UploadJobTest, CancelLeavesThePostBeingSentQueued) {
    Queue("Send26120301.news", Article(1), 20);
    Queue("Send26120302.news", Article(2), 10);
    Upstream.Script("<article>", TFakeReply("240 ok\r\n").Delay(3000), 1);
    TUploadJob job;
    QObject::connect(&job, &TUploadJob::Progress, [&](int at) {
        if (at == 1) {
            job.Cancel();
        }
    });
    const TUploadResult result = Upload(job);
    EXPECT_EQ(result.End, reCancelled);
    EXPECT_EQ(QueuedNames().size(), 2);
    EXPECT_EQ(Sent("POST").size(), 1);
}

TEST_F(UploadJobTest, OneTransferAtATime) {
    Queue("Send26120301.news", Article(1));
    TTransferLock other;
    ASSERT_TRUE(other.TryLock());
    const TUploadResult result = Upload();
    EXPECT_EQ(result.End, reBusy);
    EXPECT_EQ(Upstream.Connections(), 0);
    EXPECT_EQ(QueuedNames().size(), 1);
}

}  // namespace
