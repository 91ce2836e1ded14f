#include "GroupsShoppingTrolly.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "Config.h"
#include "Connect.h"
#include "GroupList.h"
#include "MessageBox.h"
#include "NameRowDelegate.h"
#include "UpstreamSession.h"

namespace {

const QString Caption = QStringLiteral("Parlowen");
constexpr int MarkColumnWidth = 30;
constexpr int RowHeight = 16;

// The mark of a subscribed group: a green tick.
QPixmap MakeSubscribedGlyph() {
    QPixmap glyph(14, 14);
    glyph.fill(Qt::transparent);
    QPainter painter(&glyph);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 128, 0), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath tick;
    tick.moveTo(2, 7);
    tick.lineTo(5.5, 11);
    tick.lineTo(12, 3);
    painter.drawPath(tick);
    return glyph;
}

// Draws the glyph 10 pixels into the mark column and the name 1 pixel below the row's top.
class TGroupChoiceDelegate : public TNameRowDelegate {
public:
    TGroupChoiceDelegate(const QPixmap& glyph, QObject* parent)
        : TNameRowDelegate(RowHeight, parent), FGlyph(glyph) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QString name = PaintBackground(painter, option, index);
        if (index.column() == 0) {
            if (index.data(TfrmGroupsShoppingTrolly::SubscribedRole).toBool()) {
                painter->drawPixmap(option.rect.left() + 10, option.rect.top() + 1, FGlyph);
            }
            return;
        }
        PaintName(painter, option, option.rect.adjusted(2, 1, -2, 0), name,
                  Qt::AlignLeft | Qt::AlignTop);
    }

private:
    const QPixmap& FGlyph;
};

}  // namespace

// The rows of srcList: the view's names, or the subscribed ones, as many as it is told, so a list
// of 150,000 groups costs nothing until rows are drawn.
class TGroupChoiceModel : public QAbstractTableModel {
public:
    TGroupChoiceModel(const TFat& list, const int& viewMode, QObject* parent)
        : QAbstractTableModel(parent), FList(list), FViewMode(viewMode) {}

    void SetRowCount(int count) {
        beginResetModel();
        FRowCount = std::max(count, 0);
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : FRowCount;
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : 2;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= FRowCount) {
            return {};
        }
        const int row = index.row();
        if (index.column() == 0 && role == TfrmGroupsShoppingTrolly::SubscribedRole) {
            return FViewMode == 0 ? FList.IsViewSubscribed(row) : FList.IsRowSubscribed(row);
        }
        if (index.column() == 1 && role == Qt::DisplayRole) {
            return FViewMode == 0 ? FList.ViewName(row) : FList.SubscribedName(row);
        }
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section == 1) {
            return QStringLiteral("Group Names");
        }
        return {};
    }

private:
    const TFat& FList;
    const int& FViewMode;
    int FRowCount = 0;
};

