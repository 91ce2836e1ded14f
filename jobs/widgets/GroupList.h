// TfrmList: the window a full load of the group list runs in. It shows whom it connects to and
// every 25th group name as the list arrives, and has one button that cancels the load, keeping
// what arrived. The load starts when the window is shown and closes it when it is over; a load
// that stopped tells the user why first. Hiding the window writes the group list file.
#pragma once

#include <QDialog>

#include "GroupListJob.h"

class QLabel;
class QPushButton;
class TfrmConnect;
class TRasDial;

class TfrmList : public QDialog {
public:
    explicit TfrmList(QWidget* parent = nullptr);
    ~TfrmList() override;

    QLabel* lblName;
    QLabel* lblGroupName;
    QPushButton* btnCancel;
    TRasDial* RasDial;

    // The load the window runs; the caller sets its PurgeFirst.
    TGroupListJob Job;
    // The dialog that brings a dial-up connection up; set by the caller.
    TfrmConnect* ConnectForm = nullptr;

    // Cancel, Escape and the close box: the button's action.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void FormActivate();
    void FormHide();
    void btnCancelClick();
    void RunFinished();
    bool ConnectionDialog();
};
