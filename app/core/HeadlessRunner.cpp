#include "HeadlessRunner.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "ListenerThread.h"
#include "LocalServerRunner.h"
#include "ScheduledFetch.h"
#include "SingleInstance.h"
#include "StartChecks.h"
#include "TerminalText.h"
#include "TerminationSignals.h"

int RunHeadless(TSingleInstance* instance) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    const TStartFindings findings = CheckProgramFiles();
    for (const QString& note : findings.Notes) {
        err << TerminalSafe(note) << Qt::endl;
    }
    if (!findings.Damage.isEmpty()) {
        err << TerminalSafe(findings.Damage) << Qt::endl;
        return 1;
    }
    TScheduledFetch schedule;
    const TTerminationSignals termination([&schedule] {
        schedule.Cancel();
        QCoreApplication::exit(0);
    });
    if (instance != nullptr) {
        instance->Listen([&out] {
            out << "Another start of Parlowen was handed over to this one, which has no windows."
                << Qt::endl;
        });
    }

    TListenerThread listener;
    TLocalServerRunner server(listener);
    // The line names the stored address and store directory, which may hold anything.
    server.OnServing = [&out](const QString&, uint16_t, const QString& line) {
        out << TerminalSafe(line) << Qt::endl;
    };
    server.OnFailed = [&err](const QString& message) {
        err << TerminalSafe(message) << Qt::endl
            << "Parlowen runs on without its server; stop it with Ctrl+C or SIGTERM." << Qt::endl;
    };
    server.Start();
    schedule.Start();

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
