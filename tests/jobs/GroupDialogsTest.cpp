// The subscription dialog and the group list window on the offscreen platform, loading real
// lists from the fake upstream into a real store and group list file.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QTreeView>

#include "EventWait.h"
#include "GroupList.h"
#include "GroupListFixture.h"
#include "GroupsShoppingTrolly.h"
#include "ScriptedMessageBoxes.h"

namespace {

using namespace std::chrono_literals;

const QString NoListQuestion = QStringLiteral(
    "No news groups are loaded. Click Yes if you wish to download a list of news groups now.");
const QString ReloadQuestion = QStringLiteral(
    "Reloading the news group list will delete all previous news articles as well. Click OK to "
    "reload news groups and delete all previous news articles.");
const QString NoConnection = QStringLiteral(
    "Connection to the news server could not be established. Please check your host server "
    "settings.");

class GroupDialogsTest : public GroupListFixture {
protected:
    void SetUp() override {
        GroupListFixture::SetUp();
        Trolly.ListForm = &ListForm;
    }

    // Opens the subscription dialog and lets its activation run.
    void Open() {
        Trolly.open();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // The rows as shown: the names, subscribed ones with a leading "*".
    QStringList Rows() const {
        const QAbstractItemModel& model = *Trolly.srcList->model();
        QStringList rows;
        for (int row = 0; row < model.rowCount(); ++row) {
            const bool marked =
                model.data(model.index(row, 0), TfrmGroupsShoppingTrolly::SubscribedRole).toBool();
            rows << (marked ? QStringLiteral("*") : QString()) +
                        model.data(model.index(row, 1)).toString();
        }
        return rows;
    }
    // Selects the rows one after the other, as ctrl+clicks do.
    void Select(std::initializer_list<int> rows) {
        QItemSelectionModel& selection = *Trolly.srcList->selectionModel();
        selection.clearSelection();
        for (const int row : rows) {
            selection.select(Trolly.srcList->model()->index(row, 0),
                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // Runs the group list window by itself, as the subscription dialog does, until it closes.
    void Load() {
        ListForm.Job.PurgeFirst = true;
        ListForm.open();
        ASSERT_TRUE(WaitUntil([&] { return !ListForm.isVisible() && !ListForm.Job.Running(); }));
    }

    TfrmList ListForm;
    TfrmGroupsShoppingTrolly Trolly;
};

TEST_F(GroupDialogsTest, AFirstOpeningWithoutAListAsksAndEitherAnswerLeavesTheDialogUsable) {
    Upstream.AddGroup("comp.lang.c", {});
    Upstream.AddGroup("alt.one", {});
    struct TCase {
        const char* What;
        std::deque<TMessageAnswer> Answers;
        bool Dated;  // only the first load dates the list
    };
    const TCase cases[] = {
        {"No, then Reload List and Yes", {TMessageAnswer::maNo, TMessageAnswer::maYes}, false},
        {"Yes", {TMessageAnswer::maYes}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        QFile::remove(GroupListPath() + QStringLiteral(".Fat"));
        TScriptedMessageBoxes boxes(c.Answers);
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        Open();
        ASSERT_FALSE(boxes.Shown().empty());
        EXPECT_EQ(boxes.Shown()[0].Kind, TMessageKind::mkQuestion);
        EXPECT_EQ(boxes.Shown()[0].Text, NoListQuestion);
        if (c.Answers.front() == TMessageAnswer::maNo) {
            EXPECT_TRUE(Rows().isEmpty());
            EXPECT_FALSE(Trolly.btnSubscribe->isEnabled());
            EXPECT_TRUE(Trolly.btnReloadGroups->isEnabled());
            EXPECT_EQ(Upstream.Connections(), 0);
            Trolly.btnReloadGroups->click();
            EXPECT_EQ(boxes.Shown().back().Text, ReloadQuestion);
        }
        EXPECT_EQ(Rows(), QStringList({"alt.one", "comp.lang.c"}));
        EXPECT_TRUE(Trolly.btnSubscribe->isEnabled());
        EXPECT_FALSE(Trolly.btnUnSubScribe->isEnabled());
        EXPECT_EQ(FileNames(), QStringList({"alt.one", "comp.lang.c"}));
        EXPECT_EQ(StoredNames(), QStringList({"alt.one", "comp.lang.c"}));
        const QDateTime dated = TNNTPConfig().ReadListDate();
        EXPECT_EQ(dated.isValid() && dated >= before, c.Dated);
        Trolly.reject();
    }
}

TEST_F(GroupDialogsTest, AReloadAnsweredNoChangesNothing) {
    Upstream.AddGroup("alt.one", MakeUpstreamArticles("alt.one", 1, 3));
    Upstream.AddGroup("alt.two", {});
    WriteList({"*alt.one", "alt.two"});
    GroupList.Open(GroupListPath());
    ASSERT_EQ(Download().Stored(), 3);
    const QByteArray file = FileBytes();
    const QStringList groups = StoredGroupRows();
    TScriptedMessageBoxes boxes({TMessageAnswer::maNo});

    Open();
    Select({1});
    Trolly.btnSubscribe->click();  // a mark not yet saved
    Trolly.btnReloadGroups->click();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].Text, ReloadQuestion);
    EXPECT_EQ(Rows(), QStringList({"*alt.one", "*alt.two"}));
    EXPECT_FALSE(ListForm.isVisible());
    EXPECT_TRUE(Sent("LIST").isEmpty());
    EXPECT_EQ(FileBytes(), file);
    EXPECT_EQ(StoredGroupRows(), groups);
    EXPECT_EQ(StoredArticles(), 3);
}

TEST_F(GroupDialogsTest, TheFilterWaitsForAPauseInTypingAndOnlyTheAllTabUsesIt) {
    WriteList({"comp.lang.c", "*comp.os.linux", "alt.comp.x", "*rec.arts"});
    TScriptedMessageBoxes boxes;
    Open();
    const QStringList all = {"comp.lang.c", "*comp.os.linux", "alt.comp.x", "*rec.arts"};
    ASSERT_EQ(Rows(), all);
    EXPECT_EQ(Trolly.tmrFilter->interval(), 300);
    EXPECT_FALSE(Trolly.tmrFilter->isActive());  // at rest

    Trolly.txtFilter->setText(QStringLiteral("co"));
    EXPECT_TRUE(Trolly.tmrFilter->isActive());
    EXPECT_EQ(Rows(), all);  // not while typing
    Trolly.txtFilter->setText(QStringLiteral("comp"));
    EXPECT_GT(Trolly.tmrFilter->remainingTime(), 250);  // each keystroke starts the wait again
    EXPECT_EQ(Rows(), all);
    ASSERT_TRUE(WaitUntil([&] { return !Trolly.tmrFilter->isActive(); }));
    const QStringList comp = {"comp.lang.c", "*comp.os.linux", "alt.comp.x"};
    EXPECT_EQ(Rows(), comp);

    Trolly.TabControl->setCurrentIndex(1);
    EXPECT_EQ(Rows(), QStringList({"*comp.os.linux", "*rec.arts"}));
    EXPECT_FALSE(Trolly.txtFilter->isEnabled());
    Trolly.TabControl->setCurrentIndex(0);
    EXPECT_EQ(Rows(), comp);
    EXPECT_TRUE(Trolly.txtFilter->isEnabled());

    // Text typed just before switching is not applied to the subscribed names...
    Trolly.txtFilter->setText(QStringLiteral("rec"));
    Trolly.TabControl->setCurrentIndex(1);
    RunEventsFor(400ms);
    EXPECT_EQ(Rows(), QStringList({"*comp.os.linux", "*rec.arts"}));
    // ...but on the way back.
    Trolly.TabControl->setCurrentIndex(0);
    EXPECT_EQ(Rows(), QStringList({"*rec.arts"}));
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(GroupDialogsTest, SelectedRowsAreMarkedInBothViewsAndOnlyOKKeepsTheMarks) {
    WriteList({"a.one", "*a.two", "a.three", "a.four", "a.five"});
    TScriptedMessageBoxes boxes;
    Open();
    Select({3, 1, 2});
    Trolly.btnSubscribe->click();
    EXPECT_EQ(Rows(), QStringList({"a.one", "*a.two", "*a.three", "*a.four", "a.five"}));
    EXPECT_TRUE(Trolly.btnUnSubScribe->isEnabled());

    Trolly.TabControl->setCurrentIndex(1);
    EXPECT_EQ(Rows(), QStringList({"*a.two", "*a.three", "*a.four"}));
    Select({0, 2});
    Trolly.btnUnSubScribe->click();
    EXPECT_EQ(Rows(), QStringList({"*a.three"}));
    Select({0});
    emit Trolly.srcList->doubleClicked(Trolly.srcList->model()->index(0, 1));
    EXPECT_TRUE(Rows().isEmpty());
    EXPECT_FALSE(Trolly.btnUnSubScribe->isEnabled());

    Trolly.TabControl->setCurrentIndex(0);
    Select({0, 4});
    emit Trolly.srcList->doubleClicked(Trolly.srcList->model()->index(4, 1));
    const QStringList marked = {"*a.one", "a.two", "a.three", "a.four", "*a.five"};
    EXPECT_EQ(Rows(), marked);

    Trolly.btnCancel->click();  // Close forgets
    EXPECT_EQ(FileNames(), QStringList({"a.one", "*a.two", "a.three", "a.four", "a.five"}));
    Open();
    Select({0, 4});
    emit Trolly.srcList->doubleClicked(Trolly.srcList->model()->index(4, 1));
    Trolly.btnOK->click();
    EXPECT_FALSE(Trolly.isVisible());
    EXPECT_EQ(FileNames(), QStringList({"*a.one", "*a.two", "a.three", "a.four", "*a.five"}));
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(GroupDialogsTest, AListSplitAnywhereGivesTheSameGroupsAndTheEndLineNone) {
    const QByteArray reply =
        Reply({"alt.one 12 3 y", "comp.lang.c 100 1 m", "rec.arts  5  1   n  ", "misc.bare 0 0"});
    auto at = [&reply](const char* text, int plus = 0) { return reply.indexOf(text) + plus; };
    struct TCase {
        const char* What;
        std::vector<qsizetype> Splits;
    };
    std::vector<TCase> cases = {
        {"inside a name", {at("lang")}},
        {"between CR and LF", {at("\r\ncomp", 1)}},
        {"inside the end line", {reply.size() - 2}},
        {"before the end line", {reply.size() - 3}},
        {"inside the status line", {5}},
        {"every byte apart", {}},
    };
    for (qsizetype i = 1; i < reply.size(); ++i) {
        cases.back().Splits.push_back(i);
    }
    TScriptedMessageBoxes boxes;
    QStringList shown;
    QObject::connect(&ListForm.Job, &TGroupListJob::GroupShown,
                     [&shown](const QString& name) { shown << name; });
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TFakeReply split(reply);
        split.Splits = c.Splits;
        Upstream.Script("LIST", split, 1);
        shown.clear();
        Load();
        const QString today = Today();
        EXPECT_EQ(StoredGroupRows(),
                  QStringList({"1 alt.one y " + today, "2 comp.lang.c m " + today,
                               "3 rec.arts n " + today, "4 misc.bare  " + today}));
        EXPECT_EQ(FileNames(), QStringList({"alt.one", "comp.lang.c", "rec.arts", "misc.bare"}));
        EXPECT_EQ(shown, QStringList{"alt.one"});  // the first of every 25
        EXPECT_EQ(ListForm.lblGroupName->text(), "alt.one");
    }
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(GroupDialogsTest, EveryTwentyFifthGroupIsShownWhileTheListArrives) {
    QByteArrayList lines;
    for (int i = 0; i < 60; ++i) {
        lines << "group." + QByteArray::number(i) + " 0 0 y";
    }
    Upstream.Script("LIST", Reply(lines));
    TScriptedMessageBoxes boxes;
    QStringList shown;
    QObject::connect(&ListForm.Job, &TGroupListJob::GroupShown,
                     [&shown](const QString& name) { shown << name; });
    Load();
    EXPECT_EQ(shown, QStringList({"group.0", "group.25", "group.50"}));
    EXPECT_EQ(ListForm.windowTitle(), "Downloading News Groups");
    EXPECT_EQ(ListForm.lblName->text(), "Completed");
}

TEST_F(GroupDialogsTest, CancelDuringALoadKeepsTheGroupsReceivedInTheStoreAndTheList) {
    QByteArrayList lines;
    for (int i = 0; i < 400; ++i) {
        lines << "group." + QByteArray::number(i) + " 0 0 y";
    }
    TFakeReply slow(Reply(lines));
    for (qsizetype at = 400; at < slow.Data.size(); at += 400) {
        slow.Splits.push_back(at);
    }
    Upstream.Script("LIST", slow.Pause(20));
    TScriptedMessageBoxes boxes;
    QObject::connect(&ListForm.Job, &TGroupListJob::GroupShown, [&](const QString& name) {
        if (name == "group.50") {
            ListForm.btnCancel->click();
        }
    });
    Load();
    EXPECT_EQ(ListForm.Job.Result().End, reCancelled);
    const QStringList stored = StoredNames();
    ASSERT_GT(stored.size(), 50);
    ASSERT_LT(stored.size(), 400);
    for (int i = 0; i < stored.size(); ++i) {
        ASSERT_EQ(stored[i], QStringLiteral("group.%1").arg(i));
    }
    EXPECT_EQ(FileNames(), stored);
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(GroupDialogsTest, AServerThatCannotBeReachedOrFallsSilentIsToldAndNothingIsLost) {
    StoreOptions([](TOptionsData& options) { options.SocketTimeOut = 1; });
    struct TCase {
        const char* What;
        std::function<void()> Arrange;
        QString Told;
        QStringList File;  // what the group list holds afterwards
        QStringList Stored;
    };
    const QStringList old = {"*old.group"};
    std::unique_ptr<TFakeUpstream> silent;
    const TCase cases[] = {
        {"nobody listens",
         [&] { PointAt(QString::number(TFakeUpstream().Port())); },
         NoConnection,
         old,
         {"old.group"}},
        {"no greeting in the time-out",
         [&] {
             silent = std::make_unique<TFakeUpstream>();
             silent->SetGreeting(TFakeReply());
             PointAt(silent->PortText());
         },
         NoConnection,
         old,
         {"old.group"}},
        {"the list stops half way",
         [&] {
             PointAt(Upstream.PortText());
             Upstream.Script("LIST", "215 list\r\nalt.one 0 0 y\r\nalt.tw");
         },
         "The news server stopped sending the list of news groups. The news groups received so "
         "far are kept.",
         {"alt.one"},
         {"alt.one"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        {
            TMaintenanceServer store;
            store.Purge(true);
        }
        AddGroups({"old.group"});
        WriteList(old);
        TScriptedMessageBoxes boxes;
        c.Arrange();
        Load();
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].Kind, TMessageKind::mkInformation);
        EXPECT_EQ(boxes.Shown()[0].Text, c.Told);
        // The store is emptied only once the new list comes; then the file holds what arrived.
        EXPECT_EQ(FileNames(), c.File);
        EXPECT_EQ(StoredNames(), c.Stored);
    }
}

TEST_F(GroupDialogsTest, CheckForNewGroupsAddsThemUnsubscribedAndKeepsEverythingElse) {
    Upstream.AddGroup("alt.one", MakeUpstreamArticles("alt.one", 1, 3));
    WriteList({"*alt.one", "comp.old"});
    GroupList.Open(GroupListPath());
    ASSERT_EQ(Download().Stored(), 3);
    const QDateTime loaded(QDate(2026, 3, 2), QTime(10, 20, 30));
    TNNTPConfig().WriteListDate(loaded);
    Upstream.Script("NEWGROUPS",
                    Reply({"alt.new 0 0 y", "comp.old 5 1 y", "sci.fresh 0 0 m"}, "231 new"), 1);
    TScriptedMessageBoxes boxes;

    Open();
    Select({1});
    Trolly.btnSubscribe->click();  // not saved: the check must not save it either
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    Trolly.btnNewGroups->click();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].Text, "2 new news groups were found and added to the list.");
    // Asked from a day early, as the server reads the time in its own zone.
    EXPECT_EQ(Sent("NEWGROUPS"), QByteArrayList{"NEWGROUPS 260301 102030"});
    EXPECT_EQ(Rows(), QStringList({"*alt.one", "*comp.old", "alt.new", "sci.fresh"}));
    EXPECT_EQ(FileNames(), QStringList({"*alt.one", "comp.old", "alt.new", "sci.fresh"}));
    const QString today = Today();
    EXPECT_EQ(StoredGroupRows().mid(1),
              QStringList({"2 alt.new y " + today, "3 sci.fresh m " + today}));
    EXPECT_EQ(StoredArticles(), 3);
    const QDateTime dated = TNNTPConfig().ReadListDate();
    EXPECT_GE(dated, before);

    // Nothing new since: the list stays as it is.
    Trolly.btnNewGroups->click();
    EXPECT_EQ(boxes.Shown().back().Text, "No new news groups were found.");
    EXPECT_EQ(Sent("NEWGROUPS").back(),
              "NEWGROUPS " + dated.addDays(-1).toString("yyMMdd hhmmss").toLatin1());
    EXPECT_EQ(Rows().size(), 4);
    Trolly.btnOK->click();
    EXPECT_EQ(FileNames(), QStringList({"*alt.one", "*comp.old", "alt.new", "sci.fresh"}));
}

}  // namespace
