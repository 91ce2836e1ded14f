// The clean-up dialog on the offscreen platform, over a store, a group list and a reply queue in
// the test's own home, with scripted answers to its questions.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "CleanupActions.h"
#include "CleanupFiles.h"
#include "Config.h"
#include "Fat.h"
#include "ReplyQueue.h"
#include "Schema.h"
#include "ScriptedMessageBoxes.h"
#include "StoreFixture.h"

namespace {

// Makes a file one that nobody may delete, root included, until this goes; where the file
// system or the rights do not allow it, Made() is false.
class TImmutableFile {
public:
    // The path is kept as bytes through QFile::encodeName, so the open() calls that SetFlag makes
    // name the same file that Qt wrote; the flag is tried once, here, and Made() reports only that
    // attempt.
    explicit TImmutableFile(const QString& path) : FPath(QFile::encodeName(path)) {
        FMade = SetFlag(true);
    }
    // Clears the flag only if the constructor set it, so a failed attempt leaves the file's flags
    // as they were; clearing it lets the file be deleted again once the guard goes.
    ~TImmutableFile() {
        if (FMade) {
            SetFlag(false);
        }
    }
    // Copying is refused so that only one object ever clears the flag it set.
    TImmutableFile(const TImmutableFile&) = delete;
    TImmutableFile& operator=(const TImmutableFile&) = delete;

