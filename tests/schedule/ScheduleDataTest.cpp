/*
 * Tests the schedule record, starting with its sixteen-byte layout and the When double, which
 * holds days from 30 December 1899 with the time of day as a fraction. Further tests store and
 * read it through TNNTPConfig, decide whether a moment is due and find the next due moment,
 * including across Berlin's clock changes. Records are built with Record, which sets When through
 * SetWhen. The due, next-run and text tables run as parameterised suites. The text form is parsed
 * by ParseScheduleText and printed by ScheduleInWords, and the twelve-hour time text is tested
 * last.
 */
#include <gtest/gtest.h>

#include <QTimeZone>

#include "Config.h"
#include "Registry.h"
#include "ScheduleData.h"
#include "SettingsNames.h"

namespace {

// No zone is given, so the moment is in local time; the Berlin helpers below name their zone.
QDateTime At(int y, int mo, int d, int h, int mi, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// Fields not passed here, the reserved ones among them, keep their defaults, and When takes date
// and time together through SetWhen.
TScheduleData Record(uint8_t kind, QDate date, QTime time, uint8_t minute = 0, uint8_t days = 0,
                     uint8_t monthDay = 0) {
    TScheduleData data;
    data.Kind = kind;
    data.SetWhen(date, time);
    data.Minute = minute;
    data.Days = days;
    data.MonthDay = monthDay;
    return data;
}

// This date fills When for kinds whose cases show that only the time in When matters.
const QDate AnyDate(2020, 1, 1);

TEST(ScheduleRecord, FieldsSitAtTheirOffsetsLittleEndian) {
    // 2.5 as a little-endian double: 00 00 00 00 00 00 04 40.
    const TScheduleBytes bytes{4, 0xa1, 0xa2, 0xa3, 0, 0, 0, 0, 0, 0, 0x04, 0x40, 17, 5, 31, 0xee};
    const TScheduleData data = TScheduleData::Deserialize(bytes);
    EXPECT_EQ(data.Kind, skWeekly);
    EXPECT_EQ(data.When, 2.5);
    EXPECT_EQ(data.Minute, 17);
    EXPECT_EQ(data.Days, 5);
    EXPECT_EQ(data.MonthDay, 31);
    // Reserved bytes go back exactly as they came.
    EXPECT_EQ(data.Serialize(), bytes);
}

TEST(ScheduleRecord, WhenHoldsDateAndTimeToTheMinute) {
    const TScheduleData data = Record(skOnce, QDate(2026, 12, 24), QTime(7, 30));
    EXPECT_EQ(data.WhenDate(), QDate(2026, 12, 24));
    EXPECT_EQ(data.WhenTime(), QTime(7, 30));
    // 30 December 1899 is day 0.
    EXPECT_EQ(Record(skOnce, QDate(1899, 12, 31), QTime(18, 0)).When, 1.75);
}

// One row of the When table: the date and time handed to SetWhen, and the double that must be
// stored.
struct TWhenCase {
    QDate Date;
    QTime Time;
    double When;
};

// Names the case in the test's listing.
void PrintTo(const TWhenCase& c, std::ostream* out) {
    *out << c.Date.toString(Qt::ISODate).toStdString() << ' '
         << c.Time.toString(QStringLiteral("HH:mm")).toStdString();
}

// The whole number is the day, the fraction the time of day counted forward from midnight on
// either side of 30 December 1899.
const TWhenCase WhenCases[] = {
    {QDate(1899, 12, 31), QTime(18, 0), 1.75},   {QDate(1899, 12, 30), QTime(6, 0), 0.25},
    {QDate(1899, 12, 30), QTime(0, 0), 0.0},     {QDate(1899, 12, 29), QTime(18, 0), -1.75},
    {QDate(1899, 12, 28), QTime(6, 0), -2.25},   {QDate(1899, 12, 28), QTime(0, 0), -2.0},
    {QDate(1800, 1, 1), QTime(12, 0), -36522.5}, {QDate(2026, 12, 13), QTime(12, 0), 46369.5},
};

// TestWithParam runs the test once for each row of WhenCases.
class WhenTest : public ::testing::TestWithParam<TWhenCase> {};

// For example, 29 December 1899 at 18:00 is day -1 plus 0.75 of a day. It must be stored as -1.75,
// not -0.25, and read back as the same date and time.
TEST_P(WhenTest, StoresTheDateAndTimeAndReadsThemBack) {
    const TWhenCase& c = GetParam();
    const TScheduleData data = Record(skOnce, c.Date, c.Time);
    EXPECT_EQ(data.When, c.When);
    EXPECT_EQ(data.WhenDate(), c.Date);
    EXPECT_EQ(data.WhenTime(), c.Time);
}

INSTANTIATE_TEST_SUITE_P(Cases, WhenTest, ::testing::ValuesIn(WhenCases));

TEST(ScheduleRecord, StoredRecordComesBackWithUnknownBytesKept) {
    // The reserved fields get nonzero values so the byte-for-byte round trip through WriteSchedule
    // and ReadSchedule shows they are kept.
    TScheduleData data = Record(skMonthly, QDate(2026, 3, 1), QTime(23, 59), 42, 0x55, 31);
    data.Reserved1 = {1, 2, 3};
    data.Reserved2 = 9;
    TNNTPConfig config;
    WriteSchedule(config, data);
    TScheduleData back;
    ReadSchedule(config, back);
    EXPECT_EQ(back.Serialize(), data.Serialize());
}

TEST(ScheduleRecord, NothingStoredReadsAsNeverDue) {
    TNNTPConfig config;
    // The record starts as hourly so that the read can be seen to clear it. With nothing stored it
    // becomes all zero bytes, which reads as "never" and has no next run.
    TScheduleData data = Record(skHourly, AnyDate, QTime(1, 1), 1);
    ReadSchedule(config, data);
    EXPECT_EQ(data.Serialize(), TScheduleBytes{});
    EXPECT_EQ(ScheduleInWords(data), QStringLiteral("never"));
    EXPECT_FALSE(NextScheduledRun(data, At(2026, 1, 1, 0, 0)).has_value());
}

TEST(ScheduleRecord, AValueOfAnotherTypeRaisesTheReadError) {
    {
        // The block ends the registry object before the read. The string stored under the schedule
        // value is not what ReadSchedule expects, and it must throw ERegistryException.
        TRegistry registry(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(SettingsNames::ProductKey, true));
        registry.WriteString(SettingsNames::ScheduleData, QStringLiteral("daily"));
    }
    TNNTPConfig config;
    TScheduleData data;
    EXPECT_THROW(ReadSchedule(config, data), ERegistryException);
}

// One row: a schedule, a moment, and whether ScheduleDue must call that moment due.
struct TDueCase {
    const char* Name;
    TScheduleData Schedule;
    QDateTime Now;
    bool Due;
};

// Names the case in the test's listing.
void PrintTo(const TDueCase& c, std::ostream* out) {
    *out << c.Name;
}

// 2026-12-13 is a Sunday, 2026-12-19 a Saturday; November has 30 days.
const TDueCase DueCases[] = {
    {"hourly minute 0 at the top of an hour", Record(skHourly, AnyDate, QTime(5, 0), 0),
     At(2026, 12, 13, 17, 0, 59), true},
    {"hourly minute 0 at midnight", Record(skHourly, AnyDate, QTime(5, 0), 0),
     At(2026, 12, 13, 0, 0), true},
    {"hourly minute 0 one minute later", Record(skHourly, AnyDate, QTime(5, 0), 0),
     At(2026, 12, 13, 17, 1), false},
    {"hourly ignores the time in When", Record(skHourly, AnyDate, QTime(5, 30), 30),
     At(2026, 12, 13, 9, 30), true},
    {"daily with no days", Record(skDaily, AnyDate, QTime(7, 30), 0, 0), At(2026, 12, 13, 7, 30),
     false},
    {"daily every day, Sunday", Record(skDaily, AnyDate, QTime(7, 30), 0, 127),
     At(2026, 12, 13, 7, 30), true},
    {"daily every day, Wednesday", Record(skDaily, AnyDate, QTime(7, 30), 0, 127),
     At(2026, 12, 16, 7, 30, 45), true},
    {"daily every day, wrong minute", Record(skDaily, AnyDate, QTime(7, 30), 0, 127),
     At(2026, 12, 16, 7, 31), false},
    {"daily every day, wrong hour", Record(skDaily, AnyDate, QTime(7, 30), 0, 127),
     At(2026, 12, 16, 19, 30), false},
    {"daily Sunday only on Sunday", Record(skDaily, AnyDate, QTime(7, 30), 0, 0x01),
     At(2026, 12, 13, 7, 30), true},
    {"daily Sunday only on Saturday", Record(skDaily, AnyDate, QTime(7, 30), 0, 0x01),
     At(2026, 12, 19, 7, 30), false},
    {"daily Saturday only on Saturday", Record(skDaily, AnyDate, QTime(7, 30), 0, 0x40),
     At(2026, 12, 19, 7, 30), true},
    {"daily Saturday only on Sunday", Record(skDaily, AnyDate, QTime(7, 30), 0, 0x40),
     At(2026, 12, 13, 7, 30), false},
    {"daily Monday only on Monday", Record(skDaily, AnyDate, QTime(7, 30), 0, 0x02),
     At(2026, 12, 14, 7, 30), true},
    {"daily unused bit 7 alone", Record(skDaily, AnyDate, QTime(7, 30), 0, 0x80),
     At(2026, 12, 13, 7, 30), false},
    {"weekly Sunday (0) on Sunday", Record(skWeekly, AnyDate, QTime(6, 5), 0, 0),
     At(2026, 12, 13, 6, 5), true},
    {"weekly Sunday (0) on Monday", Record(skWeekly, AnyDate, QTime(6, 5), 0, 0),
     At(2026, 12, 14, 6, 5), false},
    {"weekly Saturday (6) on Saturday", Record(skWeekly, AnyDate, QTime(6, 5), 0, 6),
     At(2026, 12, 19, 6, 5), true},
    {"weekly Saturday (6) on Sunday", Record(skWeekly, AnyDate, QTime(6, 5), 0, 6),
     At(2026, 12, 13, 6, 5), false},
    {"weekly day 7 is no day", Record(skWeekly, AnyDate, QTime(6, 5), 0, 7), At(2026, 12, 13, 6, 5),
     false},
    {"monthly 31 in December", Record(skMonthly, AnyDate, QTime(12, 0), 0, 0, 31),
     At(2026, 12, 31, 12, 0), true},
    {"monthly 31 on the last of November", Record(skMonthly, AnyDate, QTime(12, 0), 0, 0, 31),
     At(2026, 11, 30, 12, 0), false},
    {"monthly 31 on the first of December", Record(skMonthly, AnyDate, QTime(12, 0), 0, 0, 31),
     At(2026, 12, 1, 12, 0), false},
    {"monthly 29 in a leap February", Record(skMonthly, AnyDate, QTime(12, 0), 0, 0, 29),
     At(2028, 2, 29, 12, 0), true},
    {"once on its day", Record(skOnce, QDate(2026, 12, 24), QTime(7, 30)), At(2026, 12, 24, 7, 30),
     true},
    {"once a day later", Record(skOnce, QDate(2026, 12, 24), QTime(7, 30)), At(2026, 12, 25, 7, 30),
     false},
    {"once in the past", Record(skOnce, QDate(2020, 5, 1), QTime(7, 30)), At(2026, 5, 1, 7, 30),
     false},
    {"unknown kind 5", Record(5, QDate(2026, 12, 13), QTime(7, 30), 30, 127, 13),
     At(2026, 12, 13, 7, 30), false},
    {"unknown kind 255", Record(255, QDate(2026, 12, 13), QTime(7, 30), 30, 127, 13),
     At(2026, 12, 13, 7, 30), false},
};

class ScheduleDueTest : public ::testing::TestWithParam<TDueCase> {};

// The minute must match, while seconds are ignored. Hourly looks only at Minute, and daily needs
// the weekday's bit in Days, with bit 0 for Sunday through bit 6 for Saturday, and no bits means
// never. Weekly reads Days as day number 0 to 6, and monthly needs that exact day, so 31 never
// fires in November. Once needs its exact date, and unknown kinds are never due.
TEST_P(ScheduleDueTest, MatchesTheMinute) {
    const TDueCase& c = GetParam();
    EXPECT_EQ(ScheduleDue(c.Schedule, c.Now), c.Due) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ScheduleDueTest, ::testing::ValuesIn(DueCases));

// One row: a schedule, the moment to search from, and the first due moment expected after it.
struct TNextCase {
    const char* Name;
    TScheduleData Schedule;
    QDateTime Now;
    QDateTime Next;  // invalid: never again
};

// Names the case in the test's listing.
void PrintTo(const TNextCase& c, std::ostream* out) {
    *out << c.Name;
}

// Minute 5 from 23:20 on 31 December gives 00:05 on 1 January. Mask 0x2a (Mon, Wed, Fri) from
// Friday 18 December gives Monday the 21st, and day 31 from November skips to 31 December. A once
// moment already passed gives none, including one before 1900, and so does an unknown kind.
const TNextCase NextCases[] = {
    {"hourly later this hour", Record(skHourly, AnyDate, QTime(0, 0), 45), At(2026, 12, 13, 10, 20),
     At(2026, 12, 13, 10, 45)},
    {"hourly past this hour's minute", Record(skHourly, AnyDate, QTime(0, 0), 5),
     At(2026, 12, 31, 23, 20), At(2027, 1, 1, 0, 5)},
    {"daily Mon/Wed/Fri from Friday evening", Record(skDaily, AnyDate, QTime(7, 30), 0, 0x2a),
     At(2026, 12, 18, 20, 0), At(2026, 12, 21, 7, 30)},
    {"monthly 31 from November", Record(skMonthly, AnyDate, QTime(12, 0), 0, 0, 31),
     At(2026, 11, 1, 0, 0), At(2026, 12, 31, 12, 0)},
    {"once still to come", Record(skOnce, QDate(2026, 12, 24), QTime(7, 30)),
     At(2026, 12, 13, 9, 0), At(2026, 12, 24, 7, 30)},
    {"once more than a year ahead", Record(skOnce, QDate(2028, 6, 1), QTime(7, 30)),
     At(2026, 12, 13, 9, 0), At(2028, 6, 1, 7, 30)},
    {"once decades ahead", Record(skOnce, QDate(2099, 12, 31), QTime(23, 59)),
     At(2026, 12, 13, 9, 0), At(2099, 12, 31, 23, 59)},
    {"once earlier today", Record(skOnce, QDate(2026, 12, 13), QTime(8, 59)),
     At(2026, 12, 13, 9, 0), QDateTime()},
    {"once before 1900", Record(skOnce, QDate(1899, 12, 28), QTime(6, 0)), At(2026, 12, 13, 9, 0),
     QDateTime()},
    {"once in the past", Record(skOnce, QDate(2026, 12, 1), QTime(7, 30)), At(2026, 12, 13, 9, 0),
     QDateTime()},
    {"unknown kind", Record(5, AnyDate, QTime(7, 30), 0, 127, 1), At(2026, 12, 13, 9, 0),
     QDateTime()},
};

class NextRunTest : public ::testing::TestWithParam<TNextCase> {};

TEST_P(NextRunTest, IsTheFirstDueMinuteAfterNow) {
    const TNextCase& c = GetParam();
    const std::optional<QDateTime> next = NextScheduledRun(c.Schedule, c.Now);
    // An empty optional is compared as an invalid QDateTime, which the table uses for "never
    // again".
    EXPECT_EQ(next.value_or(QDateTime()), c.Next) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(Cases, NextRunTest, ::testing::ValuesIn(NextCases));

// Berlin skips 02:00 to 03:00 on 28 March 2027, a Sunday, and shows 02:00 to 03:00 twice on
// 31 October 2027.
QDateTime Berlin(int y, int mo, int d, int h, int mi) {
    // The zone is named so that the cases do not depend on the machine's own zone.
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone("Europe/Berlin"));
}

// A moment in Berlin given in UTC, for the hour shown twice.
QDateTime BerlinFromUtc(int y, int mo, int d, int h, int mi) {
    // UTC picks which of the two 02:30s is meant: 00:30 UTC is 02:30 summer time, and 01:30 UTC is
    // 02:30 standard time.
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC).toTimeZone(QTimeZone("Europe/Berlin"));
}

// The Sunday on which Berlin skips an hour, used as the date of once records.
const QDate SkipDay(2027, 3, 28);

// Any time inside the skipped hour must be due at 03:00, the first minute after the gap, and not
// at 03:01. The next day it is due at its own time again, and in the hour shown twice 02:30 is due
// on both passes.
const TDueCase ClockChangeDueCases[] = {
    {"daily in the skipped hour, after it", Record(skDaily, AnyDate, QTime(2, 30), 0, 127),
     Berlin(2027, 3, 28, 3, 0), true},
    {"daily in the skipped hour, a minute later", Record(skDaily, AnyDate, QTime(2, 30), 0, 127),
     Berlin(2027, 3, 28, 3, 1), false},
    {"daily in the skipped hour, the next day", Record(skDaily, AnyDate, QTime(2, 30), 0, 127),
     Berlin(2027, 3, 29, 2, 30), true},
    {"daily at the hour after the skip", Record(skDaily, AnyDate, QTime(3, 0), 0, 127),
     Berlin(2027, 3, 28, 3, 0), true},
    {"weekly Sunday in the skipped hour", Record(skWeekly, AnyDate, QTime(2, 15), 0, 0),
     Berlin(2027, 3, 28, 3, 0), true},
    {"monthly in the skipped hour", Record(skMonthly, AnyDate, QTime(2, 59), 0, 0, 28),
     Berlin(2027, 3, 28, 3, 0), true},
    {"once in the skipped hour", Record(skOnce, SkipDay, QTime(2, 0)), Berlin(2027, 3, 28, 3, 0),
     true},
    {"daily in the hour shown twice, first time", Record(skDaily, AnyDate, QTime(2, 30), 0, 127),
     BerlinFromUtc(2027, 10, 31, 0, 30), true},
    {"daily in the hour shown twice, second time", Record(skDaily, AnyDate, QTime(2, 30), 0, 127),
     BerlinFromUtc(2027, 10, 31, 1, 30), true},
};

INSTANTIATE_TEST_SUITE_P(ClockChanges, ScheduleDueTest, ::testing::ValuesIn(ClockChangeDueCases));

// A daily or once time of 02:30 on the skip day moves to 03:00. An hourly minute of 30 searched
// from 01:45 gives 03:30, since 02:30 does not occur.
const TNextCase ClockChangeNextCases[] = {
    {"daily in the skipped hour", Record(skDaily, AnyDate, QTime(2, 30), 0, 127),
     Berlin(2027, 3, 27, 12, 0), Berlin(2027, 3, 28, 3, 0)},
    {"once in the skipped hour", Record(skOnce, SkipDay, QTime(2, 30)), Berlin(2027, 3, 1, 12, 0),
     Berlin(2027, 3, 28, 3, 0)},
    {"hourly across the skip", Record(skHourly, AnyDate, QTime(0, 0), 30),
     Berlin(2027, 3, 28, 1, 45), Berlin(2027, 3, 28, 3, 30)},
};

INSTANTIATE_TEST_SUITE_P(ClockChanges, NextRunTest, ::testing::ValuesIn(ClockChangeNextCases));

struct TTextCase {
    const char* Text;
    const char* Words;  // nullptr: refused
};

// Names the case in the test's listing.
void PrintTo(const TTextCase& c, std::ostream* out) {
    *out << c.Text;
}

// A text is a kind, then a colon and the kind's fields, and "off" stands alone. Day names take any
// letter case, and an hour may have one digit. Signs, empty fields, out-of-range values,
// impossible dates, two-digit years, unknown kinds and a space in place of the colon are refused.
const TTextCase TextCases[] = {
    {"hourly:0", "hourly at minute 00"},
    {"hourly:59", "hourly at minute 59"},
    {"hourly:60", nullptr},
    {"hourly:-1", nullptr},
    {"hourly:+5", nullptr},
    {"hourly:", nullptr},
    {"daily:07:30", "daily at 07:30"},
    {"daily:7:30:mon,wed,FRI", "daily at 07:30 on Mon, Wed, Fri"},
    {"daily:07:30:Sun,Sat", "daily at 07:30 on Sun, Sat"},
    {"daily:24:00", nullptr},
    {"daily:07:60", nullptr},
    {"daily:07:30:Funday", nullptr},
    {"daily:07:30:", nullptr},
    {"weekly:Sun:00:00", "weekly on Sun at 00:00"},
    {"weekly:sat:23:59", "weekly on Sat at 23:59"},
    {"weekly:7:23:59", nullptr},
    {"monthly:31:12:00", "monthly on day 31 at 12:00"},
    {"monthly:0:12:00", nullptr},
    {"monthly:32:12:00", nullptr},
    {"once:2026-12-24:07:30", "once on 2026-12-24 at 07:30"},
    {"once:2026-02-30:07:30", nullptr},
    {"once:26-12-24:07:30", nullptr},
    {"off", "never"},
    {"off:now", nullptr},
    {"sometimes", nullptr},
    {"", nullptr},
    {"daily 07:30", nullptr},
};

class ScheduleTextTest : public ::testing::TestWithParam<TTextCase> {};

TEST_P(ScheduleTextTest, ReadsOrRefuses) {
    const TTextCase& c = GetParam();
    // Every field of the starting record is set, so refusals must throw EScheduleText while
    // accepted texts are judged by their words alone.
    const TScheduleData before = Record(skHourly, AnyDate, QTime(1, 2), 3, 4, 5);
    if (c.Words == nullptr) {
        EXPECT_THROW(ParseScheduleText(QString::fromLatin1(c.Text), before), EScheduleText)
            << c.Text;
        return;
    }
    const TScheduleData after = ParseScheduleText(QString::fromLatin1(c.Text), before);
    EXPECT_EQ(ScheduleInWords(after), QString::fromLatin1(c.Words)) << c.Text;
}

INSTANTIATE_TEST_SUITE_P(Cases, ScheduleTextTest, ::testing::ValuesIn(TextCases));

TEST(ScheduleText, ADateBefore1900KeepsItsDayAndTime) {
    const TScheduleData once =
        ParseScheduleText(QStringLiteral("once:1899-12-28:06:00"), TScheduleData());
    EXPECT_EQ(ScheduleInWords(once), "once on 1899-12-28 at 06:00");
    // A kind that uses only the time keeps the date and takes the new time whole.
    const TScheduleData daily = ParseScheduleText(QStringLiteral("daily:07:30"), once);
    EXPECT_EQ(ScheduleInWords(daily), "daily at 07:30");
    EXPECT_EQ(daily.WhenDate(), QDate(1899, 12, 28));
}

TEST(ScheduleText, OnlyTheChosenKindsFieldsChange) {
    // Switching to hourly changes only Kind and Minute. Days, MonthDay, When and the reserved
    // bytes stay as before.
    TScheduleData before = Record(skDaily, QDate(2026, 1, 5), QTime(7, 30), 15, 0x2a, 9);
    before.Reserved1 = {7, 7, 7};
    const TScheduleData hourly = ParseScheduleText(QStringLiteral("hourly:45"), before);
    EXPECT_EQ(hourly.Kind, skHourly);
    EXPECT_EQ(hourly.Minute, 45);
    EXPECT_EQ(hourly.Days, 0x2a);
    EXPECT_EQ(hourly.MonthDay, 9);
    EXPECT_EQ(hourly.When, before.When);
    EXPECT_EQ(hourly.Reserved1, before.Reserved1);

    // The hourly minute and the daily days survive a switch to monthly, for the dialog.
    const TScheduleData monthly = ParseScheduleText(QStringLiteral("monthly:3:08:15"), hourly);
    EXPECT_EQ(monthly.Minute, 45);
    EXPECT_EQ(monthly.Days, 0x2a);
}

}  // namespace

