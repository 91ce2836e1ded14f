// Follows one activation of a profile on NetworkManager's bus and turns what it hears into the
// progress reports of a dial. Private to the dial-up layer.
#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <map>
#include <vector>

#include "DialUpNetworking.h"

class TActivationWatch : public QObject {
    Q_OBJECT
public:
    // Listens from the start, before the activation is asked for, so that nothing the
    // activation does is missed however fast it goes.
    TActivationWatch(TDialUpNetworking& owner, unsigned handle, TDialCallback callback);

    // The activation was accepted as the given active connection.
    void Started(const QString& activePath);
    // The profile was up already: reported up, and not this dial's to hang up.
    void AlreadyUp();
    // The activation was refused outright, or could not be asked for: the dial failed.
    void Refused(int error);
    // Hands a queued report to the caller; the callback may hang up, which frees this watch.
    void Deliver(unsigned state, int error);

    const QString& ActivePath() const { return FActivePath; }
    bool Dropped() const { return FDropped; }

private slots:
    void ActiveStateChanged(uint state, uint reason, const QDBusMessage& message);
    void DeviceStateChanged(uint newState, uint oldState, uint reason, const QDBusMessage& message);

private:
    struct TActiveEvent {
        QString Path;
        uint State;
        uint Reason;
    };

    void FollowActive(uint state, uint reason);
    void FollowDevice(uint state);
    void FailLater();
    void Progress(unsigned state);
    void Fail(int error);
    int FailureCode(uint activeReason) const;

    TDialUpNetworking& FOwner;
    unsigned FHandle;
    TDialCallback FCallback;
    QString FActivePath;
    QString FDevicePath;
    std::vector<TActiveEvent> FEarly;         // heard before the activation was answered
    std::map<QString, uint> FDeviceFailures;  // device path -> reason it failed with
    uint FActiveReason = 0;
    unsigned FLastState = 0;
    bool FUp = false;
    bool FFailed = false;
    bool FDropped = false;
};
