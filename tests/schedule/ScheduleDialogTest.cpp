// The schedule dialogs on the offscreen platform, storing into the test's own registry.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>

#include "Days.h"
#include "FirstRun.h"
#include "Schedule.h"
#include "ScriptedMessageBoxes.h"
#include "UpDownEdit.h"

namespace {

// The tests drive the schedule form and its days form through their widgets, then check what was
// stored and which message boxes appeared.
class ScheduleDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrepareFirstRun();
        // The schedule form uses this days form. Days is declared before Form, so it is destroyed
        // after it and outlives the pointer.
        Form.Days = &Days;
    }
    // One test makes German and Dutch the default locale, so the C locale is put back for the
    // tests that follow.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // Store and Stored use a fresh TNNTPConfig for each call.
    static void Store(const TScheduleData& record) {
        TNNTPConfig config;
        WriteSchedule(config, record);
    }
    static TScheduleData Stored() {
        TNNTPConfig config;
        TScheduleData record;
        ReadSchedule(config, record);
        return record;
    }
    // The date is fixed, so tests starting from a daily record differ only in days and time.
    static TScheduleData Daily(uint8_t days, QTime at) {
        TScheduleData record;
        record.Kind = skDaily;
        record.Days = days;
        record.SetWhen(QDate(2026, 1, 5), at);
        return record;
    }
    void Open() { Form.open(); }
    void PressOK() { Form.btnOK->click(); }
    bool Closed() const { return !Form.isVisible(); }

    // Records each message box shown, with its caption and text, in order, across the whole test.
    TScriptedMessageBoxes Boxes;
    TfrmDays Days;
    TfrmSchedule Form;
};

TEST_F(ScheduleDialogTest, ACleanMachineShowsDailyAtTheTimeOfTheMoment) {
    // The times taken before and after Open() bracket it, so the shown time matches one of them
    // even if the minute turns during the open.
    const QDateTime before = QDateTime::currentDateTime();
    Open();
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_EQ(Form.windowTitle(), "Schedule");
    EXPECT_TRUE(Form.rbDaily->isChecked());
    EXPECT_TRUE(Form.pnlDaily->isVisible());
    EXPECT_FALSE(Form.pnlOnce->isVisible());
    EXPECT_TRUE(Form.btnWhichDays->isEnabled());
    EXPECT_TRUE(Form.txtDailyTime->text() == ScheduleTimeText(before.time()) ||
                Form.txtDailyTime->text() == ScheduleTimeText(after.time()))
        << Form.txtDailyTime->text().toStdString();
    // The other kinds' fields start at 1, and the month list runs from January at index 0.
    Form.rbHourly->click();
    EXPECT_EQ(Form.txtHourlyMinute->text(), "1");
    EXPECT_FALSE(Form.btnWhichDays->isEnabled());
    Form.rbMonthly->click();
    EXPECT_EQ(Form.txtMonthDay->text(), "1");
    Form.rbOnce->click();
    EXPECT_EQ(Form.txtOnceDate->text(), "1");
    EXPECT_EQ(Form.cboOnceMonth->itemText(1), "February");
    EXPECT_EQ(Form.cboOnceMonth->count(), 12);
    Form.btnCancel->click();
    EXPECT_TRUE(Closed());
    EXPECT_EQ(Stored().Serialize(), TScheduleData().Serialize());  // Cancel stores nothing
}

TEST_F(ScheduleDialogTest, ADailyScheduleWithoutDaysIsStoredAfterAWarning) {
    // A daily schedule with no days gets a warning but is still stored, and the dialog closes. The
    // time comes from the field and the date is today's.
    Open();
    Form.txtDailyTime->setText("7:30 pm");
    PressOK();
    ASSERT_EQ(Boxes.Shown().size(), 1u);
    EXPECT_EQ(Boxes.Shown()[0].Caption, "Schedule Warning");
    EXPECT_EQ(Boxes.Shown()[0].Text,
              "The schedule you selected will not run because:\n\n"
              "Days need to be specified for a daily schedule");
    EXPECT_TRUE(Closed());
    const TScheduleData stored = Stored();
    EXPECT_EQ(stored.Kind, skDaily);
    EXPECT_EQ(stored.Days, 0);
    EXPECT_EQ(stored.WhenTime(), QTime(19, 30));
    EXPECT_EQ(stored.WhenDate(), QDate::currentDate());
}

