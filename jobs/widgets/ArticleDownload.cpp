#include "ArticleDownload.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Connect.h"
#include "MessageBox.h"
#include "Messages.h"
#include "UpstreamSession.h"

namespace {

// Message 1030: close once a run has ended normally.
constexpr int WM_CLOSEAFTERRUN = WM_USER + 6;

// The marker on the group being fetched: an arrow pointing down, into the store.
QIcon MakeDownloadingGlyph() {
    QPixmap glyph(16, 16);
    glyph.fill(Qt::transparent);
    QPainter painter(&glyph);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 128, 0));
    painter.drawRect(6, 2, 4, 7);
    const QPointF head[] = {{2, 8}, {14, 8}, {8, 14}};
    painter.drawPolygon(head, 3);
    return QIcon(glyph);
}

// Bars with no room to move (a maximum of 0 or less) show full once their position reaches it.
void SetBar(QProgressBar* bar, int position, int maximum) {
    if (maximum <= 0) {
        bar->setRange(0, 1);
        bar->setValue(position >= maximum ? 1 : 0);
        return;
    }
    bar->setRange(0, maximum);
    bar->setValue(std::clamp(position, 0, maximum));
}

}  // namespace

TfrmArticleDownload::TfrmArticleDownload(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmArticleDownload"));
    setWindowTitle(QStringLiteral("Article Download"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    DownloadingGlyph = MakeDownloadingGlyph();

    lbSubscribedGroups = new QTreeWidget(this);
    lbSubscribedGroups->setObjectName(QStringLiteral("lbSubscribedGroups"));
    lbSubscribedGroups->setHeaderLabels({QStringLiteral("Current Group")});
    lbSubscribedGroups->setRootIsDecorated(false);
    lbSubscribedGroups->setSelectionMode(QAbstractItemView::NoSelection);
    lbSubscribedGroups->setUniformRowHeights(true);

    auto* progress = new QGroupBox(QStringLiteral("Download Progress"), this);
    pbGroupProgress = new QProgressBar(progress);
    pbGroupProgress->setObjectName(QStringLiteral("pbGroupProgress"));
    pbArticleProgress = new QProgressBar(progress);
    pbArticleProgress->setObjectName(QStringLiteral("pbArticleProgress"));
    for (QProgressBar* bar : {pbGroupProgress, pbArticleProgress}) {
        bar->setTextVisible(false);
    }
    auto* bars = new QGridLayout(progress);
    bars->addWidget(new QLabel(QStringLiteral("Groups"), progress), 0, 0);
    bars->addWidget(pbGroupProgress, 0, 1);
    bars->addWidget(new QLabel(QStringLiteral("Articles"), progress), 1, 0);
    bars->addWidget(pbArticleProgress, 1, 1);

    btnClose = new QPushButton(QStringLiteral("Cancel"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    sbStatus = new QStatusBar(this);
    sbStatus->setObjectName(QStringLiteral("sbStatus"));
    sbStatus->setSizeGripEnabled(false);
    FStatusPanel = new QLabel(QStringLiteral("Status"), sbStatus);
    sbStatus->addWidget(FStatusPanel, 1);

    RasDial = new TRasDial(this);
    RasDial->setObjectName(QStringLiteral("RasDial"));
    Job.RasDial = RasDial;
    Job.DialUp = [this](bool autoConnect) { return ConnectionDialog(autoConnect); };
    Job.HangUp = [this] { HangUpThroughConnectForm(); };

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbSubscribedGroups, 1);
    layout->addWidget(progress);
    layout->addLayout(buttons);
    layout->addWidget(sbStatus);
    resize(360, 320);

    connect(btnClose, &QPushButton::clicked, this, &TfrmArticleDownload::btnCloseClick);
    connect(&Job, &TDownloadJob::StatusChanged, FStatusPanel, &QLabel::setText);
    connect(&Job, &TDownloadJob::GroupStarted, this,
            [this](int row, const QString&) { ShowCurrentGroup(row); });
    connect(&Job, &TDownloadJob::GroupProgress, this,
            [this](int position, int maximum) { SetBar(pbGroupProgress, position, maximum); });
    connect(&Job, &TDownloadJob::ArticleProgress, this,
            [this](int position, int maximum) { SetBar(pbArticleProgress, position, maximum); });
}

TfrmArticleDownload::~TfrmArticleDownload() {
    Job.Cancel();
}

QString TfrmArticleDownload::StatusText() const {
    return FStatusPanel->text();
}

void TfrmArticleDownload::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
    QTimer::singleShot(0, this, &TfrmArticleDownload::FormActivate);
}

void TfrmArticleDownload::FormShow() {
    pbGroupProgress->setRange(0, 100);
    pbGroupProgress->setValue(0);
    pbArticleProgress->setRange(0, 100);
    pbArticleProgress->setValue(0);
    FCurrentGroupRow = 0;
    lbSubscribedGroups->clear();
    const int count = Job.GroupSource.Count ? Job.GroupSource.Count() : 0;
    QList<QTreeWidgetItem*> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        rows.append(new QTreeWidgetItem(QStringList{Job.GroupSource.Name(i)}));
    }
    lbSubscribedGroups->addTopLevelItems(rows);
}

void TfrmArticleDownload::ShowCurrentGroup(int row) {
    if (QTreeWidgetItem* previous = lbSubscribedGroups->topLevelItem(FCurrentGroupRow - 1)) {
        previous->setIcon(0, QIcon());
    }
    FCurrentGroupRow = row;
    if (QTreeWidgetItem* current = lbSubscribedGroups->topLevelItem(row - 1)) {
        current->setIcon(0, DownloadingGlyph);
        lbSubscribedGroups->scrollToItem(current);
    }
}

void TfrmArticleDownload::FormActivate() {
    if (!isVisible() || Job.Running()) {
        return;
    }
    btnClose->setText(QStringLiteral("Cancel"));
    Job.Run();
    RunFinished();
}

void TfrmArticleDownload::RunFinished() {
    const TDownloadResult& result = Job.Result();
    if (result.End == reCompleted || result.End == reCancelled) {
        btnClose->setText(QStringLiteral("Close"));
        QCoreApplication::postEvent(this, new QEvent(MessageType(WM_CLOSEAFTERRUN)));
        return;
    }
    // Stopped: the window stays open with its status until the user closes it.
    if (!isVisible() || result.End == reNotConnected) {
        return;  // closed meanwhile, or the user cancelled the connect dialog
    }
    const bool failure = result.End == reStoreFailure || result.End == reBusy;
    ReportRunEnd(failure ? TMessageKind::mkError : TMessageKind::mkInformation,
                 QStringLiteral("Parlowen"), result.Text, result.UntrustedCertificate);
}

bool TfrmArticleDownload::event(QEvent* event) {
    if (event->type() == MessageType(WM_CLOSEAFTERRUN)) {
        for (int i = 0; i < 13; ++i) {
            QCoreApplication::processEvents();
        }
        btnCloseClick();
        return true;
    }
    return QDialog::event(event);
}

void TfrmArticleDownload::btnCloseClick() {
    btnClose->setText(QStringLiteral("Close"));
    Job.Cancel();
    QCoreApplication::processEvents();
    Job.Receiver().Quit();
    QDialog::reject();
}

void TfrmArticleDownload::reject() {
    btnCloseClick();
}

bool TfrmArticleDownload::ConnectionDialog(bool autoConnect) {
    if (ConnectForm == nullptr) {
        return false;
    }
    return ConnectForm->ConnectForTransfer(autoConnect);
}

void TfrmArticleDownload::HangUpThroughConnectForm() {
    if (ConnectForm != nullptr) {
        ConnectForm->reject();  // its cancel operation hangs up what it dialled
    }
}
