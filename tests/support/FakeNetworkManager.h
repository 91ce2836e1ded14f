// A scripted NetworkManager on a private D-Bus bus, for the dial-up tests. It serves the part of
// NetworkManager's D-Bus interface that the dial-up layer uses, from a thread of its own, so it
// goes on answering (and stepping through activations) while the test's thread waits in a
// nested event loop or a blocking D-Bus call.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// A dbus-daemon of the test's own, started in a fresh temporary directory and stopped (killed
// and waited for) when the object goes. While it lives DBUS_SYSTEM_BUS_ADDRESS names it; the
// variable's earlier value (or its absence) is put back afterwards.
class TPrivateSystemBus {
public:
    TPrivateSystemBus();
    ~TPrivateSystemBus();
    TPrivateSystemBus(const TPrivateSystemBus&) = delete;
    TPrivateSystemBus& operator=(const TPrivateSystemBus&) = delete;

    QString Address() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// How one activation of a profile goes. As the real NetworkManager does, a failure carries its
// cause in the device's reason, while the active connection mostly says only that its device
// went away.
struct TFakeActivation {
    enum TKind {
        akSucceeds,  // device states 40, 50, 60, 70, 100; then the active connection is activated
        akFails,     // device states 40, 50, then failed (120) with DeviceReason; the active
                     // connection is deactivated (state 4) with Reason and disappears
        akFailsAtOnce,  // as akFails, but all of it right after the answer to the activation,
                        // before the caller can ask about it
        akRefused,      // ActivateConnection answers a D-Bus error at once, with Message
        akHangs,        // device state 40, then nothing more happens until it is deactivated
    };
    TKind Kind = akSucceeds;
    unsigned Reason = 3;        // NM_ACTIVE_CONNECTION_STATE_REASON (3 = device disconnected)
    unsigned DeviceReason = 0;  // NM_DEVICE_STATE_REASON (23 = modem busy, 5 = no IP config)
    QString Message = QStringLiteral("No suitable device found for this connection");
};

struct TFakeProfile {
    QString Id;                              // the name the user sees
    QString Uuid;                            // made up from Id when empty
    QString Type = QStringLiteral("pppoe");  // connection.type: pppoe, gsm, vpn, loopback ...
    QString UserName;                        // pppoe/gsm: <type>.username; vpn: vpn.user-name
    QString Password;                        // handed out by GetSecrets when SecretsGiven
    bool SecretsGiven = true;                // false: GetSecrets answers an error
    // Once up, its IPv4 configuration holds an address (10.0.0.n/24); without, it holds none.
    // Its IPv6 configuration always holds just a link-local address, as NetworkManager's do.
    bool Addressed = true;
    // One entry per activation, in order; once used up, the last one repeats. Empty: succeeds.
    std::vector<TFakeActivation> Activations;
};

class TFakeNetworkManager {
public:
    // Connects to the bus at busAddress and takes the name org.freedesktop.NetworkManager.
    // Each step of an activation follows the previous one after stepMs milliseconds.
    explicit TFakeNetworkManager(const QString& busAddress, int stepMs = 20);
    ~TFakeNetworkManager();
    TFakeNetworkManager(const TFakeNetworkManager&) = delete;
    TFakeNetworkManager& operator=(const TFakeNetworkManager&) = delete;

    // Profiles are listed by ListConnections in the order they were added.
    void AddProfile(const TFakeProfile& profile);
    // An active connection of the profile that is already up (activated, with an IPv4 config).
    void BringUp(const QString& profileId);
    // Its active connections go down, as when the line drops or someone else hangs up.
    void TakeDown(const QString& profileId);

    // How often ActivateConnection / DeactivateConnection were called for the profile.
    int Activations(const QString& profileId) const;
    int Deactivations(const QString& profileId) const;
    // Ids of the profiles with an active connection in any state, in activation order.
    QStringList ActiveIds() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
