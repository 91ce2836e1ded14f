/*
 * Builds the "Clean Up Files" dialog in code and connects each button to a handler. Every
 * destructive handler first asks a yes/no question through Confirmed, then runs its action from
 * CleanupActions through Run, which shows the wait cursor and turns a thrown std::exception into
 * one error box. The days field is filled from TNNTPConfig each time the dialog is shown. It is
 * stored again only by Close, after KeepDays has checked it, and the dialog is accepted only once
 * that write succeeds. Handlers that touch the reply queue finish with ReportKeptReplies.
 */
#include "CleanupFiles.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <functional>

#include "CleanupActions.h"
#include "Config.h"
#include "MessageBox.h"
#include "ReplyQueue.h"
#include "WaitCursor.h"

namespace {

const QString Caption = QStringLiteral("Parlowen");
constexpr int Width = 272;
constexpr int MinimumHeight = 176;

bool Confirmed(const QString& question) {
    return ShowMessageBox(TMessageKind::mkQuestion, Caption, question) == TMessageAnswer::maYes;
}

// Runs the action under the hourglass; a failure is told once the hourglass is gone.
void Run(const std::function<void()>& action) {
    // The text is kept outside the inner block so that the TWaitCursor is destroyed before any
    // message box opens. Only std::exception is caught here.
    QString problem;
    {
        const TWaitCursor hourglass;
        try {
            action();
        } catch (const std::exception& e) {
            problem = QString::fromUtf8(e.what());
        }
    }
    if (!problem.isEmpty()) {
        ShowMessageBox(TMessageKind::mkError, Caption,
                       QStringLiteral("Parlowen could not clean up its files: %1").arg(problem));
    }
}

// Shared by the purge question and the warning. Replies(1) gives "1 unsent reply" and Replies(3)
// gives "3 unsent replies".
QString Replies(int count) {
    return count == 1 ? QStringLiteral("1 unsent reply")
                      : QStringLiteral("%1 unsent replies").arg(count);
}

// With autoDefault off, pressing Enter does not fire a purge button that merely has focus; it goes
// to btnClose, which is the dialog's default button.
QPushButton* Button(const char* name, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

QLabel* Label(const char* name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

}  // namespace

TfrmCleanupFiles::TfrmCleanupFiles(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmCleanupFiles"));
    setWindowTitle(QStringLiteral("Clean Up Files"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    btnPurgeAll = Button("btnPurgeAll", QStringLiteral("Purge All Data"), this);
    lblPurgeAll = Label("lblPurgeAll",
                        QStringLiteral("Click this button to completely clear the article and "
                                       "news group list database."),
                        this);
    btnPurgeArticles = Button("btnPurgeArticles", QStringLiteral("Purge Articles"), this);
    lblPurgeArticles =
        Label("lblPurgeArticles",
              QStringLiteral("Click this button to delete the entire article database"), this);
    btnPurgeReplies = Button("btnPurgeReplies", QStringLiteral("Purge Replies"), this);
    lblPurgeReplies = Label(
        "lblPurgeReplies", QStringLiteral("Click this button to delete all unsent replies."), this);
    btnDeleteOldArticles =
        Button("btnDeleteOldArticles", QStringLiteral("Delete Old Articles"), this);
    lblKeepArticles = Label("lblKeepArticles", QStringLiteral("Keep articles for"), this);
    txtKeepDays = new QLineEdit(this);
    txtKeepDays->setObjectName(QStringLiteral("txtKeepDays"));
    // Five characters allow up to 99999. The real range check is done by KeepDays against
    // MaxKeepDays.
    txtKeepDays->setMaxLength(5);
    txtKeepDays->setFixedWidth(44);
    txtKeepDays->setToolTip(
        QStringLiteral("0 keeps articles for ever. Close stores the number: each download then "
                       "deletes the articles stored longer ago."));
    lblDays = Label("lblDays", QStringLiteral("days"), this);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(10);
    int row = 0;
    // The three purge rows fill grid rows 0 to 2, each with its button in column 0 and its
    // wrapping label in column 1. That leaves row at 3 for the Delete Old Articles row.
    for (const auto& [button, label] : {std::pair{btnPurgeAll, lblPurgeAll},
                                        {btnPurgeArticles, lblPurgeArticles},
                                        {btnPurgeReplies, lblPurgeReplies}}) {
        label->setWordWrap(true);
        grid->addWidget(button, row, 0, Qt::AlignTop);
        grid->addWidget(label, row++, 1);
    }
    // The days under their caption, so the row is no wider than the others.
    auto* days = new QHBoxLayout;
    days->addWidget(txtKeepDays);
    days->addWidget(lblDays);
    days->addStretch();
    auto* keep = new QVBoxLayout;
    keep->setSpacing(2);
    keep->addWidget(lblKeepArticles);
    keep->addLayout(days);
    grid->addWidget(btnDeleteOldArticles, row, 0, Qt::AlignTop);
    grid->addLayout(keep, row, 1);
    // Only the label column stretches, so the buttons keep their natural width and the labels wrap
    // in the rest of the fixed width.
    grid->setColumnStretch(1, 1);
    auto* close = new QHBoxLayout;
    close->addStretch();
    close->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addLayout(close);
    // 272 pixels wide; as high as the wrapped labels need in the user's font, and at least 176.
    setFixedSize(Width, std::max(MinimumHeight, layout->totalHeightForWidth(Width)));

    connect(btnPurgeAll, &QPushButton::clicked, this, &TfrmCleanupFiles::btnPurgeAllClick);
    connect(btnPurgeArticles, &QPushButton::clicked, this,
            &TfrmCleanupFiles::btnPurgeArticlesClick);
    connect(btnPurgeReplies, &QPushButton::clicked, this, &TfrmCleanupFiles::btnPurgeRepliesClick);
    connect(btnDeleteOldArticles, &QPushButton::clicked, this,
            &TfrmCleanupFiles::btnDeleteOldArticlesClick);
    connect(btnClose, &QPushButton::clicked, this, &TfrmCleanupFiles::btnCloseClick);
}

// The field is refilled on every show, so a number typed earlier and left unsaved (the dialog
// closed without Close) is replaced by the stored one.
void TfrmCleanupFiles::showEvent(QShowEvent* event) {
    FormActivate();
    QDialog::showEvent(event);
}

void TfrmCleanupFiles::FormActivate() {
    try {
        // If reading fails, the field keeps whatever text it had before and the user is told why.
        txtKeepDays->setText(QString::number(TNNTPConfig().ReadKeepArticleDays()));
    } catch (const std::exception& e) {
        ShowMessageBox(TMessageKind::mkError, Caption,
                       QStringLiteral("Parlowen could not read how long articles are kept: %1")
                           .arg(QString::fromUtf8(e.what())));
    }
}

void TfrmCleanupFiles::btnPurgeAllClick() {
    QString question = QStringLiteral(
        "You have chosen to delete all newsgroups and articles stored by Parlowen. ");
    // The queue goes too: the user must know before saying yes how much unsent work is lost.
    if (const qsizetype queued = ReplyQueueFiles().size(); queued > 0) {
        question +=
            QStringLiteral("%1 will be deleted as well. ").arg(Replies(static_cast<int>(queued)));
    }
    if (!Confirmed(question + QStringLiteral("Do you want to purge all data?"))) {
        return;
    }
    // kept starts at 0, so if PurgeAllData throws, Run shows the error and ReportKeptReplies stays
    // silent.
    int kept = 0;
    Run([&kept] { kept = PurgeAllData(); });
    ReportKeptReplies(kept);
}

void TfrmCleanupFiles::btnPurgeArticlesClick() {
    if (Confirmed(QStringLiteral("You have chosen to delete all articles stored by Parlowen. Do "
                                 "you want to purge all article data?"))) {
        // PurgeArticles is passed as the action itself. It returns nothing, so there is no
        // kept-replies report afterwards.
        Run(PurgeArticles);
    }
}

void TfrmCleanupFiles::btnPurgeRepliesClick() {
    if (!Confirmed(QStringLiteral("You have chosen to delete all unsent replies stored by "
                                  "Parlowen. Do you want to delete all unsent replies?"))) {
        return;
    }
    int kept = 0;
    Run([&kept] { kept = PurgeReplies(); });
    ReportKeptReplies(kept);
}

void TfrmCleanupFiles::ReportKeptReplies(int kept) {
    // Silent when every reply went. For kept = 2 the text reads "Parlowen could not delete 2
    // unsent replies; they stay in the queue."
    if (kept > 0) {
        ShowMessageBox(TMessageKind::mkWarning, Caption,
                       QStringLiteral("Parlowen could not delete %1; %2 in the queue.")
                           .arg(Replies(kept), kept == 1 ? QStringLiteral("it stays")
                                                         : QStringLiteral("they stay")));
    }
}

std::optional<int> TfrmCleanupFiles::KeepDays(int least) {
    bool ok = false;
    // The text is trimmed and read in base 10, so " 30 " gives 30. An empty field, "3.5" or "30d"
    // leave ok false.
    const int days = txtKeepDays->text().trimmed().toInt(&ok, 10);
    // Close passes 0, meaning articles are kept for ever; deleting passes 1. For least = 1 and the
    // text "0", this branch fails and the message asks for a number from 1 to MaxKeepDays, without
    // the for-ever note.
    if (ok && days >= least && days <= MaxKeepDays) {
        return days;
    }
    ShowMessageBox(
        TMessageKind::mkInformation, Caption,
        QStringLiteral("Parlowen could not accept the number of days. Please enter a "
                       "whole number from %1 to %2%3.")
            .arg(least)
            .arg(MaxKeepDays)
            .arg(least == 0 ? QStringLiteral(" (0 keeps articles for ever)") : QString()));
    // Focus returns to the field so the user can correct the number straight away.
    txtKeepDays->setFocus();
    return std::nullopt;
}

void TfrmCleanupFiles::btnDeleteOldArticlesClick() {
    // Zero is refused here, since deleting needs a real age.
    const std::optional<int> days = KeepDays(1);
    if (!days) {
        return;
    }
    if (!Confirmed(QStringLiteral("You have chosen to delete the articles stored by Parlowen more "
                                  "than %1 days ago. Do you want to delete old articles?")
                       .arg(*days))) {
        return;
    }
    // deleted stays empty when DeleteOldArticles throws, so the user sees only Run's error box and
    // no count.
    std::optional<int> deleted;
    Run([&] { deleted = DeleteOldArticles(*days); });
    if (deleted) {
        // For 1 the message reads "Parlowen deleted 1 old article."; for 7 it reads "Parlowen
        // deleted 7 old articles."
        ShowMessageBox(TMessageKind::mkInformation, Caption,
                       *deleted == 1
                           ? QStringLiteral("Parlowen deleted 1 old article.")
                           : QStringLiteral("Parlowen deleted %1 old articles.").arg(*deleted));
    }
}

void TfrmCleanupFiles::btnCloseClick() {
    // Close accepts 0. The value written here is the one each later download applies.
    const std::optional<int> days = KeepDays(0);
    if (!days) {
        return;
    }
    try {
        TNNTPConfig().WriteKeepArticleDays(*days);
    } catch (const std::exception& e) {
        ShowMessageBox(TMessageKind::mkError, Caption,
                       QStringLiteral("Parlowen could not store how long articles are kept: %1")
                           .arg(QString::fromUtf8(e.what())));
        // The dialog stays open on a failed write, so the number is not silently lost.
        return;
    }
    accept();
}
