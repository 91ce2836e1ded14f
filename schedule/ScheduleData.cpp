/*
 * Holds a 16-byte schedule record and the text forms users give it. The record has a kind, a
 * day-and-fraction date-time When counted from 1899-12-30, an hourly minute, a day mask or
 * weekday, and a day of the month. Deserialize and Serialize copy the fields at fixed byte
 * offsets, and ReadSchedule and WriteSchedule move those bytes through TNNTPConfig. ScheduleDue
 * answers whether a given minute is a run. NextScheduledRun finds the next run by trying candidate
 * moments against ScheduleDue. ScheduleInWords and ParseScheduleText turn the record into text and
 * back, and the parser keeps the record's other fields.
 */
#include "ScheduleData.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// When's eight bytes are copied raw with memcpy, so the stored double has the right layout only in
// little-endian byte order.
static_assert(std::endian::native == std::endian::little,
              "the record is copied as it lies in memory on a little-endian machine");

constexpr qint64 MSecsPerDay = 24LL * 60 * 60 * 1000;
// A function rather than a constant: records are built during other files' static start-up.
QDate OleEpoch() {
    // Day 0 of When: a When of 1.5 is noon on the day after this date.
    return QDate(1899, 12, 30);
}

const char* const DayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// 0 Sunday to 6 Saturday; Qt counts 1 Monday to 7 Sunday.
int WeekdayIndex(const QDate& date) {
    return date.dayOfWeek() % 7;
}

