/*
 * Edits the stored download schedule in a dialog with one radio button and one panel of fields per
 * kind. Each showing rereads the record into FRecord and fills the panel of its kind from it;
 * clicking a kind makes it FRecord's kind and refills that panel. OK converts only the chosen
 * kind's fields into a copy of FRecord and rejects what does not parse. It then warns about a
 * daily schedule without days, writes the copy and only then keeps it. The weekday mask of a daily
 * schedule comes from the Days dialog when there is one.
 */
#include "Schedule.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "Days.h"
#include "MessageBox.h"
#include "UpDownEdit.h"

// Shown by OK whenever a field of the chosen kind does not read as a time, day, minute or date.
const QString TfrmSchedule::InvalidText = QStringLiteral(
    "An invalid date or time has been entered. Please check scheduled dates and times.");

namespace {

const char* const MonthNames[12] = {"January",   "February", "March",    "April",
                                    "May",       "June",     "July",     "August",
                                    "September", "October",  "November", "December"};
const char* const WeekdayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

// A whole number as typed, blanks around it allowed; nothing when it is not one.
std::optional<int> Number(const QString& text) {
    bool ok = false;
    // " 12 " reads as 12, while "12a", "" or "1.5" read as nothing, so the caller rejects the
    // field.
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

QLineEdit* TimeField(const char* name, QWidget* parent) {
    auto* field = new QLineEdit(QStringLiteral("12:00"), parent);
    field->setObjectName(QLatin1String(name));
    field->setMaxLength(10);
    field->setMaximumWidth(80);
    return field;
}

QWidget* Panel(const char* name, QWidget* parent) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QLatin1String(name));
    auto* row = new QHBoxLayout(panel);
    // No margins, so the panels sit flush in the column under their label.
    row->setContentsMargins(0, 0, 0, 0);
    return panel;
}

void AddToPanel(QWidget* panel, std::initializer_list<QWidget*> widgets) {
    // The cast holds only for panels made by Panel, whose layout is that row.
    auto* row = static_cast<QHBoxLayout*>(panel->layout());
    for (QWidget* widget : widgets) {
        row->addWidget(widget);
    }
    // The stretch keeps the fields packed to the left as the dialog widens.
    row->addStretch();
}

}  // namespace

