// The program's forms on the offscreen platform, over a scripted tray and scripted message
// boxes, with the real listener thread serving from the test's own home.
#include <gtest/gtest.h>
#include <signal.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <functional>

#include "BusyPort.h"
#include "ClaimAlongside.h"
#include "Config.h"
#include "EventWait.h"
#include "FakeUpstream.h"
#include "FirstRun.h"
#include "ListenerThread.h"
#include "Messages.h"
#include "NewsReader.h"
#include "NntpTestClient.h"
#include "ParlowenProcess.h"
#include "Program.h"
#include "ProgramHome.h"
#include "ReplyQueue.h"
#include "ScriptedMessageBoxes.h"
#include "ScriptedTray.h"
#include "TaskIcon.h"
#include "UpstreamOptions.h"

namespace {

// Runs the event loop until the condition holds; false when it did not within the time.
bool Eventually(const std::function<bool()>& condition, int timeoutMs = 5000) {
    // The condition is tested before any events are processed, so one that already holds returns
    // at once. After that, events run in 10 ms slices until the condition holds or the deadline
    // passes.
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Returns the texts of a menu's or menu bar's actions in order, with separators left out.
QStringList EntryTexts(const QWidget* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            texts << action->text();
        }
    }
    return texts;
}

// Reads the whole options record, changes it and writes it back, so fields the change leaves alone
// keep their stored values.
void EditOptions(const std::function<void(TOptionsData&)>& change) {
    TNNTPConfig config;
    TOptionsData options;
    config.ReadOptions(options);
    change(options);
    config.WriteOptions(options);
}

TOptionsData StoredOptions() {
    TOptionsData options;
    TNNTPConfig().ReadOptions(options);
    return options;
}

// Adds every name to the group list, then walks the view's rows and subscribes the rows whose name
// is in subscribed. Matching by name makes the order of the view irrelevant.
void WriteGroupList(const QStringList& names, const QStringList& subscribed) {
    TFat list;
    list.Open(GroupListPath());
    for (const QString& name : names) {
        list.Add(name);
    }
    list.SetFilter(QString());
    for (int row = 0; row < list.ViewCount(); ++row) {
        if (subscribed.contains(list.ViewName(row))) {
            list.SubscribeView(row);
        }
    }
    list.Save(GroupListPath());
}

// The upstream carries alt.one with that many articles, and the user is subscribed to it there.
void SubscribeAtUpstream(TFakeUpstream& upstream, int articles) {
    // Writes the upstream's loopback address and port into the stored options, so downloads go to
    // the fake server.
    upstream.AddGroup("alt.one", ShortArticles("alt.one", 1, articles));
    EditOptions([&upstream](TOptionsData& options) {
        AssignField(options.HostAddress, TOptionsData::MaxAddress, QStringLiteral("127.0.0.1"));
        AssignField(options.HostPort, TOptionsData::MaxPort, upstream.PortText());
    });
    WriteGroupList({QStringLiteral("alt.one")}, {QStringLiteral("alt.one")});
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrepareFirstRun();
        FirstRun = false;  // the first run's wizard has its own test
        EditOptions([](TOptionsData& options) {
            AssignField(options.LocalAddress, TOptionsData::MaxAddress,
                        QStringLiteral("127.0.0.1"));
            AssignField(options.LocalPort, TOptionsData::MaxPort, QStringLiteral("0"));
        });
    }

    // Destroys the forms and the listener thread at the end of each test.
    void TearDown() override { Program.reset(); }

    static void SetShowTaskIcon(bool on) {
        EditOptions([on](TOptionsData& options) { options.ShowTaskIcon = on ? 1 : 0; });
    }

    // OnTerminate is replaced with a counter, so a request to end the program is recorded in
    // Terminated instead of ending the test run.
    void Start() {
        Program = std::make_unique<TProgram>();
        Program->CreateForms();
        Main()->OnTerminate = [this] { ++Terminated; };
    }

    TfrmMain* Main() const { return Program->frmMain.get(); }

    // Records the icons the program adds and lets a test send it mouse messages. Available decides
    // whether the program sees a system tray.
    TScriptedTray Tray;
    // Records every message box shown, and tests that provoke none expect it to stay empty.
    TScriptedMessageBoxes Boxes;
    std::unique_ptr<TProgram> Program;
    int Terminated = 0;
};

}  // namespace

