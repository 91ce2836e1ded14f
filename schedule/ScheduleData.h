// The schedule record as stored in "Schedule Data", the rule that says whether a minute is due,
// and the schedule in the user's words.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "Config.h"

enum TScheduleKind : uint8_t {
    skDaily = 0,
    skMonthly = 1,
    skHourly = 2,
    skOnce = 3,
    skWeekly = 4,
};

// 16 bytes, little-endian. An all-zero record is skDaily with no days: never due.
struct TScheduleData {
    uint8_t Kind = skDaily;
    std::array<uint8_t, 3> Reserved1{};  // kept as read
    double When = 0;                     // days since 30 December 1899, time of day as fraction
    uint8_t Minute = 0;                  // skHourly
    uint8_t Days = 0;                    // skDaily: weekday mask, bit 0 Sunday; skWeekly: 0 Sunday
    uint8_t MonthDay = 0;                // skOnce, skMonthly
    uint8_t Reserved2 = 0;               // kept as read

    static TScheduleData Deserialize(const TScheduleBytes& bytes);
    TScheduleBytes Serialize() const;

    // The parts of When that count: its time of day to the minute, and its calendar date.
    QTime WhenTime() const;
    QDate WhenDate() const;
    // Sets When to the date and the time, seconds dropped.
    void SetWhen(const QDate& date, const QTime& time);
};

// Read through the settings class; a missing value is all zero, a value of another type or longer
// than 16 bytes raises the registry's read error, and a failed write raises its error.
void ReadSchedule(TNNTPConfig& config, TScheduleData& schedule);
void WriteSchedule(TNNTPConfig& config, const TScheduleData& schedule);

// Whether the minute of the local date-time is due; seconds are ignored. A time of day the clock
// skips going forward is due at the first minute after the skip.
bool ScheduleDue(const TScheduleData& schedule, const QDateTime& now);

// The first due minute after now; nothing when the schedule never runs again.
std::optional<QDateTime> NextScheduledRun(const TScheduleData& schedule, const QDateTime& now);

// "daily at 07:30 on Mon, Wed, Fri", "hourly at minute 05", "never".
QString ScheduleInWords(const TScheduleData& schedule);

// A schedule written as text could not be read.
class EScheduleText : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A time as the schedule dialog shows it: "h:mm am/pm" ("7:30 pm", "12:05 am").
QString ScheduleTimeText(const QTime& time);
// A time as typed: "h:mm" on the 24-hour clock, or "h:mm am" / "h:mm pm" (letter case aside,
// the blank optional), seconds allowed; nothing when it is not one.
std::optional<QTime> ParseScheduleTime(const QString& text);

// Reads "hourly:MM", "daily:HH:MM[:DAYS]", "weekly:DAY:HH:MM", "monthly:D:HH:MM",
// "once:YYYY-MM-DD:HH:MM" or "off" into a copy of the record: only the fields of the chosen kind
// (and Kind) change, as when the schedule dialog saves. DAYS is a comma list of Sun to Sat.
// Raises EScheduleText saying what is wrong.
TScheduleData ParseScheduleText(const QString& text, TScheduleData schedule);
