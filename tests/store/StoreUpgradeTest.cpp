// A store written by schema version 3 (data/StoreVersion3.db, made by that version's store code
// and left as it was) is brought up to date once, at its first open: nothing it holds is lost,
// and what the store now keeps beside its articles is counted from them. An upgrade that fails
// says why and leaves the store as it was.
#include <QFile>

#include "ReaderStore.h"
#include "Schema.h"
#include "StoreFixture.h"

namespace {

class StoreUpgradeTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_TRUE(QFile::copy(QStringLiteral(OLD_STORE_FIXTURE), StorePath()));
        QFile::setPermissions(StorePath(), QFile::ReadOwner | QFile::WriteOwner);
    }

    static QString StorePath() { return ProgramDirectory() + QStringLiteral("Store.db"); }

    // One column of a query run straight on the store file, every row.
    static std::vector<std::string> Column(const char* sql) {
        TSqliteDatabase db(StorePath());
        TSqliteStatement query(db, sql);
        std::vector<std::string> values;
        while (query.Step()) {
            values.emplace_back(query.ColumnBytes(0));
        }
        return values;
    }

    // Everything the store holds, as text, so that a comparison shows what changed.
    static std::vector<std::string> Contents() {
        std::vector<std::string> contents;
        for (const char* sql : {
                 "SELECT group_concat(recno || ':' || \"GroupNo\" || ':' || \"ArticleNo\" || ':' "
                 "|| "
                 "\"MessageId\" || ':' || \"Subject\", '|') FROM \"ARTICLE\"",
                 "SELECT group_concat(recno || ':' || length(CAST(text AS BLOB)), '|') FROM "
                 "\"ARTICLE_MessageTex\"",
                 "SELECT group_concat(recno || ':' || length(CAST(text AS BLOB)), '|') FROM "
                 "\"ARTICLE_HeaderText\"",
                 "SELECT group_concat(\"NGROUPNO\" || ':' || \"GROUPNAME\", '|') FROM "
                 "\"NEWSGROUP\"",
                 "SELECT group_concat(\"GROUPNAME\" || ':' || \"LASTNUMBER\", '|') FROM "
                 "\"NUMBERING\"",
             }) {
            contents.push_back(Column(sql).at(0));
        }
        return contents;
    }

    static int64_t Version() { return std::stoll(Column("PRAGMA user_version").at(0)); }
};

}  // namespace

TEST_F(StoreUpgradeTest, AVersion3StoreKeepsEverythingAndGainsItsCountsOnce) {
    const std::vector<std::string> before = Contents();
    ASSERT_EQ(Version(), 3);
    {
        TReaderStore store;
        TGroup group;
        ASSERT_TRUE(store.FindGroup(group, QStringLiteral("comp.old")));
        EXPECT_EQ(store.ArticleCount(group.GroupNo), 5);
    }
    EXPECT_EQ(Version(), StoreSchemaVersion);
    EXPECT_EQ(Contents(), before);
    // The bodies' sizes as newsreaders get them: an article stored before header blocks were
    // kept counts its body trimmed, NUL bytes included; one with its header block as it came.
    EXPECT_EQ(Column("SELECT \"BodyBytes\" FROM \"ARTICLE\" ORDER BY recno"),
              (std::vector<std::string>{"31", "24", "33", "0", "11", "33", "8"}));
    EXPECT_EQ(Column("SELECT \"GroupNo\" || ':' || \"Articles\" FROM \"ARTICLECOUNT\" ORDER BY 1"),
              (std::vector<std::string>{"1:5", "2:2"}));

    // Counted once, not at every open: a count made wrong by hand stays wrong.
    Damage("UPDATE \"ARTICLECOUNT\" SET \"Articles\" = 99 WHERE \"GroupNo\" = 2");
    TReaderStore again;
    EXPECT_EQ(again.ArticleCount(2), 99);
}

TEST_F(StoreUpgradeTest, AnUpgradeThatFailsSaysWhyAndLeavesTheStoreAsItWas) {
    // Something in the way of the upgrade: a table of that name without the column it needs.
    Damage("CREATE TABLE \"ARTICLECOUNT\"(\"GroupNo\" INTEGER PRIMARY KEY)");
    const std::vector<std::string> before = Contents();
    try {
        TReaderStore store;
        FAIL() << "the store opened";
    } catch (const EEngineError& e) {
        const std::string message = e.what();
        EXPECT_THAT(message, ::testing::HasSubstr(StorePath().toStdString()));
        EXPECT_THAT(message, ::testing::HasSubstr("from version 3 to version 4"));
        EXPECT_THAT(message, ::testing::HasSubstr("left as it was"));
    }
    // The engine's users are told the same way.
    TGroup group;
    EXPECT_THROW(TQueryServer().FindGroup(group, QStringLiteral("comp.old")), EEngineError);
    EXPECT_EQ(Version(), 3);
    EXPECT_EQ(Contents(), before);
    EXPECT_TRUE(
        Column("SELECT name FROM pragma_table_info('ARTICLE') WHERE name = 'BodyBytes'").empty());

    // Out of the way, the next open brings it up to date.
    Damage("DROP TABLE \"ARTICLECOUNT\"");
    TReaderStore store;
    EXPECT_EQ(store.ArticleCount(1), 5);
    EXPECT_EQ(Version(), StoreSchemaVersion);
}

TEST_F(StoreUpgradeTest, AStoreOfANewerVersionIsRefusedAndLeftAsItWas) {
    Damage(("PRAGMA user_version = " + std::to_string(StoreSchemaVersion + 1)).c_str());
    const std::vector<std::string> before = Contents();
    try {
        TReaderStore store;
        FAIL() << "the store opened";
    } catch (const EEngineError& e) {
        EXPECT_THAT(std::string(e.what()), ::testing::HasSubstr("written by a newer version"));
    }
    EXPECT_THROW(TMaintenanceServer(), EEngineError);
    EXPECT_EQ(Version(), StoreSchemaVersion + 1);
    EXPECT_EQ(Contents(), before);
}
