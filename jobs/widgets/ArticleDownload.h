// TfrmArticleDownload: the window a download runs in. It lists the subscribed groups with a
// marker on the one being fetched, shows two progress bars and a status line, and has one button
// that cancels the run or, once it is over, closes the window. The run starts when the window
// is shown and closes it when it has completed or been cancelled; a run that stopped leaves the
// window open with its status, and tells the user why.
#pragma once

#include <QDialog>
#include <QIcon>

#include "DownloadJob.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTreeWidget;
class TfrmConnect;

class TfrmArticleDownload : public QDialog {
public:
    explicit TfrmArticleDownload(QWidget* parent = nullptr);
    ~TfrmArticleDownload() override;

    QTreeWidget* lbSubscribedGroups;
    QProgressBar* pbGroupProgress;
    QProgressBar* pbArticleProgress;
    QStatusBar* sbStatus;
    QPushButton* btnClose;
    TRasDial* RasDial;

    // The job the window runs; its receiver lives as long as the window. The caller sets its
    // GroupSource, and its ScheduledStart for a start by the schedule.
    TDownloadJob Job;
    // The dialog that brings a dial-up connection up; set by the caller.
    TfrmConnect* ConnectForm = nullptr;

    int CurrentGroupRow() const { return FCurrentGroupRow; }
    QString StatusText() const;

    // Cancel, Escape and the close box: the button's action.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void FormShow();
    void FormActivate();
    void btnCloseClick();
    void ShowCurrentGroup(int row);
    bool ConnectionDialog(bool autoConnect);
    void HangUpThroughConnectForm();
    void RunFinished();

    QLabel* FStatusPanel;
    QIcon DownloadingGlyph;
    int FCurrentGroupRow = 0;
};
