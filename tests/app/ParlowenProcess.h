// The real program as a child process, with the test's own program home and no display unless
// one is asked for. Every wait is bounded, and a child still running when the object goes is
// killed.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

class TParlowenProcess {
public:
    enum class TDisplay { dsNone, dsOffscreen };

    explicit TParlowenProcess(QStringList arguments = {}, TDisplay display = TDisplay::dsNone);
    ~TParlowenProcess();
    TParlowenProcess(const TParlowenProcess&) = delete;
    TParlowenProcess& operator=(const TParlowenProcess&) = delete;

    // The program reads standard input from the descriptor (a terminal, say) instead of from
    // the test. Before Start; the descriptor must stay open until then.
    void TakeInputFrom(int descriptor);
    bool Start();
    // Writes the bytes to the program's standard input and closes it.
    void SendInput(const QByteArray& bytes);
    // The first line of standard output that contains the text, waiting at most timeoutMs;
    // empty when none came.
    QString WaitForLine(const QString& containing, int timeoutMs = 15000);
    // Waits until standard error holds the text; false when it did not come in time.
    bool WaitForError(const QString& containing, int timeoutMs = 15000);
    bool WaitForExit(int timeoutMs = 15000);
    void SendSignal(int signal);
    bool IsRunning() const { return FProcess.state() != QProcess::NotRunning; }
    int ExitCode() const { return FProcess.exitCode(); }
    bool ExitedNormally() const { return FProcess.exitStatus() == QProcess::NormalExit; }
    QString Output();
    QString Errors();

private:
    void Collect();

    QProcess FProcess;
    QStringList FArguments;
    QByteArray FOutput;
    QByteArray FErrors;
};

// What a run of the program to its end left: its exit status (-1 when it did not end normally
// in time) and what it printed.
struct TParlowenRun {
    int ExitCode = -1;
    QString Output;
    QString Errors;
};

TParlowenRun RunParlowen(const QStringList& arguments, int timeoutMs = 60000);

// The port parsed from "... port N; ..." of the program's serving line; 0 when there is none.
int ServedPort(const QString& line);

// Whether python3 with its nntplib is there to be a real newsreader.
bool HasNntplib();
