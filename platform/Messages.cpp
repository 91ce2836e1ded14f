#include "Messages.h"

#include <QCoreApplication>

void PostMessage(QObject* receiver, int message) {
    QCoreApplication::postEvent(receiver, new QEvent(MessageType(message)));
}

bool SendMessage(QObject* receiver, int message) {
    QEvent event(MessageType(message));
    return QCoreApplication::sendEvent(receiver, &event);
}
