#include "MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <exception>

#include "AboutBox.h"
#include "ArticleDownload.h"
#include "ArticleSend.h"
#include "CleanupFiles.h"
#include "Config.h"
#include "Filters.h"
#include "FirstRun.h"
#include "GroupListModel.h"
#include "GroupsShoppingTrolly.h"
#include "HelpFile.h"
#include "Hints.h"
#include "ListenerThread.h"
#include "LocalServerRunner.h"
#include "MessageBox.h"
#include "Messages.h"
#include "NameRowDelegate.h"
#include "NewsReader.h"
#include "Options.h"
#include "ProgramIcon.h"
#include "Schedule.h"
#include "SchedulerThread.h"
#include "SetupWizard.h"
#include "TaskIcon.h"

namespace {

const QString Caption = QStringLiteral("Parlowen");
const QString TaskbarIconText = QStringLiteral("&Taskbar Icon");
const QString NoTrayText = QStringLiteral("&Taskbar Icon (no system tray on this desktop)");

// Rows 16 pixels high, each name drawn 12 pixels right of the row's left edge.
class TGroupRowDelegate : public TNameRowDelegate {
public:
    explicit TGroupRowDelegate(QObject* parent) : TNameRowDelegate(16, parent) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QString name = PaintBackground(painter, option, index);
        PaintName(painter, option, option.rect.adjusted(12, 0, -2, 0), name,
                  Qt::AlignLeft | Qt::AlignVCenter);
    }
};

// Handlers report what goes wrong in a box, as every failure the user caused should be; an
// exception must never leave a Qt slot.
template <typename F>
void Guarded(F&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowMessageBox(TMessageKind::mkError, Caption, QString::fromUtf8(e.what()));
    }
}

}  // namespace

TfrmMain::TfrmMain() {
    setObjectName(QStringLiteral("frmMain"));
    resize(397, 380);
    setWindowIcon(ParlowenIcon());
    // exit, not quit: a quit may first ask the windows to close, which the main window refuses
    // while it lives in the tray.
    OnTerminate = [] { QCoreApplication::exit(0); };
    CreateMenus();
    CreateToolBarAndList();
    FormCreate();
}

TfrmMain::~TfrmMain() {
    // Joined first: it posts to this window.
    SchedulerThread.reset();
    // Waits for the listener thread, which ends the newsreaders' connections and gives the
    // auto-dial switch its value back.
    ListenerThread.reset();
    // The list's view outlives the group list it shows (children go after members), and may
    // still draw while it is torn down.
    delete lstGroupList;
}

