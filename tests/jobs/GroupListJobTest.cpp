// The group list job without windows against the fake upstream: what a load leaves in the store
// and the group list file, and how a run that cannot go on ends.
#include <gtest/gtest.h>

#include <QTimer>

#include "GroupListFixture.h"
#include "GroupListJob.h"
#include "TransferLock.h"

namespace {

class GroupListJobTest : public GroupListFixture {
protected:
    static TGroupListResult Run(TListKind kind) {
        TGroupListJob job;
        job.Kind = kind;
        job.PurgeFirst = true;
        job.Run();
        EXPECT_EQ(job.Finish(), QString());
        return job.Result();
    }
};

TEST_F(GroupListJobTest, AFullLoadLeavesTheRecordsAndTheFileThatAddingGroupByGroupLeaves) {
    struct TListed {
        QByteArray Name;
        QByteArray Posting;
    };
    std::vector<TListed> listed;
    QByteArrayList lines;
    for (int i = 0; i < 3000; ++i) {
        const QByteArray name =
            "hier" + QByteArray::number(i % 7) + ".group." + QByteArray::number(i);
        const QByteArray posting = i % 3 == 0 ? "y" : i % 3 == 1 ? "m" : "";
        listed.push_back({name, posting});
        // Servers pad their fields differently.
        lines << (i % 2 == 0 ? name + " 0000001234 0000000001 " + posting
                             : name + "\t77  3\t" + posting + " ");
    }
    listed.push_back({"hier0.group.0", "y"});  // listed twice: added twice, no name is checked
    lines << "hier0.group.0 1 1 y";
    Upstream.Script("LIST", Reply(lines));
    // Numbers handed out before the load must not show through.
    AddGroups({"old.one", "old.two"});

    // The steps one group at a time, into the same home.
    {
        TMaintenanceServer store;
        store.Purge(true);
        TFat list;
        for (const TListed& group : listed) {
            ASSERT_TRUE(store.AddNewsGroup({QString::fromUtf8(group.Name), Today(), QString(),
                                            QString(), QString::fromUtf8(group.Posting)}));
            list.Add(QString::fromUtf8(group.Name));
        }
        list.Save(GroupListPath());
    }
    const QStringList rows = StoredGroupRows();
    const QByteArray file = FileBytes();
    ASSERT_EQ(rows.size(), 3001);
    EXPECT_EQ(rows[1], "2 hier1.group.1 m " + Today());

    AddGroups({"old.three"});
    const TGroupListResult result = Run(lkFullList);
    ASSERT_EQ(result.End, reCompleted) << result.Text.toStdString();
    EXPECT_EQ(result.Groups, 3001);
    EXPECT_TRUE(result.Purged);
    EXPECT_EQ(StoredGroupRows(), rows);
    EXPECT_EQ(FileBytes(), file);
}

TEST_F(GroupListJobTest, ALineTooLongToBeAGroupsIsDroppedAndTheListGoesOn) {
    // Two megabytes without a line end, in many pieces, between two groups.
    Upstream.Script(
        "LIST", Reply({"a.one 1 1 y", QByteArray(2 * 1024 * 1024, 'x') + " 1 1 y", "b.two 1 1 y"}));
    const TGroupListResult result = Run(lkFullList);
    ASSERT_EQ(result.End, reCompleted) << result.Text.toStdString();
    EXPECT_EQ(StoredNames(), (QStringList{"a.one", "b.two"}));
    EXPECT_EQ(FileNames(), (QStringList{"a.one", "b.two"}));
}

TEST_F(GroupListJobTest, SubscriptionsChangedWhileNewGroupsAreAskedForStay) {
    AddGroups({"old.one", "old.two"});
    WriteList({"old.one", "old.two"});
    TNNTPConfig().WriteListDate(QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
    Upstream.Script("NEWGROUPS",
                    TFakeReply("231 new groups follow\r\nalt.new 1 1 y\r\n.\r\n")
                        .SplitBefore("alt.new")
                        .Pause(1000),
                    1);
    // As --subscribe in another process does while the server is still answering.
    QTimer::singleShot(300, [] { WriteList({"old.one", "*old.two"}); });
    const TGroupListResult result = Run(lkNewGroups);
    ASSERT_EQ(result.End, reCompleted) << result.Text.toStdString();
    EXPECT_EQ(FileNames(), (QStringList{"old.one", "*old.two", "alt.new"}));
}

TEST_F(GroupListJobTest, ARunThatCannotGoOnSaysWhyAndChangesOnlyWhatTheServerReplaced) {
    struct TCase {
        const char* What;
        TListKind Kind;
        std::function<void()> Arrange;
        TRunEnd End;
        const char* Said;
        bool Connects;
        QStringList Stored;  // the store's groups and the file's names after the run
    };
    std::unique_ptr<TTransferLock> otherJob;
    const QStringList old = {"old.one", "old.two"};
    const TCase cases[] = {
        {"LIST refused", lkFullList, [&] { Upstream.Script("LIST", "502 not for you\r\n", 1); },
         reRefused, "did not send its list of news groups. It answered: 502 not for you", true,
         old},
        {"dropped half way",
         lkFullList,
         [&] {
             Upstream.Script("LIST", TFakeReply("215 list\r\na.one 0 0 y\r\na.tw").ThenDrop(), 1);
         },
         reConnectionLost,
         "lost. The news groups received so far are kept.",
         true,
         {"a.one"}},
        {"greeted with a refusal", lkFullList, [&] { Upstream.SetGreeting("502 go away\r\n"); },
         reRefused, "The server answered: 502 go away", true, old},
        {"another transfer runs", lkFullList,
         [&] {
             Upstream.SetGreeting("200 welcome\r\n");
             otherJob = std::make_unique<TTransferLock>();
             ASSERT_TRUE(otherJob->TryLock());
         },
         reBusy, "is running", false, old},
        {"no list loaded yet", lkNewGroups, [&] { otherJob.reset(); }, reNoGroupList,
         "Load the list first.", false, old},
        {"NEWGROUPS refused", lkNewGroups,
         [&] {
             TNNTPConfig().WriteListDate(QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
             Upstream.Script("NEWGROUPS", "500 what?\r\n", 1);
         },
         reRefused, "did not list its new news groups. It answered: 500 what?", true, old},
        {"the store cannot be emptied for the new list", lkFullList,
         [&] {
             // Fails at the second group: a purge half done would leave the first one gone.
             TSqliteDatabase db(ProgramDirectory() + QStringLiteral("Store.db"));
             db.Exec(R"(CREATE TRIGGER refuse BEFORE DELETE ON "NEWSGROUP"
                        WHEN OLD."GROUPNAME" = 'old.two'
                        BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;)");
         },
         reStoreFailure, "could not empty its article store for the new list", true, old},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        {
            TMaintenanceServer store;
            store.Purge(true);
        }
        AddGroups(old);
        WriteList(old);
        const int connections = Upstream.Connections();
        c.Arrange();
        const QDateTime dated = TNNTPConfig().ReadListDate();
        const TGroupListResult result = Run(c.Kind);
        EXPECT_EQ(result.End, c.End);
        EXPECT_TRUE(result.Text.contains(QString::fromUtf8(c.Said))) << result.Text.toStdString();
        EXPECT_EQ(Upstream.Connections() > connections, c.Connects);
        EXPECT_EQ(StoredNames(), c.Stored);
        EXPECT_EQ(FileNames(), c.Stored);
        EXPECT_EQ(TNNTPConfig().ReadListDate(), dated);
    }
    TSqliteDatabase(ProgramDirectory() + QStringLiteral("Store.db"))
        .Exec("DROP TRIGGER IF EXISTS refuse");
}

}  // namespace