    bool Made() const { return FMade; }

private:
    // Reads the inode flags with FS_IOC_GETFLAGS, sets or clears FS_IMMUTABLE_FL alone, and writes
    // them back, so other flags survive; false if the open or either ioctl fails, and the
    // descriptor is closed on every path after a successful open.
    bool SetFlag(bool on) const {
        const int fd = ::open(FPath.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QByteArray FPath;
    bool FMade = false;
};

// The article's stored date, in the dd/MM/yyyy text that DateCreate takes; for example, 20 gives
// the date twenty days before today, so ages stay right whatever day the test runs.
QByteArray StoredDaysAgo(int days) {
    return QDate::currentDate().addDays(-days).toString(QStringLiteral("dd/MM/yyyy")).toLatin1();
}

// Each test starts from the home that StoreTest sets up, filled by Fill; FreshHome can swap in a
// temporary home, and Form is the one dialog that every test opens and closes again.
class CleanupDialogTest : public StoreTest {
protected:
    // The base SetUp runs first, so a store exists before Fill writes to it.
    void SetUp() override {
        StoreTest::SetUp();
        Fill();
    }
    void TearDown() override {
        // PARLOWEN_HOME is put back only if FreshHome moved it; the temporary home itself goes
        // when FHome is destroyed with the fixture.
        if (FHome) {
            qputenv("PARLOWEN_HOME", FFirstHome);
        }
    }

    // Starts again in a home of its own, filled as SetUp fills the test's: the numbering of a
    // home goes on whatever is purged.
    void FreshHome() {
        // Only the first call records the home, so later calls never save one of their own
        // temporary paths as the one to restore.
        if (!FHome) {
            FFirstHome = qgetenv("PARLOWEN_HOME");
        }
        // Assigning a new directory destroys the previous one, so each call leaves at most one
        // temporary home behind.
        FHome = std::make_unique<QTemporaryDir>();
        qputenv("PARLOWEN_HOME", FHome->path().toUtf8());
        // The base SetUp runs again to build a new store in the new home before Fill.
        StoreTest::SetUp();
        Fill();
    }

    // Two groups of two articles each, the first of them stored 20 days ago; both groups in the
    // group list.
    void Fill() {
        // Creates the groups numbered 1 and 2 that the loop below stores into.
        AddGroups(2);
        TMaintenanceServer store;
        int n = 0;
        for (const auto& [group, daysAgo] :
             std::vector<std::pair<int, int>>{{1, 20}, {1, 1}, {2, 20}, {2, 0}}) {
            TArticle article = MakeArticle("<" + QByteArray::number(++n) + "@example.org>");
            article.DateCreate = StoredDaysAgo(daysAgo);
            ASSERT_TRUE(store.StoreArticle(article, group));
        }
        // The filter is cleared before marking so that view row 0 is group.1, the first name
        // added.
        TFat list;
        list.Open(GroupListPath());
        list.Add(QStringLiteral("group.1"));
        list.Add(QStringLiteral("group.2"));
        list.SetFilter(QString());
        list.SubscribeView(0);
        list.Save(GroupListPath());
    }

    // Queues count replies, numbered on from the first.
    static void Queue(int count, int first = 1) {
        // Each name ends in a two-digit number, for example first 4 and count 2 give 04 and 05, so
        // a later call with a higher first adds files beside earlier ones and overwrites none.
        for (int i = first; i < first + count; ++i) {
            WritePrivateFile(
                ProgramDirectory() + QStringLiteral("Send261201%1.news").arg(i, 2, 10, QChar(u'0')),
                "Subject: s\r\n\r\nText.\r\n");
        }
    }

    // What the clean-up touches, in words: the groups and their article numbers, the group
    // list's size, the queued replies and the group counter.
    static QString State() {
        // A group that SelectGroup cannot find leaves CurrentGroupNo at 0 and reads "gone";
        // otherwise First-Last, so the filled home gives "group.1 1-2, group.2 1-2, list 2".
        QStringList parts;
        TQueryServer query;
        for (const QString& name : {QStringLiteral("group.1"), QStringLiteral("group.2")}) {
            TGroup group;
            query.SelectGroup(group, name);
            parts << (query.CurrentGroupNo == 0
                          ? name + QStringLiteral(" gone")
                          : QStringLiteral("%1 %2-%3").arg(name).arg(group.First).arg(group.Last));
        }
        TFat list;
        list.Open(GroupListPath());
        parts << QStringLiteral("list %1").arg(list.ViewCount());
        parts << QStringLiteral("replies %1").arg(ReplyQueueFiles().size());
        // The group counter is read from the Control table of Store.db in the current home.
        TSqliteDatabase db(ProgramDirectory() + QStringLiteral("Store.db"));
        TSqliteStatement counter(db, "SELECT LASTNEWSGR FROM Control");
        counter.Step();
        parts << QStringLiteral("counter %1").arg(counter.ColumnInt64(0));
        return parts.join(QStringLiteral(", "));
    }

    // One dialog for the whole test: each pass opens it and then closes or rejects it before the
    // next.
    TfrmCleanupFiles Form;

private:
    // Null until FreshHome first runs; FFirstHome holds the home to restore.
    std::unique_ptr<QTemporaryDir> FHome;
    QByteArray FFirstHome;
};

}  // namespace

TEST_F(CleanupDialogTest, ShowsItsButtonsAndLabels) {
    // open() shows the dialog and returns at once, so the test can go on to click its buttons.
    Form.open();
    EXPECT_EQ(Form.windowTitle(), QStringLiteral("Clean Up Files"));
    // As wide as ever; as high as the labels need in this font, and never lower than 176.
    EXPECT_EQ(Form.width(), 272);
    EXPECT_GE(Form.height(), 176);
    for (const QLabel* label : Form.findChildren<QLabel*>()) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));  // nothing cut off
        EXPECT_LE(label->geometry().right(), Form.width());
    }
    EXPECT_EQ(Form.btnPurgeAll->text(), QStringLiteral("Purge All Data"));
    EXPECT_EQ(Form.lblPurgeAll->text(),
              QStringLiteral("Click this button to completely clear the article and news group "
                             "list database."));
    EXPECT_EQ(Form.btnPurgeArticles->text(), QStringLiteral("Purge Articles"));
    EXPECT_EQ(Form.lblPurgeArticles->text(),
              QStringLiteral("Click this button to delete the entire article database"));
    EXPECT_EQ(Form.btnPurgeReplies->text(), QStringLiteral("Purge Replies"));
    EXPECT_EQ(Form.lblPurgeReplies->text(),
              QStringLiteral("Click this button to delete all unsent replies."));
    EXPECT_EQ(Form.btnDeleteOldArticles->text(), QStringLiteral("Delete Old Articles"));
    EXPECT_EQ(Form.txtKeepDays->text(), QStringLiteral("0"));  // kept for ever at first
    EXPECT_EQ(Form.btnClose->text(), QStringLiteral("Close"));
    // Close accepts the dialog, unlike the reject() that other tests use to close it.
    Form.btnClose->click();
    EXPECT_EQ(Form.result(), QDialog::Accepted);
}

