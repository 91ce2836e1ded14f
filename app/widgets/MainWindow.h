// The main window: menus, tool bar, the list of scheduled groups and the status bar; it owns the
// listener thread, the group list and the tray icon, and lives on in the tray when closed while
// the tray icon is on.
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>

#include "Fat.h"
#include "OptionsData.h"

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QToolButton;
class QTreeView;
class TfrmAbout;
class TfrmArticleDownload;
class TfrmArticleSend;
class TfrmCleanupFiles;
class TfrmFilters;
class TfrmGroupsShoppingTrolly;
class TfrmOptions;
class TfrmSchedule;
class TfrmSetupWizard;
class TGroupListModel;
class TListenerThread;
class TSchedulerThread;
class TLocalServerRunner;
class TTaskIcon;

class TfrmMain : public QMainWindow {
public:
    TfrmMain();
    ~TfrmMain() override;

    // Shows the window unless the program starts in the tray; with no tray to be in, it shows.
    void ShowUnlessInTray();
    // A later start handed over: the open dialog, or else this window, comes to the front (out
    // of the tray, and restored when minimised).
    void BringToFront();
    // Opens the group list files again and shows their subscribed names.
    void ReloadGroupList();

    // Set by the program once the forms exist.
    TfrmAbout* AboutBox = nullptr;
    TfrmArticleDownload* ArticleDownload = nullptr;
    TfrmArticleSend* ArticleSend = nullptr;
    TfrmCleanupFiles* CleanupFiles = nullptr;
    TfrmFilters* Filters = nullptr;
    TfrmGroupsShoppingTrolly* GroupsShoppingTrolly = nullptr;
    TfrmSchedule* Schedule = nullptr;
    TfrmOptions* OptionsForm = nullptr;
    TfrmSetupWizard* SetupWizard = nullptr;
    // Ends the application: leaves the program's message loop by default.
    std::function<void()> OnTerminate;
    // Told where the local server serves, once it does.
    std::function<void(const QString& line)> OnServerStarted;

    // Menus and their entries.
    QMenu* mnuNewsGroups;
    QAction* mnuNewsGroupsSubscribe;
    QAction* mnuNewsGroupsSchedule;
    QAction* mnuNewsGroupsCloseWindow;
    QAction* mnuNewsGroupsShutDown;
    QMenu* mnuArticles;
    QAction* mnuArticlesReceive;
    QAction* mnuArticlesSend;
    QAction* mnuArticlesSendReceive;
    QAction* mnuArticlesFilters;
    QAction* mnuArticlesCleanUpFiles;
    QMenu* mnuTools;
    QAction* mnuToolsOptions;
    QAction* mnuToolsTaskbarIcon;
    QAction* mnuToolsAutoLaunch;
    QMenu* mnuHelp;
    QAction* mnuHelpTopics;
    QAction* mnuHelpAbout;
    // The tray icon's pop-up menu.
    QMenu* mnuTray;
    QAction* mnuTrayAbout;
    QAction* mnuTrayShutDown;
    QAction* mnuTrayOpen;

    // Tool bar buttons.
    QToolButton* sbSubscribe;
    QToolButton* sbSchedule;
    QToolButton* sbFilter;
    QToolButton* sbCleanUpFiles;
    QToolButton* sbDownload;
    QToolButton* sbUpload;
    QToolButton* sbUploadDownload;

    QTreeView* lstGroupList;
    QStatusBar* sbStatus;
    // What the bar shows between hints: where the local server serves.
    QString ServingText() const;
    TTaskIcon* TaskIcon;

    std::unique_ptr<TListenerThread> ListenerThread;
    // Asks this window for the scheduled downloads; runs from the end of FormCreate.
    std::unique_ptr<TSchedulerThread> SchedulerThread;
    TFat GroupList;
    int GroupCount = 0;
    TOptionsData Options;

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* FServing;
    void CreateMenus();
    void CreateToolBarAndList();
    QToolButton* AddToolButton(const QString& name, const QString& hint, QAction* action);
    void FormCreate();
    void ApplyShowTaskIcon(bool on);
    void Terminate();

    void mnuNewsGroupsCloseWindowClick();
    void mnuNewsGroupsShutDownClick();
    void mnuToolsTaskbarIconClick();
    void mnuToolsAutoLaunchClick();
    void mnuNewsGroupsSubscribeClick();
    void mnuNewsGroupsScheduleClick();
    void mnuToolsOptionsClick();
    void ScheduledDownload();
    bool TransferWindowOpen() const;
    void mnuArticlesReceiveClick();
    void mnuArticlesSendClick();
    void mnuArticlesSendReceiveClick();
    void mnuArticlesFiltersClick();
    void mnuArticlesCleanUpFilesClick();
    void mnuHelpTopicsClick();
    void mnuHelpAboutClick();
    void mnuTrayShutDownClick();
    void mnuTrayOpenClick();
    void TaskIconDblClick();
    void TaskIconRightClick(int x, int y);
    void FormActivate();

    QWidget* FToolBar = nullptr;
    TGroupListModel* FGroupListModel = nullptr;
    std::unique_ptr<TLocalServerRunner> LocalServer;
    bool FNewsReaderStarted = false;
};
