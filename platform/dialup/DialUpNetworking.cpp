#include "DialUpNetworking.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <atomic>

#include "ActivationWatch.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManagerInterface = QStringLiteral("org.freedesktop.NetworkManager");
const QString kSettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString kProfileInterface =
    QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kActiveInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kDeviceInterface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kNoPath = QStringLiteral("/");
const QString kEditor = QStringLiteral("nm-connection-editor");

// A local service answers in milliseconds; this only keeps a hung one from freezing the program.
constexpr int kCallTimeoutMs = 5000;

// NetworkManager's states of an active connection, and of a device.
enum : uint { nmActivating = 1, nmActivated = 2, nmDeactivating = 3, nmDeactivated = 4 };
enum : uint { nmDevicePrepare = 40, nmDeviceNeedAuth = 60, nmDeviceActivated = 100 };

using TSettings = QMap<QString, QVariantMap>;

QDBusMessage Call(const QDBusConnection& bus, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, kCallTimeoutMs);
}

bool Succeeded(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
}

// Values inside variants that are not plain types arrive still marshalled.
template <typename T>
T Demarshal(const QVariant& value) {
    T result{};
    if (value.canConvert<QDBusArgument>()) {
        value.value<QDBusArgument>() >> result;
    } else {
        result = value.value<T>();
    }
    return result;
}

QVariant ReadProperty(const QDBusConnection& bus, const QString& path, const QString& interface,
                      const QString& name, bool* ok = nullptr) {
    const QDBusMessage reply =
        Call(bus, path, kPropertiesInterface, QStringLiteral("Get"), {interface, name});
    if (ok != nullptr) {
        *ok = Succeeded(reply);
    }
    return Succeeded(reply) ? reply.arguments().at(0).value<QDBusVariant>().variant() : QVariant();
}

QString PathText(const QVariant& value) {
    return value.value<QDBusObjectPath>().path();
}

QStringList PathList(const QVariant& value) {
    QStringList paths;
    for (const QDBusObjectPath& path : Demarshal<QList<QDBusObjectPath>>(value)) {
        paths << path.path();
    }
    return paths;
}

// Where a profile of each kind keeps the user name it logs on with.
struct TLogonSetting {
    const char* Type;
    const char* Setting;
    const char* UserKey;
};
constexpr TLogonSetting kLogonSettings[] = {
    {"pppoe", "pppoe", "username"},
    {"gsm", "gsm", "username"},
    {"cdma", "cdma", "username"},
    {"vpn", "vpn", "user-name"},
    {"802-3-ethernet", "802-1x", "identity"},
    {"802-11-wireless", "802-1x", "identity"},
};

const TLogonSetting* LogonSettingOf(const QString& type) {
    for (const TLogonSetting& logon : kLogonSettings) {
        if (type == QLatin1String(logon.Type)) {
            return &logon;
        }
    }
    return nullptr;
}

QString ReasonText(int reason) {
    switch (reason) {
        case 2:
            return QStringLiteral("it was disconnected by a user");
        case 3:
            return QStringLiteral("its device was disconnected");
        case 4:
            return QStringLiteral("the VPN service stopped");
        case 5:
            return QStringLiteral("the IP configuration was invalid");
        case 6:
            return QStringLiteral("the connection attempt timed out");
        case 7:
            return QStringLiteral("the VPN service did not start in time");
        case 8:
            return QStringLiteral("the VPN service failed to start");
        case 9:
            return QStringLiteral("no password or other secret was given");
        case 10:
            return QStringLiteral("the login was refused");
        case 11:
            return QStringLiteral("the profile was removed");
        case 12:
            return QStringLiteral("a connection it depends on failed");
        case 13:
            return QStringLiteral("its device could not be created");
        case 14:
            return QStringLiteral("its device was removed");
        default:
            return QStringLiteral("NetworkManager gave no reason");
    }
}

QString NextConnectionName() {
    static std::atomic<int> count{0};
    return QStringLiteral("parlowen-dialup-%1").arg(++count);
}

}  // namespace

// --- the library -----------------------------------------------------------------------------

std::unique_ptr<TDialUpNetworking> TDialUpNetworking::Open() {
    const QString name = NextConnectionName();
    const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    const QDBusConnection bus =
        address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, name)
                          : QDBusConnection::connectToBus(address, name);
    std::unique_ptr<TDialUpNetworking> networking(new TDialUpNetworking(name));
    if (!bus.isConnected() || bus.interface() == nullptr ||
        !bus.interface()->isServiceRegistered(kService).value()) {
        return nullptr;  // the destructor lets go of the connection
    }
    return networking;
}

