#include "ArticleSend.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "Connect.h"
#include "MessageBox.h"
#include "RasDial.h"
#include "UpstreamSession.h"

namespace {

const QString Caption = QStringLiteral("Parlowen");

}  // namespace

QString KeptPostsText(const TUploadResult& result) {
    const std::vector<TPostReport> kept = result.KeptPosts();
    if (kept.empty()) {
        return {};
    }
    QString text = kept.size() == 1 ? QStringLiteral(
                                          "One post was not sent and stays in the queue; the next "
                                          "upload tries it again:\n")
                                    : QStringLiteral(
                                          "%1 posts were not sent and stay in the queue; the next "
                                          "upload tries them again:\n")
                                          .arg(kept.size());
    for (const TPostReport& post : kept) {
        const QString subject =
            post.Subject.isEmpty() ? QStringLiteral("(no subject)") : post.Subject;
        text += QStringLiteral("\n\"%1\" (%2): %3")
                    .arg(subject, post.File,
                         post.Outcome == poRefused
                             ? QStringLiteral("the news server answered \"%1\"").arg(post.Reply)
                             : QStringLiteral("it could not be read: %1").arg(post.Reply));
    }
    return text;
}

TfrmArticleSend::TfrmArticleSend(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmArticleSend"));
    setWindowTitle(QStringLiteral("Sending Replies"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    Label1 = new QLabel(QStringLiteral("Send Progress:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    pbSendProgress = new QProgressBar(this);
    pbSendProgress->setObjectName(QStringLiteral("pbSendProgress"));
    pbSendProgress->setTextVisible(false);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    RasDial = new TRasDial(this);
    RasDial->setObjectName(QStringLiteral("RasDial"));
    Job.RasDial = RasDial;
    Job.DialUp = [this] {
        return ConnectForm != nullptr && ConnectForm->ConnectForTransfer(false);
    };

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(pbSendProgress);
    layout->addLayout(buttons);
    resize(300, 110);

    connect(btnCancel, &QPushButton::clicked, this, &TfrmArticleSend::btnCancelClick);
    connect(&Job, &TUploadJob::QueueListed, this, [this](int count) {
        pbSendProgress->setRange(0, std::max(count, 1));
        pbSendProgress->setValue(0);
    });
    connect(&Job, &TUploadJob::Progress, pbSendProgress, &QProgressBar::setValue);
}

TfrmArticleSend::~TfrmArticleSend() {
    Job.Cancel();
}

void TfrmArticleSend::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    pbSendProgress->setRange(0, 1);
    pbSendProgress->setValue(0);
    QTimer::singleShot(0, this, &TfrmArticleSend::FormActivate);
}

void TfrmArticleSend::FormActivate() {
    if (!isVisible() || Job.Running()) {
        return;
    }
    Job.Run();
    RunFinished();
}

void TfrmArticleSend::RunFinished() {
    const TUploadResult& result = Job.Result();
    if (result.End == reNotConnected) {
        return;  // the connect dialog was cancelled: this window waits for its own Cancel
    }
    if (!isVisible()) {
        return;  // cancelled meanwhile
    }
    if (const QString kept = KeptPostsText(result); !kept.isEmpty()) {
        ShowMessageBox(TMessageKind::mkWarning, Caption, kept);
    }
    if (result.End != reCompleted && result.End != reCancelled) {
        const bool failure = result.End == reStoreFailure || result.End == reBusy;
        ReportRunEnd(failure ? TMessageKind::mkError : TMessageKind::mkWarning, Caption,
                     result.Text, result.UntrustedCertificate);
    }
    QDialog::reject();
}

void TfrmArticleSend::btnCancelClick() {
    Job.Cancel();
    QDialog::reject();
}

void TfrmArticleSend::reject() {
    btnCancelClick();
}
