// The download job against the fake upstream server, into a real store.
#include <gtest/gtest.h>

#include <QDate>

#include "DownloadFixture.h"
#include "ScriptedMessageBoxes.h"
#include "TransferLock.h"

namespace {

using DownloadJobTest = DownloadFixture;

TEST_F(DownloadJobTest, WithNoSubscribedGroupsTheRunCompletesAtOnce) {
    TDownloadJob job;
    QStringList statuses;
    QObject::connect(&job, &TDownloadJob::StatusChanged,
                     [&](const QString& status) { statuses << status; });
    const TDownloadResult result = Download(job);
    EXPECT_EQ(result.End, reCompleted);
    EXPECT_TRUE(result.Groups.empty());
    EXPECT_EQ(statuses.last(), "Completed");
    EXPECT_TRUE(statuses.contains("Connecting to 127.0.0.1"));
    EXPECT_TRUE(Sent("GROUP").isEmpty());
}

TEST_F(DownloadJobTest, TheOverviewAskedForStartsAfterTheLastStoredArticleWithinTheLimit) {
    struct Case {
        const char* Group;
        int ServerFirst, ServerLast;  // what GROUP answers
        int StoredLast;               // the group's last downloaded article; 0 never
        int ArticleLimit;
        const char* Xover;  // nullptr: none asked for
    } cases[] = {
        {"empty.group", 0, 0, 0, 50, nullptr},
        {"up.to.date", 1000, 5000, 5000, 50, nullptr},
        {"never.fetched", 1000, 5000, 0, 50, "XOVER 4950-5000"},
        {"no.limit", 1000, 5000, 0, 0, "XOVER 1000-5000"},
        {"continued", 1000, 5000, 4990, 50, "XOVER 4991-5000"},
        {"far.behind", 1000, 5000, 1200, 50, "XOVER 4950-5000"},
    };
    for (const Case& c : cases) {
        const QByteArray name = c.Group;
        // Only the newest articles exist, so even the widest range fetches few.
        Upstream.AddGroup(name,
                          c.ServerLast == 0
                              ? std::vector<TFakeArticle>{}
                              : MakeUpstreamArticles(name, c.ServerLast - 2, c.ServerLast),
                          c.ServerFirst, c.ServerLast);
    }
    for (const Case& c : cases) {
        StoreOptions([&c](TOptionsData& options) { options.ArticleLimit = c.ArticleLimit; });
        GroupList.Clear();
        GroupList.Open(GroupListPath());
        for (int row = 0; row < GroupList.ViewCount(); ++row) {
            GroupList.UnsubscribeView(row);
        }
        GroupList.Save(GroupListPath());
        Subscribe({QString::fromLatin1(c.Group)});
        if (c.StoredLast != 0) {
            TMaintenanceServer store;
            store.AddNewsGroup({c.Group, "260301", {}, {}, "y"});
            store.UpdateGroup(c.StoredLast, QString::number(StoredGroup(c.Group).GroupNo), true,
                              "01/03/2026 12:00:00");
        }
        const int before = static_cast<int>(Sent("XOVER").size());
        const TDownloadResult result = Download();
        EXPECT_EQ(result.End, reCompleted) << c.Group << ": " << result.Text.toStdString();
        const QByteArrayList xovers = Sent("XOVER").mid(before);
        if (c.Xover == nullptr) {
            EXPECT_TRUE(xovers.isEmpty()) << c.Group << ": " << xovers.join(' ').constData();
        } else {
            EXPECT_EQ(xovers, QByteArrayList{c.Xover}) << c.Group;
        }
    }
}

TEST_F(DownloadJobTest, EveryArticleArrivesOnceAndTheNextRunContinuesAfterTheLast) {
    Upstream.AddGroup("alt.one", MakeUpstreamArticles("alt.one", 1, 40));
    Upstream.AddGroup("alt.two", MakeUpstreamArticles("alt.two", 101, 130));
    Subscribe({"alt.one", "alt.two"});

    TDownloadJob job;
    std::vector<std::pair<int, QString>> groupsStarted;
    QObject::connect(&job, &TDownloadJob::GroupStarted,
                     [&](int row, const QString& name) { groupsStarted.emplace_back(row, name); });
    TDownloadResult result = Download(job);
    ASSERT_EQ(result.End, reCompleted) << result.Text.toStdString();
    EXPECT_EQ(result.Stored(), 70);
    ASSERT_EQ(result.Groups.size(), 2u);
    EXPECT_EQ(result.Groups[0].Offered, 40);
    EXPECT_EQ(result.Groups[1].Stored, 30);
    EXPECT_EQ(groupsStarted,
              (std::vector<std::pair<int, QString>>{{1, "alt.one"}, {2, "alt.two"}}));
    EXPECT_EQ(StoredGroup("alt.one").LastArticle, 40);
    EXPECT_EQ(StoredGroup("alt.two").LastArticle, 130);
    const QByteArrayList ids = StoredIds("alt.one");
    ASSERT_EQ(ids.size(), 40);
    EXPECT_EQ(ids.first(), "<1.alt.one@example.org>");  // in the server's order
    EXPECT_EQ(ids.last(), "<40.alt.one@example.org>");

    // New articles upstream: only they are fetched.
    Upstream.AddGroup("alt.one", MakeUpstreamArticles("alt.one", 1, 45));
    const int headsBefore = static_cast<int>(Sent("HEAD").size());
    result = Download();
    ASSERT_EQ(result.End, reCompleted);
    EXPECT_EQ(result.Stored(), 5);
    EXPECT_EQ(Sent("HEAD").size() - headsBefore, 5);
    EXPECT_EQ(StoredIds("alt.one").size(), 45);
    EXPECT_TRUE(Unique(StoredIds("alt.one")));
}

TEST_F(DownloadJobTest, CancelStopsBeforeTheNextArticleAndGroupAndLosesNothing) {
    Upstream.AddGroup("alt.one", MakeUpstreamArticles("alt.one", 1, 60));
    Upstream.AddGroup("alt.two", MakeUpstreamArticles("alt.two", 1, 10));
    Subscribe({"alt.one", "alt.two"});

    TDownloadJob job;
    QStringList statuses;
    QObject::connect(&job, &TDownloadJob::StatusChanged,
                     [&](const QString& status) { statuses << status; });
    QObject::connect(&job, &TDownloadJob::ArticleProgress, [&](int position, int maximum) {
        if (maximum == 60 && position == 20) {
            job.Cancel();
        }
    });
    TDownloadResult result = Download(job);
    EXPECT_EQ(result.End, reCancelled);
    EXPECT_EQ(statuses.last(), "Completed");
    EXPECT_EQ(Sent("GROUP alt.two").size(), 0);
    const int stored = StoredIds("alt.one").size();
    EXPECT_LE(stored, 21);
    EXPECT_EQ(StoredGroup("alt.one").LastArticle, stored);  // exactly what was stored

    result = Download();
    ASSERT_EQ(result.End, reCompleted);
    EXPECT_EQ(StoredIds("alt.one").size(), 60);
    EXPECT_TRUE(Unique(StoredIds("alt.one")));
    EXPECT_EQ(StoredIds("alt.two").size(), 10);
}

TEST_F(DownloadJobTest, ADroppedConnectionKeepsWhatWasStoredAndTheNextRunFetchesTheRest) {
    Upstream.AddGroup("alt.one", MakeUpstreamArticles("alt.one", 1, 80));
    Subscribe({"alt.one"});
    Upstream.DropAfterAnswers(2 + 2 * 25 + 1);  // GROUP, XOVER, 25 articles and one HEAD
    TScriptedMessageBoxes boxes;

    TDownloadResult result = Download();
    EXPECT_EQ(result.End, reConnectionLost);
    EXPECT_FALSE(result.Text.isEmpty());
    EXPECT_TRUE(boxes.Shown().empty());  // the front end tells the user, not the job
    const int stored = StoredIds("alt.one").size();
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, 80);
    EXPECT_EQ(StoredGroup("alt.one").LastArticle, stored);

