/*
 * Builds the News Server Options dialog with three tabs: Connection, Network and Account. Each
 * time the dialog is shown, it fills the widgets from the stored configuration and upstream
 * account. The radio buttons keep three pieces of state: FMethod, FTlsMode and FForgetCertificate.
 * OK reads all the widgets into a TOptionsFields and a TUpstreamAccount, passes them to
 * StoreOptionsFields, and closes only if that does not throw. Cancel closes without storing
 * anything.
 */
#include "Options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>
#include <exception>

#include "AccountEdit.h"
#include "Config.h"
#include "MessageBox.h"
#include "OptionsEdit.h"
#include "RasDial.h"
#include "UpDownEdit.h"
#include "WizardNewsReader.h"

namespace {

// Makes a named line edit whose text is capped at maxLength characters; the parent widget owns it
// and deletes it.
QLineEdit* Field(const char* name, int maxLength, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setMaxLength(maxLength);
    return field;
}

// The validator accepts only digits and spaces, so an empty text also passes; the validator is
// parented to the field and is deleted with it.
QLineEdit* PortField(const char* name, QWidget* parent) {
    QLineEdit* field = Field(name, TOptionsData::MaxPort, parent);
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9 ]*")), field));
    return field;
}

// With auto-default off, pressing Enter while focus is on one of these buttons still triggers the
// dialog's default button (OK) rather than the focused one.
QPushButton* Button(const char* name, const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

// A program the user may run: an existing file with the executable bit.
QString ChooseExecutable(QWidget* owner) {
    // The listing is limited to directories and executable files, but the user can still type any
    // existing file name, so the result is checked again below.
    QFileDialog dialog(owner, QStringLiteral("News Reader Path"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("Executable files (*)"));
    dialog.setFilter(QDir::AllDirs | QDir::Executable | QDir::Files | QDir::NoDotAndDotDot);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    const QString chosen = dialog.selectedFiles().front();
    // An empty result covers three cases: Cancel, no selection, or a chosen file that is not
    // executable.
    return QFileInfo(chosen).isExecutable() ? chosen : QString();
}

}  // namespace

// Greys the control as well as disabling it: a usable control gets the active Base colour, and an
// unusable one gets the disabled Window colour, so its edit area blends into the background.
void ShowUsable(QWidget* control, bool usable) {
    control->setEnabled(usable);
    QPalette colours = control->palette();
    colours.setColor(QPalette::Base,
                     control->palette().color(usable ? QPalette::Active : QPalette::Disabled,
                                              usable ? QPalette::Base : QPalette::Window));
    control->setPalette(colours);
}

// Refills the list but keeps the current selection by name; if that name is no longer listed,
// findText returns -1 and nothing is selected.
void FillProfiles(QComboBox* list, const TRasDial& dial) {
    const QString chosen = list->currentText();
    list->clear();
    list->addItems(dial.RASEntries());
    list->setCurrentIndex(list->findText(chosen));
}

// The list is the context object, so these connections end when the list is destroyed; both
// buttons refill the list afterwards so a new or renamed entry shows up.
void ConnectProfileButtons(QPushButton* add, QPushButton* properties, QComboBox* list,
                           TRasDial* dial) {
    QObject::connect(add, &QPushButton::clicked, list, [list, dial] {
        dial->CreateEntry();
        FillProfiles(list, *dial);
    });
    QObject::connect(properties, &QPushButton::clicked, list, [list, dial] {
        // With no entry selected there is nothing to edit, but the list is still refreshed.
        if (!list->currentText().isEmpty()) {
            dial->EditEntry(list->currentText());
        }
        FillProfiles(list, *dial);
    });
}

// Lays out every widget and connects the signals; the widgets are filled only later, by FormShow.
TfrmOptions::TfrmOptions(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("News Server Options"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // ChooseProgram is a replaceable function member; btnBrowseClick calls it and ignores an empty
    // result.
    ChooseProgram = ChooseExecutable;
    RasDial = new TRasDial(this);
    RasDial->setObjectName(QStringLiteral("RasDial"));

    pgOptions = new QTabWidget(this);
    pgOptions->setObjectName(QStringLiteral("pgOptions"));
    auto* connection = new QWidget(pgOptions);
    rbManually = new QRadioButton(QStringLiteral("Connect Manually"), connection);
    rbManually->setObjectName(QStringLiteral("rbManually"));
    rbLAN = new QRadioButton(QStringLiteral("Use a LAN connection"), connection);
    rbLAN->setObjectName(QStringLiteral("rbLAN"));
    rbModem = new QRadioButton(QStringLiteral("Dial Up Networking"), connection);
    rbModem->setObjectName(QStringLiteral("rbModem"));
    lstConnectionTypes = new QComboBox(connection);
    lstConnectionTypes->setObjectName(QStringLiteral("lstConnectionTypes"));
    btnServerProperties =
        Button("btnServerProperties", QStringLiteral("&Properties..."), connection);
    btnServerAdd = Button("btnServerAdd", QStringLiteral("Ad&d"), connection);
    // Dial-up retries are limited to the range 0 to 999.
    txtRetries = new TUpDownEdit(QStringLiteral("txtRetries"), 0, 999, connection);
    btnAutoConfigureNewsReader =
        Button("btnAutoConfigureNewsReader", QStringLiteral("Auto Configure your News Reader..."),
               connection);
    txtNewsReader = Field("txtNewsReader", 32767, connection);
    btnBrowse = Button("btnBrowse", QStringLiteral("..."), connection);

    auto* profile = new QHBoxLayout;
    profile->addWidget(lstConnectionTypes, 1);
    profile->addWidget(btnServerProperties);
    profile->addWidget(btnServerAdd);
    auto* reader = new QHBoxLayout;
    reader->addWidget(txtNewsReader, 1);
    reader->addWidget(btnBrowse);
    auto* connectionLayout = new QVBoxLayout(connection);
    for (QWidget* each : {static_cast<QWidget*>(rbManually), static_cast<QWidget*>(rbLAN),
                          static_cast<QWidget*>(rbModem)}) {
        connectionLayout->addWidget(each);
    }
    connectionLayout->addWidget(new QLabel(QStringLiteral("Dial Up adapter Profile"), connection));
    connectionLayout->addLayout(profile);
    auto* retries = new QHBoxLayout;
    retries->addWidget(new QLabel(QStringLiteral("Dial Up Retries:"), connection));
    retries->addWidget(txtRetries);
    retries->addStretch();
    connectionLayout->addLayout(retries);
    connectionLayout->addWidget(btnAutoConfigureNewsReader);
    connectionLayout->addWidget(new QLabel(QStringLiteral("News Reader Path"), connection));
    connectionLayout->addLayout(reader);
    pgOptions->addTab(connection, QStringLiteral("Connection"));

    auto* network = new QWidget(pgOptions);
    auto* local = new QGroupBox(QStringLiteral("Local News Server"), network);
    txtNetworkLocalPort = PortField("txtNetworkLocalPort", local);
    txtNetworkLocalAddress = Field("txtNetworkLocalAddress", TOptionsData::MaxAddress, local);
    auto* localLayout = new QFormLayout(local);
    localLayout->addRow(QStringLiteral("Port"), txtNetworkLocalPort);
    localLayout->addRow(QStringLiteral("Address"), txtNetworkLocalAddress);
    auto* host = new QGroupBox(QStringLiteral("Host News Server"), network);
    txtNetworkHostPort = PortField("txtNetworkHostPort", host);
    txtNetworkHostAddress = Field("txtNetworkHostAddress", TOptionsData::MaxAddress, host);
    auto* hostLayout = new QFormLayout(host);
    hostLayout->addRow(QStringLiteral("Port"), txtNetworkHostPort);
    hostLayout->addRow(QStringLiteral("Address"), txtNetworkHostAddress);
    // The socket timeout is bounded between 15 and 480, matching the seconds label beside it.
    txtSocketTimeOut = new TUpDownEdit(QStringLiteral("txtSocketTimeOut"), 15, 480, network, 15);
    auto* timeOut = new QHBoxLayout;
    timeOut->addWidget(txtSocketTimeOut);
    timeOut->addWidget(
        new QLabel(QStringLiteral("Seconds elapsed before connection timeout"), network));
    timeOut->addStretch();
    auto* networkLayout = new QVBoxLayout(network);
    networkLayout->addWidget(local);
    networkLayout->addWidget(host);
    networkLayout->addLayout(timeOut);
    networkLayout->addStretch();
    pgOptions->addTab(network, QStringLiteral("Network"));

    auto* account = new QWidget(pgOptions);
    auto* encryption = new QGroupBox(QStringLiteral("Encryption"), account);
    rbNoEncryption = new QRadioButton(QStringLiteral("No encryption"), encryption);
    rbNoEncryption->setObjectName(QStringLiteral("rbNoEncryption"));
    rbTls = new QRadioButton(QStringLiteral("TLS (port 563)"), encryption);
    rbTls->setObjectName(QStringLiteral("rbTls"));
    rbStartTls = new QRadioButton(QStringLiteral("STARTTLS"), encryption);
    rbStartTls->setObjectName(QStringLiteral("rbStartTls"));
    auto* encryptionLayout = new QVBoxLayout(encryption);
    for (QRadioButton* each : {rbNoEncryption, rbTls, rbStartTls}) {
        encryptionLayout->addWidget(each);
    }
    auto* signIn = new QGroupBox(QStringLiteral("Sign In"), account);
    txtUserName = Field("txtUserName", 32767, signIn);
    txtPassword = Field("txtPassword", 32767, signIn);
    txtPassword->setEchoMode(QLineEdit::Password);
    chkAllowPlainPassword =
        new QCheckBox(QStringLiteral("Allow password over an unencrypted connection"), signIn);
    chkAllowPlainPassword->setObjectName(QStringLiteral("chkAllowPlainPassword"));
    auto* signInLayout = new QFormLayout(signIn);
    signInLayout->addRow(QStringLiteral("User name"), txtUserName);
    signInLayout->addRow(QStringLiteral("Password"), txtPassword);
    signInLayout->addRow(chkAllowPlainPassword);
    auto* trusted = new QGroupBox(QStringLiteral("Trusted Certificate (SHA-256)"), account);
    txtCertificate = Field("txtCertificate", 32767, trusted);
    // The fingerprint cannot be edited here; the only change the dialog allows is clearing it with
    // Forget.
    txtCertificate->setReadOnly(true);
    txtCertificate->setPlaceholderText(QStringLiteral("None"));
    btnForgetCertificate = Button("btnForgetCertificate", QStringLiteral("&Forget"), trusted);
    auto* trustedLayout = new QHBoxLayout(trusted);
    trustedLayout->addWidget(txtCertificate, 1);
    trustedLayout->addWidget(btnForgetCertificate);
    auto* accountLayout = new QVBoxLayout(account);
    accountLayout->addWidget(encryption);
    accountLayout->addWidget(signIn);
    accountLayout->addWidget(trusted);
    accountLayout->addStretch();
    pgOptions->addTab(account, QStringLiteral("Account"));

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = Button("btnCancel", QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pgOptions);
    layout->addLayout(buttons);

    // Every connection uses this dialog as its context, so a click never reaches a destroyed
    // dialog.
    connect(rbManually, &QRadioButton::clicked, this, [this] { SetMethod(ctManual); });
    connect(rbLAN, &QRadioButton::clicked, this, [this] { SetMethod(ctLAN); });
    connect(rbModem, &QRadioButton::clicked, this, [this] { SetMethod(ctDialUp); });
    ConnectProfileButtons(btnServerAdd, btnServerProperties, lstConnectionTypes, RasDial);
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmOptions::btnBrowseClick);
    connect(btnAutoConfigureNewsReader, &QPushButton::clicked, this,
            &TfrmOptions::btnAutoConfigureNewsReaderClick);
    // The encryption buttons go through ChooseTlsMode so that the host port can follow the mode
    // change.
    connect(rbNoEncryption, &QRadioButton::clicked, this, [this] { ChooseTlsMode(TTlsMode::Off); });
    connect(rbTls, &QRadioButton::clicked, this, [this] { ChooseTlsMode(TTlsMode::Tls); });
    connect(rbStartTls, &QRadioButton::clicked, this,
            [this] { ChooseTlsMode(TTlsMode::StartTls); });
    connect(btnForgetCertificate, &QPushButton::clicked, this,
            &TfrmOptions::btnForgetCertificateClick);
    connect(btnOK, &QPushButton::clicked, this, &TfrmOptions::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// FormShow runs before the base handler, so every showing starts from the stored values and drops
// edits from an earlier cancelled session.
void TfrmOptions::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TfrmOptions::FormShow() {
    // Because the list is cleared first, FillProfiles finds no current name to keep; the stored
    // entry is selected further down instead.
    lstConnectionTypes->clear();
    FillProfiles(lstConnectionTypes, *RasDial);
    TNNTPConfig config;
    TOptionsData options = TOptionsData::Zero();
    config.ReadOptions(options);
    const TOptionsFields fields = FieldsOf(options, config.ReadNewsReaderExe());
    txtNewsReader->setText(fields.NewsReader);
    txtRetries->setText(fields.Retries);
    // An auto-exclusive radio button ignores being unchecked while it is the checked one, so
    // exclusivity is switched off around the reset and none of the three stays checked.
    for (QRadioButton* button : {rbManually, rbLAN, rbModem}) {
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
    }
    // Both branches pass fields.Method on, since the else branch only runs when it is 0; a value
    // that matches none of ctManual, ctLAN or ctDialUp leaves all three unchecked and the dial-up
    // controls disabled.
    if (fields.Method != 0) {
        SetMethod(fields.Method);
    } else {
        SetMethod(0);
    }
    // Selects the stored dial-up entry; if it is no longer among the profiles, findText gives -1
    // and the selection stays empty.
    lstConnectionTypes->setCurrentIndex(lstConnectionTypes->findText(fields.RasEntry));
    txtNetworkLocalPort->setText(fields.LocalPort);
    txtNetworkLocalAddress->setText(fields.LocalAddress);
    txtNetworkHostPort->setText(fields.HostPort);
    txtNetworkHostAddress->setText(fields.HostAddress);
    txtSocketTimeOut->setText(fields.TimeOut);
    // FTlsMode must be set here, before any click, because ChooseTlsMode works out the port change
    // from the previous mode.
    const TUpstreamAccount account = ReadUpstreamAccount();
    FTlsMode = account.TlsMode;
    const std::pair<TTlsMode, QRadioButton*> modes[] = {
        {TTlsMode::Off, rbNoEncryption}, {TTlsMode::Tls, rbTls}, {TTlsMode::StartTls, rbStartTls}};
    for (const auto& [mode, button] : modes) {
        if (mode == FTlsMode) {
            button->setChecked(true);  // the group's others go off by themselves
        }
    }
    txtUserName->setText(account.UserName);
    txtPassword->setText(account.Password);
    chkAllowPlainPassword->setChecked(account.AllowPlainPassword);
    txtCertificate->setText(account.AcceptedFingerprint);
    txtCertificate->setCursorPosition(0);  // the start, which is what people compare
    txtCertificate->setToolTip(account.AcceptedFingerprint);
    // Forget is offered only when a fingerprint is stored.
    btnForgetCertificate->setEnabled(!account.AcceptedFingerprint.isEmpty());
    // Clears a Forget left over from a session that ended with Cancel, so it cannot apply to this
    // one.
    FForgetCertificate = false;
    // When RAS is unavailable, SetMethod has already disabled the profile controls; this also
    // disables the dial-up button itself. Otherwise only the button is re-enabled, and the profile
    // controls follow the chosen method.
    if (RasDial->RASDisabled()) {
        rbModem->setEnabled(false);
        ShowUsable(lstConnectionTypes, false);
        btnServerProperties->setEnabled(false);
        btnServerAdd->setEnabled(false);
    } else {
        rbModem->setEnabled(true);
    }
}

// Records the method and checks the matching button, which unchecks the others. For example,
// SetMethod(ctLAN) checks rbLAN and unchecks rbModem, so dialUp is false and the profile list,
// retries and profile buttons grey out.
void TfrmOptions::SetMethod(int method) {
    FMethod = method;
    const std::pair<int, QRadioButton*> buttons[] = {
        {ctManual, rbManually}, {ctLAN, rbLAN}, {ctDialUp, rbModem}};
    for (const auto& [value, button] : buttons) {
        if (value == method) {
            button->setChecked(true);
        }
    }
    // This reads the button's checked state, not the method value, and dial-up still counts as off
    // when RAS is disabled.
    const bool dialUp = rbModem->isChecked() && !RasDial->RASDisabled();
    ShowUsable(lstConnectionTypes, dialUp);
    ShowUsable(txtRetries->Edit(), dialUp);
    btnServerProperties->setEnabled(dialUp);
    btnServerAdd->setEnabled(dialUp);
}

void TfrmOptions::btnBrowseClick() {
    // If ChooseProgram is unset or returns nothing, the path already typed is kept.
    const QString chosen = ChooseProgram ? ChooseProgram(this) : QString();
    if (!chosen.isEmpty()) {
        txtNewsReader->setText(chosen);
    }
}

// The path is read back from the configuration even when there is no wizard, so whatever the
// wizard stored appears, and a path typed but not yet saved is replaced.
void TfrmOptions::btnAutoConfigureNewsReaderClick() {
    if (WizardNewsReader != nullptr) {
        WizardNewsReader->exec();
    }
    txtNewsReader->setText(TNNTPConfig().ReadNewsReaderExe());
}

// The old mode must still be in FTlsMode when the port is computed, so it is updated only
// afterwards; the text is rewritten only when PortAfterTlsChange returns something different.
void TfrmOptions::ChooseTlsMode(TTlsMode mode) {
    const QString port = PortAfterTlsChange(txtNetworkHostPort->text(), FTlsMode, mode);
    if (port != txtNetworkHostPort->text()) {
        txtNetworkHostPort->setText(port);
    }
    FTlsMode = mode;
}

// Only the display and a flag change here; the stored fingerprint is removed on OK, and Cancel
// keeps it.
void TfrmOptions::btnForgetCertificateClick() {
    txtCertificate->clear();
    txtCertificate->setToolTip(QString());
    btnForgetCertificate->setEnabled(false);
    FForgetCertificate = true;
}

// Gathers the widget values as text; the user name is trimmed, but the password is kept exactly as
// typed.
void TfrmOptions::btnOKClick() {
    TOptionsFields fields;
    fields.Method = FMethod;
    fields.RasEntry = lstConnectionTypes->currentText();
    fields.Retries = txtRetries->text();
    fields.NewsReader = txtNewsReader->text();
    fields.LocalPort = txtNetworkLocalPort->text();
    fields.LocalAddress = txtNetworkLocalAddress->text();
    fields.HostPort = txtNetworkHostPort->text();
    fields.HostAddress = txtNetworkHostAddress->text();
    fields.TimeOut = txtSocketTimeOut->text();
    TUpstreamAccount account;
    account.TlsMode = FTlsMode;
    account.UserName = txtUserName->text().trimmed();
    account.Password = txtPassword->text();
    account.AllowPlainPassword = chkAllowPlainPassword->isChecked();
    // StoreOptionsFields may throw. In that case the message is shown and the dialog stays open
    // with the user's entries, so they can be corrected and OK pressed again.
    try {
        // Unless forgotten here, the certificate stays as stored: one accepted while the dialog
        // was open is kept.
        account.AcceptedFingerprint =
            FForgetCertificate ? QString() : ReadUpstreamAccount().AcceptedFingerprint;
        StoreOptionsFields(fields, account);
    } catch (const std::exception& e) {
        ShowMessageBox(TMessageKind::mkError, QStringLiteral("Parlowen"),
                       QString::fromUtf8(e.what()));
        return;
    }
    // The dialog closes as accepted only after the store has succeeded.
    accept();
}