// Checks the order in which forms are created, and what the splash, the wait cursor and the main
// window look like while the splash is still up.
TEST_F(ProgramTest, FormsAreCreatedInOrderBehindTheSplashScreen) {
    Start();
    EXPECT_EQ(Program->CreatedForms(),
              QStringList({QStringLiteral("frmHidden"), QStringLiteral("frmMain"),
                           QStringLiteral("frmSplash"), QStringLiteral("frmGroupsShoppingTrolly"),
                           QStringLiteral("frmList"), QStringLiteral("frmOptions"),
                           QStringLiteral("frmSchedule"), QStringLiteral("frmDays"),
                           QStringLiteral("frmFilters"), QStringLiteral("frmArticleDownload"),
                           QStringLiteral("frmAbout"), QStringLiteral("frmConnect"),
                           QStringLiteral("frmWizardNewsReader"), QStringLiteral("frmSetupWizard"),
                           QStringLiteral("frmArticleSend"), QStringLiteral("frmCleanupFiles")}));
    const TfrmSplash& splash = *Program->frmSplash;
    EXPECT_TRUE(splash.isVisible());
    EXPECT_EQ(splash.size(), QSize(441, 278));
    // The splash has reached its last step by the time CreateForms returns.
    EXPECT_EQ(splash.Progress(), TfrmSplash::Steps);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // The hidden form is never shown, and closing the last window never ends the program.
    EXPECT_FALSE(Program->frmHidden->isVisible());
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    EXPECT_TRUE(Main()->isVisible());
    EXPECT_EQ(Main()->windowTitle(), QStringLiteral("Parlowen"));
    EXPECT_EQ(Main()->size(), QSize(397, 380));
    EXPECT_EQ(Main()->TaskIcon->ToolTip(), QStringLiteral("Parlowen"));

    // The splash hides later on its own, and the wait cursor is removed with it.
    ASSERT_TRUE(Eventually([&] { return !splash.isVisible(); }));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The main window started the local server, and says where it serves.
    ASSERT_TRUE(Eventually([&] {
        return Main()->ServingText().startsWith(
            QStringLiteral("Serving newsreaders at 127.0.0.1 port "));
    }));
    TNntpTestClient reader;
    // The port is read from the listener, because the stored port is "0".
    ASSERT_TRUE(reader.Connect(Main()->ListenerThread->ListeningPort()));
    EXPECT_EQ(reader.ReadLine(), "200 Connection Accepted - posting OK");
    EXPECT_TRUE(Boxes.Shown().empty());
}

TEST_F(ProgramTest, ReceiveRunsTheDownloadWindowOnceAndShowsTheGroupsAfterwards) {
    TFakeUpstream upstream;
    SubscribeAtUpstream(upstream, 3);
    Start();

    TfrmArticleDownload& download = *Program->frmArticleDownload;
    int groupsStarted = 0;
    // The handler asks for Send and Receive while a group is downloading. groupsStarted staying at
    // 1 shows that request was ignored instead of starting a second run.
    QObject::connect(&download.Job, &TDownloadJob::GroupStarted, [&] {
        ++groupsStarted;
        Main()->mnuArticlesSendReceive->trigger();  // while one runs: nothing more
    });
    Main()->mnuArticlesReceive->trigger();  // returns once the window has closed itself
    EXPECT_FALSE(download.isVisible());
    EXPECT_EQ(download.Job.Result().End, reCompleted);
    EXPECT_EQ(download.Job.Result().Stored(), 3);
    EXPECT_EQ(groupsStarted, 1);
    // After the window closes, the main window has reread the group list and counts the downloaded
    // group.
    EXPECT_EQ(Main()->GroupCount, 1);
    EXPECT_TRUE(Boxes.Shown().empty());
}

// A timer polls every 20 ms for the setup wizard and presses Cancel when it sees it. The test
// waits until the wizard was shown once and the first-run flag is cleared.
TEST_F(ProgramTest, TheFirstStartOpensTheSetupWizardOnce) {
    FirstRun = true;
    int shown = 0;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (Program && Program->frmSetupWizard && Program->frmSetupWizard->isVisible()) {
            ++shown;
            Program->frmSetupWizard->btnCancel->click();
        }
    });
    user.start(20);
    Start();
    ASSERT_TRUE(WaitUntil([&] { return shown == 1 && !FirstRun; }));
    // Cancel stores nothing and says where to finish.
    ASSERT_EQ(Boxes.Shown().size(), 1u);
    EXPECT_TRUE(Boxes.Shown()[0].Text.contains("Tools/Options"));
    // Activating the main window again must not reopen the wizard, so shown stays at 1.
    Main()->activateWindow();
    RunEventsFor(std::chrono::milliseconds(100));
    EXPECT_EQ(shown, 1);
}