TDialUpNetworking::TDialUpNetworking(const QString& connectionName)
    : FConnectionName(connectionName), FContext(std::make_unique<QObject>()) {}

TDialUpNetworking::~TDialUpNetworking() {
    FWatches.clear();
    FContext.reset();
    QDBusConnection::disconnectFromBus(FConnectionName);
}

QDBusConnection TDialUpNetworking::Bus() const {
    return QDBusConnection(FConnectionName);
}

int TDialUpNetworking::Failed(int code, const QString& detail) {
    FDetails[code] = detail;
    return code;
}

int TDialUpNetworking::ListProfiles(std::vector<TProfile>& profiles) {
    const QDBusMessage reply =
        Call(Bus(), kSettingsPath, kSettingsInterface, QStringLiteral("ListConnections"));
    if (!Succeeded(reply)) {
        return Failed(deNoAnswer, reply.errorMessage());
    }
    profiles.clear();
    for (const QString& path : PathList(reply.arguments().at(0))) {
        const QDBusMessage settings =
            Call(Bus(), path, kProfileInterface, QStringLiteral("GetSettings"));
        if (!Succeeded(settings)) {
            continue;  // removed while we listed
        }
        const QVariantMap connection =
            Demarshal<TSettings>(settings.arguments().at(0)).value(QStringLiteral("connection"));
        profiles.push_back({path, connection.value(QStringLiteral("id")).toString(),
                            connection.value(QStringLiteral("uuid")).toString()});
    }
    return deNone;
}

int TDialUpNetworking::FindProfile(const QString& entryName, TProfile& profile) {
    std::vector<TProfile> profiles;
    if (const int error = ListProfiles(profiles); error != deNone) {
        return error;
    }
    for (const TProfile& candidate : profiles) {
        if (candidate.Id == entryName) {
            profile = candidate;
            return deNone;
        }
    }
    return Failed(deUnknownEntry, entryName);
}

int TDialUpNetworking::EnumEntries(QStringList& entries) {
    std::vector<TProfile> profiles;
    if (const int error = ListProfiles(profiles); error != deNone) {
        return error;
    }
    entries.clear();
    for (const TProfile& profile : profiles) {
        entries << profile.Id;
    }
    return deNone;
}

int TDialUpNetworking::GetEntryDialParams(const QString& entryName, TDialParams& params) {
    params = {entryName, {}, {}};
    TProfile profile;
    if (const int error = FindProfile(entryName, profile); error != deNone) {
        return error;
    }
    const QDBusMessage reply =
        Call(Bus(), profile.Path, kProfileInterface, QStringLiteral("GetSettings"));
    if (!Succeeded(reply)) {
        return Failed(deNoAnswer, reply.errorMessage());
    }
    const TSettings settings = Demarshal<TSettings>(reply.arguments().at(0));
    const TLogonSetting* logon = LogonSettingOf(
        settings.value(QStringLiteral("connection")).value(QStringLiteral("type")).toString());
    if (logon == nullptr || !settings.contains(QLatin1String(logon->Setting))) {
        return deNone;  // a profile without a logon of its own
    }
    const QString setting = QLatin1String(logon->Setting);
    params.UserName = settings.value(setting).value(QLatin1String(logon->UserKey)).toString();

    // Secrets kept for an agent are not handed out; then the password stays empty.
    const QDBusMessage secrets =
        Call(Bus(), profile.Path, kProfileInterface, QStringLiteral("GetSecrets"), {setting});
    if (Succeeded(secrets)) {
        const QVariantMap values = Demarshal<TSettings>(secrets.arguments().at(0)).value(setting);
        params.Password = values.value(QStringLiteral("password")).toString();
        if (params.Password.isEmpty()) {  // a VPN keeps its secrets in a map of their own
            params.Password =
                Demarshal<QMap<QString, QString>>(values.value(QStringLiteral("secrets")))
                    .value(QStringLiteral("password"));
        }
    }
    return deNone;
}

