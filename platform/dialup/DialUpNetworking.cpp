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

// NetworkManager's reasons for a device failing that a user can act on.
QString DeviceReasonText(int reason) {
    switch (reason) {
        case 4:
            return QStringLiteral("the device could not be configured");
        case 5:
            return QStringLiteral("no IP address was given to the connection");
        case 6:
            return QStringLiteral("the IP address lease ran out");
        case 7:
            return QStringLiteral("no password or other secret was given");
        case 12:
            return QStringLiteral("the PPP service could not be started");
        case 13:
            return QStringLiteral("the PPP connection was closed");
        case 14:
            return QStringLiteral("the PPP connection failed");
        case 15:
        case 16:
        case 17:
            return QStringLiteral("no address came from DHCP");
        case 23:
            return QStringLiteral("the line was busy");
        case 24:
            return QStringLiteral("there was no dial tone");
        case 25:
            return QStringLiteral("there was no carrier");
        case 26:
            return QStringLiteral("the dial timed out");
        case 27:
            return QStringLiteral("the dial failed");
        case 28:
            return QStringLiteral("the modem could not be initialised");
        case 29:
            return QStringLiteral("the mobile access point (APN) was refused");
        case 31:
            return QStringLiteral("the mobile network refused the registration");
        case 32:
        case 33:
            return QStringLiteral("the modem could not register with the network");
        case 34:
        case 59:
            return QStringLiteral("the SIM PIN was refused");
        case 36:
            return QStringLiteral("the device was removed");
        case 43:
            return QStringLiteral("no modem was found");
        case 45:
            return QStringLiteral("no SIM card is inserted");
        case 46:
            return QStringLiteral("the SIM card needs its PIN");
        case 47:
            return QStringLiteral("the SIM card needs its PUK");
        case 48:
            return QStringLiteral("the SIM card is not the right one");
        case 53:
            return QStringLiteral("the wireless network was not found");
        case 64:
            return QStringLiteral("the IP address is in use by another machine");
        default:
            return QStringLiteral("the device failed (NetworkManager's reason %1)").arg(reason);
    }
}