// The download starts from SendMessage and has finished when SendMessage returns. The recorded
// flag shows the run was marked as scheduled, and the second message sent during the run adds no
// further run.
TEST_F(ProgramTest, AScheduledRequestRunsTheDownloadUnaskedAndIsDroppedWhileOneRuns) {
    TFakeUpstream upstream;
    SubscribeAtUpstream(upstream, 1);
    Start();

    TfrmArticleDownload& download = *Program->frmArticleDownload;
    std::vector<bool> scheduled;
    QObject::connect(&download.Job, &TDownloadJob::GroupStarted, [&] {
        scheduled.push_back(download.Job.ScheduledStart);
        SendMessage(Main(), WM_SCHEDULEDDOWNLOAD);  // due again while it runs: dropped
    });
    EXPECT_TRUE(SendMessage(Main(), WM_SCHEDULEDDOWNLOAD));
    EXPECT_EQ(scheduled, std::vector<bool>{true});
    EXPECT_FALSE(download.isVisible());
    EXPECT_EQ(download.Job.Result().Stored(), 1);
    // ScheduledStart is cleared once the scheduled run ends.
    EXPECT_FALSE(download.Job.ScheduledStart);  // a later Receive asks as ever
    EXPECT_TRUE(Boxes.Shown().empty());
}

// One reply is waiting in the queue. Send and Receive must post it first, which leaves the queue
// empty, and then download the one article.
TEST_F(ProgramTest, SendAndReceiveUploadsTheQueueFirstAndThenDownloads) {
    TFakeUpstream upstream;
    SubscribeAtUpstream(upstream, 1);
    WritePrivateFile(ProgramDirectory() + "Send26121301.news",
                     "From: me@example.org\r\nSubject: a reply\r\n\r\nText.\r\n.\r\n");
    Start();

    Main()->sbUploadDownload->click();  // returns once both windows have closed themselves
    EXPECT_FALSE(Program->frmArticleSend->isVisible());
    EXPECT_FALSE(Program->frmArticleDownload->isVisible());
    EXPECT_TRUE(ReplyQueueFiles().isEmpty());
    ASSERT_EQ(upstream.Posts().size(), 1u);
    EXPECT_EQ(Program->frmArticleDownload->Job.Result().Stored(), 1);
    const std::vector<QByteArray> commands = upstream.Commands();
    ASSERT_FALSE(commands.empty());
    // The first command the upstream received is POST, which shows the upload came before the
    // download.
    EXPECT_EQ(commands.front(), "POST");
    EXPECT_TRUE(Boxes.Shown().empty());
}

TEST_F(ProgramTest, TheSubscribeButtonOpensTheSubscriptionDialogAndTheListFollowsItsChoice) {
    WriteGroupList({QStringLiteral("alt.one"), QStringLiteral("alt.two")}, {});
    Start();
    EXPECT_EQ(Main()->GroupCount, 0);
    TfrmGroupsShoppingTrolly& dialog = *Program->frmGroupsShoppingTrolly;
    // The dialog is modal: the choice is made from its own loop, once it shows the list.
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        // The dialog is acted on only once it is visible and shows both groups, so row 1 is
        // alt.two when it is selected.
        if (!dialog.isVisible() || dialog.srcList->model()->rowCount() != 2) {
            return;
        }
        // Stopping the timer first keeps a later tick from clicking again while the dialog is
        // closing.
        user.stop();
        dialog.srcList->selectionModel()->select(
            dialog.srcList->model()->index(1, 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        dialog.btnSubscribe->click();
        dialog.btnOK->click();
    });
    user.start(10);
    Main()->sbSubscribe->click();  // returns once the dialog has closed
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(Main()->GroupCount, 1);
    const QAbstractItemModel& list = *Main()->lstGroupList->model();
    ASSERT_EQ(list.rowCount(), 1);
    EXPECT_EQ(list.data(list.index(0, 0)).toString(), QStringLiteral("alt.two"));
    EXPECT_TRUE(Boxes.Shown().empty());
}

TEST_F(ProgramTest, TheFilterAndCleanUpButtonsOpenTheirDialogsAndTheListFollowsAPurge) {
    WriteGroupList({QStringLiteral("alt.one"), QStringLiteral("alt.two")},
                   {QStringLiteral("alt.one"), QStringLiteral("alt.two")});
    Start();
    EXPECT_EQ(Main()->GroupCount, 2);
    // Each dialog is modal: it is answered from its own loop, once it shows.
    const auto answer = [](QDialog& dialog, const std::function<void()>& act) {
        auto* user = new QTimer(&dialog);
        QObject::connect(user, &QTimer::timeout, [user, &dialog, act] {
            if (dialog.isVisible()) {
                user->stop();
                act();
            }
        });
        user->start(10);
    };
    TfrmFilters& filters = *Program->frmFilters;
    answer(filters, [&filters] {
        filters.cbEnableFiltering->click();
        filters.btnOK->click();
    });
    Main()->sbFilter->click();  // returns once the dialog has closed
    EXPECT_FALSE(filters.isVisible());
    // The click checks the box, and OK stores the changed filter setting.
    EXPECT_EQ(StoredOptions().FilterEnabled, 1);

    // This second scripted set answers Yes, and it receives the single question the purge asks.
    TScriptedMessageBoxes yes({TMessageAnswer::maYes});
    TfrmCleanupFiles& cleanup = *Program->frmCleanupFiles;
    answer(cleanup, [&cleanup] {
        cleanup.btnPurgeAll->click();
        cleanup.btnClose->click();
    });
    Main()->sbCleanUpFiles->click();
    EXPECT_FALSE(cleanup.isVisible());
    ASSERT_EQ(yes.Shown().size(), 1u);
    EXPECT_EQ(yes.Shown()[0].Kind, TMessageKind::mkQuestion);
    // After the purge, the group list is empty in both its count and its model.
    EXPECT_EQ(Main()->GroupCount, 0);
    EXPECT_EQ(Main()->lstGroupList->model()->rowCount(), 0);
}

