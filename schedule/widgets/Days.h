// TfrmDays ("Select Days"): the weekdays of a daily schedule, as the mask the record keeps (bit 0
// Sunday to bit 6 Saturday). Cancel puts back the mask the dialog was opened with.
#pragma once

#include <QDialog>
#include <cstdint>

class QCheckBox;
class QPushButton;

class TfrmDays : public QDialog {
public:
    explicit TfrmDays(QWidget* parent = nullptr);

    QCheckBox* cbSunday;
    QCheckBox* cbMonday;
    QCheckBox* cbTuesday;
    QCheckBox* cbWednesday;
    QCheckBox* cbThursday;
    QCheckBox* cbFriday;
    QCheckBox* cbSaturday;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnCheckAll;
    QPushButton* btnClearAll;

    uint8_t GetDays() const { return FDays; }
    // Remembers the mask in force as the one Cancel returns to, takes the new one and shows it.
    void SetDays(uint8_t days);

    // Escape and the close box: as Cancel.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void btnOKClick();
    void btnCancelClick();
    void CheckAll(bool checked);

    QCheckBox* FBoxes[7];  // Sunday first, as the mask's bits
    uint8_t FDays = 0;
    uint8_t FPreviousDays = 0;
};
