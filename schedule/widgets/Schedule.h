// TfrmSchedule ("Schedule"): chooses the kind of unattended download and its time, date or day,
// and stores the record when OK is pressed. The record is read afresh at every showing; a text
// that is not a time, a date or a number in range keeps the dialog open and stores nothing.
#pragma once

#include <QDialog>

#include "ScheduleData.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;
class TUpDownEdit;
class TfrmDays;

class TfrmSchedule : public QDialog {
public:
    explicit TfrmSchedule(QWidget* parent = nullptr);

    QRadioButton* rbOnce;
    QRadioButton* rbHourly;
    QRadioButton* rbDaily;
    QRadioButton* rbWeekly;
    QRadioButton* rbMonthly;

    QWidget* pnlOnce;
    QLineEdit* txtOnceTime;
    TUpDownEdit* txtOnceDate;
    QComboBox* cboOnceMonth;
    TUpDownEdit* txtOnceYear;

    QWidget* pnlHourly;
    TUpDownEdit* txtHourlyMinute;

    QWidget* pnlDaily;
    QLineEdit* txtDailyTime;
    QPushButton* btnWhichDays;

    QWidget* pnlWeekly;
    QLineEdit* txtWeeklyTime;
    QComboBox* cboWeeklyDay;

    QWidget* pnlMonthly;
    QLineEdit* txtMonthTime;
    TUpDownEdit* txtMonthDay;

    QPushButton* btnOK;
    QPushButton* btnCancel;

    // The weekdays of a daily schedule; set by the caller.
    TfrmDays* Days = nullptr;

    // The working copy, as the dialog holds it.
    const TScheduleData& Record() const { return FRecord; }

    static const QString InvalidText;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormActivate();
    void ShowKind(TScheduleKind kind);
    void btnWhichDaysClick();
    void btnOKClick();
    // The record as the controls say, or nothing when a text cannot be converted.
    bool Convert(TScheduleData& record) const;

    TScheduleData FRecord;
    TScheduleKind FStoredKind = skDaily;
};