// Checks the entries of every menu in order, with their access keys, and each entry's status hint
// and enabled state.
TEST_F(ProgramTest, MenusCarryTheirEntriesAccessKeysAndHints) {
    Start();
    TfrmMain& main = *Main();
    EXPECT_EQ(EntryTexts(main.menuBar()),
              QStringList({QStringLiteral("&News Groups"), QStringLiteral("&Articles"),
                           QStringLiteral("&Tools"), QStringLiteral("&Help")}));
    EXPECT_EQ(EntryTexts(main.mnuNewsGroups),
              QStringList({QStringLiteral("Su&bscribe to News Groups..."),
                           QStringLiteral("&Schedule Download..."), QStringLiteral("C&lose Window"),
                           QStringLiteral("&Shut Down")}));
    EXPECT_EQ(EntryTexts(main.mnuArticles),
              QStringList({QStringLiteral("&Receive..."), QStringLiteral("&Send..."),
                           QStringLiteral("Send && Receive..."), QStringLiteral("F&ilters..."),
                           QStringLiteral("Clean Up Files...")}));
    EXPECT_EQ(EntryTexts(main.mnuTools),
              QStringList({QStringLiteral("&Options..."), QStringLiteral("&Taskbar Icon"),
                           QStringLiteral("&Auto Launch News Reader")}));
    EXPECT_EQ(EntryTexts(main.mnuHelp),
              QStringList({QStringLiteral("&Help Topics"), QStringLiteral("&About...")}));
    EXPECT_EQ(EntryTexts(main.mnuTray),
              QStringList({QStringLiteral("About Parlowen"), QStringLiteral("Shut Down"),
                           QStringLiteral("Open...")}));

    struct TCase {
        QAction* Entry;
        const char* Hint;
        bool Enabled;  // the dialogs behind the disabled ones are not in the program yet
    };
    const TCase cases[] = {
        {main.mnuNewsGroupsSubscribe, "Subscribe and Download News Groups", true},
        {main.mnuNewsGroupsSchedule, "Schedule Offline Download of News Articles", true},
        {main.mnuNewsGroupsCloseWindow, "", false},  // the tray icon is off
        {main.mnuNewsGroupsShutDown, "Close and Exit", true},
        {main.mnuArticlesReceive, "Manually Receive News Articles", true},
        {main.mnuArticlesSend, "Manually Send News Articles", true},
        {main.mnuArticlesSendReceive, "", true},
        {main.mnuArticlesFilters, "Filter News Group Articles", true},
        {main.mnuArticlesCleanUpFiles, "", true},
        {main.mnuToolsOptions, "Setup News Server Options", true},
        {main.mnuToolsTaskbarIcon, "Start Parlowen as a Task Bar Icon", true},
        {main.mnuToolsAutoLaunch, "Automatically start your news reader when launching Parlowen",
         true},
        {main.mnuHelpTopics, "Start Online Help", true},
        {main.mnuHelpAbout, "", true},
    };
    // The trace names the entry whose hint or state did not match.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Entry->objectName().toStdString());
        EXPECT_EQ(c.Entry->statusTip(), QString::fromLatin1(c.Hint));
        EXPECT_EQ(c.Entry->isEnabled(), c.Enabled);
    }
    // Both Tools entries are checkable, because they show stored on and off settings.
    EXPECT_TRUE(main.mnuToolsTaskbarIcon->isCheckable());
    EXPECT_TRUE(main.mnuToolsAutoLaunch->isCheckable());
}