TEST_F(CleanupDialogTest, EachButtonAsksAndActsOnYesOnly) {
    // The filled home plus the two replies that each pass queues.
    const QString untouched =
        QStringLiteral("group.1 1-2, group.2 1-2, list 2, replies 2, counter 2");
    struct TCase {
        const char* Name;
        // A pointer to the member, so that one loop can click each button of the form.
        QPushButton* TfrmCleanupFiles::*Button;
        QString Question;
        QString AfterYes;
        QStringList ToldAfterYes;
    };
    const TCase cases[] = {
        {"Purge All Data",
         &TfrmCleanupFiles::btnPurgeAll,
         QStringLiteral("You have chosen to delete all newsgroups and articles stored by "
                        "Parlowen. 2 unsent replies will be deleted as well. Do you want to purge "
                        "all data?"),
         QStringLiteral("group.1 gone, group.2 gone, list 0, replies 0, counter 0"),
         {}},
        {"Purge Articles",
         &TfrmCleanupFiles::btnPurgeArticles,
         QStringLiteral("You have chosen to delete all articles stored by Parlowen. Do you want "
                        "to purge all article data?"),
         QStringLiteral("group.1 0-0, group.2 0-0, list 2, replies 2, counter 2"),
         {}},
        {"Purge Replies",
         &TfrmCleanupFiles::btnPurgeReplies,
         QStringLiteral("You have chosen to delete all unsent replies stored by Parlowen. Do you "
                        "want to delete all unsent replies?"),
         QStringLiteral("group.1 1-2, group.2 1-2, list 2, replies 0, counter 2"),
         {}},
        {"Delete Old Articles",
         &TfrmCleanupFiles::btnDeleteOldArticles,
         QStringLiteral("You have chosen to delete the articles stored by Parlowen more than 7 "
                        "days ago. Do you want to delete old articles?"),
         QStringLiteral("group.1 2-2, group.2 2-2, list 2, replies 2, counter 2"),
         {QStringLiteral("Parlowen deleted 2 old articles.")}},
    };
    for (const TCase& c : cases) {
        for (const TMessageAnswer answer : {TMessageAnswer::maNo, TMessageAnswer::maYes}) {
            SCOPED_TRACE(c.Name);
            SCOPED_TRACE(answer == TMessageAnswer::maYes ? "Yes" : "No");
            // Each pass gets a new home, so what a Yes purged never carries into the next pass.
            FreshHome();  // each case from the same start
            Queue(2);
            ASSERT_EQ(State(), untouched);

            // The scripted answer goes to the first box only, the question; every box shown is
            // recorded in order.
            TScriptedMessageBoxes boxes({answer});
            Form.open();
            // Seven days: only the 20-day-old articles are older, one in each group, hence 2-2 and
            // "2 old articles"; the other buttons do not use the field.
            Form.txtKeepDays->setText(QStringLiteral("7"));
            (Form.*c.Button)->click();
            ASSERT_GE(boxes.Shown().size(), 1u);
            EXPECT_EQ(boxes.Shown()[0].Kind, TMessageKind::mkQuestion);
            EXPECT_EQ(boxes.Shown()[0].Caption, QStringLiteral("Parlowen"));
            EXPECT_EQ(boxes.Shown()[0].Text, c.Question);
            const bool yes = answer == TMessageAnswer::maYes;
            // The counter stays 2 after Purge Articles and drops to 0 only after Purge All Data.
            EXPECT_EQ(State(), yes ? c.AfterYes : untouched);
            QStringList told;
            // Every box after the question is a message the dialog gave after acting.
            for (size_t i = 1; i < boxes.Shown().size(); ++i) {
                told << boxes.Shown()[i].Text;
            }
            EXPECT_EQ(told, yes ? c.ToldAfterYes : QStringList());
            EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the hourglass is gone
            EXPECT_TRUE(Form.isVisible());
            // The dialog must not close by itself after a purge; the test closes it before the
            // next pass.
            Form.reject();
        }
    }
}