void TfrmMain::CreateMenus() {
    auto entry = [this](QMenu* menu, const QString& name, const QString& text,
                        const QString& hint) {
        QAction* action = menu->addAction(text);
        action->setObjectName(name);
        action->setStatusTip(hint);
        return action;
    };

    mnuNewsGroups = menuBar()->addMenu(QStringLiteral("&News Groups"));
    mnuNewsGroups->setObjectName(QStringLiteral("mnuNewsGroups"));
    mnuNewsGroupsSubscribe = entry(mnuNewsGroups, QStringLiteral("mnuNewsGroupsSubscribe"),
                                   QStringLiteral("Su&bscribe to News Groups..."),
                                   QStringLiteral("Subscribe and Download News Groups"));
    mnuNewsGroupsSchedule = entry(mnuNewsGroups, QStringLiteral("mnuNewsGroupsSchedule"),
                                  QStringLiteral("&Schedule Download..."),
                                  QStringLiteral("Schedule Offline Download of News Articles"));
    mnuNewsGroupsCloseWindow = entry(mnuNewsGroups, QStringLiteral("mnuNewsGroupsCloseWindow"),
                                     QStringLiteral("C&lose Window"), QString());
    mnuNewsGroups->addSeparator();
    mnuNewsGroupsShutDown = entry(mnuNewsGroups, QStringLiteral("mnuNewsGroupsShutDown"),
                                  QStringLiteral("&Shut Down"), QStringLiteral("Close and Exit"));

    mnuArticles = menuBar()->addMenu(QStringLiteral("&Articles"));
    mnuArticles->setObjectName(QStringLiteral("mnuArticles"));
    mnuArticlesReceive =
        entry(mnuArticles, QStringLiteral("mnuArticlesReceive"), QStringLiteral("&Receive..."),
              QStringLiteral("Manually Receive News Articles"));
    mnuArticlesSend =
        entry(mnuArticles, QStringLiteral("mnuArticlesSend"), QStringLiteral("&Send..."),
              QStringLiteral("Manually Send News Articles"));
    mnuArticlesSendReceive = entry(mnuArticles, QStringLiteral("mnuArticlesSendReceive"),
                                   QStringLiteral("Send && Receive..."), QString());
    mnuArticles->addSeparator();
    mnuArticlesFilters =
        entry(mnuArticles, QStringLiteral("mnuArticlesFilters"), QStringLiteral("F&ilters..."),
              QStringLiteral("Filter News Group Articles"));
    mnuArticlesCleanUpFiles = entry(mnuArticles, QStringLiteral("mnuArticlesCleanUpFiles"),
                                    QStringLiteral("Clean Up Files..."), QString());

    mnuTools = menuBar()->addMenu(QStringLiteral("&Tools"));
    mnuTools->setObjectName(QStringLiteral("mnuTools"));
    mnuToolsOptions =
        entry(mnuTools, QStringLiteral("mnuToolsOptions"), QStringLiteral("&Options..."),
              QStringLiteral("Setup News Server Options"));
    mnuTools->addSeparator();
    mnuToolsTaskbarIcon = entry(mnuTools, QStringLiteral("mnuToolsTaskbarIcon"), TaskbarIconText,
                                QStringLiteral("Start Parlowen as a Task Bar Icon"));
    mnuToolsTaskbarIcon->setCheckable(true);
    mnuToolsAutoLaunch = entry(
        mnuTools, QStringLiteral("mnuToolsAutoLaunch"), QStringLiteral("&Auto Launch News Reader"),
        QStringLiteral("Automatically start your news reader when launching Parlowen"));
    mnuToolsAutoLaunch->setCheckable(true);

    mnuHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mnuHelpTopics = entry(mnuHelp, QStringLiteral("mnuHelpTopics"), QStringLiteral("&Help Topics"),
                          QStringLiteral("Start Online Help"));
    mnuHelp->addSeparator();
    mnuHelpAbout =
        entry(mnuHelp, QStringLiteral("mnuHelpAbout"), QStringLiteral("&About..."), QString());


    mnuTray = new QMenu(this);
    mnuTray->setObjectName(QStringLiteral("mnuTray"));
    mnuTrayAbout = mnuTray->addAction(QStringLiteral("About"));
    mnuTrayAbout->setObjectName(QStringLiteral("mnuTrayAbout"));
    mnuTrayShutDown = mnuTray->addAction(QStringLiteral("Shut Down"));
    mnuTrayShutDown->setObjectName(QStringLiteral("mnuTrayShutDown"));
    mnuTray->addSeparator();
    mnuTrayOpen = mnuTray->addAction(QStringLiteral("Open..."));
    mnuTrayOpen->setObjectName(QStringLiteral("mnuTrayOpen"));

    auto bind = [this](QAction* action, void (TfrmMain::*handler)()) {
        connect(action, &QAction::triggered, this,
                [this, handler] { Guarded([&] { (this->*handler)(); }); });
    };
    bind(mnuNewsGroupsSubscribe, &TfrmMain::mnuNewsGroupsSubscribeClick);
    bind(mnuNewsGroupsSchedule, &TfrmMain::mnuNewsGroupsScheduleClick);
    bind(mnuToolsOptions, &TfrmMain::mnuToolsOptionsClick);
    bind(mnuNewsGroupsCloseWindow, &TfrmMain::mnuNewsGroupsCloseWindowClick);
    bind(mnuNewsGroupsShutDown, &TfrmMain::mnuNewsGroupsShutDownClick);
    bind(mnuToolsTaskbarIcon, &TfrmMain::mnuToolsTaskbarIconClick);
    bind(mnuToolsAutoLaunch, &TfrmMain::mnuToolsAutoLaunchClick);
    bind(mnuArticlesReceive, &TfrmMain::mnuArticlesReceiveClick);
    bind(mnuArticlesSend, &TfrmMain::mnuArticlesSendClick);
    bind(mnuArticlesSendReceive, &TfrmMain::mnuArticlesSendReceiveClick);
    bind(mnuArticlesFilters, &TfrmMain::mnuArticlesFiltersClick);
    bind(mnuArticlesCleanUpFiles, &TfrmMain::mnuArticlesCleanUpFilesClick);
    bind(mnuHelpTopics, &TfrmMain::mnuHelpTopicsClick);
    bind(mnuHelpAbout, &TfrmMain::mnuHelpAboutClick);
    bind(mnuTrayAbout, &TfrmMain::mnuHelpAboutClick);
    bind(mnuTrayShutDown, &TfrmMain::mnuTrayShutDownClick);
    bind(mnuTrayOpen, &TfrmMain::mnuTrayOpenClick);
}

