#include <QDir>
#include <QFile>

#include "CleanupActions.h"
#include "Config.h"
#include "Fat.h"
#include "ReplyQueue.h"
#include "Schema.h"
#include "StoreFixture.h"
#include "StoreTables.h"

using ::testing::ElementsAre;

namespace {

TGroup Select(TQueryServer& query, const QString& name) {
    TGroup group;
    query.SelectGroup(group, name);
    return group;
}

QString Subscribed(int groupNo) {
    TEngineContextPtr context = NewStoreContext();
    TOpenTable newsgroup(context.get(), TablePath(ReadStoreDirectory(), "NEWSGROUP"));
    d4tagSelect(newsgroup, i4tag(i4open(newsgroup, nullptr), "GNOTAG"));
    if (d4seek(newsgroup, std::to_string(groupNo).c_str()) != r4Success) {
        return QStringLiteral("<no group>");
    }
    return QString::fromUtf8(f4str(d4field(newsgroup, "SUBSCRIBED")));
}

void WriteFile(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

}  // namespace

TEST_F(StoreTest, GroupsAreNumberedFromOneAndANameAddedTwiceGetsTwoRecords) {
    AddGroups(2);
    TMaintenanceServer store;
    ASSERT_TRUE(store.AddNewsGroup({QStringLiteral("group.1"), {}, {}, {}, QStringLiteral("n")}));

    TQueryServer query;
    EXPECT_EQ(Select(query, QStringLiteral("group.1")).GroupNo, 1);  // the first record wins
    EXPECT_EQ(Select(query, QStringLiteral("group.2")).GroupNo, 2);
    EXPECT_TRUE(
        store.UpdateGroup(0, QStringLiteral("3"), false, QString()));  // the second "group.1"
}

TEST_F(StoreTest, SelectingAGroupGivesItsCountsAndStoredState) {
    AddGroups(2);
    StoreArticles(2, 5);
    {
        TMaintenanceServer store;
        EXPECT_TRUE(store.UpdateGroup(4711, QStringLiteral("1"), true,
                                      QStringLiteral("01/03/2026 12:00:00")));
    }
    TQueryServer query;
    const TGroup empty = Select(query, QStringLiteral("group.1"));
    EXPECT_EQ(empty.Count, 0);
    EXPECT_EQ(empty.First, 0);
    EXPECT_EQ(empty.Last, 0);
    EXPECT_EQ(empty.GroupNo, 1);
    EXPECT_EQ(empty.GroupName, QStringLiteral("group.1"));
    EXPECT_EQ(empty.Posting, QStringLiteral("y"));
    EXPECT_EQ(empty.LastDownload, QStringLiteral("01/03/2026 12:00:00"));
    EXPECT_EQ(empty.LastArticle, 4711);

    const TGroup full = Select(query, QStringLiteral("group.2"));
    EXPECT_EQ(full.Count, 5);
    EXPECT_EQ(full.First, 1);
    EXPECT_EQ(full.Last, 5);
    EXPECT_EQ(query.CurrentGroupNo, 2);
    EXPECT_EQ(query.CurrentIndex, 0);
}

TEST_F(StoreTest, AGroupThatIsNotThereLeavesTheRecordAndTheOldListButDeselects) {
    AddGroups(1);
    StoreArticles(1, 3);
    TQueryServer query;
    Select(query, QStringLiteral("group.1"));
    TGroup group;
    query.SelectGroup(group, QStringLiteral("no.such.group"));
    EXPECT_EQ(group.GroupNo, 0);
    EXPECT_EQ(group.GroupName, QString());
    EXPECT_EQ(query.CurrentGroupNo, 0);
    EXPECT_EQ(query.lstArticle.size(), 3u);
    RArticle article;
    EXPECT_EQ(query.GetArticle(article, "1"), TQueryServer::NoGroupSelected);
}

TEST_F(StoreTest, UpdateGroupMarksSubscriptionAndReportsAMissingGroup) {
    AddGroups(1);
    TMaintenanceServer store;
    EXPECT_TRUE(store.UpdateGroup(10, QStringLiteral("1"), true, QStringLiteral("now")));
    EXPECT_EQ(Subscribed(1), QStringLiteral("Y"));
    EXPECT_TRUE(store.UpdateGroup(11, QStringLiteral("1"), false, QStringLiteral("later")));
    EXPECT_EQ(Subscribed(1), QString());
    EXPECT_FALSE(store.UpdateGroup(12, QStringLiteral("2"), true, QStringLiteral("never")));
    EXPECT_FALSE(store.UpdateGroup(12, QStringLiteral("one"), true, QStringLiteral("never")));
}

TEST_F(StoreTest, GetArticleAnswersWithTheReplyCodeForEveryKindOfArgument) {
    AddGroups(2);
    StoreArticles(1, 3);
    StoreArticles(2, 1, "other");
    TQueryServer query;
    RArticle article;
    for (const QByteArray& which :
         {QByteArray("1"), QByteArray("<a1@example.org>"), QByteArray("x")}) {
        EXPECT_EQ(query.GetArticle(article, which), TQueryServer::NoGroupSelected)
            << which.constData();
    }
    Select(query, QStringLiteral("group.1"));

    struct Case {
        QByteArray which;
        int reply;
        int currentIndex;  // after the call; -2 when it must not change
    };
    const Case cases[] = {
        {"12x", TQueryServer::NotAnArticleSpec, -2},
        {"", TQueryServer::NotAnArticleSpec, -2},
        {"<", TQueryServer::NotAnArticleSpec, -2},
        {"1 OR 1=1", TQueryServer::NotAnArticleSpec, -2},
        {"3", TQueryServer::ArticleFound, 2},
        {"1", TQueryServer::ArticleFound, 0},
        {"12", TQueryServer::NoArticleWithNumber, -1},
        {"2", TQueryServer::ArticleFound, 1},
        {"<a3@example.org>", TQueryServer::ArticleFound, -2},
        {"<other1@example.org>", TQueryServer::NoArticleWithId, -1},  // only in group 2
        {"<>", TQueryServer::NoArticleWithId, -1},
        {"<a1@example.org\").OR.(\"1\"=\"1>", TQueryServer::NoArticleWithId, -1},
    };
    for (const Case& c : cases) {
        const int before = query.CurrentIndex;
        EXPECT_EQ(query.GetArticle(article, c.which), c.reply) << c.which.constData();
        EXPECT_EQ(query.CurrentIndex, c.currentIndex == -2 ? before : c.currentIndex)
            << c.which.constData();
    }
}

TEST_F(StoreTest, AFetchedArticleCarriesItsFieldsTrimmedAndItsAttachmentsInOrder) {
    AddGroups(1);
    TArticle stored =
        MakeArticle("<whole@example.org>", "\r\n  First line\r\nLast line\r\n\r\n\r\n");
    stored.Subject = "\t Subject with blanks \x01";
    stored.References = QByteArray(20000, 'r');
    stored.XRef = "news.example.org comp.lang.c:42";
    stored.Attachments = {{"first"}, {"second"}, {"third"}};
    {
        TMaintenanceServer store;
        ASSERT_TRUE(store.StoreArticle(stored, 1));
    }
    TQueryServer query;
    Select(query, QStringLiteral("group.1"));
    RArticle article;
    ASSERT_EQ(query.GetArticle(article, "<whole@example.org>"), TQueryServer::ArticleFound);
    EXPECT_EQ(article.ArticleNo, 1);
    EXPECT_EQ(article.MessageText, "First line\r\nLast line");  // trimmed at both ends
    EXPECT_EQ(article.Subject, "Subject with blanks");
    EXPECT_EQ(article.References.size(), TMaintenanceServer::MaxHeaderLength);
    EXPECT_EQ(article.XRef, stored.XRef);
    EXPECT_EQ(article.DateCreate, "01/03/2026");
    EXPECT_EQ(article.TimeCreate, "12:00:00");
    EXPECT_EQ(article.ArticleFrom, stored.ArticleFrom);
    ASSERT_EQ(article.Attachments, &query.lstAttachment);
    ASSERT_EQ(article.Attachments->size(), 3u);
    EXPECT_EQ((*article.Attachments)[0].Text, "first");
    EXPECT_EQ((*article.Attachments)[2].Text, "third");
}

TEST_F(StoreTest, ArticleNumbersCountPerGroupAndGoOnAfterPurgingArticles) {
    AddGroups(2);
    StoreArticles(1, 2);
    StoreArticles(2, 1);
    TQueryServer query;
    EXPECT_EQ(Select(query, QStringLiteral("group.1")).Last, 2);
    EXPECT_EQ(Select(query, QStringLiteral("group.2")).Last, 1);

    PurgeArticles();
    EXPECT_EQ(Select(query, QStringLiteral("group.1")).Count, 0);
    EXPECT_EQ(Select(query, QStringLiteral("group.2")).GroupNo, 2);  // the groups stay
    StoreArticles(1, 1);
    // Newsreaders remember what they read by number: it never starts again at 1.
    EXPECT_EQ(Select(query, QStringLiteral("group.1")).Last, 3);
    AddGroups(1);  // "group.1" again, numbered after the highest handed out
    TMaintenanceServer store;
    EXPECT_TRUE(store.UpdateGroup(0, QStringLiteral("3"), true, QString()));
}

TEST_F(StoreTest, PurgeAllDataLeavesAnEmptyStoreGroupListAndQueue) {
    AddGroups(2);
    StoreArticles(1, 2);
    {
        TFat list;
        list.Open(GroupListPath());
        list.Add(QStringLiteral("group.1"));
        list.Add(QStringLiteral("group.2"));
        list.SubscribeView(0);
        list.Save(GroupListPath());
    }
    WriteFile(ProgramDirectory() + QStringLiteral("Send26120101.news"));
    WriteFile(ProgramDirectory() + QStringLiteral("Send26120102.news"));
    WriteFile(ProgramDirectory() + QStringLiteral("notes.txt"));

    PurgeAllData();

    TQueryServer query;
    EXPECT_EQ(Select(query, QStringLiteral("group.1")).GroupNo, 0);
    int first = 0, last = 0;
    query.QueryArticles(QString(), QString(), QStringLiteral("lstArticle"), first, last);
    EXPECT_TRUE(query.lstArticle.empty());
    TFat list;
    list.Open(GroupListPath());
    EXPECT_EQ(list.ViewCount(), 0);
    EXPECT_TRUE(ReplyQueueFiles().isEmpty());
    EXPECT_TRUE(QFile::exists(ProgramDirectory() + QStringLiteral("notes.txt")));
    AddGroups(1);  // the counter started again
    EXPECT_EQ(Select(query, QStringLiteral("group.1")).GroupNo, 1);
}

TEST_F(StoreTest, PurgeRepliesDeletesOnlyTheQueue) {
    WriteFile(ProgramDirectory() + QStringLiteral("Send26120101.news"));
    WriteFile(ProgramDirectory() + QStringLiteral("GroupListData.Dat"));
    EXPECT_EQ(PurgeReplies(), 0);
    EXPECT_TRUE(ReplyQueueFiles().isEmpty());
    EXPECT_TRUE(QFile::exists(ProgramDirectory() + QStringLiteral("GroupListData.Dat")));
}

TEST_F(StoreTest, QueryArticlesListsByDateAndRefusesTextThatIsNotANumber) {
    AddGroups(1);
    {
        TMaintenanceServer store;
        for (const auto& [id, date] :
             std::vector<std::pair<QByteArray, QByteArray>>{{"<old@x>", "28/02/2026"},
                                                            {"<new@x>", "01/03/2026"},
                                                            {"<newer@x>", "02/03/2026"}}) {
            TArticle article = MakeArticle(id);
            article.DateCreate = date;
            ASSERT_TRUE(store.StoreArticle(article, 1));
        }
    }
    TQueryServer query;
    int first = 0, last = 0;
    query.QueryArticles(QStringLiteral("1"), QStringLiteral("20260301"),
                        QStringLiteral("lstArticleId"), first, last);
    ASSERT_EQ(query.lstArticleId.size(), 2u);
    EXPECT_EQ(query.lstArticleId[0].MessageId, "<new@x>");
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 3);