// Each tool button's "hint" property holds "short|long". The short part becomes the tooltip and
// the long part the status tip.
TEST_F(ProgramTest, ToolBarButtonsCarryShortAndLongHintsLeftToRight) {
    Start();
    TfrmMain& main = *Main();
    struct TCase {
        QToolButton* Button;
        const char* Name;
        const char* ShortHint;
        const char* LongHint;
        QAction* Entry;  // the menu entry whose action the button shares
    };
    const TCase cases[] = {
        {main.sbSubscribe, "sbSubscribe", "Subscribe", "Subscribe and Download News Groups",
         main.mnuNewsGroupsSubscribe},
        {main.sbSchedule, "sbSchedule", "Schedule", "Schedule Automatic Download of News Articles",
         main.mnuNewsGroupsSchedule},
        {main.sbFilter, "sbFilter", "Define Filters", "Define Receive Article Filters",
         main.mnuArticlesFilters},
        {main.sbCleanUpFiles, "sbCleanUpFiles", "Clean Up Files",
         "Delete Old Articles and Cleanup Files", main.mnuArticlesCleanUpFiles},
        {main.sbDownload, "sbDownload", "Receive New Articles",
         "Manually Receive New News Articles", main.mnuArticlesReceive},
        {main.sbUpload, "sbUpload", "Send Replies", "Manually Send Replies", main.mnuArticlesSend},
        {main.sbUploadDownload, "sbUploadDownload", "Send and Receive News Articles",
         "Manually Send and Receive New News Articles", main.mnuArticlesSendReceive},
    };
    // Starting at -1 and requiring each x to be greater than the last proves the buttons are laid
    // out strictly left to right in the listed order.
    int left = -1;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Button->objectName(), QString::fromLatin1(c.Name));
        EXPECT_EQ(c.Button->property("hint").toString(),
                  QStringLiteral("%1|%2").arg(c.ShortHint, c.LongHint));
        EXPECT_EQ(c.Button->toolTip(), QString::fromLatin1(c.ShortHint));
        EXPECT_EQ(c.Button->statusTip(), QString::fromLatin1(c.LongHint));
        EXPECT_EQ(c.Button->width(), 22);
        EXPECT_GT(c.Button->x(), left);
        left = c.Button->x();
        // A button shares its menu entry's action, so its enabled state is the entry's.
        EXPECT_EQ(c.Button->isEnabled(), c.Entry->isEnabled());
    }
    // A button follows its entry when the entry's dialog becomes available.
    main.mnuArticlesReceive->setEnabled(true);
    EXPECT_TRUE(main.sbDownload->isEnabled());
}

TEST_F(ProgramTest, TheStatusBarShowsTheLongHintOfWhatIsUnderTheMouse) {
    Start();
    TfrmMain& main = *Main();
    // A synthetic enter event on the button is enough to show its long hint in the status bar.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(main.sbDownload, &enter);
    EXPECT_EQ(main.sbStatus->currentMessage(),
              QStringLiteral("Manually Receive New News Articles"));

    // Opening the Help menu and making an entry active shows that entry's status tip.
    main.menuBar()->setActiveAction(main.mnuHelp->menuAction());
    ASSERT_TRUE(Eventually([&] { return main.mnuHelp->isVisible(); }));
    main.mnuHelp->setActiveAction(main.mnuHelpTopics);
    EXPECT_EQ(main.sbStatus->currentMessage(), QStringLiteral("Start Online Help"));
    main.mnuHelp->hide();
    // Where the server serves stays under the hints, and shows again when they go.
    ASSERT_TRUE(Eventually([&] { return !main.ServingText().isEmpty(); }));
    // Clearing the hint shows the serving label again, so it must be visible.
    main.sbStatus->clearMessage();
    EXPECT_TRUE(main.findChild<QLabel*>(QStringLiteral("lblServing"))->isVisible());
}

TEST_F(ProgramTest, TheToolsEntriesStoreTheirMarks) {
    EditOptions([](TOptionsData& options) { options.FilterMaxLines = 250; });
    Start();
    TfrmMain& main = *Main();

    // The task icon starts off here, so the first trigger turns it on, stores 1, adds one tray
    // icon and enables Close Window.
    main.mnuToolsTaskbarIcon->trigger();
    EXPECT_TRUE(main.mnuToolsTaskbarIcon->isChecked());
    EXPECT_EQ(StoredOptions().ShowTaskIcon, 1);
    EXPECT_TRUE(main.TaskIcon->Active());
    EXPECT_EQ(Tray.Icons.size(), 1u);
    EXPECT_TRUE(main.mnuNewsGroupsCloseWindow->isEnabled());
    EXPECT_EQ(StoredOptions().FilterMaxLines, 250);  // the rest of the record stays

    main.mnuToolsTaskbarIcon->trigger();
    EXPECT_EQ(StoredOptions().ShowTaskIcon, 0);
    EXPECT_FALSE(main.TaskIcon->Active());
    EXPECT_TRUE(Tray.Icons.empty());
    EXPECT_FALSE(main.mnuNewsGroupsCloseWindow->isEnabled());

    // Auto Launch is stored through its own config call, not through the options record.
    main.mnuToolsAutoLaunch->trigger();
    EXPECT_TRUE(TNNTPConfig().ReadAutorunNewsReader());
    main.mnuToolsAutoLaunch->trigger();
    EXPECT_FALSE(TNNTPConfig().ReadAutorunNewsReader());
    EXPECT_TRUE(Boxes.Shown().empty());
}