    Upstream.DropAfterAnswers(0);
    result = Download();
    ASSERT_EQ(result.End, reCompleted) << result.Text.toStdString();
    const QByteArrayList ids = StoredIds("alt.one");
    EXPECT_EQ(ids.size(), 80);
    EXPECT_TRUE(Unique(ids));
}

TEST_F(DownloadJobTest, AGroupTheServerDoesNotCarryOrWillNotOpenIsSkippedAndSaid) {
    struct TCase {
        const char* Group;
        const char* Reply;  // to GROUP for it; empty: the server does not have it
        bool Missing;
        const char* Refused;
        const char* Said;
    } cases[] = {
        {"alt.gone", "", true, "", "The news server does not carry alt.gone; skipped"},
        // Not taken for an empty group: its articles are not looked at, and the user is told.
        {"alt.locked", "502 No permission\r\n", false, "502 No permission",
         "The news server did not open alt.locked (502 No permission); skipped"},
    };
    Upstream.AddGroup("alt.one", MakeUpstreamArticles("alt.one", 1, 3));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Group);
        if (*c.Reply != '\0') {
            Upstream.AddGroup(c.Group, MakeUpstreamArticles(c.Group, 1, 3));
            Upstream.Script(QByteArray("GROUP ") + c.Group, c.Reply);
        }
        GroupList.Clear();
        Subscribe({c.Group, "alt.one"});
        TDownloadJob job;
        QStringList statuses;
        QObject::connect(&job, &TDownloadJob::StatusChanged,
                         [&](const QString& status) { statuses << status; });
        const TDownloadResult result = Download(job);
        ASSERT_EQ(result.End, reCompleted);
        ASSERT_EQ(result.Groups.size(), 2u);
        EXPECT_EQ(result.Groups[0].Missing, c.Missing);
        EXPECT_EQ(result.Groups[0].Refused, QString::fromLatin1(c.Refused));
        EXPECT_EQ(result.Groups[0].Stored, 0);
        EXPECT_FALSE(result.Groups[1].Missing);
        EXPECT_EQ(result.Groups[1].Refused, QString());
        EXPECT_TRUE(statuses.contains(QString::fromLatin1(c.Said)))
            << statuses.join(u'\n').toStdString();
    }
}

