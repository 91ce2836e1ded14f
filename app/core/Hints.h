// A control's hint holds a short part for its tool tip and a long part for the status bar,
// joined by a vertical bar; a hint without a bar is both.
#pragma once

#include <QString>

inline QString GetShortHint(const QString& hint) {
    const qsizetype bar = hint.indexOf(u'|');
    return bar < 0 ? hint : hint.left(bar);
}

inline QString GetLongHint(const QString& hint) {
    const qsizetype bar = hint.indexOf(u'|');
    return bar < 0 ? hint : hint.mid(bar + 1);
}
