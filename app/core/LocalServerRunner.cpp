#include "LocalServerRunner.h"

#include "Config.h"
#include "ListenerThread.h"
#include "ServerStatus.h"

TLocalServerRunner::TLocalServerRunner(TListenerThread& listener) : FListener(listener) {
    // Polled rather than waited for, so a slow start holds up neither the windows nor a signal.
    FTimer.setInterval(50);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Watch(); });
}

void TLocalServerRunner::Start() {
    TOptionsData options;
    TNNTPConfig().ReadOptions(options);
    FAddress = FieldText(options.LocalAddress);
    FPort = FieldText(options.LocalPort);
    // Read here, where a failure reaches the caller, not in the timer's slot.
    FStoreDirectory = StoreDirectory();
    FListener.start();
    FTimer.start();
}

void TLocalServerRunner::Watch() {
    const QString error = FListener.StartError();
    if (!error.isEmpty()) {
        FTimer.stop();
        if (OnFailed) {
            OnFailed(ListenerFailureMessage(FAddress, FPort, error));
        }
    } else if (FListener.WaitUntilStarted(0)) {
        FTimer.stop();
        const uint16_t port = FListener.ListeningPort();
        if (OnServing) {
            OnServing(FAddress, port, ServingLine(FAddress, port, FStoreDirectory));
        }
    }
}
