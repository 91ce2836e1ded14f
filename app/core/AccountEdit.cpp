#include "AccountEdit.h"

#include <QStringList>

namespace {

const QString PlainPort = QStringLiteral("119");
const QString TlsPort = QStringLiteral("563");
constexpr int FingerprintBytes = 32;  // SHA-256

}  // namespace

QString PortAfterTlsChange(const QString& port, TTlsMode from, TTlsMode to) {
    const QString given = port.trimmed();
    if (from != TTlsMode::Tls && to == TTlsMode::Tls && given == PlainPort) {
        return TlsPort;
    }
    if (from == TTlsMode::Tls && to != TTlsMode::Tls && given == TlsPort) {
        return PlainPort;
    }
    return port;
}

QString NormalisedFingerprint(const QString& text) {
    const QString given = text.trimmed();
    QString digits;
    if (given.size() == FingerprintBytes * 3 - 1) {
        for (qsizetype i = 0; i < given.size(); i += 3) {
            if (i + 2 < given.size() && given[i + 2] != u':') {
                return {};
            }
            digits += given.mid(i, 2);
        }
    } else if (given.size() == FingerprintBytes * 2) {
        digits = given;
    } else {
        return {};
    }
    QStringList pairs;
    for (qsizetype i = 0; i < digits.size(); i += 2) {
        for (const QChar c : digits.mid(i, 2)) {
            if (!(c >= u'0' && c <= u'9') && !(c.toUpper() >= u'A' && c.toUpper() <= u'F')) {
                return {};
            }
        }
        pairs << digits.mid(i, 2).toUpper();
    }
    return pairs.join(u':');
}