QToolButton* TfrmMain::AddToolButton(const QString& name, const QString& hint, QAction* action) {
    auto* button = new QToolButton(FToolBar);
    button->setObjectName(name);
    button->setProperty("hint", hint);
    button->setToolTip(GetShortHint(hint));
    button->setStatusTip(GetLongHint(hint));
    button->setAutoRaise(true);
    button->setFixedSize(22, 22);
    button->setIconSize(QSize(16, 16));
    button->setEnabled(action->isEnabled());
    connect(button, &QToolButton::clicked, action, &QAction::trigger);
    connect(action, &QAction::changed, button,
            [button, action] { button->setEnabled(action->isEnabled()); });
    FToolBar->layout()->addWidget(button);
    return button;
}

void TfrmMain::CreateToolBarAndList() {
    auto* pnlMain = new QFrame(this);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    pnlMain->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setCentralWidget(pnlMain);

    FToolBar = new QWidget(pnlMain);
    FToolBar->setObjectName(QStringLiteral("pnlToolBar"));
    FToolBar->setFixedHeight(30);
    auto* buttons = new QHBoxLayout(FToolBar);
    buttons->setContentsMargins(4, 4, 4, 4);
    buttons->setSpacing(1);

    QStyle* look = style();
    sbSubscribe = AddToolButton(QStringLiteral("sbSubscribe"),
                                QStringLiteral("Subscribe|Subscribe and Download News Groups"),
                                mnuNewsGroupsSubscribe);
    sbSubscribe->setIcon(look->standardIcon(QStyle::SP_FileDialogNewFolder));
    sbSchedule =
        AddToolButton(QStringLiteral("sbSchedule"),
                      QStringLiteral("Schedule|Schedule Automatic Download of News Articles"),
                      mnuNewsGroupsSchedule);
    sbSchedule->setIcon(look->standardIcon(QStyle::SP_FileDialogInfoView));
    sbFilter = AddToolButton(QStringLiteral("sbFilter"),
                             QStringLiteral("Define Filters|Define Receive Article Filters"),
                             mnuArticlesFilters);
    sbFilter->setIcon(look->standardIcon(QStyle::SP_FileDialogContentsView));
    sbCleanUpFiles =
        AddToolButton(QStringLiteral("sbCleanUpFiles"),
                      QStringLiteral("Clean Up Files|Delete Old Articles and Cleanup Files"),
                      mnuArticlesCleanUpFiles);
    sbCleanUpFiles->setIcon(look->standardIcon(QStyle::SP_TrashIcon));
    sbDownload =
        AddToolButton(QStringLiteral("sbDownload"),
                      QStringLiteral("Receive New Articles|Manually Receive New News Articles"),
                      mnuArticlesReceive);
    sbDownload->setIcon(look->standardIcon(QStyle::SP_ArrowDown));
    sbUpload = AddToolButton(QStringLiteral("sbUpload"),
                             QStringLiteral("Send Replies|Manually Send Replies"), mnuArticlesSend);
    sbUpload->setIcon(look->standardIcon(QStyle::SP_ArrowUp));
    sbUploadDownload = AddToolButton(
        QStringLiteral("sbUploadDownload"),
        QStringLiteral(
            "Send and Receive News Articles|Manually Send and Receive New News Articles"),
        mnuArticlesSendReceive);
    sbUploadDownload->setIcon(look->standardIcon(QStyle::SP_BrowserReload));
    buttons->addStretch();

    TaskIcon = new TTaskIcon(FToolBar);
    TaskIcon->SetIcon(ParlowenIcon());
    TaskIcon->OnDblClick = [this](TTaskIcon*) { Guarded([this] { TaskIconDblClick(); }); };
    TaskIcon->OnRightClick = [this](TTaskIcon*, Qt::MouseButton, Qt::KeyboardModifiers, int x,
                                    int y) { Guarded([&] { TaskIconRightClick(x, y); }); };

    lstGroupList = new QTreeView(pnlMain);
    lstGroupList->setObjectName(QStringLiteral("lstGroupList"));
    FGroupListModel = new TGroupListModel(GroupList, lstGroupList);
    lstGroupList->setModel(FGroupListModel);
    lstGroupList->setItemDelegate(new TGroupRowDelegate(lstGroupList));
    lstGroupList->setRootIsDecorated(false);
    lstGroupList->setItemsExpandable(false);
    lstGroupList->setIndentation(0);
    lstGroupList->setUniformRowHeights(true);
    lstGroupList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstGroupList->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstGroupList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstGroupList->header()->setStretchLastSection(true);
    lstGroupList->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    sbStatus = new QStatusBar(pnlMain);
    sbStatus->setObjectName(QStringLiteral("sbStatus"));
    FServing = new QLabel(sbStatus);
    FServing->setObjectName(QStringLiteral("lblServing"));
    sbStatus->addWidget(FServing, 1);

    auto* layout = new QVBoxLayout(pnlMain);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(FToolBar);
    layout->addWidget(lstGroupList, 1);
    layout->addWidget(sbStatus);
}