    first = last = -7;
    query.QueryArticles(QStringLiteral("1"), QStringLiteral("20270101"),
                        QStringLiteral("lstArticle"), first, last);
    EXPECT_EQ(first, -7);  // untouched when nothing matches
    EXPECT_EQ(last, -7);

    for (const auto& [group, date] : std::vector<std::pair<QString, QString>>{
             {QStringLiteral("1).OR.(1=1"), QString()},
             {QStringLiteral("1"), QStringLiteral("2026\")).OR.((1=1")},
             {QStringLiteral("1"), QStringLiteral("2026-03-01")}}) {
        EXPECT_THROW(query.QueryArticles(group, date, QStringLiteral("lstArticle"), first, last),
                     EEngineError)
            << group.toStdString() << " " << date.toStdString();
    }
}

TEST_F(StoreTest, FindArticleIndexSearchesBothWaysFromTheCurrentArticle) {
    AddGroups(1);
    StoreArticles(1, 5);
    TQueryServer query;
    Select(query, QStringLiteral("group.1"));
    query.lstArticle.erase(query.lstArticle.begin() + 2);  // numbers 1 2 4 5
    query.CurrentIndex = 2;
    EXPECT_EQ(query.FindArticleIndex(5), 3);
    EXPECT_EQ(query.FindArticleIndex(1), 0);
    EXPECT_EQ(query.FindArticleIndex(3), -1);
    EXPECT_EQ(query.FindArticleIndex(9), -1);
    query.lstArticle.clear();
    EXPECT_EQ(query.FindArticleIndex(1), -1);
}

