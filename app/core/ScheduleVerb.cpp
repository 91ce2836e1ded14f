#include "ScheduleVerb.h"

#include <QTextStream>

#include "CommandLine.h"
#include "Config.h"

QStringList ScheduleReport(const TScheduleData& schedule, const QDateTime& now) {
    const std::optional<QDateTime> next = NextScheduledRun(schedule, now);
    return {QStringLiteral("Schedule: %1").arg(ScheduleInWords(schedule)),
            QStringLiteral("Next run: %1")
                .arg(next ? next->toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                          : QStringLiteral("none"))};
}

int RunScheduleVerb(const QString& value) {
    TNNTPConfig config;
    TScheduleData schedule;
    ReadSchedule(config, schedule);
    if (!value.isEmpty()) {
        try {
            schedule = ParseScheduleText(value, schedule);
        } catch (const EScheduleText& e) {
            throw EStartOptions(e.what());
        }
        WriteSchedule(config, schedule);
    }
    QTextStream out(stdout);
    for (const QString& line : ScheduleReport(schedule, QDateTime::currentDateTime())) {
        out << line << Qt::endl;
    }
    return 0;
}