TEST_F(CleanupDialogTest, AfterAPurgeTheGroupsNumbersGoOn) {
    // Purge Articles goes first, then Purge All Data in the same home, so the second pass sees
    // whatever numbering the first one left.
    for (QPushButton* TfrmCleanupFiles::*button :
         {&TfrmCleanupFiles::btnPurgeArticles, &TfrmCleanupFiles::btnPurgeAll}) {
        TScriptedMessageBoxes boxes({TMessageAnswer::maYes});
        Form.open();
        (Form.*button)->click();
        Form.reject();
        if (button == &TfrmCleanupFiles::btnPurgeAll) {
            // Purge All Data removed the group, so it is created again before an article can be
            // stored in it.
            AddGroups(1);  // the list loaded again
        }
        StoreArticles(1, 1, (Form.*button)->objectName().toLatin1());
        TGroup group;
        TQueryServer().SelectGroup(group, QStringLiteral("group.1"));
        // Articles 1 and 2 were purged, so the next one is 3; after Purge All Data, with article 3
        // gone as well, the next is 4.
        EXPECT_EQ(group.First, button == &TfrmCleanupFiles::btnPurgeAll ? 4 : 3)
            << (Form.*button)->objectName().toStdString();
    }
}

TEST_F(CleanupDialogTest, PurgeAllDataSaysHowManyUnsentRepliesGoToo) {
    struct TCase {
        int Queued;
        const char* Said;  // between the two sentences of the question
    };
    const TCase cases[] = {
        {0, ""},
        {1, "1 unsent reply will be deleted as well. "},
        {3, "3 unsent replies will be deleted as well. "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Queued);
        // Each pass empties the queue first, so the counts 0, 1 and 3 do not add up.
        DeleteReplyQueue();
        Queue(c.Queued);
        // No is the answer, so nothing is deleted and the question alone is shown.
        TScriptedMessageBoxes boxes({TMessageAnswer::maNo});
        Form.open();
        Form.btnPurgeAll->click();
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].Text,
                  QStringLiteral("You have chosen to delete all newsgroups and articles stored by "
                                 "Parlowen. %1Do you want to purge all data?")
                      .arg(QLatin1String(c.Said)));
        EXPECT_EQ(ReplyQueueFiles().size(), c.Queued);
        Form.reject();
    }
}

TEST_F(CleanupDialogTest, AReplyThatCannotBeDeletedStaysAndTheOthersGo) {
    Queue(3);
    // The second queued reply is the one made undeletable; the first and third can still go.
    const QString stuck = ReplyQueueFiles()[1];
    const TImmutableFile immutable(stuck);
    if (!immutable.Made()) {
        GTEST_SKIP() << "making a file undeletable needs root (CAP_LINUX_IMMUTABLE) and a file "
                        "system with the immutable attribute";
    }
    for (QPushButton* TfrmCleanupFiles::*button :
         {&TfrmCleanupFiles::btnPurgeReplies, &TfrmCleanupFiles::btnPurgeAll}) {
        TScriptedMessageBoxes boxes({TMessageAnswer::maYes});
        Form.open();
        (Form.*button)->click();
        // Only the undeletable reply is left after each button.
        EXPECT_EQ(ReplyQueueFiles(), QStringList{stuck});
        ASSERT_EQ(boxes.Shown().size(), 2u);
        EXPECT_EQ(boxes.Shown()[1].Kind, TMessageKind::mkWarning);
        EXPECT_EQ(boxes.Shown()[1].Text,
                  QStringLiteral("Parlowen could not delete 1 unsent reply; it stays in the "
                                 "queue."));
        Form.reject();
        // Numbers 4 and 5 refill the queue under new names beside the stuck one, so Purge All Data
        // also has replies to delete as well as the stuck one.
        Queue(2, 4);
    }
}

