// Follows one activation of a profile on NetworkManager's bus and turns what it hears into the
// progress reports of a dial. Private to the dial-up layer.
#pragma once

#include <QObject>
#include <QString>

#include "DialUpNetworking.h"

class TActivationWatch : public QObject {
    Q_OBJECT
public:
    TActivationWatch(TDialUpNetworking& owner, unsigned handle, TDialCallback callback);

    // The activation was accepted as the given active connection.
    void Started(const QString& activePath);
    // The activation was refused outright.
    void Refused(const QString& detail);
    // Hands a queued report to the caller; the callback may hang up, which frees this watch.
    void Deliver(unsigned state, int error);

    const QString& ActivePath() const { return FActivePath; }

private slots:
    void ActiveStateChanged(uint state, uint reason);
    void DeviceStateChanged(uint newState, uint oldState, uint reason);

private:
    void FollowActive(uint state, uint reason);
    void FollowDevice(uint state);
    void Progress(unsigned state);
    void Fail(int error);

    TDialUpNetworking& FOwner;
    unsigned FHandle;
    TDialCallback FCallback;
    QString FActivePath;
    QString FDevicePath;
    unsigned FLastState = 0;
    bool FFinished = false;  // up, or failed: later changes are not this dial's business
};
