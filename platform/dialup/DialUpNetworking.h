// The machine's dial-up networking, as the program dials through it: NetworkManager on the
// system D-Bus. Its saved connection profiles are the phonebook entries, dialling an entry
// activates its profile, and hanging up deactivates what the dial activated.
//
// Everything here runs in the thread that opened the object, whose event loop carries the
// progress of a dial. The bus is the one DBUS_SYSTEM_BUS_ADDRESS names when that is set (tests
// run a NetworkManager of their own there), else the system bus.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

class QDBusConnection;
class TActivationWatch;

struct TDialParams {
    QString EntryName;
    QString UserName;
    QString Password;
};

// Connection states a dial reports on its way up.
enum TDialProgress : unsigned {
    dpConnectDevice = 2,   // the device is being prepared and configured
    dpAuthenticate = 5,    // it authenticates and gets its addresses
    dpAuthenticated = 14,  // the connection is up
};

// Error codes. A failed dial reports one of 600 or more, so the caller's retries apply.
enum TDialUpError : int {
    deNone = 0,
    deActivationFailed = 600,  // + NetworkManager's reason for giving the activation up
    deActivationRefused = 650,
    deNoAnswer = 651,
    deUnknownEntry = 652,
    deEditorMissing = 653,
    deEditorFailed = 654,
    deDeviceFailed = 700,  // + the device's reason, which tells the cause where there is one
};

// Progress of one dial: the state reached and, when the dial failed for good, an error code.
using TDialCallback = std::function<void(unsigned state, int error)>;

class TDialUpNetworking {
public:
    // Reaches NetworkManager; nullptr when the bus or the service is not there.
    static std::unique_ptr<TDialUpNetworking> Open();
    ~TDialUpNetworking();
    TDialUpNetworking(const TDialUpNetworking&) = delete;
    TDialUpNetworking& operator=(const TDialUpNetworking&) = delete;

    // Each returns deNone or an error code that ErrorString explains.
    int EnumEntries(QStringList& entries);
    // The profile's user name where it has one, and its password where NetworkManager hands it
    // out without asking a secret agent; empty otherwise.
    int GetEntryDialParams(const QString& entryName, TDialParams& params);
    // Starts activating the entry's profile and answers a handle (never 0) at once; progress
    // and the outcome arrive through the callback from this thread's event loop, never from
    // within Dial or HangUp. A profile that is up already is not activated again (that would
    // bounce it): the dial reports it up, and hanging up leaves it alone.
    unsigned Dial(const TDialParams& params, TDialCallback callback);
    // Deactivates what the dial activated, also once its activation answers, and ends its
    // reports. Unknown handles are ignored.
    void HangUp(unsigned handle);
    // Deactivates the entry's profile wherever it was activated from; for a connection the
    // program dialled earlier through a dial it no longer holds.
    void HangUpEntry(const QString& entryName);
    // True when the dial's connection came up and has gone down since.
    bool Dropped(unsigned handle) const;
    // True when any active connection other than loopback is activated with an address to
    // reach the world from: an IPv4 address, or an IPv6 address that is not link-local.
    bool AnyConnectionUp();
    // The connection editor's dialogs: a new profile, or the named one; they return when the
    // editor has been closed.
    int CreateEntry();
    int EditEntry(const QString& entryName);

    // A sentence for the code; for a refusal or a failed call it carries what the bus said.
    QString ErrorString(int code) const;

private:
    struct TProfile {
        QString Path;
        QString Id;
        QString Uuid;
    };

    explicit TDialUpNetworking(const QString& connectionName);
    QDBusConnection Bus() const;
    int ListProfiles(std::vector<TProfile>& profiles);
    // The active connection of the profile that is up already; empty when there is none.
    QString ActiveUp(const QString& profilePath);
    bool Reaches(const QString& activePath, QString* profilePath = nullptr);
    int FindProfile(const QString& entryName, TProfile& profile);
    int RunEditor(const QStringList& arguments);
    int Failed(int code, const QString& detail);
    void Report(unsigned handle, unsigned state, int error);
    void Deactivate(const QString& activePath);

    QString FConnectionName;
    // Owns the pending calls and queued reports, so none outlives this object.
    std::unique_ptr<QObject> FContext;
    std::map<unsigned, std::unique_ptr<TActivationWatch>> FWatches;
    std::map<int, QString> FDetails;
    unsigned FNextHandle = 1;

    friend class TActivationWatch;
};
