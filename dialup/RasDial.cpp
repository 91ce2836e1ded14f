#include "RasDial.h"

#include <QCoreApplication>

namespace {

// Lets whatever waits in the event queue run first, without waiting for more to come.
void ProcessPendingEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
}

}  // namespace

TRasDial::TRasDial(QObject* owner) : QObject(owner) {
    FTimer.setInterval(250);
    connect(&FTimer, &QTimer::timeout, this, &TRasDial::PollConnected);
    try {
        FRAS = std::make_unique<TRAS>();
    } catch (const ERASException&) {
        FRAS.reset();  // disabled: the program runs on without dial-up
    }
}

// A connection this component brought up stays up when it goes; only its reports end.
TRasDial::~TRasDial() = default;

void TRasDial::SetRasEntryName(const QString& value) {
    if (!FRAS) {
        return;
    }
    FRasEntryName = value;
    TDialParams params;
    FRAS->Networking().GetEntryDialParams(value, params);
    FUserID = params.UserName;
    FPassword = params.Password;
}

bool TRasDial::Connect() const {
    return FHandle != 0 && !FRAS->Networking().Dropped(FHandle);
}

void TRasDial::SetConnect(bool value) {
    if (!FRAS) {
        return;
    }
    if (value && FHandle != 0 && FRAS->Networking().Dropped(FHandle)) {
        // Went down since it came up: let it go, so that it can be dialled again.
        FRAS->Networking().HangUp(FHandle);
        FHandle = 0;
    }
    if (!value) {
        HangUp();
    } else if (FHandle == 0 && !FRasEntryName.isEmpty()) {
        FAttempt = 1;  // a new dial gets its full number of attempts
        Dial();
    }
}

void TRasDial::Dial() {
    TDialParams params{FRasEntryName, FUserID, FPassword};
    if (FUserID.trimmed().isEmpty() || FPassword.trimmed().isEmpty()) {
        FRAS->Networking().GetEntryDialParams(FRasEntryName, params);
    }
    // Reports of a dial end when it is hung up, so every report is about the dial in hand.
    FHandle = FRAS->Networking().Dial(
        params, [this](unsigned state, int error) { DialProgress(state, error); });
    FTimer.start();
}

void TRasDial::DialProgress(unsigned state, int error) {
    if (FHangingUp) {
        return;
    }
    if (error >= deActivationFailed && FAttempt < FDialRetries) {
        ++FAttempt;
        HangUp();
        Dial();
        return;
    }
    if (error != deNone) {
        // A dial that failed for good is let go, so that Connect can dial again.
        FRAS->Networking().HangUp(FHandle);
        FHandle = 0;
        FTimer.stop();
    }
    if (RasState) {
        RasState(static_cast<TDialState>(state), error);
    }
}

void TRasDial::HangUp() {
    if (FHandle == 0) {
        return;
    }
    FHangingUp = true;
    ProcessPendingEvents();
    FHangingUp = false;
    FRAS->Networking().HangUp(FHandle);
    FHandle = 0;
    FTimer.stop();
    if (RasState) {
        RasState(dsHungUp, 0);
    }
}

void TRasDial::HangUpEntry() {
    if (!FRAS) {
        return;
    }
    if (FHandle != 0) {
        HangUp();
        return;
    }
    FRAS->Networking().HangUpEntry(FRasEntryName);
    if (RasState) {
        RasState(dsHungUp, 0);
    }
}

void TRasDial::PollConnected() {
    if (IsConnected()) {
        FTimer.stop();
        if (RasState) {
            RasState(dsIPConnected, 0);
        }
    }
}

bool TRasDial::IsConnected() {
    return FRAS && FRAS->Networking().AnyConnectionUp();
}

void TRasDial::CreateEntry() {
    if (FRAS) {
        FRAS->CreateEntry();
    }
}

void TRasDial::EditEntry(const QString& entryName) {
    if (FRAS) {
        FRAS->EditEntry(entryName);
    }
}

QString TRasDial::ErrorText(int iError) const {
    return FRAS ? FRAS->Networking().ErrorString(iError) : QString();
}