// Device reasons that are the outcome of asking, not a cause.
bool TellsACause(uint reason) {
    return reason != 0 && reason != 1 && reason != 39 && reason != 60;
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
        follow.Refused(error);
        return handle;
    }
    if (!ActiveUp(profile.Path).isEmpty()) {
        follow.AlreadyUp();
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
                found->second->Refused(Failed(deActivationRefused, reply.errorMessage()));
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

void TDialUpNetworking::HangUpEntry(const QString& entryName) {
    TProfile profile;
    if (FindProfile(entryName, profile) != deNone) {
        return;
    }
    if (const QString active = ActiveUp(profile.Path); !active.isEmpty()) {
        Deactivate(active);
    }
}

bool TDialUpNetworking::Dropped(unsigned handle) const {
    const auto found = FWatches.find(handle);
    return found != FWatches.end() && found->second->Dropped();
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

bool TDialUpNetworking::Reaches(const QString& activePath, QString* profilePath) {
    const QDBusMessage reply =
        Call(Bus(), activePath, kPropertiesInterface, QStringLiteral("GetAll"), {kActiveInterface});
    if (!Succeeded(reply)) {
        return false;
    }
    const QVariantMap properties = Demarshal<QVariantMap>(reply.arguments().at(0));
    if (profilePath != nullptr) {
        *profilePath = PathText(properties.value(QStringLiteral("Connection")));
    }
    if (properties.value(QStringLiteral("State")).toUInt() != nmActivated ||
        properties.value(QStringLiteral("Type")).toString() == QLatin1String("loopback")) {
        return false;
    }
    // NetworkManager gives every connection that is up both configurations, addressed or not.
    static constexpr struct {
        const char* Property;
        const char* Interface;
    } configs[] = {{"Ip4Config", "org.freedesktop.NetworkManager.IP4Config"},
                   {"Ip6Config", "org.freedesktop.NetworkManager.IP6Config"}};
    for (const auto& kind : configs) {
        const QString config = PathText(properties.value(QLatin1String(kind.Property)));
        if (config.isEmpty() || config == kNoPath) {
            continue;
        }
        const auto addresses = Demarshal<QList<QVariantMap>>(ReadProperty(
            Bus(), config, QLatin1String(kind.Interface), QStringLiteral("AddressData")));
        for (const QVariantMap& address : addresses) {
            const QString text = address.value(QStringLiteral("address")).toString();
            if (!text.isEmpty() && !text.startsWith(QLatin1String("fe80:"), Qt::CaseInsensitive)) {
                return true;
            }
        }
    }
    return false;
}

QString TDialUpNetworking::ActiveUp(const QString& profilePath) {
    const QVariant actives =
        ReadProperty(Bus(), kManagerPath, kManagerInterface, QStringLiteral("ActiveConnections"));
    for (const QString& path : PathList(actives)) {
        QString profile;
        if (Reaches(path, &profile) && profile == profilePath) {
            return path;
        }
    }
    return {};
}

bool TDialUpNetworking::AnyConnectionUp() {
    const QVariant actives =
        ReadProperty(Bus(), kManagerPath, kManagerInterface, QStringLiteral("ActiveConnections"));
    for (const QString& path : PathList(actives)) {
        if (Reaches(path)) {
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
    if (code > deDeviceFailed && code < deDeviceFailed + 100) {
        return QStringLiteral("The connection failed: %1 (error %2).")
            .arg(DeviceReasonText(code - deDeviceFailed))
            .arg(code);
    }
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
    : FOwner(owner), FHandle(handle), FCallback(std::move(callback)) {
    // Every active connection and device, as which ones are ours is known only later.
    QDBusConnection bus = FOwner.Bus();
    bus.connect(kService, QString(), kActiveInterface, QStringLiteral("StateChanged"), this,
                SLOT(ActiveStateChanged(uint, uint, QDBusMessage)));
    bus.connect(kService, QString(), kDeviceInterface, QStringLiteral("StateChanged"), this,
                SLOT(DeviceStateChanged(uint, uint, uint, QDBusMessage)));
}

void TActivationWatch::Started(const QString& activePath) {
    FActivePath = activePath;
    const QDBusConnection bus = FOwner.Bus();
    bool ok = false;
    const uint state =
        ReadProperty(bus, activePath, kActiveInterface, QStringLiteral("State"), &ok).toUInt();
    const QStringList devices =
        PathList(ReadProperty(bus, activePath, kActiveInterface, QStringLiteral("Devices")));
    if (!devices.isEmpty()) {
        FDevicePath = devices.first();
    }
    FollowActive(ok ? state : uint{nmDeactivated}, 0);
    if (!FDevicePath.isEmpty() && !FUp && !FFailed) {
        FollowDevice(
            ReadProperty(bus, FDevicePath, kDeviceInterface, QStringLiteral("State")).toUInt());
    }
    // What was heard while the activation was being answered came before the state just read.
    for (const TActiveEvent& event : FEarly) {
        if (event.Path == activePath && event.Reason != 0) {
            FActiveReason = event.Reason;
        }
    }
    FEarly.clear();
}

void TActivationWatch::AlreadyUp() {
    Progress(dpAuthenticated);
    FUp = true;
}

void TActivationWatch::Refused(int error) {
    Fail(error);
}

void TActivationWatch::ActiveStateChanged(uint state, uint reason, const QDBusMessage& message) {
    if (FActivePath.isEmpty()) {
        FEarly.push_back({message.path(), state, reason});
    } else if (message.path() == FActivePath) {
        FollowActive(state, reason);
    }
}

void TActivationWatch::DeviceStateChanged(uint newState, uint, uint reason,
                                          const QDBusMessage& message) {
    if (TellsACause(reason)) {
        FDeviceFailures[message.path()] = reason;
    }
    if (message.path() == FDevicePath) {
        FollowDevice(newState);
    }
}

void TActivationWatch::FollowActive(uint state, uint reason) {
    if (reason != 0) {
        FActiveReason = reason;
    }
    if (state == nmActivating) {
        Progress(dpConnectDevice);
    } else if (state == nmActivated) {
        Progress(dpAuthenticated);
        FUp = true;
    } else if (state == nmDeactivating || state == nmDeactivated) {
        if (FUp) {
            FDropped = true;  // up once, down now: dialling again may bring it back
        } else {
            FailLater();
        }
    }
}

void TActivationWatch::FollowDevice(uint state) {
    if (state >= nmDevicePrepare && state < nmDeviceNeedAuth) {
        Progress(dpConnectDevice);
    } else if (state >= nmDeviceNeedAuth && state < nmDeviceActivated) {
        Progress(dpAuthenticate);
    }
    // Up and failed are told by the active connection.
}

void TActivationWatch::FailLater() {
    if (FFailed) {
        return;
    }
    FFailed = true;
    // The signals that tell why may still wait in the queue behind what reported the failure.
    QTimer::singleShot(100, this, [this] { Fail(FailureCode(FActiveReason)); });
}

int TActivationWatch::FailureCode(uint activeReason) const {
    uint deviceReason = 0;
    if (const auto found = FDeviceFailures.find(FDevicePath); found != FDeviceFailures.end()) {
        deviceReason = found->second;
    } else if (FDevicePath.isEmpty() && FDeviceFailures.size() == 1) {
        deviceReason = FDeviceFailures.begin()->second;  // the one device that failed meanwhile
    }
    // The device knows the cause; the active connection mostly knows only that it went.
    if (deviceReason != 0) {
        return deDeviceFailed + static_cast<int>(deviceReason);
    }
    return deActivationFailed + static_cast<int>(activeReason);
}

void TActivationWatch::Progress(unsigned state) {
    if (FUp || FFailed || state <= FLastState) {
        return;
    }
    FLastState = state;
    FOwner.Report(FHandle, state, deNone);
}

void TActivationWatch::Fail(int error) {
    if (FUp) {
        return;
    }
    FFailed = true;
    FOwner.Report(FHandle, FLastState, error);
}

void TActivationWatch::Deliver(unsigned state, int error) {
    const TDialCallback callback = FCallback;  // this watch may be gone when it returns
    if (callback) {
        callback(state, error);
    }
}
