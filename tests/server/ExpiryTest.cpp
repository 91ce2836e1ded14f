// Deleting old articles: what was stored more than so many days ago goes with its attachments
// and memo texts, and a newsreader reads the rest through the local server under the numbers it
// knew, the group's first number moved up.
#include <QDate>

#include "CleanupActions.h"
#include "ServerFixture.h"

namespace {

QByteArray StoredDaysAgo(int days) {
    return QDate::currentDate().addDays(-days).toString(QStringLiteral("dd/MM/yyyy")).toLatin1();
}

class ExpiryTest : public ServerTest {
protected:
    // Stores an article into the named group as stored that many days ago (a blank date for
    // a negative number), with that many attachments.
    static void StoreAged(const QString& group, const QByteArray& id, int daysAgo,
                          int attachments = 0) {
        TGroup found;
        ASSERT_TRUE(TQueryServer().FindGroup(found, group));
        TArticle article = MakeArticle(id);
        article.DateCreate = daysAgo < 0 ? QByteArray() : StoredDaysAgo(daysAgo);
        for (int i = 1; i <= attachments; ++i) {
            article.Attachments.push_back({id + " part " + QByteArray::number(i)});
        }
        ASSERT_TRUE(TMaintenanceServer().StoreArticle(article, found.GroupNo));
    }
    // One row of the store's table per line, as "a b" of the columns asked for.
    static QByteArrayList Rows(const char* sql) {
        TSqliteDatabase db(ProgramDirectory() + QStringLiteral("Store.db"));
        TSqliteStatement statement(db, sql);
        QByteArrayList rows;
        while (statement.Step()) {
            rows << QByteArray::number(static_cast<qlonglong>(statement.ColumnInt64(0))) + ' ' +
                        QByteArray::number(static_cast<qlonglong>(statement.ColumnInt64(1)));
        }
        return rows;
    }
};

TEST_F(ExpiryTest, OldArticlesGoWithTheirAttachmentsAndTheRestKeepTheirNumbers) {
    AddGroup(QStringLiteral("comp.lang.c"));
    AddGroup(QStringLiteral("alt.test"));
    Subscribe({QStringLiteral("comp.lang.c"), QStringLiteral("alt.test")});
    // comp.lang.c 1 to 6; exactly seven days old is not more than seven, and stays.
    StoreAged(QStringLiteral("comp.lang.c"), "<c1@x>", 10, 2);
    StoreAged(QStringLiteral("comp.lang.c"), "<c2@x>", 8);
    StoreAged(QStringLiteral("comp.lang.c"), "<c3@x>", 7, 1);
    StoreAged(QStringLiteral("comp.lang.c"), "<c4@x>", 30);  // older, yet after a kept one
    StoreAged(QStringLiteral("comp.lang.c"), "<c5@x>", -1);  // when it came is not known
    StoreAged(QStringLiteral("comp.lang.c"), "<c6@x>", 0, 1);
    // alt.test 1 and 2, both old.
    StoreAged(QStringLiteral("alt.test"), "<a1@x>", 100, 1);
    StoreAged(QStringLiteral("alt.test"), "<a2@x>", 8);

    EXPECT_EQ(DeleteOldArticles(7), 5);

    EXPECT_EQ(Rows("SELECT GROUPNO, ARTICLENO FROM ATTACHMENT ORDER BY 1, 2"),
              (QByteArrayList{"1 3", "1 6"}));
    // No memo text is left of a deleted article.
    EXPECT_EQ(Rows("SELECT count(*), 0 FROM ARTICLE_MessageTex WHERE recno NOT IN "
                   "(SELECT recno FROM ARTICLE)"),
              QByteArrayList{"0 0"});
    StartServer();
    auto reader = Connect();
    EXPECT_EQ(reader->Command("GROUP comp.lang.c"), "211 3 3 6 comp.lang.c");
    EXPECT_EQ(reader->Command("XOVER 1-6").left(3), "224");
    QByteArrayList numbers;
    for (const QByteArray& line : reader->ReadBlock()) {
        numbers << line.left(line.indexOf('\t'));
    }
    EXPECT_EQ(numbers, (QByteArrayList{"3", "5", "6"}));
    EXPECT_EQ(reader->Command("ARTICLE 1").left(3), "423");
    EXPECT_EQ(reader->Command("ARTICLE <c4@x>").left(3), "430");
    EXPECT_EQ(reader->Command("ARTICLE 3"), "220 3 <c3@x> article");
    EXPECT_TRUE(reader->ReadBlock().contains("body"));
    EXPECT_EQ(reader->Command("GROUP alt.test"), "211 0 0 0 alt.test");

    // New articles are numbered after the highest number the group ever had.
    StoreAged(QStringLiteral("alt.test"), "<a3@x>", 0);
    EXPECT_EQ(reader->Command("GROUP alt.test"), "211 1 3 3 alt.test");
    EXPECT_EQ(DeleteOldArticles(7), 0);
}

TEST_F(ExpiryTest, AGroupOfManyOldArticlesIsEmptiedWhole) {
    AddGroup(QStringLiteral("comp.lang.c"));
    TGroup group;
    ASSERT_TRUE(TQueryServer().FindGroup(group, QStringLiteral("comp.lang.c")));
    const int old = 2345;  // several of the batches it deletes in
    {
        TMaintenanceServer store;
        for (int i = 1; i <= old + 1; ++i) {
            TArticle article = MakeArticle("<" + QByteArray::number(i) + "@x>");
            article.DateCreate = StoredDaysAgo(i <= old ? 3 : 0);
            ASSERT_TRUE(store.StoreArticle(article, group.GroupNo));
        }
    }
    EXPECT_EQ(DeleteOldArticles(2), old);
    TQueryServer().SelectGroup(group, QStringLiteral("comp.lang.c"));
    EXPECT_EQ(group.Count, 1);
    EXPECT_EQ(group.First, old + 1);
}

}  // namespace