// Each case decides the stored task icon option and whether a tray exists. From those follow
// whether the window is shown at start, whether Close Window is enabled and whether closing the
// window hides it or ends the program.
TEST_F(ProgramTest, ClosingHidesTheWindowWithTheTrayOnAndEndsTheProgramWithItOff) {
    struct TCase {
        const char* Name;
        bool ShowTaskIcon;
        bool TrayAvailable;
        bool ShownAtStart;
        bool HiddenByClose;
    };
    const TCase cases[] = {
        {"tray icon off", false, true, true, false},
        {"tray icon on", true, true, false, true},
        // Without a tray, hiding the window would leave nothing to bring it back with.
        {"tray icon on, no tray", true, false, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Set before Start, so the new forms read this case's option.
        SetShowTaskIcon(c.ShowTaskIcon);
        Tray.Available = c.TrayAvailable;
        Terminated = 0;
        Start();
        TfrmMain& main = *Main();
        EXPECT_EQ(main.isVisible(), c.ShownAtStart);
        EXPECT_EQ(main.mnuToolsTaskbarIcon->isChecked(), c.ShowTaskIcon);
        EXPECT_EQ(main.mnuNewsGroupsCloseWindow->isEnabled(), c.HiddenByClose);
        EXPECT_EQ(main.mnuToolsTaskbarIcon->text().contains(QStringLiteral("no system tray")),
                  c.ShowTaskIcon && !c.TrayAvailable);
        if (!main.isVisible()) {
            // A double click on the tray icon brings back a window that started hidden in the
            // tray.
            Tray.Mouse(WM_LBUTTONDBLCLK);
            ASSERT_TRUE(Eventually([&] { return main.isVisible(); }));
        }

        main.close();
        EXPECT_EQ(main.isVisible(), false);
        // Terminated counts end requests. Closing ends the program only when the window cannot
        // hide to the tray.
        EXPECT_EQ(Terminated, c.HiddenByClose ? 0 : 1);
        // Each case builds its forms anew on the next Start.
        Program.reset();
    }
}

TEST_F(ProgramTest, TheTrayIconsMenuOpensTheWindowTheAboutBoxAndShutsDown) {
    SetShowTaskIcon(true);
    Start();
    TfrmMain& main = *Main();
    ASSERT_EQ(Tray.Icons.size(), 1u);
    EXPECT_EQ(Tray.Icons.begin()->second.Tip, QStringLiteral("Parlowen"));

    // Right button up at a point opens the tray menu.
    Tray.Mouse(WM_RBUTTONUP, QPoint(40, 50));
    ASSERT_TRUE(Eventually([&] { return main.mnuTray->isVisible(); }));
    main.mnuTray->hide();

    main.mnuTrayOpen->trigger();
    EXPECT_TRUE(main.isVisible());

    QWidget* shown = nullptr;
    // The zero-delay timer runs inside the About box's modal loop. It records the active modal
    // widget and closes it, so trigger can return.
    QTimer::singleShot(0, [&shown] {
        shown = QApplication::activeModalWidget();
        if (shown != nullptr) {
            shown->close();
        }
    });
    main.mnuTrayAbout->trigger();
    EXPECT_EQ(shown, Program->frmAbout.get());
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("About Parlowen"));

    main.mnuTrayShutDown->trigger();
    EXPECT_EQ(Terminated, 1);
    // Shut Down asks the listener thread to stop in addition to counting an end request.
    EXPECT_TRUE(main.ListenerThread->isInterruptionRequested());
}

