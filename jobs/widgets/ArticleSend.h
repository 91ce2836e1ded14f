// TfrmArticleSend: the small window an upload runs in ("Sending Replies"): one progress bar that
// counts the queued posts and a Cancel button. The run starts when the window is shown and the
// window closes when the run is over. Posts left in the queue (refused or unreadable) are listed
// with the server's replies first, and a run that stopped says why; when the connect dialog was
// cancelled the window stays open until the user cancels it too.
#pragma once

#include <QDialog>

#include "UploadJob.h"

class QLabel;
class QProgressBar;
class QPushButton;
class TfrmConnect;

class TfrmArticleSend : public QDialog {
public:
    explicit TfrmArticleSend(QWidget* parent = nullptr);
    ~TfrmArticleSend() override;

    QLabel* Label1;
    QProgressBar* pbSendProgress;
    QPushButton* btnCancel;
    TRasDial* RasDial;

    TUploadJob Job;
    // The dialog that brings a dial-up connection up; set by the caller.
    TfrmConnect* ConnectForm = nullptr;

    // Cancel, Escape and the close box.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormActivate();
    void btnCancelClick();
    void RunFinished();
};

// The message listing the posts a run left in the queue, with the server's replies; empty when
// it left none.
QString KeptPostsText(const TUploadResult& result);
