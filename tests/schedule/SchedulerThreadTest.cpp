/*
 * Tests the schedule ticker and the scheduler thread against a made-up clock and schedule store.
 * The ticker is given two callbacks, one for the time and one for the stored schedule, and each
 * Tick reports whether a run is due. The tests move the clock between ticks and check that each
 * due minute fires once. They cover tick rates, clocks set back or jumping, Berlin's
 * daylight-saving changes, schedule reloads and unreadable records. The thread tests use hooks
 * guarded by a mutex and wait on a condition variable, so each check runs only after a tick has
 * really happened.
 */
#include <gtest/gtest.h>

#include <QTimeZone>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>

#include "SchedulerThread.h"

namespace {

using namespace std::chrono_literals;

// Every date-time built here falls on one fixed day in local time, so tests differ only in the
// time of day.
QDateTime At(int h, int mi, int s) {
    return QDateTime(QDate(2026, 12, 16), QTime(h, mi, s));
}

TScheduleData DailyAt(int h, int mi) {
    TScheduleData data;
    data.Kind = skDaily;
    data.Days = 127;
    data.SetWhen(QDate(2026, 1, 1), QTime(h, mi));
    return data;
}

// A made-up clock and a schedule store the ticker reads instead of the wall clock and registry.
struct TWorld {
    // Starts a minute before the stored 10:00 schedule, so a first tick at this time finds nothing
    // due.
    QDateTime Now = At(9, 59, 0);
    TScheduleData Stored = DailyAt(10, 0);
    // Counts reads of the store; the reload test requires no more than two reads over six ticks.
    int Loads = 0;

