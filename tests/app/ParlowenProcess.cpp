/*
 * Drives the built program as a child QProcess for tests. The constructor strips display
 * variables, Start launches the child, and the waits poll its output into two buffers that Output
 * and Errors return in full. Every wait and accessor calls Collect before it looks, so text
 * already read is kept, and each wait ends at its deadline or when the child stops. Free helpers
 * parse the serving port, probe for python3's nntplib and run the program to its end.
 */
#include "ParlowenProcess.h"

#include <signal.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>

TParlowenProcess::TParlowenProcess(QStringList arguments, TDisplay display)
    : FArguments(std::move(arguments)) {
    // All three display variables are always removed, so the child cannot reach the tester's
    // display. QT_QPA_PLATFORM is set back to offscreen only when that is asked for.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    if (display == TDisplay::dsOffscreen) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    // PARLOWEN_HOME is the test's own, set by the test main, and passes on as it is.
    FProcess.setProcessEnvironment(environment);
}

TParlowenProcess::~TParlowenProcess() {
    // Kills the child and waits for it, so no child outlives the test that made it.
    if (IsRunning()) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

void TParlowenProcess::TakeInputFrom(int descriptor) {
    // The modifier runs in the child after fork and before exec, and there it replaces standard
    // input with the descriptor. It therefore only takes effect when set before Start.
    FProcess.setChildProcessModifier([descriptor] { ::dup2(descriptor, STDIN_FILENO); });
}

bool TParlowenProcess::Start() {
    FProcess.start(QStringLiteral(PARLOWEN_EXECUTABLE), FArguments);
    return FProcess.waitForStarted(15000);
}

void TParlowenProcess::SendInput(const QByteArray& bytes) {
    FProcess.write(bytes);
    FProcess.closeWriteChannel();
}

void TParlowenProcess::Collect() {
    FOutput += FProcess.readAllStandardOutput();
    FErrors += FProcess.readAllStandardError();
}

QString TParlowenProcess::WaitForLine(const QString& containing, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        Collect();
        // The whole buffer is searched on every pass, so the first matching line since the start
        // of output is returned. The last piece of the split may be an unfinished line.
        for (const QString& line : QString::fromUtf8(FOutput).split(u'\n')) {
            if (line.contains(containing)) {
                return line;
            }
        }
        // These checks come after the search, so output written just before the child exited still
        // counts.
        if (deadline.hasExpired() || !IsRunning()) {
            return {};
        }
        // The wait is sliced to at most 200 ms, which keeps the deadline and the running state
        // checked often.
        FProcess.waitForReadyRead(
            static_cast<int>(std::min<qint64>(deadline.remainingTime(), 200)));
    }
}

bool TParlowenProcess::WaitForError(const QString& containing, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        Collect();
        if (QString::fromUtf8(FErrors).contains(containing)) {
            return true;
        }
        if (deadline.hasExpired() || !IsRunning()) {
            return false;
        }
        FProcess.waitForReadyRead(
            static_cast<int>(std::min<qint64>(deadline.remainingTime(), 200)));
    }
}

bool TParlowenProcess::WaitForExit(int timeoutMs) {
    // The short circuit matters because QProcess::waitForFinished returns false for a process that
    // is no longer running.
    const bool finished = !IsRunning() || FProcess.waitForFinished(timeoutMs);
    Collect();
    return finished;
}

void TParlowenProcess::SendSignal(int signal) {
    ::kill(static_cast<pid_t>(FProcess.processId()), signal);
}

QString TParlowenProcess::Output() {
    Collect();
    return QString::fromUtf8(FOutput);
}

QString TParlowenProcess::Errors() {
    Collect();
    return QString::fromUtf8(FErrors);
}

int ServedPort(const QString& line) {
    static const QRegularExpression port(QStringLiteral(" port (\\d+);"));
    const QRegularExpressionMatch match = port.match(line);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

bool HasNntplib() {
    QProcess probe;
    probe.start(QStringLiteral("python3"),
                {QStringLiteral("-W"), QStringLiteral("ignore"), QStringLiteral("-c"),
                 QStringLiteral("import nntplib")});
    // Both a normal exit and code 0 are required, so a crash or a failed import both count as
    // nntplib being absent.
    return probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
}

TParlowenRun RunParlowen(const QStringList& arguments, int timeoutMs) {
    TParlowenProcess parlowen(arguments);
    TParlowenRun run;
    // ExitCode stays -1 unless the child started, ended within the time and ended normally. Output
    // and errors are kept in every case.
    if (parlowen.Start() && parlowen.WaitForExit(timeoutMs) && parlowen.ExitedNormally()) {
        run.ExitCode = parlowen.ExitCode();
    }
    run.Output = parlowen.Output();
    run.Errors = parlowen.Errors();
    return run;
}