namespace {

// The hour has no leading zero, the midnight hour shows as 12 am and noon as 12 pm.
TEST(ScheduleTime, ShownOnTheTwelveHourClock) {
    EXPECT_EQ(ScheduleTimeText(QTime(0, 5)), "12:05 am");
    EXPECT_EQ(ScheduleTimeText(QTime(9, 0)), "9:00 am");
    EXPECT_EQ(ScheduleTimeText(QTime(12, 0)), "12:00 pm");
    EXPECT_EQ(ScheduleTimeText(QTime(19, 30)), "7:30 pm");
}

TEST(ScheduleTime, TypedEitherWayAndRefusedWhenNotATime) {
    struct Case {
        const char* Text;
        QTime Expected;  // invalid: refused
    } cases[] = {
        {"12:00", QTime(12, 0)},    {"7:30 pm", QTime(19, 30)},
        {"7:30PM", QTime(19, 30)},  {"12:05 am", QTime(0, 5)},
        {"12:05 pm", QTime(12, 5)}, {" 23:59 ", QTime(23, 59)},
        {"0:00", QTime(0, 0)},      {"6:15:30", QTime(6, 15, 30)},
        {"7:30 p", QTime(19, 30)},  {"24:00", QTime()},
        {"12:60", QTime()},         {"13:00 pm", QTime()},
        {"0:30 am", QTime()},       {"7", QTime()},
        {"7.30", QTime()},          {"", QTime()},
        {"noon", QTime()},          {"7:3", QTime()},
    };
    // Accepted are 24-hour text, am or pm in either case, with or without a space or cut to "p",
    // surrounding spaces, and seconds. Refused are hour 24, minute 60, 13 with pm, 0 with am, no
    // minutes, a dot, a one-digit minute, words and empty text.
    for (const Case& c : cases) {
        const std::optional<QTime> time = ParseScheduleTime(QString::fromLatin1(c.Text));
        EXPECT_EQ(time.has_value(), c.Expected.isValid()) << c.Text;
        // Values are compared only when both sides hold a time; a mismatch in presence was
        // reported just above.
        if (time && c.Expected.isValid()) {
            EXPECT_EQ(*time, c.Expected) << c.Text;
        }
    }
}

}  // namespace
