#include "TerminalText.h"

namespace {

bool IsControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

QString TerminalSafe(const QString& text, TLineBreaks lineBreaks) {
    QString safe;
    safe.reserve(text.size());
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (!IsControl(c) || (c == u'\n' && lineBreaks == TLineBreaks::lbKeep)) {
            safe += qc;
        } else if (c <= 0x7F) {
            safe += QStringLiteral("\\x%1").arg(static_cast<int>(c), 2, 16, QLatin1Char('0'));
        } else {
            safe += QStringLiteral("\\u%1").arg(static_cast<int>(c), 4, 16, QLatin1Char('0'));
        }
    }
    return safe;
}