TEST_F(StoreTest, WritesThatFailAreReportedAsFailures) {
    AddGroups(1);
    Damage("DROP TABLE \"ATTACHMENT\"");
    TArticle withAttachment = MakeArticle("<with@x>");
    withAttachment.Attachments = {{"part"}};
    TMaintenanceServer store;
    EXPECT_FALSE(store.StoreArticle(withAttachment, 1));

    Damage("DROP TABLE \"NEWSGROUP\"");
    EXPECT_FALSE(store.AddNewsGroup({QStringLiteral("group.2"), {}, {}, {}, {}}));
    TQueryServer query;
    TGroup group;
    EXPECT_THROW(query.SelectGroup(group, QStringLiteral("group.1")), EEngineError);
}

TEST_F(StoreTest, AStoreDirectoryTypedWithoutItsSeparatorStillWorks) {
    QString directory = ProgramDirectory();
    directory.chop(1);
    TDBConfig().WriteDatabaseDirectory(directory);
    AddGroups(1);
    TQueryServer query;
    EXPECT_EQ(Select(query, QStringLiteral("group.1")).GroupNo, 1);
}

TEST_F(StoreTest, BoundsAndRangesReadTheGroupWithoutListingIt) {
    AddGroups(2);
    StoreArticles(1, 9);
    StoreArticles(2, 2, "other");
    TQueryServer query;
    int first = -1, last = -1;
    query.ArticleBounds(1, first, last);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 9);
    query.ArticleBounds(3, first, last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);

    TGroup group;
    ASSERT_TRUE(query.FindGroup(group, QStringLiteral("group.1")));
    EXPECT_EQ(group.GroupNo, 1);
    EXPECT_EQ(query.CurrentGroupNo, 0);  // finding is not selecting
    EXPECT_FALSE(query.FindGroup(group, QStringLiteral("group.9")));

    std::vector<int> visited;
    query.QueryRange(3, 5, [&](const RArticle& a) { visited.push_back(a.ArticleNo); });
    EXPECT_TRUE(visited.empty());  // no group selected

    Select(query, QStringLiteral("group.1"));
    std::vector<QByteArray> ids;
    query.QueryRange(7, 100, [&](const RArticle& a) {
        visited.push_back(a.ArticleNo);
        ids.push_back(a.MessageId);
        EXPECT_EQ(a.MessageText, "body");
        EXPECT_EQ(a.Subject, "Subject of " + a.MessageId);
    });
    EXPECT_THAT(visited, ElementsAre(7, 8, 9));
    EXPECT_EQ(ids.front(), "<a7@example.org>");
}

