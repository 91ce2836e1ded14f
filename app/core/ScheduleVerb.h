// --schedule[=WHEN]: shows the stored schedule, or stores one written as text.
#pragma once

#include <QDateTime>
#include <QStringList>

#include "ScheduleData.h"

// "Schedule: daily at 07:30 on Mon, Wed, Fri" and "Next run: 2026-12-14 07:30" (or "none").
QStringList ScheduleReport(const TScheduleData& schedule, const QDateTime& now);

// Without a value prints the stored schedule; with one stores it first, changing only the
// fields of its kind. A value it cannot read raises EStartOptions and stores nothing.
int RunScheduleVerb(const QString& value);
