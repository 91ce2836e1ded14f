#include "HeadlessRunner.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "Config.h"
#include "ListenerThread.h"
#include "ServerStatus.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"

int RunHeadless(TSingleInstance* instance) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    const TTerminationSignals termination([] { QCoreApplication::exit(0); });
    if (instance != nullptr) {
        instance->Listen([&out] {
            out << "Another start of Parlowen was handed over to this one, which has no windows."
                << Qt::endl;
        });
    }

    TOptionsData options;
    TNNTPConfig().ReadOptions(options);
    const QString address = FieldText(options.LocalAddress);
    TListenerThread listener;
    listener.start();
    // Short waits, so that a signal during a slow start is not left waiting.
    while (!listener.WaitUntilStarted(100) && listener.StartError().isEmpty() &&
           !TTerminationSignals::Raised()) {
    }
    if (!listener.StartError().isEmpty()) {
        err << ListenerFailureMessage(address, FieldText(options.LocalPort), listener.StartError())
            << Qt::endl
            << "Parlowen runs on without its server; stop it with Ctrl+C or SIGTERM." << Qt::endl;
    } else if (listener.WaitUntilStarted(0)) {
        out << ServingLine(address, listener.ListeningPort(), StoreDirectory()) << Qt::endl;
    }

    if (!TTerminationSignals::Raised()) {
        QCoreApplication::exec();
    }
    if (instance != nullptr) {
        instance->StopAnswering();
    }
    // Ends the server's connections and gives the auto-dial switch its value back.
    listener.Stop();
    out << "Parlowen stopped." << Qt::endl;
    return 0;
}