TEST_F(StoreTest, ArticleTextsKeepEveryByteNulBytesIncluded) {
    AddGroups(1);
    const QByteArray withNul("line\0one\r\n\0\r\n", 13);
    TArticle stored = MakeArticle("<nul@example.org>", withNul);
    stored.HeaderBlock = "Message-ID: <nul@example.org>\r\n";
    stored.Attachments = {{withNul}};
    {
        TMaintenanceServer store;
        ASSERT_TRUE(store.StoreArticle(stored, 1));
    }
    TQueryServer query;
    Select(query, QStringLiteral("group.1"));
    RArticle article;
    ASSERT_EQ(query.GetArticle(article, "1"), TQueryServer::ArticleFound);
    EXPECT_EQ(article.MessageText, withNul);
    EXPECT_EQ(article.HeaderBlock, stored.HeaderBlock);
    ASSERT_EQ(article.Attachments->size(), 1u);
    EXPECT_EQ((*article.Attachments)[0].Text, withNul);
}

TEST_F(StoreTest, AGroupHoldsEachMessageIdOnce) {
    AddGroups(2);
    TMaintenanceServer store;
    struct TCase {
        QByteArray MessageId;
        int Group;
    };
    const TCase cases[] = {
        {"<a@example.org>", 1},
        {"<a@example.org>", 1},
        {"<a@example.org>", 2},  // crossposted
        {"<b@example.org>", 1},
        {"", 1},
        {"", 1},  // without an id nothing tells two apart
    };
    for (const TCase& c : cases) {
        EXPECT_TRUE(store.StoreArticle(MakeArticle(c.MessageId), c.Group)) << c.MessageId.data();
    }
    TQueryServer query;
    Select(query, QStringLiteral("group.1"));
    std::vector<QByteArray> ids;
    for (const TArticleSummary& summary : query.lstArticle) {
        ids.push_back(summary.MessageId);
    }
    EXPECT_THAT(ids, ElementsAre("<a@example.org>", "<b@example.org>", "", ""));
    EXPECT_EQ(Select(query, QStringLiteral("group.2")).Count, 1);

    // Downloaded again, it is not stored again but the group's last article moves on.
    EXPECT_FALSE(store.StoreDownloaded(MakeArticle("<b@example.org>"), 1, 77, QString()));
    EXPECT_TRUE(store.StoreDownloaded(MakeArticle("<c@example.org>"), 1, 78, QString()));
    const TGroup group = Select(query, QStringLiteral("group.1"));
    EXPECT_EQ(group.Count, 5);
    EXPECT_EQ(group.LastArticle, 78);
}