TfrmSchedule::TfrmSchedule(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmSchedule"));
    setWindowTitle(QStringLiteral("Schedule"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* group = new QGroupBox(QStringLiteral("News Groups Download Schedule"), this);

    // The buttons share the group as parent, which makes them exclusive of one another.
    auto radio = [group](const char* name, const QString& caption) {
        auto* button = new QRadioButton(caption, group);
        button->setObjectName(QLatin1String(name));
        return button;
    };
    rbOnce = radio("rbOnce", QStringLiteral("Once"));
    rbHourly = radio("rbHourly", QStringLiteral("Hourly"));
    rbDaily = radio("rbDaily", QStringLiteral("Daily"));
    rbWeekly = radio("rbWeekly", QStringLiteral("Weekly"));
    rbMonthly = radio("rbMonthly", QStringLiteral("Monthly"));
    auto label = [group](const QString& text) { return new QLabel(text, group); };

    pnlOnce = Panel("pnlOnce", group);
    txtOnceTime = TimeField("txtOnceTime", pnlOnce);
    txtOnceDate = new TUpDownEdit(QStringLiteral("txtOnceDate"), 1, 31, pnlOnce);
    cboOnceMonth = new QComboBox(pnlOnce);
    cboOnceMonth->setObjectName(QStringLiteral("cboOnceMonth"));
    for (const char* month : MonthNames) {
        cboOnceMonth->addItem(QLatin1String(month));
    }
    txtOnceYear = new TUpDownEdit(QStringLiteral("txtOnceYear"), 1996, 2050, pnlOnce);
    AddToPanel(pnlOnce, {txtOnceTime, label(QStringLiteral("on")), txtOnceDate,
                         label(QStringLiteral("of")), cboOnceMonth, txtOnceYear});

    pnlHourly = Panel("pnlHourly", group);
    txtHourlyMinute = new TUpDownEdit(QStringLiteral("txtHourlyMinute"), 0, 59, pnlHourly);
    AddToPanel(pnlHourly, {txtHourlyMinute, label(QStringLiteral("minutes past the hour"))});

    pnlDaily = Panel("pnlDaily", group);
    txtDailyTime = TimeField("txtDailyTime", pnlDaily);
    btnWhichDays = new QPushButton(QStringLiteral("Choose &Days..."), pnlDaily);
    btnWhichDays->setObjectName(QStringLiteral("btnWhichDays"));
    btnWhichDays->setAutoDefault(false);
    AddToPanel(pnlDaily, {txtDailyTime, btnWhichDays});

    pnlWeekly = Panel("pnlWeekly", group);
    txtWeeklyTime = TimeField("txtWeeklyTime", pnlWeekly);
    cboWeeklyDay = new QComboBox(pnlWeekly);
    cboWeeklyDay->setObjectName(QStringLiteral("cboWeeklyDay"));
    for (const char* day : WeekdayNames) {
        cboWeeklyDay->addItem(QLatin1String(day));
    }
    AddToPanel(pnlWeekly, {txtWeeklyTime, label(QStringLiteral("every")), cboWeeklyDay});

    pnlMonthly = Panel("pnlMonthly", group);
    txtMonthTime = TimeField("txtMonthTime", pnlMonthly);
    txtMonthDay = new TUpDownEdit(QStringLiteral("txtMonthDay"), 1, 31, pnlMonthly);
    AddToPanel(pnlMonthly, {txtMonthTime, label(QStringLiteral("on the")), txtMonthDay,
                            label(QStringLiteral("day of the month"))});

    auto* kinds = new QVBoxLayout;
    for (QRadioButton* button : {rbOnce, rbHourly, rbDaily, rbWeekly, rbMonthly}) {
        kinds->addWidget(button);
    }
    kinds->addStretch();
    auto* panels = new QVBoxLayout;
    panels->addWidget(label(QStringLiteral("Download newsgroups at")));
    for (QWidget* panel : {pnlOnce, pnlHourly, pnlDaily, pnlWeekly, pnlMonthly}) {
        panels->addWidget(panel);
    }
    panels->addStretch();
    auto* inside = new QHBoxLayout(group);
    inside->addLayout(kinds);
    // Stretch factor 1 gives the panels the width the dialog gains, while the radio column keeps
    // its own.
    inside->addLayout(panels, 1);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);

    const std::pair<QRadioButton*, TScheduleKind> kindOf[] = {{rbOnce, skOnce},
                                                              {rbHourly, skHourly},
                                                              {rbDaily, skDaily},
                                                              {rbWeekly, skWeekly},
                                                              {rbMonthly, skMonthly}};
    for (const auto& [button, kind] : kindOf) {
        // kind is copied into the capture because a structured binding cannot be captured directly
        // in C++17. clicked, unlike toggled, is not sent by the setChecked in ShowKind, so that
        // call does not loop back here.
        connect(button, &QRadioButton::clicked, this, [this, kind = kind] { ShowKind(kind); });
    }
    connect(btnWhichDays, &QPushButton::clicked, this, &TfrmSchedule::btnWhichDaysClick);
    connect(btnOK, &QPushButton::clicked, this, &TfrmSchedule::btnOKClick);
    // Cancel closes without writing, and the next showing rereads the stored record, so changes
    // made to FRecord are dropped.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmSchedule::showEvent(QShowEvent* event) {
    FormActivate();
    QDialog::showEvent(event);
}

void TfrmSchedule::FormActivate() {
    TNNTPConfig config;
    try {
        ReadSchedule(config, FRecord);
    } catch (const std::exception&) {
        FRecord = TScheduleData();  // an unreadable record is shown as none; OK replaces it
    }
    // Kept apart from FRecord.Kind, which ShowKind changes on every click, so the weekly panel can
    // tell a stored weekday from a daily mask.
    FStoredKind = static_cast<TScheduleKind>(FRecord.Kind);
    if (Days != nullptr) {
        // The Days dialog starts from the stored byte, so its Cancel returns to it.
        Days->SetDays(FRecord.Days);
    }
    // Only a record of all zeros, as nothing stored reads, gets the starting values: a stored
    // minute 0 or a When of 0.0 (midnight on day 0) is a real setting and is shown as it is.
    if (FRecord.Serialize() == TScheduleData().Serialize()) {
        // Starting values: day 1 of the month, minute 1 of the hour, and now as When, its seconds
        // dropped by SetWhen.
        FRecord.MonthDay = 1;
        FRecord.Minute = 1;
        const QDateTime now = QDateTime::currentDateTime();
        FRecord.SetWhen(now.date(), now.time());
    }
    // A checked auto-exclusive radio button cannot be unchecked by setChecked(false), hence the
    // switch off and on around it.
    for (QRadioButton* button : {rbOnce, rbHourly, rbDaily, rbWeekly, rbMonthly}) {
        button->setAutoExclusive(false);  // so that none is checked for an unknown kind
        button->setChecked(false);
        button->setAutoExclusive(true);
    }
    // Kinds 0 to 4 are known. A stored Kind of 7 shows no panel and no checked button, and OK then
    // reports the invalid text until a kind is clicked, since Convert has no case for it.
    if (FRecord.Kind <= skWeekly) {
        ShowKind(static_cast<TScheduleKind>(FRecord.Kind));
    } else {
        for (QWidget* panel : {pnlOnce, pnlHourly, pnlDaily, pnlWeekly, pnlMonthly}) {
            panel->hide();
        }
        btnWhichDays->setEnabled(false);
    }
}

void TfrmSchedule::ShowKind(TScheduleKind kind) {
    // The kind clicked becomes the one Convert reads on OK; the fields of every other kind are
    // ignored there.
    FRecord.Kind = kind;
    const std::pair<TScheduleKind, QWidget*> panels[] = {{skOnce, pnlOnce},
                                                         {skHourly, pnlHourly},
                                                         {skDaily, pnlDaily},
                                                         {skWeekly, pnlWeekly},
                                                         {skMonthly, pnlMonthly}};
    for (const auto& [each, panel] : panels) {
        panel->setVisible(each == kind);
    }
    // Taken from When's time of day: a When whose fraction is 0.8125 is 19:30, shown as "7:30 pm".
    const QString time = ScheduleTimeText(FRecord.WhenTime());
    // Each click refills the chosen panel from FRecord, so text typed into a panel is replaced
    // when its kind is clicked again.
    switch (kind) {
        case skOnce: {
            txtOnceTime->setText(time);
            // A MonthDay of 0, as in a record that never had one, shows as day 1.
            txtOnceDate->setValue(FRecord.MonthDay == 0 ? 1 : FRecord.MonthDay);
            const QDate date = FRecord.WhenDate();
            // A When whose date is not valid shows as January 1996.
            cboOnceMonth->setCurrentIndex(date.isValid() ? date.month() - 1 : 0);
            txtOnceYear->setValue(date.isValid() ? date.year() : 1996);
            rbOnce->setChecked(true);
            break;
        }
        case skHourly:
            txtHourlyMinute->setValue(FRecord.Minute);
            rbHourly->setChecked(true);
            break;
        case skDaily:
            txtDailyTime->setText(time);
            rbDaily->setChecked(true);
            break;
        case skWeekly: {
            // The byte is the daily mask until a weekly schedule has been stored in it: a mask of
            // no days shows Monday. A stored weekly 0 is Sunday and stays so.
            const bool weekday = FStoredKind == skWeekly && FRecord.Days <= 6;
            // A daily mask of 42 (Monday, Wednesday, Friday) is over 6, so it shows as Monday.
            int day = FRecord.Days;
            if (!weekday && (day == 0 || day > 6)) {
                day = 1;
            }
            txtWeeklyTime->setText(time);
            cboWeeklyDay->setCurrentIndex(day);
            rbWeekly->setChecked(true);
            break;
        }
        case skMonthly:
            txtMonthTime->setText(time);
            txtMonthDay->setValue(FRecord.MonthDay == 0 ? 1 : FRecord.MonthDay);
            rbMonthly->setChecked(true);
            break;
    }
    // Enabled only for Daily, the one kind whose days come from the Days dialog.
    btnWhichDays->setEnabled(rbDaily->isChecked());
}

void TfrmSchedule::btnWhichDaysClick() {
    if (Days != nullptr) {
        // Modal; the mask picked there is read only by Convert on OK, through GetDays.
        Days->exec();
    }
}

bool TfrmSchedule::Convert(TScheduleData& record) const {
    // The kinds that use only When's time keep its date, as the command line does.
    const QDate keptDate = record.WhenDate().isValid() ? record.WhenDate() : QDate::currentDate();
    // Each time field goes through ParseScheduleTime, so "19:30" and "7:30 pm" both read as 19:30.
    auto timeOf = [](const QLineEdit* field) { return ParseScheduleTime(field->text()); };
    switch (record.Kind) {
        case skDaily: {
            const std::optional<QTime> time = timeOf(txtDailyTime);
            if (!time) {
                return false;
            }
            record.SetWhen(keptDate, *time);
            // Without a Days dialog, the stored mask stays as it is.
            record.Days = Days != nullptr ? Days->GetDays() : record.Days;
            return true;
        }
        case skMonthly: {
            const std::optional<QTime> time = timeOf(txtMonthTime);
            const std::optional<int> day = Number(txtMonthDay->text());
            // Days 1 to 31 are taken whatever the month, and a time or day that does not parse
            // fails the whole OK.
            if (!time || !day || *day < 1 || *day > 31) {
                return false;
            }
            record.SetWhen(keptDate, *time);
            record.MonthDay = static_cast<uint8_t>(*day);
            return true;
        }
        case skHourly: {
            // A minute past 59 would be stored as a schedule that never runs.
            const std::optional<int> minute = Number(txtHourlyMinute->text());
            if (!minute || *minute < 0 || *minute > 59) {
                return false;
            }
            record.Minute = static_cast<uint8_t>(*minute);
            return true;
        }
        case skOnce: {
            const std::optional<QTime> time = timeOf(txtOnceTime);
            const std::optional<int> day = Number(txtOnceDate->text());
            const std::optional<int> year = Number(txtOnceYear->text());
            if (!time || !day || !year) {
                return false;
            }
            // The combo's index 0 is January, so day 31 with April, or 29 with February in a year
            // that is not a leap year, makes an invalid date and fails.
            const QDate date(*year, cboOnceMonth->currentIndex() + 1, *day);
            if (!date.isValid()) {
                return false;
            }
            record.SetWhen(date, *time);
            // The day of the month is kept in MonthDay as well as in When's date.
            record.MonthDay = static_cast<uint8_t>(*day);
            return true;
        }
        case skWeekly: {
            const std::optional<QTime> time = timeOf(txtWeeklyTime);
            if (!time) {
                return false;
            }
            record.SetWhen(keptDate, *time);
            // Index 0 is Sunday, as in WeekdayNames, so Friday stores 5, overwriting any daily
            // mask kept in the same byte.
            record.Days = static_cast<uint8_t>(cboWeeklyDay->currentIndex());
            return true;
        }
    }
    return false;  // no kind chosen: nothing to store
}

void TfrmSchedule::btnOKClick() {
    // Works on a copy, so a failed conversion or write leaves FRecord unchanged and the dialog
    // stays open.
    TScheduleData record = FRecord;
    if (!Convert(record)) {
        ShowMessageBox(TMessageKind::mkError, QStringLiteral("Schedule Problem Detected"),
                       InvalidText);
        return;
    }
    // Only a warning: the record is still written, though a daily schedule with no days is never
    // due.
    if (record.Kind == skDaily && record.Days == 0) {
        ShowMessageBox(TMessageKind::mkWarning, QStringLiteral("Schedule Warning"),
                       QStringLiteral("The schedule you selected will not run because:\n\n"
                                      "Days need to be specified for a daily schedule"));
    }
    try {
        TNNTPConfig config;
        WriteSchedule(config, record);
    } catch (const std::exception& e) {
        // The error's text is shown, and the dialog stays open with FRecord unchanged.
        ShowMessageBox(
            TMessageKind::mkError, QStringLiteral("Schedule Problem Detected"),
            QStringLiteral("The schedule could not be saved: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    // FRecord takes the record only once it is stored.
    FRecord = record;
    accept();
}