// OnTerminate is left unreplaced here, so Shut Down really ends the event loop, and exec must
// return 0 whether the window is shown or lives in the tray.
TEST_F(ProgramTest, ShuttingDownEndsTheMessageLoopEvenWhileTheWindowLivesInTheTray) {
    SetShowTaskIcon(true);
    struct TCase {
        const char* Name;
        bool WindowShown;
        QAction* (*Entry)(TfrmMain&);
    };
    const TCase cases[] = {
        {"Shut Down from the menu", true, [](TfrmMain& m) { return m.mnuNewsGroupsShutDown; }},
        {"Shut Down from the tray", false, [](TfrmMain& m) { return m.mnuTrayShutDown; }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Program = std::make_unique<TProgram>();
        Program->CreateForms();  // the program's own way of ending the application
        TfrmMain& main = *Main();
        if (c.WindowShown) {
            main.show();
        }
        QAction* entry = c.Entry(main);
        // The trigger is queued, so it runs only once exec has started the loop it is meant to
        // end.
        QTimer::singleShot(0, entry, [entry] { entry->trigger(); });
        // Stands in for a program that would never end.
        QTimer guard;
        guard.setSingleShot(true);
        // Exit code 99 makes a program that never ends fail the check after five seconds instead
        // of blocking the run.
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(5000);
        EXPECT_EQ(QCoreApplication::exec(), 0);
        Program.reset();
    }
}

// Auto Launch is on with a reader that does not exist. Exactly one information box must report the
// failure, and the program must not end.
TEST_F(ProgramTest, AFailedNewsReaderStartIsToldOnceAndTheProgramRunsOn) {
    TNNTPConfig().WriteAutorunNewsReader(true);
    TNNTPConfig().WriteNewsReaderExe(ProgramHome() + QStringLiteral("no-such-reader --news"));
    Start();
    TfrmMain& main = *Main();
    ASSERT_TRUE(Eventually([&] { return !Boxes.Shown().empty(); }));
    ASSERT_EQ(Boxes.Shown().size(), 1u);
    EXPECT_EQ(Boxes.Shown()[0].Kind, TMessageKind::mkInformation);
    EXPECT_EQ(Boxes.Shown()[0].Caption, QStringLiteral("Parlowen"));
    EXPECT_EQ(Boxes.Shown()[0].Text,
              QStringLiteral("Parlowen was unable to start your news reader. Make sure that your "
                             "news reader has been configured through Tools/Options"));

    // Becoming active again after a dialog does not start the newsreader again.
    QWidget& dialog = *Program->frmAbout;
    dialog.show();
    ASSERT_TRUE(Eventually([&] { return dialog.isActiveWindow(); }));
    dialog.hide();
    main.activateWindow();
    ASSERT_TRUE(Eventually([&] { return main.isActiveWindow(); }));
    // Two passes give any handlers queued by the activation a chance to run before the boxes are
    // counted.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(Boxes.Shown().size(), 1u);
    EXPECT_EQ(Terminated, 0);
}

TEST_F(ProgramTest, TheNewsReaderStartsWhenTheWindowFirstBecomesActive) {
    const QString marker = ProgramHome() + QStringLiteral("reader started");
    TNNTPConfig().WriteAutorunNewsReader(true);
    // The reader's command line creates a marker file, so its existence shows the reader ran.
    TNNTPConfig().WriteNewsReaderExe(QStringLiteral("touch \"%1\"").arg(marker));
    Start();
    EXPECT_TRUE(Eventually([&] { return QFile::exists(marker); }, 10000));
    EXPECT_TRUE(Boxes.Shown().empty());
}

// For each case, the running side claims the name and brings the main window to the front whenever
// a later claim is handed over. A second claim on the same name must hand over and leave the
// expected window visible, restored and active.
TEST_F(ProgramTest, ALaterStartBringsTheWindowOrItsOpenDialogToTheFront) {
    struct TCase {
        const char* Name;
        bool InTray;
        bool Minimised;
        bool DialogOpen;
    };
    const TCase cases[] = {
        {"window in the tray", true, false, false},
        {"window minimised", false, true, false},
        {"a dialog open", false, false, true},
    };
    const QString directory = ProgramHome();
    const QString name = QStringLiteral("parlowen-handover");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetShowTaskIcon(c.InTray);
        Start();
        TfrmMain& main = *Main();
        TSingleInstance running(directory, name);
        ASSERT_EQ(running.Claim(), TSingleInstance::TClaim::icFirst);
        running.Listen([&main] { main.BringToFront(); });
        if (c.Minimised) {
            main.showMinimized();
        }
        QWidget* expected = &main;
        if (c.DialogOpen) {
            expected = Program->frmAbout.get();
            // As an application-modal dialog, the About box has to come to the front instead of
            // the main window.
            expected->setWindowModality(Qt::ApplicationModal);
            expected->show();
            // Minimising the dialog as well makes the hand-over restore it, not only raise it.
            expected->showMinimized();
        }

        EXPECT_EQ(ClaimAlongside(directory, name), TSingleInstance::TClaim::icHandedOver);
        EXPECT_TRUE(expected->isVisible());
        EXPECT_FALSE(expected->isMinimized());
        EXPECT_TRUE(Eventually([&] { return QApplication::activeWindow() == expected; }));
        if (c.DialogOpen) {
            expected->hide();
        }
        Program.reset();
    }
}

