#include "AccountEdit.h"

#include <QStringList>

namespace {

const QString PlainPort = QStringLiteral("119");
const QString TlsPort = QStringLiteral("563");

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