TEST_F(ScheduleDialogTest, TheDaysChosenMakeTheDailyMask) {
    Open();
    Days.open();
    Days.cbMonday->setChecked(true);
    Days.cbFriday->setChecked(true);
    Days.btnOK->click();
    Form.txtDailyTime->setText("07:05");
    PressOK();
    EXPECT_TRUE(Boxes.Shown().empty());
    // Monday is bit 1 and Friday bit 5, so the mask is 2 + 32 = 34.
    EXPECT_EQ(Stored().Days, 2 + 32);
    EXPECT_EQ(Stored().WhenTime(), QTime(7, 5));
}

TEST_F(ScheduleDialogTest, WhatCannotBeConvertedKeepsTheDialogOpenAndStoresNothing) {
    struct Case {
        const char* What;
        std::function<void(TfrmSchedule&)> Enter;
    } cases[] = {
        {"31 February",
         [](TfrmSchedule& form) {
             form.rbOnce->click();
             form.txtOnceDate->setText("31");
             form.cboOnceMonth->setCurrentIndex(1);
             form.txtOnceYear->setText("2027");
         }},
        {"an hourly minute past 59",
         [](TfrmSchedule& form) {
             form.rbHourly->click();
             form.txtHourlyMinute->setText("75");
         }},
        {"a time that is none", [](TfrmSchedule& form) { form.txtDailyTime->setText("25:00"); }},
        {"a monthly day of 32",
         [](TfrmSchedule& form) {
             form.rbMonthly->click();
             form.txtMonthDay->setText("32");
         }},
        {"a year that is no number",
         [](TfrmSchedule& form) {
             form.rbOnce->click();
             form.txtOnceYear->setText("twenty");
         }},
    };
    // Each invalid entry must show the problem box once, keep the dialog open and leave the stored
    // daily record unchanged. Cancel then closes the dialog before the next case.
    const TScheduleData before = Daily(0x7f, QTime(6, 0));
    Store(before);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Boxes accumulate across cases, so the count is taken afresh for each one.
        const size_t shown = Boxes.Shown().size();
        Open();
        c.Enter(Form);
        PressOK();
        ASSERT_EQ(Boxes.Shown().size(), shown + 1);
        EXPECT_EQ(Boxes.Shown().back().Caption, "Schedule Problem Detected");
        EXPECT_EQ(Boxes.Shown().back().Text, TfrmSchedule::InvalidText);
        EXPECT_FALSE(Closed());
        EXPECT_EQ(Stored().Serialize(), before.Serialize());
        Form.btnCancel->click();
    }
}

