#include "GroupList.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "Connect.h"
#include "MessageBox.h"
#include "RasDial.h"
#include "UpstreamSession.h"

TfrmList::TfrmList(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmList"));
    setWindowTitle(QStringLiteral("Downloading News Groups"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    lblName = new QLabel(QStringLiteral("Group Name"), this);
    lblName->setObjectName(QStringLiteral("lblName"));
    lblGroupName = new QLabel(this);
    lblGroupName->setObjectName(QStringLiteral("lblGroupName"));
    lblGroupName->setMinimumWidth(300);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    RasDial = new TRasDial(this);
    RasDial->setObjectName(QStringLiteral("RasDial"));
    Job.RasDial = RasDial;
    Job.DialUp = [this] { return ConnectionDialog(); };

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblName);
    layout->addWidget(lblGroupName);
    layout->addLayout(buttons);

    connect(btnCancel, &QPushButton::clicked, this, &TfrmList::btnCancelClick);
    connect(&Job, &TGroupListJob::StatusChanged, lblName, &QLabel::setText);
    connect(&Job, &TGroupListJob::GroupShown, lblGroupName, &QLabel::setText);
}

TfrmList::~TfrmList() {
    Job.Cancel();
}

void TfrmList::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    QTimer::singleShot(0, this, &TfrmList::FormActivate);
}

void TfrmList::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    FormHide();
}

void TfrmList::FormActivate() {
    if (!isVisible() || Job.Running()) {
        return;
    }
    lblGroupName->clear();
    Job.Kind = lkFullList;
    Job.Run();
    RunFinished();
}

void TfrmList::RunFinished() {
    const TGroupListResult& result = Job.Result();
    // Cancelling the connect dialog leaves this one open until its own Cancel.
    if (!isVisible() || result.End == reNotConnected) {
        return;
    }
    if (result.End != reCompleted && result.End != reCancelled) {
        const bool failure = result.End == reStoreFailure || result.End == reBusy;
        ReportRunEnd(failure ? TMessageKind::mkError : TMessageKind::mkInformation,
                     QStringLiteral("Parlowen"), result.Text, result.UntrustedCertificate);
    }
    done(QDialog::Accepted);
}

void TfrmList::FormHide() {
    QCoreApplication::processEvents();
    // The groups received so far, possibly none, become the list: the store holds just them.
    const QString problem = Job.Finish();
    if (!problem.isEmpty()) {
        ShowMessageBox(TMessageKind::mkError, QStringLiteral("Parlowen"), problem);
    }
}

void TfrmList::btnCancelClick() {
    if (Job.Running()) {
        Job.Cancel();  // the window closes once the load has stored what arrived
        return;
    }
    QDialog::reject();
}

void TfrmList::reject() {
    btnCancelClick();
}

bool TfrmList::ConnectionDialog() {
    if (ConnectForm == nullptr) {
        return false;
    }
    return ConnectForm->ConnectForTransfer(false);
}
