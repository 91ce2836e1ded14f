#include "ServerStatus.h"

#include "Config.h"
#include "FirstRun.h"

QString StoreDirectory() {
    const QString directory = TDBConfig().ReadDatabaseDirectory();
    return directory.isEmpty() ? ProgramDirectory() : directory;
}

QString ServingLine(const QString& address, uint16_t port, const QString& storeDirectory) {
    return QStringLiteral("Parlowen serves news at %1 port %2; store in %3")
        .arg(address)
        .arg(port)
        .arg(storeDirectory);
}

QString ListenerFailureMessage(const QString& address, const QString& port, const QString& error) {
    QString message = QStringLiteral("Parlowen could not start its local news server on %1 port %2")
                          .arg(address, port);
    if (!error.isEmpty()) {
        message += QStringLiteral(": ") + error;
    }
    message += QStringLiteral(". Newsreaders cannot reach Parlowen until it can.\n\n");
    const QString where = QStringLiteral(
        "under Tools > Options (page \"Network\", \"Local News Server\"), or start Parlowen once "
        "with --local-port=PORT, and point your newsreader at that port.");
    bool isNumber = false;
    const int number = port.trimmed().toInt(&isNumber);
    if (error.contains(QStringLiteral("10048"))) {
        message += QStringLiteral(
                       "Another program (another news server, perhaps) already uses "
                       "that port. Stop it, or choose another port ") +
                   where;
    } else if (error.contains(QStringLiteral("10013")) && isNumber && number > 0 && number < 1024) {
        message += QStringLiteral(
                       "On Linux only the administrator may use ports below 1024. "
                       "Choose a port of 1024 or higher (1119, say) ") +
                   where;
    } else {
        message += QStringLiteral("Choose another port ") + where;
    }
    return message;
}
