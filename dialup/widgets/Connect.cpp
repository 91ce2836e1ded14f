#include "Connect.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "Config.h"
#include "ProgramDialled.h"

namespace {

constexpr int kMaxLogon = 50;

}  // namespace

TfrmConnect::TfrmConnect(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmConnect"));
    setWindowTitle(QStringLiteral("Connect to "));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    txtLogon = new QLineEdit(this);
    txtLogon->setObjectName(QStringLiteral("txtLogon"));
    txtLogon->setMaxLength(kMaxLogon);
    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setMaxLength(kMaxLogon);
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // '*'
    cboProfile = new QComboBox(this);
    cboProfile->setObjectName(QStringLiteral("cboProfile"));
    cboProfile->setEditable(false);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);
    lblStatus->setVisible(false);

    btnConnect = new QPushButton(QStringLiteral("Connect"), this);
    btnConnect->setObjectName(QStringLiteral("btnConnect"));
    btnConnect->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    RasDial = new TRasDial(this);
    RasDial->setObjectName(QStringLiteral("RasDial"));
    RasDial->RasState = [this](TDialState State, int iError) { RasDialRasState(State, iError); };

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("Logon ID:"), txtLogon);
    fields->addRow(QStringLiteral("Password:"), txtPassword);
    fields->addRow(QStringLiteral("Dial profile:"), cboProfile);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnConnect);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(lblStatus);
    layout->addLayout(buttons);
    setMinimumWidth(340);

    connect(cboProfile, &QComboBox::activated, this, &TfrmConnect::cboProfileChange);
    connect(btnConnect, &QPushButton::clicked, this, &TfrmConnect::btnConnectClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmConnect::btnCancelClick);
}

void TfrmConnect::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Once the dialog is on screen, as a modal dialog's activation comes.
    QTimer::singleShot(0, this, &TfrmConnect::FormActivate);
}

void TfrmConnect::hideEvent(QHideEvent* event) {
    FormHide();
    QDialog::hideEvent(event);
}

QString TfrmConnect::ChosenEntry() const {
    return cboProfile->currentIndex() >= 0 ? cboProfile->currentText() : QString();
}

void TfrmConnect::ShowEntry(const QString& entry) {
    setWindowTitle(QStringLiteral("Connect to ") + entry);
    RasDial->SetRasEntryName(entry);
    txtLogon->setText(RasDial->UserID());
    txtPassword->setText(RasDial->Password());
}

void TfrmConnect::FormActivate() {
    TOptionsData options = TOptionsData::Zero();
    TNNTPConfig().ReadOptions(options);
    const QString rasEntry = FieldText(options.RasEntry);
    RasDial->SetDialRetries(options.DialRetries);

    QStringList entries = RasDial->RASEntries();
    entries.sort(Qt::CaseInsensitive);
    cboProfile->clear();
    cboProfile->addItems(entries);
    int chosen = -1;
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].compare(rasEntry, Qt::CaseInsensitive) == 0) {
            chosen = i;
            break;
        }
    }
    cboProfile->setCurrentIndex(chosen);
    // Profile names are exact on Linux: the stored name finds its profile in any case.
    ShowEntry(chosen >= 0 ? entries[chosen] : rasEntry);
    if (AutoConnect) {
        btnConnectClick();
    }
}

void TfrmConnect::cboProfileChange() {
    ShowEntry(ChosenEntry());
}

void TfrmConnect::btnConnectClick() {
    const QString entry = ChosenEntry();
    if (entry.isEmpty()) {
        return;
    }
    lblStatus->clear();
    lblStatus->setVisible(false);
    RasDial->SetRasEntryName(entry);
    RasDial->SetUserID(txtLogon->text());
    RasDial->SetPassword(txtPassword->text());
    RasDial->SetConnect(true);
    ProgramDialled = true;
    btnConnect->setEnabled(!RasDial->Connect());
}

void TfrmConnect::RasDialRasState(TDialState State, int iError) {
    if (iError != 0) {
        // The dial failed for good: say why, and let the user dial again or cancel.
        setWindowTitle(QStringLiteral("Connect to ") + ChosenEntry());
        lblStatus->setText(RasDial->ErrorText(iError));
        lblStatus->setVisible(true);
        btnConnect->setEnabled(true);
        return;
    }
    switch (State) {
        case dsConnectDevice:
            setWindowTitle(QStringLiteral("Connecting to ") + ChosenEntry());
            break;
        case dsAuthenticate:
            setWindowTitle(QStringLiteral("Authenticating Connection"));
            break;
        case dsAuthenticated:
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
            accept();
            break;
        default:
            break;
    }
}

void TfrmConnect::btnCancelClick() {
    RasDial->ResetAttempts();
    RasDial->SetConnect(false);
    btnConnect->setEnabled(true);
    QDialog::reject();
}

bool TfrmConnect::ConnectForTransfer(bool autoConnect) {
    AutoConnect = autoConnect;
    return exec() != QDialog::Rejected;
}

void TfrmConnect::reject() {
    btnCancelClick();
}

void TfrmConnect::FormHide() {
    const QString entry = ChosenEntry();
    if (entry.isEmpty()) {
        return;
    }
    // Only the profile is kept; a typed password is never written anywhere.
    TOptionsData options = TOptionsData::Zero();
    TNNTPConfig config;
    config.ReadOptions(options);
    AssignField(options.RasEntry, TOptionsData::MaxRasEntry, entry);
    config.WriteOptions(options);
}