void TfrmMain::FormCreate() {
    // A step that fails leaves the steps after it undone, but the failure is told, never
    // swallowed: the program runs on with what it has, and its window is shown.
    try {
        QCoreApplication::processEvents();
        setWindowTitle(Caption);
        ListenerThread = std::make_unique<TListenerThread>();
        LocalServer = std::make_unique<TLocalServerRunner>(*ListenerThread);
        LocalServer->OnServing = [this](const QString& address, uint16_t port,
                                        const QString& line) {
            Guarded([&] {
                // A widget of the bar, not a message: hints come and go over it.
                FServing->setText(
                    QStringLiteral("Serving newsreaders at %1 port %2").arg(address).arg(port));
                if (OnServerStarted) {
                    OnServerStarted(line);
                }
            });
        };
        LocalServer->OnFailed = [](const QString& message) {
            Guarded([&] { ShowMessageBox(TMessageKind::mkWarning, Caption, message); });
        };
        GroupList.Open(GroupListPath());
        LocalServer->Start();
        TNNTPConfig().ReadOptions(Options);
        ApplyShowTaskIcon(Options.ShowTaskIcon != 0);
        mnuToolsAutoLaunch->setChecked(TNNTPConfig().ReadAutorunNewsReader());
        TaskIcon->SetToolTip(Caption);
        QCoreApplication::processEvents();
        mnuTrayAbout->setText(QStringLiteral("About Parlowen"));
        GroupCount = GroupList.BuildSubscribed();
        FGroupListModel->SetRowCount(GroupCount);
        QCoreApplication::processEvents();
        TSchedulerHooks hooks;
        hooks.Post = [this] { PostMessage(this, WM_SCHEDULEDDOWNLOAD); };
        SchedulerThread = std::make_unique<TSchedulerThread>(std::move(hooks));
        SchedulerThread->ResumeScheduling();
    } catch (const std::exception& e) {
        ShowMessageBox(TMessageKind::mkError, Caption,
                       QStringLiteral("Parlowen could not finish starting: %1")
                           .arg(QString::fromUtf8(e.what())));
    }
}