TEST_F(StoreTest, ADownloadedArticleThatCannotBeRecordedLeavesNothingBehind) {
    AddGroups(1);
    struct TCase {
        const char* What;
        int Group;
        const char* Damage;
    };
    const TCase cases[] = {
        {"no such group", 2, nullptr},
        {"the group's record cannot be written", 1,
         R"(CREATE TRIGGER refuse BEFORE UPDATE ON "NEWSGROUP"
            BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        if (c.Damage != nullptr) {
            Damage(c.Damage);
        }
        TMaintenanceServer store;
        EXPECT_THROW(store.StoreDownloaded(MakeArticle("<lost@example.org>"), c.Group, 5, {}),
                     EEngineError);
        TQueryServer query;
        int first = 0, last = 0;
        query.QueryArticles(QString(), QString(), QStringLiteral("lstArticle"), first, last);
        EXPECT_TRUE(query.lstArticle.empty());
        EXPECT_EQ(Select(query, QStringLiteral("group.1")).LastArticle, 0);
        // The store goes on taking articles after it.
        EXPECT_TRUE(store.StoreArticle(MakeArticle("<later@example.org>"), 1));
        Damage("DELETE FROM \"ARTICLE\"");
    }
}

TEST_F(StoreTest, AStoreOfTheFirstVersionGainsHeaderBlocksAndServesItsArticlesAsBefore) {
    AddGroups(1);
    StoreArticles(1, 1, "old");
    // What a store written before header blocks were kept looks like.
    Damage("DROP TABLE \"ARTICLE_HeaderText\"; PRAGMA user_version = 1;");
    TArticle fresh = MakeArticle("<new@example.org>", "body\r\n\r\n");
    fresh.HeaderBlock = "Subject: new\r\nMessage-ID: <new@example.org>\r\n";
    {
        TMaintenanceServer store;
        ASSERT_TRUE(store.StoreArticle(fresh, 1));
    }
    TQueryServer query;
    Select(query, QStringLiteral("group.1"));
    RArticle old;
    ASSERT_EQ(query.GetArticle(old, "1"), TQueryServer::ArticleFound);
    EXPECT_EQ(old.MessageId, "<old1@example.org>");
    EXPECT_EQ(old.HeaderBlock, "");
    RArticle added;
    ASSERT_EQ(query.GetArticle(added, "2"), TQueryServer::ArticleFound);
    EXPECT_EQ(added.HeaderBlock, fresh.HeaderBlock);
    EXPECT_EQ(added.MessageText, "body\r\n\r\n");  // as it came, not trimmed
    TSqliteDatabase db(ProgramDirectory() + QStringLiteral("Store.db"));
    TSqliteStatement version(db, "PRAGMA user_version");
    ASSERT_TRUE(version.Step());
    EXPECT_EQ(version.ColumnInt64(0), StoreSchemaVersion);
}
