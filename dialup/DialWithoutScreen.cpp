#include "DialWithoutScreen.h"

#include <QEventLoop>
#include <QTimer>

bool DialWithoutScreen(TRasDial& dial, const QString& entry, int retries, QString& error,
                       std::chrono::milliseconds limit, const std::function<bool()>& cancelled) {
    if (dial.RASDisabled()) {
        error = QStringLiteral("Dial-up is not available: NetworkManager is not running.");
        return false;
    }
    if (!dial.RASEntries().contains(entry)) {
        error = QStringLiteral("NetworkManager has no connection named \"%1\".").arg(entry);
        return false;
    }
    QEventLoop loop;
    bool connected = false;
    int failure = 0;
    const TStateFunction previous = dial.RasState;
    dial.RasState = [&](TDialState State, int iError) {
        if (previous) {
            previous(State, iError);
        }
        if (iError != 0) {
            failure = iError;
            loop.quit();
        } else if (State == dsAuthenticated) {
            connected = true;
            loop.quit();
        }
    };
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // A user who presses Ctrl+C does not wait out the time allowed.
    bool stopped = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (cancelled && cancelled()) {
            stopped = true;
            loop.quit();
        }
    });

    dial.SetRasEntryName(entry);
    dial.SetDialRetries(retries);
    dial.ResetAttempts();
    dial.SetConnect(true);
    if (dial.Connect()) {
        deadline.start(limit);
        watch.start(100);
        loop.exec();
    }
    dial.RasState = previous;
    if (connected) {
        return true;
    }
    if (stopped) {
        error = QStringLiteral("The dial-up connection was cancelled.");
        dial.SetConnect(false);
    } else if (failure != 0) {
        error = dial.ErrorText(failure);
    } else {
        error = QStringLiteral("The connection \"%1\" did not come up within %2 seconds.")
                    .arg(entry)
                    .arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
        dial.SetConnect(false);
    }
    return false;
}