void TfrmMain::ShowUnlessInTray() {
    TOptionsData options;
    bool inTray = false;
    try {
        TNNTPConfig().ReadOptions(options);
        inTray = options.ShowTaskIcon != 0;
    } catch (const std::exception&) {
        // Options that cannot be read were told of at creation; showing the window is safe.
    }
    if (!inTray || !TaskIcon->Active()) {
        show();
    }
}

void TfrmMain::ApplyShowTaskIcon(bool on) {
    mnuToolsTaskbarIcon->setChecked(on);
    TaskIcon->SetActive(on);
    // Hiding the window is offered only while there is an icon to bring it back with.
    mnuNewsGroupsCloseWindow->setEnabled(TaskIcon->Active());
    mnuToolsTaskbarIcon->setText(on && !TaskIcon->Active() ? NoTrayText : TaskbarIconText);
}

void TfrmMain::Terminate() {
    if (OnTerminate) {
        OnTerminate();
    }
}

void TfrmMain::ReloadGroupList() {
    GroupList.Open(GroupListPath());
    QCoreApplication::processEvents();
    const int count = GroupList.BuildSubscribed();
    FGroupListModel->SetRowCount(count);
    GroupCount = count;
    lstGroupList->viewport()->update();
}

void TfrmMain::BringToFront() {
    QWidget* target = QApplication::activeModalWidget();
    if (target == nullptr) {
        target = this;
        if (!isVisible()) {
            show();
        }
    }
    if (target->isMinimized()) {
        target->setWindowState(target->windowState() & ~Qt::WindowMinimized);
    }
    target->raise();
    target->activateWindow();
}

bool TfrmMain::event(QEvent* event) {
    // The long part of the hint under the mouse, from the menus and the tool bar.
    if (event->type() == QEvent::StatusTip) {
        sbStatus->showMessage(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    if (event->type() == MessageType(WM_SCHEDULEDDOWNLOAD)) {
        Guarded([this] { ScheduledDownload(); });
        return true;
    }
    return QMainWindow::event(event);
}

void TfrmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        // Out of the activation itself, so that a box it shows does not nest in it.
        QTimer::singleShot(0, this, [this] { Guarded([this] { FormActivate(); }); });
    }
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // Hidden only when the icon is really in the tray; otherwise there would be no way back.
    if (mnuToolsTaskbarIcon->isChecked() && TaskIcon->Active()) {
        hide();
        event->ignore();
        return;
    }
    event->accept();
    Terminate();
}

void TfrmMain::FormActivate() {
    while (QApplication::overrideCursor() != nullptr) {
        QApplication::restoreOverrideCursor();
    }
    // A new user is never left before an empty list with nothing to do.
    if (FirstRun && SetupWizard != nullptr && !SetupWizard->isVisible()) {
        FirstRun = false;
        SetupWizard->exec();
        TNNTPConfig().ReadOptions(Options);
    }
    // Once per program start: the window becomes active again after every dialog and every
    // return from the tray, and after the box that reports a failed start.
    if (FNewsReaderStarted || !TNNTPConfig().ReadAutorunNewsReader()) {
        return;
    }
    FNewsReaderStarted = true;
    if (!StartNewsReader(TNNTPConfig().ReadNewsReaderExe())) {
        ShowMessageBox(TMessageKind::mkInformation, Caption, NewsReaderStartFailure);
    }
}

void TfrmMain::mnuNewsGroupsCloseWindowClick() {
    hide();
}

void TfrmMain::mnuNewsGroupsShutDownClick() {
    Terminate();
}

void TfrmMain::mnuToolsTaskbarIconClick() {
    // The action has already inverted its check mark.
    const bool on = mnuToolsTaskbarIcon->isChecked();
    ApplyShowTaskIcon(on);
    TNNTPConfig config;
    config.ReadOptions(Options);
    Options.ShowTaskIcon = on ? 1 : 0;
    config.WriteOptions(Options);
}