    // Both callbacks capture this, so the world must outlive the ticker; a change to Now or Stored
    // is seen at the next Tick.
    TScheduleTicker Ticker() {
        return TScheduleTicker([this] { return Now; },
                               [this] {
                                   ++Loads;
                                   return Stored;
                               });
    }
};

TEST(ScheduleTicker, FiresOncePerDueMinuteWhateverTheTickRate) {
    TWorld world;
    TScheduleTicker ticker = world.Ticker();
    int fired = 0;
    // Two looks a second from 09:59:00 to 10:01:59: only 10:00 is due.
    for (int halfSeconds = 0; halfSeconds < 360; ++halfSeconds) {
        // Steps of 500 ms over 360 ticks cover 09:59:00.0 to 10:01:59.5, which spans three
        // minutes.
        world.Now = At(9, 59, 0).addMSecs(halfSeconds * 500);
        fired += ticker.Tick() ? 1 : 0;
    }
    EXPECT_EQ(fired, 1);
}

TEST(ScheduleTicker, HourlyFiresInEveryHour) {
    TWorld world;
    world.Stored.Kind = skHourly;
    world.Stored.Minute = 0;
    TScheduleTicker ticker = world.Ticker();
    int fired = 0;
    // There are 540 ticks, 20 s apart, from 09:30:00 to 12:29:40, so minute 0 comes in hours 10,
    // 11 and 12.
    for (int seconds = 0; seconds < 3 * 3600; seconds += 20) {
        world.Now = At(9, 30, 0).addSecs(seconds);
        fired += ticker.Tick() ? 1 : 0;
    }
    EXPECT_EQ(fired, 3);  // 10:00, 11:00, 12:00
}

struct TClockChangeCase {
    const char* Name;
    QDateTime Fired;  // the tick that fires
    QDateTime Then;   // the clock after it was changed
    bool FiresAgain;
};

// Names the case in the test's listing.
void PrintTo(const TClockChangeCase& c, std::ostream* out) {
    *out << c.Name;
}

// Each case fires at 10:00:50 and then sets the clock. Going back into the same minute must not
// fire again. The same minute on the next day must fire.
const TClockChangeCase ClockChangeCases[] = {
    {"set back within the due minute", At(10, 0, 50), At(10, 0, 5), false},
    {"set back a minute and forward again", At(10, 0, 50), At(10, 0, 0), false},
    {"the same minute a day later", At(10, 0, 50), QDateTime(QDate(2026, 12, 17), QTime(10, 0)),
     true},
};

class ClockChangeTest : public ::testing::TestWithParam<TClockChangeCase> {};

TEST_P(ClockChangeTest, TheDueMinuteIsJudgedByTheClockAtEachTick) {
    const TClockChangeCase& c = GetParam();
    TWorld world;
    TScheduleTicker ticker = world.Ticker();
    world.Now = c.Fired;
    // ASSERT rather than EXPECT, since the second tick is only meaningful after the first has
    // fired.
    ASSERT_TRUE(ticker.Tick()) << c.Name;
    world.Now = c.Then;
    EXPECT_EQ(ticker.Tick(), c.FiresAgain) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ClockChangeTest, ::testing::ValuesIn(ClockChangeCases));

struct TClockShiftCase {
    const char* Name;
    TScheduleData Schedule;
    QDateTime From;  // UTC; the clock runs three real hours from here
    int Fired;
};

// Names the case in the test's listing.
void PrintTo(const TClockShiftCase& c, std::ostream* out) {
    *out << c.Name;
}

// Builds a schedule of any kind from its date, time, minute and day fields, set directly with no
// defaults.
TScheduleData Kind(uint8_t kind, QDate date, QTime at, uint8_t minute, uint8_t days) {
    TScheduleData data;
    data.Kind = kind;
    data.SetWhen(date, at);
    data.Minute = minute;
    data.Days = days;
    return data;
}

// In Berlin 2027-03-28 01:00 UTC is 03:00 after 01:59; 2027-10-31 00:00 to 02:00 UTC shows
// 02:00 to 02:59 twice.
const QDateTime SpringUtc(QDate(2027, 3, 28), QTime(0, 0), Qt::UTC);
// At 23:00 UTC, Berlin still shows 01:00 summer time. Three real hours then show 01:xx, then 02:xx
// in summer time, then 02:xx again in winter time, so an hourly :30 fires 3 times.
const QDateTime AutumnUtc(QDate(2027, 10, 30), QTime(23, 0), Qt::UTC);
const QDate Skip(2027, 3, 28);

// Fired is the count expected over 540 ticks, 20 s apart, across three real hours from From.
const TClockShiftCase ClockShiftCases[] = {
    {"daily in the skipped hour runs after it", DailyAt(2, 30), SpringUtc, 1},
    {"once in the skipped hour runs after it", Kind(skOnce, Skip, QTime(2, 30), 0, 0), SpringUtc,
     1},
    {"weekly in the skipped hour runs after it", Kind(skWeekly, Skip, QTime(2, 0), 0, 0), SpringUtc,
     1},
    {"daily at the hour after the skip runs once", DailyAt(3, 0), SpringUtc, 1},
    {"hourly runs in each real hour past the skip", Kind(skHourly, Skip, QTime(0, 0), 30, 0),
     SpringUtc, 3},
    {"hourly runs in both showings of the hour", Kind(skHourly, Skip, QTime(0, 0), 30, 0),
     AutumnUtc, 3},
    {"daily in the hour shown twice runs once", DailyAt(2, 30), AutumnUtc, 1},
};

// The ticker on a clock that reads Berlin time, as a zone and as the local time.
class ClockShiftTest : public ::testing::TestWithParam<TClockShiftCase> {
protected:
    void SetUp() override {
        // Whether TZ was set is recorded apart from its value, because TearDown restores the one
        // case and unsets the other.
        FHadZone = qEnvironmentVariableIsSet("TZ");
        FZone = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        // Makes the C library reread TZ, so toLocalTime in this process follows Berlin time.
        tzset();
    }
    void TearDown() override {
        if (FHadZone) {
            qputenv("TZ", FZone);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

    // Static and building a fresh world, so the two conversions in one test share no ticker state.
    // Each UTC instant is passed through shown before the ticker reads it.
    static int FiredOver(const TClockShiftCase& c,
                         const std::function<QDateTime(const QDateTime&)>& shown) {
        TWorld world;
        world.Stored = c.Schedule;
        TScheduleTicker ticker = world.Ticker();
        int fired = 0;
        for (int seconds = 0; seconds < 3 * 3600; seconds += 20) {
            world.Now = shown(c.From.addSecs(seconds));
            fired += ticker.Tick() ? 1 : 0;
        }
        return fired;
    }

private:
    bool FHadZone = false;
    QByteArray FZone;
};

TEST_P(ClockShiftTest, EachDueTimeRunsOnce) {
    const TClockShiftCase& c = GetParam();
    const QTimeZone berlin("Europe/Berlin");
    // The same real instants are presented two ways: as a date-time in an explicit zone, and as
    // local time under TZ.
    EXPECT_EQ(FiredOver(c, [&](const QDateTime& utc) { return utc.toTimeZone(berlin); }), c.Fired)
        << c.Name << " in the zone";
    EXPECT_EQ(FiredOver(c, [](const QDateTime& utc) { return utc.toLocalTime(); }), c.Fired)
        << c.Name << " in local time";
}

INSTANTIATE_TEST_SUITE_P(Cases, ClockShiftTest, ::testing::ValuesIn(ClockShiftCases));

// Jumping from 08:00 straight to 10:00:30 must fire at once, even though no tick ever saw the
// start of the minute.
TEST(ScheduleTicker, ClockJumpingIntoTheDueMinuteFiresAtTheNextTick) {
    TWorld world;
    TScheduleTicker ticker = world.Ticker();
    world.Now = At(8, 0, 0);
    EXPECT_FALSE(ticker.Tick());
    world.Now = At(10, 0, 30);
    EXPECT_TRUE(ticker.Tick());
}

TEST(ScheduleTicker, AChangedScheduleIsInForceWithinFiveTicks) {
    TWorld world;
    world.Now = At(10, 0, 0);
    world.Stored = DailyAt(12, 0);
    TScheduleTicker ticker = world.Ticker();
    // The first tick loads the 12:00 schedule, so Loads is at least 1 before the schedule changes.
    EXPECT_FALSE(ticker.Tick());

    world.Stored = DailyAt(10, 0);  // the dialog saves a schedule due now
    int ticksUntilFired = 0;
    for (int tick = 1; tick <= 5 && ticksUntilFired == 0; ++tick) {
        world.Now = world.Now.addSecs(1);
        if (ticker.Tick()) {
            ticksUntilFired = tick;
        }
    }
    EXPECT_NE(ticksUntilFired, 0) << "the saved schedule was never reloaded";
    // Reading the registry every tick would cost what the thread must not spend.
    EXPECT_LE(world.Loads, 2);
}

TEST(ScheduleTicker, AnUnreadableRecordKeepsTheCopyInForce) {
    TWorld world;
    // The first tick, at 09:59:59, reads the record successfully and keeps a copy. Every later
    // read throws.
    world.Now = At(9, 59, 59);
    bool unreadable = false;
    TScheduleTicker ticker(
        [&world] { return world.Now; },
        [&] {
            if (unreadable) {
                throw std::runtime_error("Invalid data type for 'Schedule Data'");
            }
            return world.Stored;
        });
    EXPECT_FALSE(ticker.Tick());
    unreadable = true;
    for (int tick = 0; tick < 5; ++tick) {
        world.Now = At(10, 0, tick);
        // Only the tick at 10:00:00 fires, from the kept copy. The seconds 1 to 4 of the same
        // minute do not fire again.
        EXPECT_EQ(ticker.Tick(), tick == 0) << tick;
    }
}

// The real thread on a made-up clock; ticks are counted so the test knows one has run.
class SchedulerThreadTest : public ::testing::Test {
protected:
    // Now and Ticked run on the scheduler thread, so they share the mutex with the test's own
    // calls. Post only bumps an atomic counter.
    TSchedulerHooks Hooks() {
        return {.Now =
                    [this] {
                        const std::lock_guard lock(FMutex);
                        return FNow;
                    },
                .Load = [] { return DailyAt(10, 0); },
                .Post = [this] { ++FPosts; },
                .Ticked =
                    [this] {
                        {
                            const std::lock_guard lock(FMutex);
                            ++FTicks;
                        }
                        // Notifies after releasing the lock, so a woken waiter can take the mutex
                        // straight away.
                        FTicked.notify_all();
                    }};
    }

    void SetNow(const QDateTime& now) {
        const std::lock_guard lock(FMutex);
        FNow = now;
    }

    int Ticks() {
        const std::lock_guard lock(FMutex);
        return FTicks;
    }

    // Wakes the thread and waits until it has run a tick after this call.
    bool RunTick(TSchedulerThread& thread) {
        std::unique_lock lock(FMutex);
        // Records the count before waking the thread, so a tick that ended earlier does not
        // satisfy the wait.
        const int before = FTicks;
        // Unlocked around Wake so the thread's Ticked hook can take the mutex while the test is
        // not holding it.
        lock.unlock();
        thread.Wake();
        lock.lock();
        // Returns false if no new tick arrives within 5 s, and the callers ASSERT on that.
        return FTicked.wait_for(lock, 5s, [&] { return FTicks > before; });
    }

    std::mutex FMutex;
    std::condition_variable FTicked;
    // Half a minute before the hooks' 10:00 schedule, so the first RunTick posts nothing.
    QDateTime FNow = At(9, 59, 30);
    int FTicks = 0;
    std::atomic<int> FPosts = 0;
};

TEST_F(SchedulerThreadTest, RunsNothingUntilResumed) {
    TSchedulerThread thread(Hooks());
    SetNow(At(10, 0, 0));
    thread.Wake();
    // The 100 ms sleep gives an unresumed thread room to tick; none may be counted.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Ticks(), 0);
    EXPECT_EQ(FPosts, 0);
}

struct TPauseCase {
    const char* Name;
    bool PausedAcrossTheMinute;
    int Posts;
};

// Names the case in the test's listing.
void PrintTo(const TPauseCase& c, std::ostream* out) {
    *out << c.Name;
}

class SchedulerPauseTest : public SchedulerThreadTest,
                           public ::testing::WithParamInterface<TPauseCase> {};

// When running, the tick at 10:00:10 posts once and 10:01:05 is past the due minute. When paused,
// no tick sees 10:00, and resuming at 10:01:05 posts nothing.
TEST_P(SchedulerPauseTest, ADueMinuteWhilePausedIsSkipped) {
    const TPauseCase& c = GetParam();
    TSchedulerThread thread(Hooks());
    thread.ResumeScheduling();
    ASSERT_TRUE(RunTick(thread));
    if (c.PausedAcrossTheMinute) {
        thread.PauseScheduling();
    }
    SetNow(At(10, 0, 10));
    if (c.PausedAcrossTheMinute) {
        thread.Wake();
        std::this_thread::sleep_for(100ms);  // room for a tick that must not come
    } else {
        ASSERT_TRUE(RunTick(thread));
    }
    SetNow(At(10, 1, 5));
    thread.ResumeScheduling();
    ASSERT_TRUE(RunTick(thread));
    EXPECT_EQ(FPosts, c.Posts) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(Cases, SchedulerPauseTest,
                         ::testing::Values(TPauseCase{"running", false, 1},
                                           TPauseCase{"paused", true, 0}));

TEST_F(SchedulerThreadTest, TerminateEndsALongWaitAtOnce) {
    const auto started = std::chrono::steady_clock::now();
    {
        TSchedulerThread thread(Hooks());
        SetNow(At(10, 0, 0));
        thread.ResumeScheduling();
        ASSERT_TRUE(RunTick(thread));  // fires, then waits a minute
        EXPECT_EQ(FPosts, 1);
    }
    // Leaving the block destroys the thread while it waits after firing. The whole test must
    // finish well under 10 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

}  // namespace