TEST_F(ProgramTest, TheGroupListShowsTheScheduledGroups) {
    WriteGroupList(
        {QStringLiteral("alt.not.chosen"), QStringLiteral("comp.one"), QStringLiteral("comp.two")},
        {QStringLiteral("comp.one"), QStringLiteral("comp.two")});
    Start();
    TfrmMain& main = *Main();
    const QAbstractItemModel& rows = *main.lstGroupList->model();
    // The list shows only subscribed groups, under the "Scheduled Groups" header, in one column
    // with rows 16 pixels high.
    EXPECT_EQ(rows.headerData(0, Qt::Horizontal).toString(), QStringLiteral("  Scheduled Groups"));
    EXPECT_EQ(main.GroupCount, 2);
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(rows.index(0, 0).data().toString(), QStringLiteral("comp.one"));
    EXPECT_EQ(rows.index(1, 0).data().toString(), QStringLiteral("comp.two"));
    EXPECT_EQ(main.lstGroupList->sizeHintForRow(0), 16);
    EXPECT_EQ(main.lstGroupList->selectionMode(), QAbstractItemView::ExtendedSelection);

    // Open loads the existing list, so comp.three joins the two groups already subscribed and the
    // count becomes 3.
    WriteGroupList({QStringLiteral("comp.three")}, {QStringLiteral("comp.three")});
    main.ReloadGroupList();
    EXPECT_EQ(main.GroupCount, 3);
    ASSERT_EQ(rows.rowCount(), 3);
    EXPECT_EQ(rows.index(2, 0).data().toString(), QStringLiteral("comp.three"));

    TFat().Save(GroupListPath());  // emptied, as a purge does
    main.ReloadGroupList();
    EXPECT_EQ(main.GroupCount, 0);
    EXPECT_EQ(rows.rowCount(), 0);
}

namespace {

// Stands in for the desktop's viewer of local files.
class TViewer : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Opened;
    // Q_INVOKABLE lets QDesktopServices call Open by its name when a file URL is opened.
    Q_INVOKABLE void Open(const QUrl& url) { Opened << url; }
};

}  // namespace

TEST_F(ProgramTest, HelpTopicsOpensTheShippedPageWithTheDesktopsViewer) {
    Start();
    TViewer viewer;
    // The handler is registered only around the trigger, so no real viewer is started and the call
    // is recorded instead.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &viewer, "Open");
    Main()->mnuHelpTopics->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    const QString page = ProgramDirectory() + QStringLiteral("Parlowen.html");
    ASSERT_EQ(viewer.Opened.size(), 1);
    // Help Topics opens the shipped page from the program directory as a local file URL.
    EXPECT_EQ(viewer.Opened[0], QUrl::fromLocalFile(page));
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("<title>Parlowen Help</title>"));
    EXPECT_TRUE(Boxes.Shown().empty());
}

// With the stored port held busy, one warning box must name the address and port, the system's
// error text and the Tools > Options place to change it. The window must stay up.
TEST_F(ProgramTest, AServerThatCannotListenIsToldWithItsPortAndTheProgramRunsOn) {
    const TBusyPort busy;
    ASSERT_NE(busy.Port(), 0);
    const QString port = QString::number(busy.Port());
    EditOptions([&port](TOptionsData& options) {
        AssignField(options.LocalPort, TOptionsData::MaxPort, port);
    });
    Start();
    ASSERT_TRUE(Eventually([&] { return !Boxes.Shown().empty(); }));
    const TShownMessageBox& box = Boxes.Shown()[0];
    EXPECT_EQ(box.Kind, TMessageKind::mkWarning);
    EXPECT_TRUE(box.Text.contains(QStringLiteral("127.0.0.1 port %1: ").arg(port)))
        << box.Text.toStdString();
    EXPECT_TRUE(box.Text.contains(QStringLiteral("Address already in use")));
    EXPECT_TRUE(box.Text.contains(QStringLiteral("Tools > Options")));
    EXPECT_TRUE(Main()->isVisible());
    EXPECT_EQ(Terminated, 0);
}

// Runs the real program on the offscreen platform. A later windowed start must hand over and exit
// 0, and the first must stop cleanly on SIGTERM.
TEST_F(ProgramTest, TheWindowedProgramHandsALaterStartOverAndStopsOnSigterm) {
    TParlowenProcess first({}, TParlowenProcess::TDisplay::dsOffscreen);
    ASSERT_TRUE(first.Start());
    ASSERT_FALSE(first.WaitForLine(QStringLiteral("serves news")).isEmpty())
        << first.Errors().toStdString();

    TParlowenProcess later({}, TParlowenProcess::TDisplay::dsOffscreen);
    ASSERT_TRUE(later.Start());
    ASSERT_TRUE(later.WaitForExit());
    EXPECT_EQ(later.ExitCode(), 0) << later.Errors().toStdString();
    EXPECT_TRUE(later.Output().contains(QStringLiteral("Parlowen is already running")));
    EXPECT_TRUE(first.IsRunning());

    first.SendSignal(SIGTERM);
    ASSERT_TRUE(first.WaitForExit());
    EXPECT_TRUE(first.ExitedNormally());
    EXPECT_EQ(first.ExitCode(), 0) << first.Errors().toStdString();
}

#include "ProgramTest.moc"