void TfrmMain::mnuToolsAutoLaunchClick() {
    TNNTPConfig().WriteAutorunNewsReader(mnuToolsAutoLaunch->isChecked());
}

void TfrmMain::mnuHelpTopicsClick() {
    const QString path = InstallHelpFile();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        ShowMessageBox(TMessageKind::mkInformation, Caption,
                       QStringLiteral("Parlowen could not find a viewer for its help file %1. "
                                      "Open it with your web browser.")
                           .arg(path));
    }
}

void TfrmMain::mnuNewsGroupsSubscribeClick() {
    // Modal, but the tray's menu is not: one subscription dialog at a time.
    if (GroupsShoppingTrolly == nullptr || GroupsShoppingTrolly->isVisible()) {
        return;
    }
    GroupsShoppingTrolly->exec();
    ReloadGroupList();
}

void TfrmMain::mnuNewsGroupsScheduleClick() {
    if (Schedule == nullptr || Schedule->isVisible()) {
        return;
    }
    // No download starts from a schedule half edited; the next tick runs at once afterwards.
    if (SchedulerThread) {
        SchedulerThread->PauseScheduling();
    }
    Schedule->exec();
    if (SchedulerThread) {
        SchedulerThread->Wake();
        SchedulerThread->ResumeScheduling();
    }
}

void TfrmMain::mnuToolsOptionsClick() {
    if (OptionsForm == nullptr || OptionsForm->isVisible()) {
        return;
    }
    if (OptionsForm->exec() == QDialog::Accepted) {
        TNNTPConfig().ReadOptions(Options);
    }
}

void TfrmMain::ScheduledDownload() {
    // A request while a transfer's window shows is dropped: that run goes on.
    if (ArticleDownload == nullptr || TransferWindowOpen()) {
        return;
    }
    ArticleDownload->Job.GroupSource = SubscribedGroupsOf(GroupList);
    ArticleDownload->Job.ScheduledStart = true;
    ArticleDownload->exec();
    ArticleDownload->Job.ScheduledStart = false;
    ReloadGroupList();
}

QString TfrmMain::ServingText() const {
    return FServing->text();
}

bool TfrmMain::TransferWindowOpen() const {
    // One transfer at a time: its window is modal, but the tray's menu is not.
    return (ArticleDownload != nullptr && ArticleDownload->isVisible()) ||
           (ArticleSend != nullptr && ArticleSend->isVisible());
}

void TfrmMain::mnuArticlesReceiveClick() {
    if (ArticleDownload == nullptr || TransferWindowOpen()) {
        return;
    }
    ArticleDownload->Job.GroupSource = SubscribedGroupsOf(GroupList);
    ArticleDownload->exec();
    ReloadGroupList();
}

void TfrmMain::mnuArticlesSendClick() {
    if (ArticleSend == nullptr || TransferWindowOpen()) {
        return;
    }
    ArticleSend->exec();
}

void TfrmMain::mnuArticlesSendReceiveClick() {
    mnuArticlesSendClick();
    mnuArticlesReceiveClick();
}

void TfrmMain::mnuArticlesFiltersClick() {
    if (Filters != nullptr && !Filters->isVisible()) {
        Filters->exec();
    }
}

void TfrmMain::mnuArticlesCleanUpFilesClick() {
    if (CleanupFiles == nullptr || CleanupFiles->isVisible()) {
        return;
    }
    CleanupFiles->exec();
    // A purge may have emptied the group list files.
    ReloadGroupList();
}

void TfrmMain::mnuHelpAboutClick() {
    if (AboutBox != nullptr) {
        AboutBox->exec();
    }
}

void TfrmMain::mnuTrayShutDownClick() {
    if (ListenerThread) {
        ListenerThread->requestInterruption();
    }
    Terminate();
}

void TfrmMain::mnuTrayOpenClick() {
    BringToFront();
}

void TfrmMain::TaskIconDblClick() {
    BringToFront();
}

void TfrmMain::TaskIconRightClick(int x, int y) {
    mnuTray->popup(QPoint(x, y));
}
