// TfrmConnect: brings the dial-up connection up before a transfer. The user picks the dial
// profile (NetworkManager connection), may type the logon, and dials; a scheduled run sets
// AutoConnect and the dialog dials at once and closes itself when the connection is up.
#pragma once

#include <QDialog>

#include "RasDial.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmConnect : public QDialog {
public:
    explicit TfrmConnect(QWidget* parent = nullptr);

    // Set by the caller before showing: dial without waiting for the user.
    bool AutoConnect = false;

    QLineEdit* txtLogon;
    QLineEdit* txtPassword;
    QComboBox* cboProfile;
    QPushButton* btnConnect;
    QPushButton* btnCancel;
    // What went wrong with the last dial, once it failed for good; empty otherwise.
    QLabel* lblStatus;
    TRasDial* RasDial;

    // What a transfer job does when its connection is down: shows the dialog modally, dialling
    // at once when autoConnect is set; false when the user cancelled it.
    bool ConnectForTransfer(bool autoConnect);

    // Cancel, Escape and the window's close box all end here: hang up, return Cancel.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void FormActivate();
    void FormHide();
    void cboProfileChange();
    void btnConnectClick();
    void RasDialRasState(TDialState State, int iError);
    void btnCancelClick();

    void ShowEntry(const QString& entry);
    QString ChosenEntry() const;
};