// Only plain digits: toInt would also take a sign and blanks.
bool IsNumber(const QString& text, int maxDigits) {
    // Two digits at most, so "123" is rejected, and an empty part such as the one in "hourly:"
    // fails too.
    if (text.isEmpty() || text.size() > maxDigits) {
        return false;
    }
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

QString TimeText(const QTime& time) {
    return time.toString(QStringLiteral("HH:mm"));
}

// "HH" and "MM" of the text, two digits or one; raises with the text's own words when wrong.
QTime ParseTime(const QString& hours, const QString& minutes, const QString& text) {
    // The values are used only once IsNumber has passed. For example, "7" and "5" give 07:05,
    // while "24" with "00" is rejected.
    const int h = hours.toInt();
    const int m = minutes.toInt();
    if (!IsNumber(hours, 2) || !IsNumber(minutes, 2) || h > 23 || m > 59) {
        throw EScheduleText(QStringLiteral("\"%1\" needs a time HH:MM from 00:00 to 23:59")
                                .arg(text)
                                .toStdString());
    }
    return QTime(h, m);
}

int ParseDayName(const QString& name, const QString& text) {
    for (int i = 0; i < 7; ++i) {
        // The match ignores case, so "mon" and "MON" both give 1.
        if (name.compare(QLatin1String(DayNames[i]), Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    throw EScheduleText(
        QStringLiteral("\"%1\" in \"%2\" is not a weekday: Sun, Mon, Tue, Wed, Thu, Fri or Sat")
            .arg(name, text)
            .toStdString());
}

// The date and time in the zone of the other date-time.
QDateTime InZoneOf(const QDate& date, const QTime& time, const QDateTime& other) {
    switch (other.timeSpec()) {
        case Qt::TimeZone:
            return QDateTime(date, time, other.timeZone());
        case Qt::OffsetFromUTC:
            return QDateTime(date, time, Qt::OffsetFromUTC, other.offsetFromUtc());
        // Local time and UTC pass their spec through unchanged.
        default:
            return QDateTime(date, time, other.timeSpec());
    }
}

// When a schedule's time of day comes on the date, in the zone of now: a time the clock skips
// going forward comes at the first minute after the skip, so it still runs that day.
QDateTime DueMoment(const QDate& date, const QTime& time, const QDateTime& now) {
    QDate day = date;
    QTime minute(time.hour(), time.minute());
    QDateTime moment = InZoneOf(day, minute, now);
    // Qt leaves a skipped time invalid; no skip lasts a day.
    for (int step = 0; !moment.isValid() && step < 24 * 60; ++step) {
        minute = minute.addSecs(60);
        // addSecs wraps at midnight, so the date is moved on by hand.
        if (minute == QTime(0, 0)) {
            day = day.addDays(1);
        }
        moment = InZoneOf(day, minute, now);
    }
    return moment;
}

[[noreturn]] void RaiseShape(const QString& text) {
    throw EScheduleText(QStringLiteral("\"%1\" is not a schedule: give hourly:MM, "
                                       "daily:HH:MM[:DAYS], weekly:DAY:HH:MM, monthly:D:HH:MM, "
                                       "once:YYYY-MM-DD:HH:MM or off")
                            .arg(text)
                            .toStdString());
}

}  // namespace

TScheduleData TScheduleData::Deserialize(const TScheduleBytes& bytes) {
    TScheduleData data;
    // Offsets: 0 kind, 1–3 reserved, 4–11 When, 12 minute, 13 days, 14 month day, 15 reserved.
    data.Kind = bytes[0];
    std::memcpy(data.Reserved1.data(), &bytes[1], 3);
    std::memcpy(&data.When, &bytes[4], 8);
    data.Minute = bytes[12];
    data.Days = bytes[13];
    data.MonthDay = bytes[14];
    data.Reserved2 = bytes[15];
    return data;
}

TScheduleBytes TScheduleData::Serialize() const {
    TScheduleBytes bytes{};
    bytes[0] = Kind;
    std::memcpy(&bytes[1], Reserved1.data(), 3);
    std::memcpy(&bytes[4], &When, 8);
    bytes[12] = Minute;
    bytes[13] = Days;
    bytes[14] = MonthDay;
    bytes[15] = Reserved2;
    return bytes;
}

QTime TScheduleData::WhenTime() const {
    if (!std::isfinite(When)) {
        return QTime(0, 0);
    }
    // The fraction counts from midnight whatever the sign of the day, as the stored format has it.
    const double fraction = std::fabs(When - std::trunc(When));
    // The clamp keeps a fraction that rounds up to a whole day at 23:59:59.999 instead of
    // wrapping. For example, 2.75 has fraction 0.75, which is 64,800,000 ms, or 18:00.
    const qint64 msecs = std::min<qint64>(std::llround(fraction * MSecsPerDay), MSecsPerDay - 1);
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs));
}

QDate TScheduleData::WhenDate() const {
    // Beyond three million days the value is treated as no date, and no huge count is passed to
    // addDays.
    if (!std::isfinite(When) || std::fabs(When) > 3e6) {
        return QDate();
    }
    // trunc rounds toward zero: -1.25 gives day -1, the day before the epoch, and WhenTime reads
    // 06:00 from it.
    return OleEpoch().addDays(static_cast<qint64>(std::trunc(When)));
}

void TScheduleData::SetWhen(const QDate& date, const QTime& time) {
    const qint64 days = OleEpoch().daysTo(date);
    // Seconds are dropped, because schedules resolve to the minute.
    const double fraction = (time.hour() * 60 + time.minute()) / 1440.0;
    // Before the epoch the fraction still counts forward from midnight, with the day negative.
    When = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

void ReadSchedule(TNNTPConfig& config, TScheduleData& schedule) {
    TScheduleBytes bytes{};
    config.ReadSchedule(bytes);
    schedule = TScheduleData::Deserialize(bytes);
}

void WriteSchedule(TNNTPConfig& config, const TScheduleData& schedule) {
    config.WriteSchedule(schedule.Serialize());
}

bool ScheduleDue(const TScheduleData& schedule, const QDateTime& now) {
    const QDate today = now.date();
    const QTime clock = now.time();
    // Only hour and minute are compared, so the schedule is due for the whole minute. Through
    // DueMoment, a time the clock skips matches at the first minute after the skip.
    const QTime when = DueMoment(today, schedule.WhenTime(), now).time();
    const bool atTime = when.hour() == clock.hour() && when.minute() == clock.minute();
    switch (schedule.Kind) {
        case skDaily:
            // Bit i stands for weekday i: Days 0x22 sets bits 1 and 5, Monday and Friday.
            return (schedule.Days & (1u << WeekdayIndex(today))) != 0 && atTime;
        case skMonthly:
            return schedule.MonthDay == today.day() && atTime;
        case skHourly:
            // Hourly runs ignore When and the date: any hour whose minute matches is due.
            return schedule.Minute == clock.minute();
        case skOnce:
            return schedule.WhenDate() == today && atTime;
        case skWeekly:
            // For weekly schedules Days holds one weekday index from 0 to 6, not a mask.
            return schedule.Days == WeekdayIndex(today) && atTime;
        default:
            return false;
    }
}

std::optional<QDateTime> NextScheduledRun(const TScheduleData& schedule, const QDateTime& now) {
    if (schedule.Kind == skHourly) {
        if (schedule.Minute > 59) {
            return std::nullopt;
        }
        // If now is 10:40:30 and Minute is 40, run is 10:40:00, which is not after now, so the
        // answer is 11:40.
        QDateTime run = InZoneOf(now.date(), QTime(now.time().hour(), schedule.Minute), now);
        if (run <= now) {
            run = run.addSecs(60 * 60);
        }
        return run;
    }
    const QTime when = schedule.WhenTime();
    if (schedule.Kind == skOnce) {
        // However far off: the search below only looks a year ahead.
        const QDate date = schedule.WhenDate();
        if (!date.isValid()) {
            return std::nullopt;
        }
        const QDateTime run = DueMoment(date, when, now);
        // A one-off time already past gives no next run.
        return run > now ? std::optional<QDateTime>(run) : std::nullopt;
    }
    // Every other kind runs at When's time on some day; a monthly day 31 may be two months off,
    // so a year and a little covers any day that will ever come.
    for (int offset = 0; offset <= 400; ++offset) {
        const QDateTime run = DueMoment(now.date().addDays(offset), when, now);
        if (run > now && ScheduleDue(schedule, run)) {
            return run;
        }
    }
    return std::nullopt;
}

QString ScheduleInWords(const TScheduleData& schedule) {
    const QString at = TimeText(schedule.WhenTime());
    switch (schedule.Kind) {
        case skDaily: {
            // Only the low seven bits are days, and 0x7f means every one.
            if ((schedule.Days & 0x7f) == 0) {
                return QStringLiteral("never");
            }
            if ((schedule.Days & 0x7f) == 0x7f) {
                return QStringLiteral("daily at %1").arg(at);
            }
            QStringList days;
            for (int i = 0; i < 7; ++i) {
                if (schedule.Days & (1u << i)) {
                    days << QLatin1String(DayNames[i]);
                }
            }
            return QStringLiteral("daily at %1 on %2").arg(at, days.join(QStringLiteral(", ")));
        }
        case skMonthly:
            if (schedule.MonthDay < 1 || schedule.MonthDay > 31) {
                return QStringLiteral("never");
            }
            return QStringLiteral("monthly on day %1 at %2").arg(schedule.MonthDay).arg(at);
        case skHourly:
            if (schedule.Minute > 59) {
                return QStringLiteral("never");
            }
            return QStringLiteral("hourly at minute %1")
                .arg(schedule.Minute, 2, 10, QLatin1Char('0'));
        case skOnce:
            return QStringLiteral("once on %1 at %2")
                .arg(schedule.WhenDate().toString(Qt::ISODate), at);
        case skWeekly:
            if (schedule.Days > 6) {
                return QStringLiteral("never");
            }
            return QStringLiteral("weekly on %1 at %2")
                .arg(QLatin1String(DayNames[schedule.Days]), at);
        default:
            return QStringLiteral("never");
    }
}

QString ScheduleTimeText(const QTime& time) {
    // Hour 0 reads 12 am, 12 reads 12 pm and 13 reads 1 pm.
    const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour12)
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm"));
}

std::optional<QTime> ParseScheduleTime(const QString& text) {
    // Accepts "H:MM" or "HH:MM", optional seconds, and an optional am, pm, a or p in any case,
    // with blanks around them.
    static const QRegularExpression shape(
        QStringLiteral(R"(^\s*(\d{1,2}):(\d{2})(?::(\d{2}))?\s*(am|pm|a|p)?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = shape.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    int hour = match.captured(1).toInt();
    const int minute = match.captured(2).toInt();
    const int second = match.captured(3).isEmpty() ? 0 : match.captured(3).toInt();
    const QString half = match.captured(4).toLower();
    if (!half.isEmpty()) {
        if (hour < 1 || hour > 12) {
            return std::nullopt;
        }
        // With a half given, 12 am becomes 0, 12 pm stays 12 and 1 p becomes 13.
        hour = hour % 12 + (half.startsWith(u'p') ? 12 : 0);
    }
    // The shape allows "25:00" without a half, so the range is checked here.
    if (hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    return QTime(hour, minute, second);
}

TScheduleData ParseScheduleText(const QString& text, TScheduleData schedule) {
    // "daily:07:30:Mon,Fri" splits into four parts: kind, hours, minutes and day list.
    const QStringList parts = text.split(u':');
    const QString kind = parts.front().toLower();
    // The calendar date held in When is kept for the kinds that use only its time.
    const QDate keptDate = schedule.WhenDate().isValid() ? schedule.WhenDate() : OleEpoch();
    // "off" is stored as a daily schedule with no days: ScheduleDue is then never true and
    // ScheduleInWords says "never". When and the other fields stay as they were.
    if (kind == QStringLiteral("off") && parts.size() == 1) {
        schedule.Kind = skDaily;
        schedule.Days = 0;
    } else if (kind == QStringLiteral("hourly") && parts.size() == 2) {
        const int minute = parts[1].toInt();
        if (!IsNumber(parts[1], 2) || minute > 59) {
            throw EScheduleText(
                QStringLiteral("\"%1\" needs a minute from 0 to 59").arg(text).toStdString());
        }
        schedule.Kind = skHourly;
        schedule.Minute = static_cast<uint8_t>(minute);
    } else if (kind == QStringLiteral("daily") && (parts.size() == 3 || parts.size() == 4)) {
        const QTime time = ParseTime(parts[1], parts[2], text);
        // Without a day list every day of the week is set.
        uint8_t days = 0x7f;
        if (parts.size() == 4) {
            days = 0;
            // Names are trimmed, so "Mon, Fri" is accepted. A repeated name sets the same bit
            // again.
            for (const QString& name : parts[3].split(u',')) {
                days |= static_cast<uint8_t>(1u << ParseDayName(name.trimmed(), text));
            }
        }
        schedule.Kind = skDaily;
        schedule.Days = days;
        schedule.SetWhen(keptDate, time);
    } else if (kind == QStringLiteral("weekly") && parts.size() == 4) {
        const int day = ParseDayName(parts[1], text);
        const QTime time = ParseTime(parts[2], parts[3], text);
        schedule.Kind = skWeekly;
        schedule.Days = static_cast<uint8_t>(day);
        schedule.SetWhen(keptDate, time);
    } else if (kind == QStringLiteral("monthly") && parts.size() == 4) {
        const int day = parts[1].toInt();
        if (!IsNumber(parts[1], 2) || day < 1 || day > 31) {
            throw EScheduleText(QStringLiteral("\"%1\" needs a day of the month from 1 to 31")
                                    .arg(text)
                                    .toStdString());
        }
        const QTime time = ParseTime(parts[2], parts[3], text);
        schedule.Kind = skMonthly;
        schedule.MonthDay = static_cast<uint8_t>(day);
        schedule.SetWhen(keptDate, time);
    } else if (kind == QStringLiteral("once") && parts.size() == 4) {
        const QDate date = QDate::fromString(parts[1], QStringLiteral("yyyy-MM-dd"));
        // The length check requires the full ten-character YYYY-MM-DD form.
        if (!date.isValid() || parts[1].size() != 10) {
            throw EScheduleText(
                QStringLiteral("\"%1\" needs a real date YYYY-MM-DD").arg(text).toStdString());
        }
        const QTime time = ParseTime(parts[2], parts[3], text);
        schedule.Kind = skOnce;
        // MonthDay also records the date's day. ScheduleDue for this kind compares the whole date
        // from When.
        schedule.MonthDay = static_cast<uint8_t>(date.day());
        schedule.SetWhen(date, time);
    } else {
        // An unknown kind, or a known kind with the wrong number of parts (such as "daily:7"),
        // ends up here.
        RaiseShape(text);
    }
    return schedule;
}
