// Parlowen: with windows on a desktop, headless where there is no display or when asked, or one
// job from the command line.
#include <QApplication>
#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QTextStream>
#include <cstdio>
#include <exception>
#include <memory>

#include "CommandLine.h"
#include "FirstRun.h"
#include "HeadlessRunner.h"
#include "MessageBox.h"
#include "Program.h"
#include "ProgramIcon.h"
#include "SingleInstance.h"
#include "StartChecks.h"
#include "TerminalText.h"
#include "TerminationSignals.h"
#include "WidgetMessageBox.h"

namespace {

// Whatever main prints may quote a file, a setting or a server's reply.
void PrintLine(FILE* stream, const QString& text) {
    QTextStream(stream) << TerminalSafe(text, TLineBreaks::lbKeep) << Qt::endl;
}

// Qt's own warnings and the server's log quote file names and newsreaders' commands. After a
// fatal message Qt ends the program itself.
void LogToTerminal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QString line =
        TerminalSafe(qFormatLogMessage(type, context, message), TLineBreaks::lbKeep);
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// What the start finds in the program's files, on standard error and in boxes. False when the
// store is damaged: the program then ends, since the server, the downloads and the purge all
// work on the store, and a box would follow every one of them.
bool TellStartFindings(const TStartFindings& findings) {
    // A signal ends the box on show; the boxes after it are not shown.
    auto tell = [](TMessageKind kind, const QString& text) {
        PrintLine(stderr, text);
        if (!TTerminationSignals::Raised()) {
            ShowMessageBox(kind, QStringLiteral("Parlowen"), text);
        }
    };
    for (const QString& note : findings.Notes) {
        tell(TMessageKind::mkWarning, note);
    }
    if (!findings.Damage.isEmpty()) {
        tell(TMessageKind::mkError, findings.Damage);
        return false;
    }
    return true;
}

// Tells why the program cannot start: on standard error, and in a box when it has windows.
int FailStart(bool headless, int& argc, char** argv, const QString& text) {
    PrintLine(stderr, text);
    if (!headless) {
        const QApplication app(argc, argv);
        ShowWidgetMessageBox(TMessageKind::mkError, QStringLiteral("Parlowen"), text);
    }
    return 1;
}

int RunWithWindows(int& argc, char** argv, std::unique_ptr<TSingleInstance>& instance) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Parlowen"));
    QApplication::setWindowIcon(ParlowenIcon());
    InstallWidgetMessageBoxes();
    const TTerminationSignals termination([] { QCoreApplication::exit(0); });
    if (!TellStartFindings(CheckProgramFiles())) {
        instance.reset();
        SetMessageBoxHandler({});
        return 1;
    }
    int code = 0;
    {
        TProgram program;
        program.CreateForms();
        program.frmMain->OnServerStarted = [](const QString& line) { PrintLine(stdout, line); };
        if (instance) {
            instance->Listen([&program] { program.frmMain->BringToFront(); });
        }
        if (!TTerminationSignals::Raised()) {
            code = QApplication::exec();
        }
        if (instance) {
            instance->StopAnswering();
        }
    }
    // Only once the server has stopped may the next start take over; and the instance's
    // notifier must go before the application object.
    instance.reset();
    SetMessageBoxHandler({});
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(LogToTerminal);
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    TStartOptions options;
    try {
        options = ParseStartOptions(arguments);
    } catch (const EStartOptions& e) {
        return RefuseCommandLine(QString::fromUtf8(e.what()));
    }
    // A verb needs no display and does not claim the single instance: it runs beside a
    // serving Parlowen on the same home.
    if (options.Verb != nullptr) {
        const QCoreApplication app(argc, argv);
        return RunVerb(options);
    }
    const bool headless = options.Headless || NoDisplay(QProcessEnvironment::systemEnvironment());

    try {
        PrepareFirstRun();
    } catch (const std::exception& e) {
        return FailStart(headless, argc, argv,
                         QStringLiteral("Parlowen could not prepare its first start: %1")
                             .arg(QString::fromUtf8(e.what())));
    }

    std::unique_ptr<TSingleInstance> instance;
    try {
        instance = TSingleInstance::ForProgramHome();
    } catch (const std::exception& e) {
        PrintLine(stderr, QStringLiteral("Parlowen cannot make sure that it runs only once: %1")
                              .arg(QString::fromUtf8(e.what())));
    }
    if (instance) {
        switch (instance->Claim()) {
            case TSingleInstance::TClaim::icFirst:
                break;
            case TSingleInstance::TClaim::icHandedOver:
                if (!options.LocalPort.isEmpty()) {
                    PrintLine(stderr, QStringLiteral("Parlowen is already running, so its port "
                                                     "was not changed; shut it down first."));
                    return 1;
                }
                PrintLine(stdout, QStringLiteral("Parlowen is already running; this start was "
                                                 "handed over to it."));
                return 0;
            case TSingleInstance::TClaim::icNoAnswer:
                return FailStart(headless, argc, argv,
                                 QStringLiteral("Parlowen is already running but does not "
                                                "answer. Shut it down, or end its process, and "
                                                "start Parlowen again."));
            case TSingleInstance::TClaim::icUnavailable:
                PrintLine(stderr,
                          QStringLiteral("Parlowen cannot make sure that it runs only once: %1")
                              .arg(instance->Error()));
                break;
        }
    }

    if (!options.LocalPort.isEmpty()) {
        try {
            StoreLocalPort(options.LocalPort);
        } catch (const std::exception& e) {
            return FailStart(headless, argc, argv,
                             QStringLiteral("Parlowen could not store its local port: %1")
                                 .arg(QString::fromUtf8(e.what())));
        }
    }

    int code = 0;
    try {
        if (headless) {
            const QCoreApplication app(argc, argv);
            code = RunHeadless(instance.get());
            instance.reset();  // its notifier goes before the application object
        } else {
            code = RunWithWindows(argc, argv, instance);
        }
    } catch (const std::exception& e) {
        PrintLine(
            stderr,
            QStringLiteral("Parlowen stopped after an error: %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
    return code;
}