TEST_F(ScheduleDialogTest, EachKindStoresItsOwnFieldsAndKeepsTheOthers) {
    // Minute 44 and MonthDay 9 appear in the hourly and monthly fields when those kinds are
    // chosen. The cases run in order, each opening on what the one before stored.
    TScheduleData start = Daily(0x7f, QTime(6, 0));
    start.MonthDay = 9;
    start.Minute = 44;
    Store(start);
    struct Case {
        const char* What;
        std::function<void(TfrmSchedule&)> Enter;
        std::function<void(const TScheduleData&)> Check;
    } cases[] = {
        {"hourly at minute 0",
         [](TfrmSchedule& form) {
             form.rbHourly->click();
             EXPECT_EQ(form.txtHourlyMinute->text(), "44");
             form.txtHourlyMinute->setText("0");
         },
         [](const TScheduleData& r) {
             EXPECT_EQ(r.Kind, skHourly);
             EXPECT_EQ(r.Minute, 0);
             EXPECT_EQ(r.MonthDay, 9);
         }},
        {"monthly",
         [](TfrmSchedule& form) {
             form.rbMonthly->click();
             EXPECT_EQ(form.txtMonthDay->text(), "9");
             form.txtMonthTime->setText("5:45 am");
             form.txtMonthDay->setText("31");
         },
         [](const TScheduleData& r) {
             EXPECT_EQ(r.Kind, skMonthly);
             EXPECT_EQ(r.MonthDay, 31);
             EXPECT_EQ(r.WhenTime(), QTime(5, 45));
         }},
        {"once",
         [](TfrmSchedule& form) {
             form.rbOnce->click();
             form.txtOnceTime->setText("3:30 pm");
             form.txtOnceDate->setText("24");
             form.cboOnceMonth->setCurrentIndex(11);
             form.txtOnceYear->setText("2026");
         },
         [](const TScheduleData& r) {
             EXPECT_EQ(r.Kind, skOnce);
             EXPECT_EQ(r.WhenDate(), QDate(2026, 12, 24));
             EXPECT_EQ(r.WhenTime(), QTime(15, 30));
             // A once record's day of the month also lands in MonthDay.
             EXPECT_EQ(r.MonthDay, 24);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Open();
        c.Enter(Form);
        PressOK();
        EXPECT_TRUE(Closed());
        c.Check(Stored());
    }
    // Once again: the dialog shows what is stored.
    Open();
    EXPECT_TRUE(Form.rbOnce->isChecked());
    EXPECT_EQ(Form.txtOnceTime->text(), "3:30 pm");
    EXPECT_EQ(Form.cboOnceMonth->currentIndex(), 11);
    EXPECT_EQ(Form.txtOnceYear->text(), "2026");
    Form.btnCancel->click();
}

TEST_F(ScheduleDialogTest, OKWithNothingChangedStoresTheRecordAsItWas) {
    // Each record is stored, opened and confirmed without edits, and must come back byte for byte
    // with no message box. This includes records that ParseScheduleText built from a default
    // record.
    TScheduleData dailyWithZeros = Daily(0x2a, QTime(6, 0));
    dailyWithZeros.Minute = 0;
    dailyWithZeros.MonthDay = 0;
    struct Case {
        const char* What;
        TScheduleData Record;
        std::function<QString(const TfrmSchedule&)> Shown;
        const char* Expected;
    } cases[] = {
        {"hourly at minute 0", ParseScheduleText(QStringLiteral("hourly:0"), TScheduleData()),
         [](const TfrmSchedule& form) { return form.txtHourlyMinute->text(); }, "0"},
        {"daily at midnight on day 0",
         ParseScheduleText(QStringLiteral("daily:00:00"), TScheduleData()),
         [](const TfrmSchedule& form) { return form.txtDailyTime->text(); }, "12:00 am"},
        {"weekly on Sunday at midnight on day 0",
         ParseScheduleText(QStringLiteral("weekly:Sun:00:00"), TScheduleData()),
         [](const TfrmSchedule& form) { return form.txtWeeklyTime->text(); }, "12:00 am"},
        {"monthly at midnight on day 0",
         ParseScheduleText(QStringLiteral("monthly:1:00:00"), TScheduleData()),
         [](const TfrmSchedule& form) { return form.txtMonthTime->text(); }, "12:00 am"},
        {"daily stored on another day, minute and month day 0", dailyWithZeros,
         [](const TfrmSchedule& form) { return form.txtDailyTime->text(); }, "6:00 am"},
        {"once", ParseScheduleText(QStringLiteral("once:2030-12-24:00:00"), TScheduleData()),
         [](const TfrmSchedule& form) { return form.txtOnceDate->text(); }, "24"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Store(c.Record);
        Open();
        EXPECT_EQ(c.Shown(Form), QString::fromLatin1(c.Expected));
        PressOK();
        EXPECT_TRUE(Closed());
        EXPECT_EQ(Stored().Serialize(), c.Record.Serialize());
    }
    EXPECT_TRUE(Boxes.Shown().empty());
}

TEST_F(ScheduleDialogTest, WeeklyAfterDailySharesTheByte) {
    // Weekly and daily share the Days byte. Mask 4 is read as weekday 4, Thursday, and choosing
    // index 6 stores 6.
    Store(Daily(4, QTime(8, 0)));  // Tuesday only
    Open();
    Form.rbWeekly->click();
    EXPECT_EQ(Form.cboWeeklyDay->currentIndex(), 4);  // the mask read as a weekday: Thursday
    EXPECT_EQ(Form.txtWeeklyTime->text(), "8:00 am");
    Form.cboWeeklyDay->setCurrentIndex(6);
    PressOK();
    EXPECT_EQ(Stored().Kind, skWeekly);
    EXPECT_EQ(Stored().Days, 6);

    // A mask of no days shows Monday; a weekly schedule stored for Sunday shows Sunday.
    Store(Daily(0, QTime(8, 0)));
    Open();
    Form.rbWeekly->click();
    EXPECT_EQ(Form.cboWeeklyDay->currentIndex(), 1);
    Form.cboWeeklyDay->setCurrentIndex(0);
    PressOK();
    EXPECT_EQ(Stored().Days, 0);
    Open();
    EXPECT_TRUE(Form.rbWeekly->isChecked());
    EXPECT_EQ(Form.cboWeeklyDay->currentIndex(), 0);
    Form.btnCancel->click();
}

// Kind 5 belongs to none of the five buttons, so none may be checked.
TEST_F(ScheduleDialogTest, AnUnknownKindChecksNoButton) {
    TScheduleData record;
    record.Kind = 5;
    Store(record);
    Open();
    for (QRadioButton* button :
         {Form.rbOnce, Form.rbHourly, Form.rbDaily, Form.rbWeekly, Form.rbMonthly}) {
        EXPECT_FALSE(button->isChecked()) << button->objectName().toStdString();
    }
    Form.btnCancel->click();
}

// Index 2 is March. Whatever the locale's date separators, the date stored must be 2 March 2027.
TEST_F(ScheduleDialogTest, DateSeparatorsOfTheLocaleChangeNothing) {
    for (const QLocale& locale : {QLocale(QLocale::German, QLocale::Germany),
                                  QLocale(QLocale::Dutch, QLocale::Netherlands)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        Open();
        Form.rbOnce->click();
        Form.txtOnceTime->setText("07:30");
        Form.txtOnceDate->setText("2");
        Form.cboOnceMonth->setCurrentIndex(2);
        Form.txtOnceYear->setText("2027");
        PressOK();
        EXPECT_TRUE(Closed());
        EXPECT_EQ(Stored().WhenDate(), QDate(2027, 3, 2));
        EXPECT_EQ(Stored().WhenTime(), QTime(7, 30));
    }
}

TEST_F(ScheduleDialogTest, DaysCancelPutsTheTicksBack) {
    // SetDays before the open sets the ticks. Cancel must restore them after Clear All and a new
    // tick, and Check All with OK gives 127, all seven bits.
    Days.SetDays(1 + 64);  // Sunday and Saturday
    Days.open();
    EXPECT_EQ(Days.windowTitle(), "Select Days");
    EXPECT_TRUE(Days.cbSunday->isChecked());
    Days.btnClearAll->click();
    Days.cbTuesday->setChecked(true);
    Days.btnCancel->click();
    EXPECT_EQ(Days.GetDays(), 1 + 64);
    EXPECT_TRUE(Days.cbSunday->isChecked() && Days.cbSaturday->isChecked());
    EXPECT_FALSE(Days.cbTuesday->isChecked());

    Days.open();
    Days.btnCheckAll->click();
    Days.btnOK->click();
    EXPECT_EQ(Days.GetDays(), 127);
}

}  // namespace
