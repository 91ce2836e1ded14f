// The store as the local server reads it: each group's article count kept right by every writer,
// and a command's reads taken from one snapshot of the store.
#include "ReaderStore.h"
#include "StoreFixture.h"

namespace {

class ReaderStoreTest : public StoreTest {
protected:
    // The kept count against the articles the group holds, for groups 1 to 3.
    static void ExpectCountsRight(const char* after) {
        TReaderStore store;
        TSqliteDatabase db(ProgramDirectory() + QStringLiteral("Store.db"));
        for (int groupNo = 1; groupNo <= 3; ++groupNo) {
            TSqliteStatement held(db, "SELECT count(*) FROM \"ARTICLE\" WHERE \"GroupNo\" = ?1");
            held.Bind(1, groupNo).Step();
            EXPECT_EQ(store.ArticleCount(groupNo), held.ColumnInt64(0))
                << "group " << groupNo << " after " << after;
        }
    }
};

}  // namespace

TEST_F(ReaderStoreTest, EveryWriterKeepsTheGroupCountsRight) {
    AddGroups(3);
    struct TStep {
        const char* What;
        std::function<void()> Write;
    };
    const TStep steps[] = {
        {"storing", [this] { StoreArticles(1, 4); }},
        {"storing into another group", [this] { StoreArticles(2, 3, "b"); }},
        {"a download",
         [] { TMaintenanceServer().StoreDownloaded(MakeArticle("<d@example.org>"), 3, 7, "now"); }},
        {"an article the group holds already", [this] { StoreArticles(1, 1); }},
        {"removing by hand", [] { Damage("DELETE FROM \"ARTICLE\" WHERE \"ArticleNo\" = 2"); }},
        {"moving between groups by hand",
         [] { Damage("UPDATE \"ARTICLE\" SET \"GroupNo\" = 3 WHERE \"GroupNo\" = 1"); }},
        {"a purge", [] { TMaintenanceServer().Purge(false); }},
        {"storing after the purge", [this] { StoreArticles(2, 2, "c"); }},
    };
    for (const TStep& step : steps) {
        step.Write();
        ExpectCountsRight(step.What);
    }
}

TEST_F(ReaderStoreTest, AllOfACommandsReadsComeFromOneSnapshot) {
    AddGroups(1);
    StoreArticles(1, 2);
    TReaderStore reader;
    reader.BeginSnapshot();
    EXPECT_EQ(reader.ArticleCount(1), 2);
    StoreArticles(1, 3, "later");  // a download stores meanwhile
    int first = 0;
    int last = 0;
    reader.ArticleBounds(1, first, last);
    EXPECT_EQ(reader.ArticleCount(1), 2);
    EXPECT_EQ(last, 2);
    reader.EndSnapshot();
    // The next command sees what was stored.
    EXPECT_EQ(reader.ArticleCount(1), 5);
    reader.ArticleBounds(1, first, last);
    EXPECT_EQ(last, 5);
}

TEST_F(ReaderStoreTest, ARangeReadInsideAVisitOfTheSameRangeIsReadWhole) {
    AddGroups(1);
    StoreArticles(1, 3);
    TReaderStore reader;
    std::vector<int> pairs;
    // The same statement is asked for while it is in use: the inner use gets one of its own.
    reader.Numbers(1, 1, 3, [&](int outer) {
        reader.Numbers(1, 1, 3, [&](int inner) { pairs.push_back(outer * 10 + inner); });
    });
    EXPECT_EQ(pairs, (std::vector<int>{11, 12, 13, 21, 22, 23, 31, 32, 33}));
}