TfrmGroupsShoppingTrolly::TfrmGroupsShoppingTrolly(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmGroupsShoppingTrolly"));
    setWindowTitle(QStringLiteral("Subscribe to Groups"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    SubscribedGlyph = MakeSubscribedGlyph();

    TabControl = new QTabBar(this);
    TabControl->setObjectName(QStringLiteral("TabControl"));
    TabControl->addTab(QStringLiteral("All"));
    TabControl->addTab(QStringLiteral("Subscribed"));
    TabControl->setExpanding(false);

    FModel = new TGroupChoiceModel(GroupList, ViewMode, this);
    srcList = new QTreeView(this);
    srcList->setObjectName(QStringLiteral("srcList"));
    srcList->setModel(FModel);
    srcList->setItemDelegate(new TGroupChoiceDelegate(SubscribedGlyph, srcList));
    srcList->setRootIsDecorated(false);
    srcList->setItemsExpandable(false);
    srcList->setIndentation(0);
    srcList->setUniformRowHeights(true);
    srcList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    srcList->setSelectionBehavior(QAbstractItemView::SelectRows);
    srcList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    srcList->setAllColumnsShowFocus(true);
    srcList->header()->setMinimumSectionSize(MarkColumnWidth);
    srcList->header()->setSectionResizeMode(0, QHeaderView::Fixed);
    srcList->header()->resizeSection(0, MarkColumnWidth);
    srcList->header()->setStretchLastSection(true);
    srcList->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    Label1 = new QLabel(QStringLiteral("Show news groups containing"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    txtFilter = new QLineEdit(this);
    txtFilter->setObjectName(QStringLiteral("txtFilter"));
    Label1->setBuddy(txtFilter);
    tmrFilter = new QTimer(this);
    tmrFilter->setObjectName(QStringLiteral("tmrFilter"));
    tmrFilter->setInterval(300);

    auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    btnSubscribe = button("btnSubscribe", QStringLiteral("&Subscribe"));
    btnUnSubScribe = button("btnUnSubScribe", QStringLiteral("&Unsubscribe"));
    btnSubscribe->setEnabled(false);
    btnUnSubScribe->setEnabled(false);
    btnReloadGroups = button("btnReloadGroups", QStringLiteral("&Reload List"));
    btnNewGroups = button("btnNewGroups", QStringLiteral("Check for &New Groups"));
    btnOK = button("btnOK", QStringLiteral("OK"));
    btnOK->setDefault(true);
    btnCancel = button("btnCancel", QStringLiteral("Close"));
    btnHelp = button("btnHelp", QStringLiteral("Help"));

    NewGroupsJob.Kind = lkNewGroups;
    NewGroupsJob.DialUp = [this] {
        if (ConnectForm == nullptr) {
            return false;
        }
        ConnectForm->AutoConnect = false;
        return ConnectForm->exec() != QDialog::Rejected;
    };

    auto* filter = new QHBoxLayout;
    filter->addWidget(Label1);
    filter->addWidget(txtFilter, 1);
    auto* listSide = new QVBoxLayout;
    listSide->setSpacing(0);
    listSide->addWidget(TabControl);
    listSide->addWidget(srcList, 1);
    auto* actions = new QVBoxLayout;
    for (QPushButton* b : {btnSubscribe, btnUnSubScribe, btnReloadGroups, btnNewGroups}) {
        actions->addWidget(b);
    }
    actions->addStretch();
    auto* middle = new QHBoxLayout;
    middle->addLayout(listSide, 1);
    middle->addLayout(actions);
    auto* closing = new QHBoxLayout;
    closing->addStretch();
    for (QPushButton* b : {btnOK, btnCancel, btnHelp}) {
        closing->addWidget(b);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filter);
    layout->addLayout(middle, 1);
    layout->addLayout(closing);
    resize(480, 400);

    connect(TabControl, &QTabBar::currentChanged, this,
            &TfrmGroupsShoppingTrolly::TabControlChange);
    connect(txtFilter, &QLineEdit::textChanged, this, &TfrmGroupsShoppingTrolly::txtFilterChange);
    connect(tmrFilter, &QTimer::timeout, this, &TfrmGroupsShoppingTrolly::tmrFilterTimer);
    connect(btnSubscribe, &QPushButton::clicked, this,
            &TfrmGroupsShoppingTrolly::btnSubscribeClick);
    connect(btnUnSubScribe, &QPushButton::clicked, this,
            &TfrmGroupsShoppingTrolly::btnUnSubScribeClick);
    connect(srcList, &QTreeView::doubleClicked, this, &TfrmGroupsShoppingTrolly::srcListDblClick);
    connect(btnReloadGroups, &QPushButton::clicked, this,
            &TfrmGroupsShoppingTrolly::btnReloadGroupsClick);
    connect(btnNewGroups, &QPushButton::clicked, this,
            &TfrmGroupsShoppingTrolly::btnNewGroupsClick);
    connect(btnOK, &QPushButton::clicked, this, &TfrmGroupsShoppingTrolly::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmGroupsShoppingTrolly::reject);
    connect(btnHelp, &QPushButton::clicked, this, &TfrmGroupsShoppingTrolly::btnHelpClick);
}

TfrmGroupsShoppingTrolly::~TfrmGroupsShoppingTrolly() {
    NewGroupsJob.Cancel();
    // The list's view would outlive the group list and glyph it draws from (children go after
    // members), and may still lay rows out while it is taken down.
    delete srcList;
}

void TfrmGroupsShoppingTrolly::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    btnHelp->setEnabled(static_cast<bool>(OnHelp));
    QTimer::singleShot(0, this, &TfrmGroupsShoppingTrolly::FormActivate);
}

TfrmList& TfrmGroupsShoppingTrolly::LoadForm() {
    if (ListForm != nullptr) {
        return *ListForm;
    }
    if (!FOwnListForm) {
        FOwnListForm = std::make_unique<TfrmList>(this);
        FOwnListForm->ConnectForm = ConnectForm;
    }
    return *FOwnListForm;
}

void TfrmGroupsShoppingTrolly::SetRowCount(int count) {
    FModel->SetRowCount(count);
    srcList->viewport()->update();
}

QList<int> TfrmGroupsShoppingTrolly::SelectedRows() const {
    QList<int> rows;
    for (const QModelIndex& index : srcList->selectionModel()->selectedRows()) {
        rows << index.row();
    }
    return rows;
}

void TfrmGroupsShoppingTrolly::ClearFilterText() {
    const QSignalBlocker quiet(txtFilter);  // nothing to refilter later
    txtFilter->clear();
    tmrFilter->stop();
}

void TfrmGroupsShoppingTrolly::SetFilterEnabled(bool enabled) {
    txtFilter->setEnabled(enabled);
    QPalette colours = txtFilter->palette();
    colours.setColor(QPalette::Base, palette().color(enabled ? QPalette::Base : QPalette::Button));
    txtFilter->setPalette(colours);
}

void TfrmGroupsShoppingTrolly::ShowAllTab() {
    const QSignalBlocker quiet(TabControl);
    TabControl->setCurrentIndex(0);
    ViewMode = 0;
    SetFilterEnabled(true);
}

void TfrmGroupsShoppingTrolly::FormActivate() {
    if (!isVisible()) {
        return;
    }
    // Each opening shows the file as it is now: all names, nothing typed.
    ClearFilterText();
    ShowAllTab();
    GroupList.Clear();
    GroupList.Open(GroupListPath());
    const int names = GroupList.ViewCount();
    SetRowCount(names);
    srcList->setEnabled(names != 0);
    btnSubscribe->setEnabled(names != 0);
    btnUnSubScribe->setEnabled(GroupList.BuildSubscribed() != 0);
    if (names == 0 &&
        ShowMessageBox(TMessageKind::mkQuestion, Caption,
                       QStringLiteral("No news groups are loaded. Click Yes if you wish to "
                                      "download a list of news groups now.")) ==
            TMessageAnswer::maYes) {
        FirstTimeLoad(true);
    }
}

void TfrmGroupsShoppingTrolly::FirstTimeLoad(bool stampListDate) {
    QCoreApplication::processEvents();
    const QDateTime started = QDateTime::currentDateTime();
    ClearFilterText();
    ShowAllTab();
    GroupList.SetFilter(QString());
    TfrmList& load = LoadForm();
    // The load empties the store itself, once it holds the transfer lock.
    load.Job.PurgeFirst = true;
    load.exec();
    GroupList.Clear();
    GroupList.Open(GroupListPath());
    const int names = GroupList.ViewCount();
    srcList->setEnabled(names != 0);
    btnSubscribe->setEnabled(names != 0);
    btnUnSubScribe->setEnabled(false);  // a new list has nothing subscribed
    // Only a whole list has a date: new groups are looked for from it on.
    if (stampListDate && load.Job.Result().Succeeded()) {
        TNNTPConfig().WriteListDate(started);
    }
    SetRowCount(names);
}

void TfrmGroupsShoppingTrolly::TabControlChange(int index) {
    tmrFilter->stop();  // a refilter due now would count the other view's rows
    int rows = 0;
    if (index == 0) {
        GroupList.SetFilter(txtFilter->text());
        ViewMode = 0;
        rows = GroupList.ViewCount();
        SetFilterEnabled(true);
    } else {
        GroupList.SetFilter(QString());
        ViewMode = 1;
        rows = GroupList.BuildSubscribed();
        SetFilterEnabled(false);
    }
    SetRowCount(rows);
    srcList->setEnabled(rows != 0);
}

void TfrmGroupsShoppingTrolly::txtFilterChange() {
    tmrFilter->stop();
    tmrFilter->start();
}

void TfrmGroupsShoppingTrolly::tmrFilterTimer() {
    GroupList.SetFilter(txtFilter->text());
    SetRowCount(GroupList.ViewCount());
    tmrFilter->stop();
}

void TfrmGroupsShoppingTrolly::btnSubscribeClick() {
    for (const int row : SelectedRows()) {
        if (ViewMode == 0) {
            if (!GroupList.IsViewSubscribed(row)) {
                GroupList.SubscribeView(row);
            }
        } else {
            if (GroupList.SubscribedCount() == 0) {
                break;
            }
            if (!GroupList.IsRowSubscribed(row)) {
                GroupList.SubscribeRow(row);
            }
        }
    }
    btnUnSubScribe->setEnabled(GroupList.BuildSubscribed() != 0);
    srcList->viewport()->update();
}

void TfrmGroupsShoppingTrolly::btnUnSubScribeClick() {
    for (const int row : SelectedRows()) {
        if (ViewMode == 0) {
            if (GroupList.IsViewSubscribed(row)) {
                GroupList.UnsubscribeView(row);
            }
        } else {
            if (GroupList.SubscribedCount() == 0) {
                break;
            }
            if (GroupList.IsRowSubscribed(row)) {
                GroupList.UnsubscribeRow(row);
            }
        }
    }
    AfterUnsubscribe();
}

void TfrmGroupsShoppingTrolly::srcListDblClick() {
    for (const int row : SelectedRows()) {
        if (ViewMode == 0) {
            GroupList.IsViewSubscribed(row) ? GroupList.UnsubscribeView(row)
                                            : GroupList.SubscribeView(row);
        } else {
            if (GroupList.SubscribedCount() == 0) {
                break;
            }
            GroupList.IsRowSubscribed(row) ? GroupList.UnsubscribeRow(row)
                                           : GroupList.SubscribeRow(row);
        }
    }
    AfterUnsubscribe();
}

void TfrmGroupsShoppingTrolly::AfterUnsubscribe() {
    const int subscribed = GroupList.BuildSubscribed();
    if (ViewMode == 1) {
        SetRowCount(subscribed);  // the unsubscribed rows leave this view
    }
    btnUnSubScribe->setEnabled(subscribed != 0);
    srcList->viewport()->update();
}

void TfrmGroupsShoppingTrolly::btnReloadGroupsClick() {
    if (ShowMessageBox(TMessageKind::mkQuestion, Caption,
                       QStringLiteral("Reloading the news group list will delete all previous "
                                      "news articles as well. Click OK to reload news groups and "
                                      "delete all previous news articles.")) ==
        TMessageAnswer::maYes) {
        FirstTimeLoad(false);
    }
}

void TfrmGroupsShoppingTrolly::btnNewGroupsClick() {
    // Nothing else may change the list while the check adds to it.
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    NewGroupsJob.Run();
    QApplication::restoreOverrideCursor();
    setEnabled(true);
    const QString saving = NewGroupsJob.Finish();
    const TGroupListResult& result = NewGroupsJob.Result();
    const QStringList added = NewGroupsJob.NewGroups();
    if (!added.isEmpty()) {
        // The file has them now; this copy gets them too, so OK keeps them with the marks.
        for (const QString& name : added) {
            GroupList.Add(name);
        }
        if (ViewMode == 0) {
            GroupList.SetFilter(txtFilter->text());
            SetRowCount(GroupList.ViewCount());
            srcList->setEnabled(GroupList.ViewCount() != 0);
            btnSubscribe->setEnabled(GroupList.ViewCount() != 0);
        }
    }
    if (!saving.isEmpty()) {
        ShowMessageBox(TMessageKind::mkError, Caption, saving);
        return;
    }
    if (result.End == reNotConnected || result.End == reCancelled) {
        return;  // the user said so
    }
    if (!result.Succeeded()) {
        const bool failure = result.End == reStoreFailure || result.End == reBusy;
        ReportRunEnd(failure ? TMessageKind::mkError : TMessageKind::mkInformation, Caption,
                     result.Text, result.UntrustedCertificate);
        return;
    }
    ShowMessageBox(TMessageKind::mkInformation, Caption,
                   added.isEmpty() ? QStringLiteral("No new news groups were found.")
                   : added.size() == 1
                       ? QStringLiteral("1 new news group was found and added to the list.")
                       : QStringLiteral("%1 new news groups were found and added to the list.")
                             .arg(added.size()));
}

void TfrmGroupsShoppingTrolly::btnOKClick() {
    try {
        GroupList.Save(GroupListPath());
    } catch (const std::exception& e) {
        ShowMessageBox(TMessageKind::mkError, Caption,
                       QStringLiteral("The subscriptions could not be saved: %1")
                           .arg(QString::fromUtf8(e.what())));
        return;
    }
    accept();
}

void TfrmGroupsShoppingTrolly::btnHelpClick() {
    if (OnHelp) {
        OnHelp();
    }
}

void TfrmGroupsShoppingTrolly::reject() {
    // Closing forgets the marks: the next opening reads the file again.
    tmrFilter->stop();
    NewGroupsJob.Cancel();
    QDialog::reject();
}
