// Local article numbers never go backwards for a group name: newsreaders remember what they read
// by number, across every purge and reload of the store.
#include "StoreFixture.h"

namespace {

class NumberingTest : public StoreTest {
protected:
    static void AddGroup(const QString& name) {
        TMaintenanceServer store;
        ASSERT_TRUE(store.AddNewsGroup({name, QStringLiteral("260301"), {}, {}, {}}));
    }
    // Stores count articles into the named group and returns the group's lowest and highest
    // number afterwards, "first-last".
    static QString Store(const QString& name, int count, const QByteArray& prefix) {
        TGroup group;
        TQueryServer().FindGroup(group, name);
        {
            TMaintenanceServer store;
            for (int i = 0; i < count; ++i) {
                EXPECT_TRUE(store.StoreArticle(
                    MakeArticle("<" + prefix + QByteArray::number(i) + "@example.org>"),
                    group.GroupNo));
            }
        }
        TQueryServer query;
        query.SelectGroup(group, name);
        return QStringLiteral("%1-%2").arg(group.First).arg(group.Last);
    }
};

TEST_F(NumberingTest, AGroupsNumbersGoOnAfterEveryPurgeWhileTheGroupCounterStartsAgain) {
    struct TCase {
        const char* What;
        std::function<void()> Purge;
        int GroupNo;  // of "comp.lang.c" afterwards
    };
    const TCase cases[] = {
        {"Purge Articles", [] { TMaintenanceServer().Purge(false); }, 1},
        {"a reload: everything purged, the list added again",
         [] {
             TMaintenanceServer().Purge(true);
             AddGroup(QStringLiteral("alt.first.now"));
             AddGroup(QStringLiteral("comp.lang.c"));
         },
         2},
        {"the group listed twice",
         [] {
             TMaintenanceServer().Purge(true);
             AddGroup(QStringLiteral("comp.lang.c"));
             AddGroup(QStringLiteral("comp.lang.c"));
         },
         1},
    };
    AddGroup(QStringLiteral("comp.lang.c"));
    EXPECT_EQ(Store(QStringLiteral("comp.lang.c"), 5, "start"), "1-5");
    int last = 5;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        c.Purge();
        TGroup group;
        ASSERT_TRUE(TQueryServer().FindGroup(group, QStringLiteral("comp.lang.c")));
        EXPECT_EQ(group.GroupNo, c.GroupNo);
        EXPECT_EQ(Store(QStringLiteral("comp.lang.c"), 2, c.What),
                  QStringLiteral("%1-%2").arg(last + 1).arg(last + 2));
        last += 2;
    }
    // Another name has numbers of its own.
    AddGroup(QStringLiteral("alt.other"));
    EXPECT_EQ(Store(QStringLiteral("alt.other"), 1, "other"), "1-1");
}

TEST_F(NumberingTest, AStoreFromBeforeTheNumberingGoesOnAfterTheArticlesItHeld) {
    AddGroup(QStringLiteral("comp.lang.c"));
    EXPECT_EQ(Store(QStringLiteral("comp.lang.c"), 4, "old"), "1-4");
    // As the previous version left it: no numbering kept.
    Damage("DROP TABLE NUMBERING; PRAGMA user_version = 2;");
    TMaintenanceServer().Purge(false);
    EXPECT_EQ(Store(QStringLiteral("comp.lang.c"), 1, "new"), "5-5");
}

}  // namespace