TEST_F(DownloadJobTest, RunsThatCannotGoOnSayWhyWithoutABox) {
    Subscribe({"alt.one"});
    TScriptedMessageBoxes boxes;
    PointAt(QString::number(TFakeUpstream().Port()));  // a port nobody listens on any more
    TDownloadResult result = Download();
    EXPECT_EQ(result.End, reUnreachable);
    EXPECT_TRUE(result.Text.contains("could not be established")) << result.Text.toStdString();

    PointAt(Upstream.PortText());
    TTransferLock other;
    ASSERT_TRUE(other.TryLock());
    result = Download();
    EXPECT_EQ(result.End, reBusy);
    EXPECT_TRUE(result.Text.contains("running")) << result.Text.toStdString();
    EXPECT_EQ(Upstream.Connections(), 0);
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(DownloadJobTest, AfterACompleteRunTheArticlesKeptTooLongAreDeleted) {
    struct TCase {
        const char* Name;
        int KeepDays;
        bool Reachable;
        int Expired;  // of the two stored 20 and 10 days ago
        QByteArrayList Left;
    };
    const TCase cases[] = {
        {"kept for ever", 0, true, 0, {"<old20@x>", "<old10@x>", "<1.alt.one@example.org>"}},
        {"kept 15 days", 15, true, 1, {"<old10@x>", "<1.alt.one@example.org>"}},
        {"kept 5 days", 5, true, 2, {"<1.alt.one@example.org>"}},
        // Nothing is deleted for a run that brought nothing in its place.
        {"kept 5 days, server unreachable", 5, false, 0, {"<old20@x>", "<old10@x>"}},
    };
    Upstream.AddGroup("alt.one", MakeUpstreamArticles("alt.one", 1, 1));
    Subscribe({"alt.one"});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMaintenanceServer().Purge(true);
        ASSERT_TRUE(TMaintenanceServer().AddNewsGroup(
            {QStringLiteral("alt.one"), QString(), QString(), QString(), QStringLiteral("y")}));
        for (const int days : {20, 10}) {
            TArticle article;
            article.MessageId = "<old" + QByteArray::number(days) + "@x>";
            article.DateCreate = QDate::currentDate()
                                     .addDays(-days)
                                     .toString(QStringLiteral("dd/MM/yyyy"))
                                     .toLatin1();
            ASSERT_TRUE(TMaintenanceServer().StoreArticle(article, 1));
        }
        TNNTPConfig().WriteKeepArticleDays(c.KeepDays);
        PointAt(c.Reachable ? Upstream.PortText() : QString::number(TFakeUpstream().Port()));
        TDownloadJob job;
        QStringList statuses;
        QObject::connect(&job, &TDownloadJob::StatusChanged,
                         [&](const QString& status) { statuses << status; });
        const TDownloadResult result = Download(job);
        EXPECT_EQ(result.End, c.Reachable ? reCompleted : reUnreachable);
        EXPECT_EQ(result.Expired, c.Expired);
        EXPECT_EQ(StoredIds(QStringLiteral("alt.one")), c.Left);
        EXPECT_EQ(statuses.contains(QStringLiteral("Deleting old articles...")),
                  c.Reachable && c.KeepDays > 0);
    }
}

}  // namespace
