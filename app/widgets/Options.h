// TfrmOptions ("News Server Options"): the connection to the upstream server, the local
// server's address and the upstream account, on three pages. Every showing reloads the stored
// options; OK stores the fields it shows and keeps every other one.
#pragma once

#include <QDialog>
#include <functional>

#include "UpstreamAccount.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class TRasDial;
class TUpDownEdit;
class TfrmWizardNewsReader;

class TfrmOptions : public QDialog {
public:
    explicit TfrmOptions(QWidget* parent = nullptr);

    QTabWidget* pgOptions;
    QRadioButton* rbManually;
    QRadioButton* rbLAN;
    QRadioButton* rbModem;
    QComboBox* lstConnectionTypes;
    QPushButton* btnServerProperties;
    QPushButton* btnServerAdd;
    TUpDownEdit* txtRetries;
    QPushButton* btnAutoConfigureNewsReader;
    QLineEdit* txtNewsReader;
    QPushButton* btnBrowse;
    QLineEdit* txtNetworkLocalPort;
    QLineEdit* txtNetworkLocalAddress;
    QLineEdit* txtNetworkHostPort;
    QLineEdit* txtNetworkHostAddress;
    TUpDownEdit* txtSocketTimeOut;
    QRadioButton* rbNoEncryption;
    QRadioButton* rbTls;
    QRadioButton* rbStartTls;
    QLineEdit* txtUserName;
    QLineEdit* txtPassword;
    QCheckBox* chkAllowPlainPassword;
    QLineEdit* txtCertificate;
    QPushButton* btnForgetCertificate;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    TRasDial* RasDial;

    // Set by the program once the forms exist.
    TfrmWizardNewsReader* WizardNewsReader = nullptr;
    // Asks for the newsreader's program; empty when the user chose none. Replaced by tests.
    std::function<QString(QWidget* owner)> ChooseProgram;

    int ConnectMethod() const { return FMethod; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void SetMethod(int method);
    void btnOKClick();
    void btnBrowseClick();
    void btnAutoConfigureNewsReaderClick();
    // The user chose the mode: the upstream port on the Network page follows it.
    void ChooseTlsMode(TTlsMode mode);
    void btnForgetCertificateClick();

    int FMethod = 0;
    TTlsMode FTlsMode = TTlsMode::Off;
    bool FForgetCertificate = false;
};

// Greys a control that cannot be used, or gives it back the colours of one that can.
void ShowUsable(QWidget* control, bool usable);
// Lists the dial-up profiles afresh, keeping the one chosen when it is still there.
void FillProfiles(QComboBox* list, const TRasDial& dial);
// Add opens the facility's dialog for a new profile, Properties the one for the profile chosen;
// the list follows both.
void ConnectProfileButtons(QPushButton* add, QPushButton* properties, QComboBox* list,
                           TRasDial* dial);
