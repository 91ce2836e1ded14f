// --schedule as the child process a user starts: it stores what it can read, refuses the rest
// with status 2 and nothing stored, and prints the schedule in words.
#include <gtest/gtest.h>

#include "Config.h"
#include "ParlowenProcess.h"
#include "ScheduleVerb.h"

namespace {

TScheduleBytes StoredBytes() {
    TScheduleBytes bytes{};
    TNNTPConfig().ReadSchedule(bytes);
    return bytes;
}

// Every case starts from a stored weekly schedule, Wednesdays at 06:15.
struct TVerbCase {
    const char* Argument;
    int ExitCode;
    const char* FirstLine;          // nullptr: refused, the stored record unchanged
    const char* NextRun = nullptr;  // the second line, when it does not hang on today's date
};

// Names the case in the test's listing.
void PrintTo(const TVerbCase& c, std::ostream* out) {
    *out << c.Argument;
}

const TVerbCase VerbCases[] = {
    {"--schedule", 0, "Schedule: weekly on Wed at 06:15\n"},
    {"--schedule=daily:07:30:Mon,Wed,Fri", 0, "Schedule: daily at 07:30 on Mon, Wed, Fri\n"},
    {"--schedule=hourly:0", 0, "Schedule: hourly at minute 00\n"},
    {"--schedule=weekly:Sat:06:00", 0, "Schedule: weekly on Sat at 06:00\n"},
    {"--schedule=monthly:31:23:59", 0, "Schedule: monthly on day 31 at 23:59\n"},
    {"--schedule=once:2030-12-24:07:30", 0, "Schedule: once on 2030-12-24 at 07:30\n",
     "Next run: 2030-12-24 07:30\n"},
    {"--schedule=once:1899-12-28:06:00", 0, "Schedule: once on 1899-12-28 at 06:00\n",
     "Next run: none\n"},
    {"--schedule=off", 0, "Schedule: never\n"},
    {"--schedule=once:2027-02-29:07:30", 2, nullptr},
    {"--schedule=daily:24:00", 2, nullptr},
    {"--schedule=hourly:60", 2, nullptr},
    {"--schedule=weekly:Someday:07:30", 2, nullptr},
    {"--schedule=yearly:1:07:30", 2, nullptr},
};

class ScheduleVerbTest : public ::testing::TestWithParam<TVerbCase> {};

TEST_P(ScheduleVerbTest, StoresOrRefuses) {
    const TVerbCase& c = GetParam();
    TScheduleData before;
    before.Kind = skWeekly;
    before.Days = 3;
    before.SetWhen(QDate(2026, 1, 1), QTime(6, 15));
    TNNTPConfig config;
    WriteSchedule(config, before);

    const TParlowenRun run = RunParlowen({QString::fromLatin1(c.Argument)});
    EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Argument << run.Errors.toStdString();
    if (c.FirstLine == nullptr) {
        EXPECT_EQ(StoredBytes(), before.Serialize()) << c.Argument;
        EXPECT_TRUE(run.Errors.startsWith(QStringLiteral("parlowen: "))) << c.Argument;
        return;
    }
    EXPECT_TRUE(run.Output.startsWith(QString::fromLatin1(c.FirstLine)))
        << run.Output.toStdString();
    EXPECT_TRUE(run.Output.contains(QStringLiteral("\nNext run: "))) << run.Output.toStdString();
    if (c.NextRun != nullptr) {
        EXPECT_EQ(run.Output, QString::fromLatin1(c.FirstLine) + QString::fromLatin1(c.NextRun));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScheduleVerbTest, ::testing::ValuesIn(VerbCases));

TEST(ScheduleVerb, ANeverRunningScheduleHasNoNextRun) {
    const QDateTime now(QDate(2026, 12, 13), QTime(9, 0));
    EXPECT_EQ(ScheduleReport(TScheduleData{}, now),
              QStringList({QStringLiteral("Schedule: never"), QStringLiteral("Next run: none")}));
    TScheduleData once;
    once.Kind = skOnce;
    once.SetWhen(QDate(2026, 12, 24), QTime(7, 30));
    EXPECT_EQ(ScheduleReport(once, now),
              QStringList({QStringLiteral("Schedule: once on 2026-12-24 at 07:30"),
                           QStringLiteral("Next run: 2026-12-24 07:30")}));
}

}  // namespace