unsigned TDialUpNetworking::Dial(const TDialParams& params, TDialCallback callback) {
    const unsigned handle = FNextHandle++;
    auto watch = std::make_unique<TActivationWatch>(*this, handle, std::move(callback));
    TActivationWatch& follow = *watch;
    FWatches[handle] = std::move(watch);

    TProfile profile;
    if (const int error = FindProfile(params.EntryName, profile); error != deNone) {
        follow.Refused(ErrorString(error));
        return handle;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kManagerPath, kManagerInterface,
                                                          QStringLiteral("ActivateConnection"));
    message.setArguments({QVariant::fromValue(QDBusObjectPath(profile.Path)),
                          QVariant::fromValue(QDBusObjectPath(kNoPath)),
                          QVariant::fromValue(QDBusObjectPath(kNoPath))});
    // Asked without waiting: NetworkManager may first ask the user's permission.
    auto* pending = new QDBusPendingCallWatcher(Bus().asyncCall(message), FContext.get());
    QObject::connect(
        pending, &QDBusPendingCallWatcher::finished, FContext.get(), [this, handle, pending] {
            pending->deleteLater();
            const QDBusMessage reply = pending->reply();
            const bool accepted = Succeeded(reply);
            const QString active = accepted ? PathText(reply.arguments().at(0)) : QString();
            const auto found = FWatches.find(handle);
            if (found == FWatches.end()) {
                if (accepted) {
                    Deactivate(active);  // hung up before the answer came
                }
                return;
            }
            if (accepted) {
                found->second->Started(active);
            } else {
                found->second->Refused(reply.errorMessage());
            }
        });
    return handle;
}

void TDialUpNetworking::HangUp(unsigned handle) {
    const auto found = FWatches.find(handle);
    if (found == FWatches.end()) {
        return;
    }
    const QString active = found->second->ActivePath();
    FWatches.erase(found);
    if (!active.isEmpty()) {
        Deactivate(active);
    }
}

void TDialUpNetworking::Deactivate(const QString& activePath) {
    // Already gone is as good as deactivated.
    Call(Bus(), kManagerPath, kManagerInterface, QStringLiteral("DeactivateConnection"),
         {QVariant::fromValue(QDBusObjectPath(activePath))});
}

void TDialUpNetworking::Report(unsigned handle, unsigned state, int error) {
    // Queued, so a caller that hangs up or dials again from its callback never does so from
    // inside the watch that is reporting.
    QTimer::singleShot(0, FContext.get(), [this, handle, state, error] {
        if (const auto found = FWatches.find(handle); found != FWatches.end()) {
            found->second->Deliver(state, error);
        }
    });
}

bool TDialUpNetworking::AnyConnectionUp() {
    bool ok = false;
    const QVariant actives = ReadProperty(Bus(), kManagerPath, kManagerInterface,
                                          QStringLiteral("ActiveConnections"), &ok);
    if (!ok) {
        return false;
    }
    for (const QString& path : PathList(actives)) {
        const QDBusMessage reply =
            Call(Bus(), path, kPropertiesInterface, QStringLiteral("GetAll"), {kActiveInterface});
        if (!Succeeded(reply)) {
            continue;
        }
        const QVariantMap properties = Demarshal<QVariantMap>(reply.arguments().at(0));
        const auto configured = [&properties](const char* name) {
            const QString config = PathText(properties.value(QLatin1String(name)));
            return !config.isEmpty() && config != kNoPath;
        };
        if (properties.value(QStringLiteral("State")).toUInt() == nmActivated &&
            (configured("Ip4Config") || configured("Ip6Config"))) {
            return true;
        }
    }
    return false;
}

int TDialUpNetworking::RunEditor(const QStringList& arguments) {
    const QString editor = QStandardPaths::findExecutable(kEditor);
    if (editor.isEmpty()) {
        return deEditorMissing;
    }
    // Waited for like a modal dialog, with the program's windows kept alive meanwhile.
    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            loop.quit();
        }
    });
    process.start(editor, arguments);
    if (process.state() != QProcess::NotRunning) {
        loop.exec();
    }
    if (process.error() == QProcess::FailedToStart) {
        return Failed(deEditorFailed, process.errorString());
    }
    return deNone;
}

int TDialUpNetworking::CreateEntry() {
    return RunEditor({QStringLiteral("--create")});
}

int TDialUpNetworking::EditEntry(const QString& entryName) {
    TProfile profile;
    if (const int error = FindProfile(entryName, profile); error != deNone) {
        return error;
    }
    return RunEditor({QStringLiteral("--edit=") + profile.Uuid});
}