TEST_F(CleanupDialogTest, TheDaysToKeepAreStoredByCloseAndMustBeANumber) {
    TNNTPConfig().WriteKeepArticleDays(30);
    struct TCase {
        const char* Typed;
        QPushButton* TfrmCleanupFiles::*Button;
        const char* Told;  // nullptr: accepted
        int Stored;
    };
    const TCase cases[] = {
        {"14", &TfrmCleanupFiles::btnClose, nullptr, 14},
        {" 0 ", &TfrmCleanupFiles::btnClose, nullptr, 0},
        {"two weeks", &TfrmCleanupFiles::btnClose,
         "Parlowen could not accept the number of days. Please enter a whole number from 0 to "
         "36500 (0 keeps articles for ever).",
         30},
        {"36501", &TfrmCleanupFiles::btnClose,
         "Parlowen could not accept the number of days. Please enter a whole number from 0 to "
         "36500 (0 keeps articles for ever).",
         30},
        {"0", &TfrmCleanupFiles::btnDeleteOldArticles,
         "Parlowen could not accept the number of days. Please enter a whole number from 1 to "
         "36500.",
         30},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        // Every case starts from 30 stored, so a refused entry shows as 30 still stored.
        TNNTPConfig().WriteKeepArticleDays(30);
        // No answers are scripted: the accepted cases expect no box at all, and the refused ones
        // only an information box, never the question.
        TScriptedMessageBoxes boxes;
        Form.open();
        EXPECT_EQ(Form.txtKeepDays->text(), QStringLiteral("30"));
        // " 0 " is accepted as 0, so spaces around the number are allowed; "36501" is one past the
        // upper bound of 36500.
        Form.txtKeepDays->setText(QString::fromLatin1(c.Typed));
        // Focus is moved away first, so the check below shows that a refusal puts it back on the
        // days field.
        Form.btnPurgeAll->setFocus();
        (Form.*c.Button)->click();
        EXPECT_EQ(TNNTPConfig().ReadKeepArticleDays(), c.Stored);
        if (c.Told == nullptr) {
            EXPECT_TRUE(boxes.Shown().empty());
            EXPECT_FALSE(Form.isVisible());
            continue;
        }
        ASSERT_EQ(boxes.Shown().size(), 1u);  // and no question
        EXPECT_EQ(boxes.Shown()[0].Kind, TMessageKind::mkInformation);
        EXPECT_EQ(boxes.Shown()[0].Text, QString::fromLatin1(c.Told));
        EXPECT_EQ(Form.focusWidget(), Form.txtKeepDays);
        EXPECT_TRUE(Form.isVisible());
        // Nothing was purged; replies read 0 because this test queues none.
        EXPECT_EQ(State(),
                  QStringLiteral("group.1 1-2, group.2 1-2, list 2, replies 0, counter 2"));
        Form.reject();
    }
}

TEST_F(CleanupDialogTest, AStoreThatFailsIsToldAndTheHourglassGoes) {
    // A store of this version that lost a table: nothing to bring up to date, so it stays lost.
    Damage("DROP TABLE ATTACHMENT; PRAGMA user_version = " +
           QByteArray::number(StoreSchemaVersion) + ";");
    // Yes to the question makes Purge Articles reach the damaged store; its failure must show as
    // the second box, an error, and the wait cursor must still be removed.
    TScriptedMessageBoxes boxes({TMessageAnswer::maYes});
    Form.open();
    Form.btnPurgeArticles->click();
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[1].Kind, TMessageKind::mkError);
    EXPECT_TRUE(
        boxes.Shown()[1].Text.startsWith(QStringLiteral("Parlowen could not clean up its files: ")))
        << boxes.Shown()[1].Text.toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