QString TDialUpNetworking::ErrorString(int code) const {
    const QString detail = FDetails.count(code) != 0 ? FDetails.at(code) : QString();
    if (code >= deActivationFailed && code < deActivationRefused) {
        return QStringLiteral("The connection failed: %1 (error %2).")
            .arg(ReasonText(code - deActivationFailed))
            .arg(code);
    }
    switch (code) {
        case deNone:
            return QStringLiteral("No error.");
        case deActivationRefused:
            return QStringLiteral("NetworkManager would not start the connection: %1 (error %2).")
                .arg(detail)
                .arg(code);
        case deNoAnswer:
            return QStringLiteral("NetworkManager did not answer: %1 (error %2).")
                .arg(detail)
                .arg(code);
        case deUnknownEntry:
            return QStringLiteral("NetworkManager has no connection named \"%1\" (error %2).")
                .arg(detail)
                .arg(code);
        case deEditorMissing:
            return QStringLiteral(
                "The connection editor nm-connection-editor is not installed (Debian package "
                "network-manager-gnome).");
        case deEditorFailed:
            return QStringLiteral("The connection editor nm-connection-editor did not start: %1.")
                .arg(detail);
        default:
            return QStringLiteral("Unknown dial-up error %1.").arg(code);
    }
}

// --- one activation --------------------------------------------------------------------------

TActivationWatch::TActivationWatch(TDialUpNetworking& owner, unsigned handle,
                                   TDialCallback callback)
    : FOwner(owner), FHandle(handle), FCallback(std::move(callback)) {}

void TActivationWatch::Started(const QString& activePath) {
    FActivePath = activePath;
    QDBusConnection bus = FOwner.Bus();
    bus.connect(kService, activePath, kActiveInterface, QStringLiteral("StateChanged"), this,
                SLOT(ActiveStateChanged(uint, uint)));
    // What happened before we listened is read once; a profile gone already has failed.
    bool ok = false;
    const uint state =
        ReadProperty(bus, activePath, kActiveInterface, QStringLiteral("State"), &ok).toUInt();
    if (!ok) {
        FollowActive(nmDeactivated, 0);
        return;
    }
    const QStringList devices =
        PathList(ReadProperty(bus, activePath, kActiveInterface, QStringLiteral("Devices")));
    if (!devices.isEmpty() && state == nmActivating) {
        FDevicePath = devices.first();
        bus.connect(kService, FDevicePath, kDeviceInterface, QStringLiteral("StateChanged"), this,
                    SLOT(DeviceStateChanged(uint, uint, uint)));
        FollowDevice(
            ReadProperty(bus, FDevicePath, kDeviceInterface, QStringLiteral("State")).toUInt());
    }
    FollowActive(state, 0);
}

void TActivationWatch::Refused(const QString& detail) {
    Fail(FOwner.Failed(deActivationRefused, detail));
}

void TActivationWatch::ActiveStateChanged(uint state, uint reason) {
    FollowActive(state, reason);
}

void TActivationWatch::DeviceStateChanged(uint newState, uint, uint) {
    FollowDevice(newState);
}

void TActivationWatch::FollowActive(uint state, uint reason) {
    if (state == nmActivating) {
        Progress(dpConnectDevice);
    } else if (state == nmActivated) {
        Progress(dpAuthenticated);
        FFinished = true;
    } else if (state == nmDeactivating || state == nmDeactivated) {
        Fail(deActivationFailed + static_cast<int>(reason));
    }
}

void TActivationWatch::FollowDevice(uint state) {
    if (state >= nmDevicePrepare && state < nmDeviceNeedAuth) {
        Progress(dpConnectDevice);
    } else if (state >= nmDeviceNeedAuth && state < nmDeviceActivated) {
        Progress(dpAuthenticate);
    }
    // Up and failed are told by the active connection, which knows the reason.
}

void TActivationWatch::Progress(unsigned state) {
    if (FFinished || state <= FLastState) {
        return;
    }
    FLastState = state;
    FOwner.Report(FHandle, state, deNone);
}

void TActivationWatch::Fail(int error) {
    if (FFinished) {
        return;
    }
    FFinished = true;
    FOwner.Report(FHandle, FLastState, error);
}

void TActivationWatch::Deliver(unsigned state, int error) {
    const TDialCallback callback = FCallback;  // this watch may be gone when it returns
    if (callback) {
        callback(state, error);
    }
}
