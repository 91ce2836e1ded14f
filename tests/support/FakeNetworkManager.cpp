#include "FakeNetworkManager.h"

#include <sys/prctl.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>

namespace {

using TSettingsMap = QMap<QString, QVariantMap>;  // a{sa{sv}}
using TStringMap = QMap<QString, QString>;        // a{ss}

const QString Service = QStringLiteral("org.freedesktop.NetworkManager");
const QString Root = QStringLiteral("/org/freedesktop/NetworkManager");
const QString ManagerIface = QStringLiteral("org.freedesktop.NetworkManager");
const QString SettingsIface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString ProfileIface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString ActiveIface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString DeviceIface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString PropertiesIface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString IntrospectableIface = QStringLiteral("org.freedesktop.DBus.Introspectable");
const QString InvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");

// NMActiveConnectionState
constexpr uint ActActivating = 1;
constexpr uint ActActivated = 2;
constexpr uint ActDeactivating = 3;
constexpr uint ActDeactivated = 4;
// NMActiveConnectionStateReason
constexpr uint ActReasonNone = 1;
constexpr uint ActReasonUserDisconnected = 2;
// NMDeviceState
constexpr uint DevDisconnected = 30;
constexpr uint DevPrepare = 40;
constexpr uint DevConfig = 50;
constexpr uint DevNeedAuth = 60;
constexpr uint DevIpConfig = 70;
constexpr uint DevActivated = 100;
constexpr uint DevFailed = 120;
// NMDeviceStateReason
constexpr uint DevReasonNone = 0;
constexpr uint DevReasonUserRequested = 39;

const char* const StandardInterfaces = R"(  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg name="xml_data" type="s" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.DBus.Peer">
    <method name="Ping"/>
    <method name="GetMachineId"><arg name="machine_uuid" type="s" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="GetAll">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="properties" type="a{sv}" direction="out"/>
    </method>
    <method name="Set">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="in"/>
    </method>
    <signal name="PropertiesChanged">
      <arg name="interface_name" type="s"/>
      <arg name="changed_properties" type="a{sv}"/>
      <arg name="invalidated_properties" type="as"/>
    </signal>
  </interface>
)";

const char* const ManagerXml = R"(  <interface name="org.freedesktop.NetworkManager">
    <method name="ActivateConnection">
      <arg name="connection" type="o" direction="in"/>
      <arg name="device" type="o" direction="in"/>
      <arg name="specific_object" type="o" direction="in"/>
      <arg name="active_connection" type="o" direction="out"/>
    </method>
    <method name="DeactivateConnection">
      <arg name="active_connection" type="o" direction="in"/>
    </method>
    <property name="ActiveConnections" type="ao" access="read"/>
  </interface>
)";

const char* const SettingsXml = R"(  <interface name="org.freedesktop.NetworkManager.Settings">
    <method name="ListConnections">
      <arg name="connections" type="ao" direction="out"/>
    </method>
    <method name="GetConnectionByUuid">
      <arg name="uuid" type="s" direction="in"/>
      <arg name="connection" type="o" direction="out"/>
    </method>
    <property name="Connections" type="ao" access="read"/>
  </interface>
)";

const char* const ProfileXml =
    R"(  <interface name="org.freedesktop.NetworkManager.Settings.Connection">
    <method name="GetSettings">
      <arg name="settings" type="a{sa{sv}}" direction="out"/>
    </method>
    <method name="GetSecrets">
      <arg name="setting_name" type="s" direction="in"/>
      <arg name="secrets" type="a{sa{sv}}" direction="out"/>
    </method>
  </interface>
)";

const char* const ActiveXml =
    R"(  <interface name="org.freedesktop.NetworkManager.Connection.Active">
    <property name="Connection" type="o" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Uuid" type="s" access="read"/>
    <property name="Type" type="s" access="read"/>
    <property name="State" type="u" access="read"/>
    <property name="Ip4Config" type="o" access="read"/>
    <property name="Ip6Config" type="o" access="read"/>
    <property name="Devices" type="ao" access="read"/>
    <property name="Vpn" type="b" access="read"/>
    <signal name="StateChanged">
      <arg name="state" type="u"/>
      <arg name="reason" type="u"/>
    </signal>
  </interface>
)";

const char* const DeviceXml = R"(  <interface name="org.freedesktop.NetworkManager.Device">
    <property name="State" type="u" access="read"/>
    <signal name="StateChanged">
      <arg name="new_state" type="u"/>
      <arg name="old_state" type="u"/>
      <arg name="reason" type="u"/>
    </signal>
  </interface>
)";

QString ProfilePath(size_t index) {
    return Root + QStringLiteral("/Settings/") + QString::number(index + 1);
}
QString ActivePath(int n) {
    return Root + QStringLiteral("/ActiveConnection/") + QString::number(n);
}
QString DevicePath(int n) {
    return Root + QStringLiteral("/Devices/") + QString::number(n);
}
QString Ip4Path(int n) {
    return Root + QStringLiteral("/IP4Config/") + QString::number(n);
}
QString Ip6Path(int n) {
    return Root + QStringLiteral("/IP6Config/") + QString::number(n);
}
const QString Ip4Iface = QStringLiteral("org.freedesktop.NetworkManager.IP4Config");
const QString Ip6Iface = QStringLiteral("org.freedesktop.NetworkManager.IP6Config");

// AddressData (aa{sv}) of an IP configuration.
using TAddressData = QList<QVariantMap>;
TAddressData AddressData(const QStringList& addresses, int prefix) {
    TAddressData data;
    for (const QString& address : addresses) {
        data << QVariantMap{{QStringLiteral("address"), address},
                            {QStringLiteral("prefix"), uint(prefix)}};
    }
    return data;
}

// A path element that is a positive decimal number as this fake writes them; 0 otherwise.
int PathNumber(const QString& text) {
    if (text.isEmpty() || text.size() > 9 || text[0] == u'0') {
        return 0;
    }
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            return 0;
        }
    }
    return text.toInt();
}

struct TProfileRecord {
    TFakeProfile Profile;
    size_t NextScript = 0;
    int Activations = 0;
    int Deactivations = 0;
};

struct TActiveRecord {
    size_t Profile = 0;
    uint State = ActActivating;
    uint DeviceState = DevDisconnected;
    bool HasIp4 = false;
    bool Gone = false;  // unexported; the record stays so that its number is never reused
    TFakeActivation Script;
    int Step = 0;
    // Kept (stopped) after the connection is gone, since it may be the timer whose slot removes
    // it; every timer goes in Stop.
    std::unique_ptr<QTimer> Timer;
};

struct TNode {
    enum TKind {
        nkNone,
        nkManager,
        nkSettings,
        nkProfile,
        nkActiveDir,
        nkActive,
        nkDeviceDir,
        nkDevice,
        nkIp4,
        nkIp6,
    };
    TKind Kind = nkNone;
    int Index = 0;  // nkProfile: index into the profiles; nkActive, nkDevice: the number
};

// Every object under /org/freedesktop/NetworkManager, served by hand so that each property and
// argument goes out with NetworkManager's own D-Bus type. Used only in the fake's thread once
// started; the owner reaches it through blocking queued calls.
class TNetworkManagerObjects final : public QDBusVirtualObject {
public:
    explicit TNetworkManagerObjects(int stepMs) : FStepMs(stepMs) {}

    // Empty on success, else what went wrong.
    QString Start(const QString& address, const QString& connectionName);
    // Undoes Start in the fake's thread and hands the object back to `home` for deletion.
    void Stop(QThread* home);

    QString AddProfile(TFakeProfile profile);
    QString BringUp(const QString& profileId);
    QString TakeDown(const QString& profileId);
    // -1 when no profile has this id.
    int Activations(const QString& profileId) const;
    int Deactivations(const QString& profileId) const;
    QStringList ActiveIds() const;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    // Introspect is answered in handleMessage, which sees every call.
    QString introspect(const QString& /*path*/) const override { return {}; }

private:
    std::optional<size_t> FindProfile(const QString& id) const;
    TNode Classify(const QString& path) const;
    bool Live(int n) const;
    QList<QDBusObjectPath> ActivePaths() const;
    QList<QDBusObjectPath> ProfilePaths() const;

    void Reply(const QDBusMessage& call, const QVariantList& arguments = {});
    void Fail(const QDBusMessage& call, const QString& name, const QString& text);
    void Signal(const QString& path, const QString& iface, const QString& name,
                const QVariantList& arguments);
    void PropertiesChanged(const QString& path, const QString& iface, const QVariantMap& changed);

    QString Introspection(const TNode& node) const;
    // The properties of the node's own interface, which is put in `iface`; empty for none.
    QVariantMap Properties(const TNode& node, QString* iface) const;
    void HandleProperties(const TNode& node, const QDBusMessage& call);
    void HandleManager(const QDBusMessage& call);
    void HandleSettings(const QDBusMessage& call);
    void HandleProfile(size_t index, const QDBusMessage& call);

    int NewActive(size_t profile);
    void Step(int n);
    void SetDeviceState(int n, uint state, uint reason);
    void SetActiveState(int n, uint state, uint reason);
    void Deactivate(int n);
    void Remove(int n);
    TSettingsMap Settings(const TFakeProfile& profile) const;

    const int FStepMs;
    QString FConnectionName;
    std::optional<QDBusConnection> FConnection;
    std::vector<TProfileRecord> FProfiles;
    std::map<int, TActiveRecord> FActives;
    int FNextActive = 1;
};

QString TNetworkManagerObjects::Start(const QString& address, const QString& connectionName) {
    qDBusRegisterMetaType<TSettingsMap>();
    qDBusRegisterMetaType<TAddressData>();
    qDBusRegisterMetaType<TStringMap>();
    FConnectionName = connectionName;
    FConnection = QDBusConnection::connectToBus(address, connectionName);
    if (!FConnection->isConnected()) {
        return QStringLiteral("cannot connect to the bus at %1: %2")
            .arg(address, FConnection->lastError().message());
    }
    if (!FConnection->registerVirtualObject(Root, this, QDBusConnection::SubPath)) {
        return QStringLiteral("cannot export %1").arg(Root);
    }
    if (!FConnection->registerService(Service)) {
        // No error is set when someone else holds the name already.
        return QStringLiteral("cannot own %1 (another one on this bus?) %2")
            .arg(Service, FConnection->lastError().message())
            .trimmed();
    }
    return {};
}

void TNetworkManagerObjects::Stop(QThread* home) {
    // Timers belong to this thread and must go here.
    FActives.clear();
    if (FConnection) {
        if (FConnection->isConnected()) {
            FConnection->unregisterService(Service);
            FConnection->unregisterObject(Root, QDBusConnection::UnregisterTree);
        }
        FConnection.reset();
        QDBusConnection::disconnectFromBus(FConnectionName);
    }
    moveToThread(home);
}

std::optional<size_t> TNetworkManagerObjects::FindProfile(const QString& id) const {
    for (size_t i = 0; i < FProfiles.size(); ++i) {
        if (FProfiles[i].Profile.Id == id) {
            return i;
        }
    }
    return std::nullopt;
}

QString TNetworkManagerObjects::AddProfile(TFakeProfile profile) {
    if (FindProfile(profile.Id)) {
        return QStringLiteral("a profile named '%1' is there already").arg(profile.Id);
    }
    if (profile.Uuid.isEmpty()) {
        // Made from the id so that it is the same in every run.
        profile.Uuid = QUuid::createUuidV5(QUuid(), profile.Id).toString(QUuid::WithoutBraces);
    }
    FProfiles.push_back(TProfileRecord{std::move(profile)});
    return {};
}

QString TNetworkManagerObjects::BringUp(const QString& profileId) {
    const std::optional<size_t> profile = FindProfile(profileId);
    if (!profile) {
        return QStringLiteral("no profile named '%1'").arg(profileId);
    }
    const int n = NewActive(*profile);
    TActiveRecord& active = FActives.at(n);
    active.State = ActActivated;
    active.DeviceState = DevActivated;
    active.HasIp4 = true;
    PropertiesChanged(Root, ManagerIface,
                      {{QStringLiteral("ActiveConnections"), QVariant::fromValue(ActivePaths())}});
    return {};
}

int TNetworkManagerObjects::Activations(const QString& profileId) const {
    const std::optional<size_t> profile = FindProfile(profileId);
    return profile ? FProfiles[*profile].Activations : -1;
}

int TNetworkManagerObjects::Deactivations(const QString& profileId) const {
    const std::optional<size_t> profile = FindProfile(profileId);
    return profile ? FProfiles[*profile].Deactivations : -1;
}

QStringList TNetworkManagerObjects::ActiveIds() const {
    QStringList ids;
    for (const auto& [n, active] : FActives) {
        if (!active.Gone) {
            ids << FProfiles[active.Profile].Profile.Id;
        }
    }
    return ids;
}

bool TNetworkManagerObjects::Live(int n) const {
    const auto found = FActives.find(n);
    return found != FActives.end() && !found->second.Gone;
}

TNode TNetworkManagerObjects::Classify(const QString& path) const {
    if (path == Root) {
        return {TNode::nkManager};
    }
    if (!path.startsWith(Root + u'/')) {
        return {};
    }
    const QStringList parts = path.mid(Root.size() + 1).split(u'/');
    const QString& kind = parts[0];
    if (parts.size() == 1) {
        if (kind == u"Settings") {
            return {TNode::nkSettings};
        }
        if (kind == u"ActiveConnection") {
            return {TNode::nkActiveDir};
        }
        if (kind == u"Devices") {
            return {TNode::nkDeviceDir};
        }
        return {};
    }
    const int n = parts.size() == 2 ? PathNumber(parts[1]) : 0;
    if (n == 0) {
        return {};
    }
    if (kind == u"Settings" && size_t(n) <= FProfiles.size()) {
        return {TNode::nkProfile, n - 1};
    }
    if (kind == u"ActiveConnection" && Live(n)) {
        return {TNode::nkActive, n};
    }
    if (kind == u"Devices" && Live(n)) {
        return {TNode::nkDevice, n};
    }
    if ((kind == u"IP4Config" || kind == u"IP6Config") && Live(n) && FActives.at(n).HasIp4) {
        return {kind == u"IP4Config" ? TNode::nkIp4 : TNode::nkIp6, n};
    }
    return {};
}

QList<QDBusObjectPath> TNetworkManagerObjects::ActivePaths() const {
    QList<QDBusObjectPath> paths;
    for (const auto& [n, active] : FActives) {
        if (!active.Gone) {
            paths << QDBusObjectPath(ActivePath(n));
        }
    }
    return paths;
}

QList<QDBusObjectPath> TNetworkManagerObjects::ProfilePaths() const {
    QList<QDBusObjectPath> paths;
    for (size_t i = 0; i < FProfiles.size(); ++i) {
        paths << QDBusObjectPath(ProfilePath(i));
    }
    return paths;
}

void TNetworkManagerObjects::Reply(const QDBusMessage& call, const QVariantList& arguments) {
    FConnection->send(call.createReply(arguments));
}

void TNetworkManagerObjects::Fail(const QDBusMessage& call, const QString& name,
                                  const QString& text) {
    FConnection->send(call.createErrorReply(name, text));
}

void TNetworkManagerObjects::Signal(const QString& path, const QString& iface, const QString& name,
                                    const QVariantList& arguments) {
    if (!FConnection) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(path, iface, name);
    signal.setArguments(arguments);
    FConnection->send(signal);
}

void TNetworkManagerObjects::PropertiesChanged(const QString& path, const QString& iface,
                                               const QVariantMap& changed) {
    Signal(path, PropertiesIface, QStringLiteral("PropertiesChanged"),
           {iface, changed, QStringList()});
}

bool TNetworkManagerObjects::handleMessage(const QDBusMessage& message,
                                           const QDBusConnection& /*connection*/) {
    if (message.type() != QDBusMessage::MethodCallMessage) {
        return false;
    }
    if (!FConnection) {
        return true;  // stopping: the caller learns it from the connection going away
    }
    const TNode node = Classify(message.path());
    const QString iface = message.interface();
    const QString member = message.member();
    if (node.Kind == TNode::nkNone) {
        Fail(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
             QStringLiteral("No such object path '%1'").arg(message.path()));
    } else if (member == u"Introspect" && (iface.isEmpty() || iface == IntrospectableIface)) {
        Reply(message, {Introspection(node)});
    } else if (iface == PropertiesIface ||
               (iface.isEmpty() && (member == u"Get" || member == u"GetAll" || member == u"Set"))) {
        HandleProperties(node, message);
    } else if (node.Kind == TNode::nkManager && (iface.isEmpty() || iface == ManagerIface)) {
        HandleManager(message);
    } else if (node.Kind == TNode::nkSettings && (iface.isEmpty() || iface == SettingsIface)) {
        HandleSettings(message);
    } else if (node.Kind == TNode::nkProfile && (iface.isEmpty() || iface == ProfileIface)) {
        HandleProfile(size_t(node.Index), message);
    } else {
        Fail(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
             QStringLiteral("No such interface '%1' on object at path %2")
                 .arg(iface, message.path()));
    }
    return true;
}

QString TNetworkManagerObjects::Introspection(const TNode& node) const {
    QString xml = QStringLiteral(
        "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
        "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n");
    xml += QLatin1String(StandardInterfaces);
    QStringList children;
    switch (node.Kind) {
        case TNode::nkManager:
            xml += QLatin1String(ManagerXml);
            children = {QStringLiteral("Settings"), QStringLiteral("ActiveConnection"),
                        QStringLiteral("Devices")};
            break;
        case TNode::nkSettings:
            xml += QLatin1String(SettingsXml);
            for (size_t i = 0; i < FProfiles.size(); ++i) {
                children << QString::number(i + 1);
            }
            break;
        case TNode::nkProfile:
            xml += QLatin1String(ProfileXml);
            break;
        case TNode::nkActive:
            xml += QLatin1String(ActiveXml);
            break;
        case TNode::nkDevice:
            xml += QLatin1String(DeviceXml);
            break;
        case TNode::nkIp4:
        case TNode::nkIp6:
            break;
        case TNode::nkActiveDir:
        case TNode::nkDeviceDir:
            for (const auto& [n, active] : FActives) {
                if (!active.Gone) {
                    children << QString::number(n);
                }
            }
            break;
        case TNode::nkNone:
            break;
    }
    for (const QString& child : children) {
        xml += QStringLiteral("  <node name=\"%1\"/>\n").arg(child);
    }
    xml += QStringLiteral("</node>\n");
    return xml;
}

QVariantMap TNetworkManagerObjects::Properties(const TNode& node, QString* iface) const {
    switch (node.Kind) {
        case TNode::nkManager:
            *iface = ManagerIface;
            return {{QStringLiteral("ActiveConnections"), QVariant::fromValue(ActivePaths())}};
        case TNode::nkSettings:
            *iface = SettingsIface;
            return {{QStringLiteral("Connections"), QVariant::fromValue(ProfilePaths())}};
        case TNode::nkProfile:
            *iface = ProfileIface;
            return {};
        case TNode::nkActive: {
            *iface = ActiveIface;
            const TActiveRecord& active = FActives.at(node.Index);
            const TFakeProfile& profile = FProfiles[active.Profile].Profile;
            const QList<QDBusObjectPath> devices{QDBusObjectPath(DevicePath(node.Index))};
            return {
                {QStringLiteral("Connection"),
                 QVariant::fromValue(QDBusObjectPath(ProfilePath(active.Profile)))},
                {QStringLiteral("Id"), profile.Id},
                {QStringLiteral("Uuid"), profile.Uuid},
                {QStringLiteral("Type"), profile.Type},
                {QStringLiteral("State"), active.State},
                {QStringLiteral("Ip4Config"),
                 QVariant::fromValue(QDBusObjectPath(active.HasIp4 ? Ip4Path(node.Index) : "/"))},
                {QStringLiteral("Ip6Config"),
                 QVariant::fromValue(QDBusObjectPath(active.HasIp4 ? Ip6Path(node.Index) : "/"))},
                {QStringLiteral("Devices"), QVariant::fromValue(devices)},
                {QStringLiteral("Vpn"), profile.Type == u"vpn"},
            };
        }
        case TNode::nkDevice:
            *iface = DeviceIface;
            return {{QStringLiteral("State"), FActives.at(node.Index).DeviceState}};
        case TNode::nkIp4: {
            *iface = Ip4Iface;
            const TActiveRecord& active = FActives.at(node.Index);
            const QStringList addresses =
                FProfiles[active.Profile].Profile.Addressed
                    ? QStringList{QStringLiteral("10.0.0.%1").arg(node.Index % 250 + 1)}
                    : QStringList();
            return {
                {QStringLiteral("AddressData"), QVariant::fromValue(AddressData(addresses, 24))}};
        }
        case TNode::nkIp6:
            *iface = Ip6Iface;
            return {{QStringLiteral("AddressData"),
                     QVariant::fromValue(AddressData({QStringLiteral("fe80::1")}, 64))}};
        case TNode::nkActiveDir:
        case TNode::nkDeviceDir:
        case TNode::nkNone:
            break;
    }
    iface->clear();
    return {};
}

void TNetworkManagerObjects::HandleProperties(const TNode& node, const QDBusMessage& call) {
    QString own;
    const QVariantMap properties = Properties(node, &own);
    const QVariantList arguments = call.arguments();
    const QString member = call.member();
    const QString signature = call.signature();
    const QString asked = arguments.isEmpty() ? QString() : arguments[0].toString();
    const bool known = !own.isEmpty() && (asked.isEmpty() || asked == own);
    if (member == u"Get" && signature == u"ss") {
        const auto found = properties.find(arguments[1].toString());
        if (!known || found == properties.end()) {
            Fail(call, InvalidArgs,
                 QStringLiteral("No such property '%1' on interface '%2'")
                     .arg(arguments[1].toString(), asked));
            return;
        }
        Reply(call, {QVariant::fromValue(QDBusVariant(*found))});
    } else if (member == u"GetAll" && signature == u"s") {
        if (!known) {
            Fail(call, InvalidArgs, QStringLiteral("No such interface '%1'").arg(asked));
            return;
        }
        Reply(call, {properties});
    } else if (member == u"Set" && signature == u"ssv") {
        Fail(call, QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"),
             QStringLiteral("Property '%1' is not settable").arg(arguments[1].toString()));
    } else {
        Fail(call, InvalidArgs,
             QStringLiteral("No method %1 with signature '%2'").arg(member, signature));
    }
}

void TNetworkManagerObjects::HandleManager(const QDBusMessage& call) {
    const QString member = call.member();
    const QString signature = call.signature();
    const QVariantList arguments = call.arguments();
    if (member == u"ActivateConnection" && signature == u"ooo") {
        const QString path = arguments[0].value<QDBusObjectPath>().path();
        const TNode target = Classify(path);
        if (target.Kind != TNode::nkProfile) {
            Fail(call, QStringLiteral("org.freedesktop.NetworkManager.UnknownConnection"),
                 QStringLiteral("Connection '%1' is not available").arg(path));
            return;
        }
        TProfileRecord& profile = FProfiles[size_t(target.Index)];
        ++profile.Activations;
        // The last entry repeats once the others are used up.
        TFakeActivation script;
        if (!profile.Profile.Activations.empty()) {
            script = profile.Profile.Activations[std::min(profile.NextScript,
                                                          profile.Profile.Activations.size() - 1)];
            ++profile.NextScript;
        }
        if (script.Kind == TFakeActivation::akRefused) {
            Fail(call, QStringLiteral("org.freedesktop.NetworkManager.UnknownDevice"),
                 script.Message);
            return;
        }
        const int n = NewActive(size_t(target.Index));
        TActiveRecord& active = FActives.at(n);
        active.Script = script;
        active.Timer = std::make_unique<QTimer>();
        active.Timer->setInterval(FStepMs);
        QObject::connect(active.Timer.get(), &QTimer::timeout, this, [this, n] { Step(n); });
        PropertiesChanged(
            Root, ManagerIface,
            {{QStringLiteral("ActiveConnections"), QVariant::fromValue(ActivePaths())}});
        Reply(call, {QVariant::fromValue(QDBusObjectPath(ActivePath(n)))});
        if (script.Kind == TFakeActivation::akFailsAtOnce) {
            SetDeviceState(n, DevPrepare, DevReasonNone);
            SetDeviceState(n, DevFailed, script.DeviceReason);
            SetActiveState(n, ActDeactivated, script.Reason);
            Remove(n);
            return;
        }
        active.Timer->start();
    } else if (member == u"DeactivateConnection" && signature == u"o") {
        const TNode target = Classify(arguments[0].value<QDBusObjectPath>().path());
        if (target.Kind != TNode::nkActive) {
            Fail(call, QStringLiteral("org.freedesktop.NetworkManager.ConnectionNotActive"),
                 QStringLiteral("The connection was not active."));
            return;
        }
        ++FProfiles[FActives.at(target.Index).Profile].Deactivations;
        Deactivate(target.Index);
        // After the signals, so a caller that waited for the answer has them queued already.
        Reply(call);
    } else {
        Fail(call, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
             QStringLiteral("No method %1 with signature '%2'").arg(member, signature));
    }
}

void TNetworkManagerObjects::HandleSettings(const QDBusMessage& call) {
    const QString member = call.member();
    const QString signature = call.signature();
    if (member == u"ListConnections" && signature.isEmpty()) {
        Reply(call, {QVariant::fromValue(ProfilePaths())});
    } else if (member == u"GetConnectionByUuid" && signature == u"s") {
        const QString uuid = call.arguments()[0].toString();
        for (size_t i = 0; i < FProfiles.size(); ++i) {
            if (FProfiles[i].Profile.Uuid == uuid) {
                Reply(call, {QVariant::fromValue(QDBusObjectPath(ProfilePath(i)))});
                return;
            }
        }
        Fail(call, QStringLiteral("org.freedesktop.NetworkManager.Settings.InvalidConnection"),
             QStringLiteral("No connection with the UUID was found."));
    } else {
        Fail(call, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
             QStringLiteral("No method %1 with signature '%2'").arg(member, signature));
    }
}

TSettingsMap TNetworkManagerObjects::Settings(const TFakeProfile& profile) const {
    TSettingsMap settings;
    settings[QStringLiteral("connection")] = QVariantMap{
        {QStringLiteral("id"), profile.Id},
        {QStringLiteral("uuid"), profile.Uuid},
        {QStringLiteral("type"), profile.Type},
    };
    // Passwords are secrets and never part of the settings.
    if (profile.Type == u"pppoe" || profile.Type == u"gsm" || profile.Type == u"cdma") {
        QVariantMap own;
        if (!profile.UserName.isEmpty()) {
            own[QStringLiteral("username")] = profile.UserName;
        }
        settings[profile.Type] = own;
    } else if (profile.Type == u"vpn") {
        QVariantMap vpn;
        if (!profile.UserName.isEmpty()) {
            vpn[QStringLiteral("user-name")] = profile.UserName;
        }
        settings[QStringLiteral("vpn")] = vpn;
    }
    return settings;
}

void TNetworkManagerObjects::HandleProfile(size_t index, const QDBusMessage& call) {
    const TFakeProfile& profile = FProfiles[index].Profile;
    const QString member = call.member();
    const QString signature = call.signature();
    if (member == u"GetSettings" && signature.isEmpty()) {
        Reply(call, {QVariant::fromValue(Settings(profile))});
    } else if (member == u"GetSecrets" && signature == u"s") {
        const QString setting = call.arguments()[0].toString();
        if (!Settings(profile).contains(setting)) {
            Fail(call, QStringLiteral("org.freedesktop.NetworkManager.Settings.InvalidSetting"),
                 QStringLiteral("Connection didn't have requested setting '%1'.").arg(setting));
            return;
        }
        if (!profile.SecretsGiven) {
            Fail(call, QStringLiteral("org.freedesktop.NetworkManager.AgentManager.NoSecrets"),
                 QStringLiteral("No agents were available for this request."));
            return;
        }
        TSettingsMap secrets;
        if (setting == u"vpn") {
            // VPN plugins keep their secrets as a string map, as NetworkManager hands them out.
            const TStringMap plugin{{QStringLiteral("password"), profile.Password}};
            secrets[setting] =
                QVariantMap{{QStringLiteral("secrets"), QVariant::fromValue(plugin)}};
        } else if (setting != u"connection") {
            secrets[setting] = QVariantMap{{QStringLiteral("password"), profile.Password}};
        } else {
            secrets[setting] = QVariantMap();
        }
        Reply(call, {QVariant::fromValue(secrets)});
    } else {
        Fail(call, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
             QStringLiteral("No method %1 with signature '%2'").arg(member, signature));
    }
}

int TNetworkManagerObjects::NewActive(size_t profile) {
    const int n = FNextActive++;
    FActives[n].Profile = profile;
    return n;
}

void TNetworkManagerObjects::Step(int n) {
    TActiveRecord& active = FActives.at(n);
    const int step = ++active.Step;
    switch (active.Script.Kind) {
        case TFakeActivation::akSucceeds: {
            static constexpr uint States[] = {DevPrepare, DevConfig, DevNeedAuth, DevIpConfig,
                                              DevActivated};
            if (step <= int(std::size(States))) {
                SetDeviceState(n, States[step - 1], DevReasonNone);
            } else {
                active.Timer->stop();
                active.HasIp4 = true;
                SetActiveState(n, ActActivated, ActReasonNone);
            }
            break;
        }
        case TFakeActivation::akFails:
            if (step == 1) {
                SetDeviceState(n, DevPrepare, DevReasonNone);
            } else if (step == 2) {
                SetDeviceState(n, DevConfig, DevReasonNone);
            } else if (step == 3) {
                SetDeviceState(n, DevFailed, active.Script.DeviceReason);
            } else if (step == 4) {
                SetActiveState(n, ActDeactivated, active.Script.Reason);
            } else {
                active.Timer->stop();
                Remove(n);
            }
            break;
        case TFakeActivation::akHangs:
            active.Timer->stop();
            SetDeviceState(n, DevPrepare, DevReasonNone);
            break;
        case TFakeActivation::akRefused:
        case TFakeActivation::akFailsAtOnce:
            active.Timer->stop();  // these never get this far
            break;
    }
}

void TNetworkManagerObjects::SetDeviceState(int n, uint state, uint reason) {
    TActiveRecord& active = FActives.at(n);
    const uint old = active.DeviceState;
    active.DeviceState = state;
    Signal(DevicePath(n), DeviceIface, QStringLiteral("StateChanged"), {state, old, reason});
    PropertiesChanged(DevicePath(n), DeviceIface, {{QStringLiteral("State"), state}});
}

void TNetworkManagerObjects::SetActiveState(int n, uint state, uint reason) {
    TActiveRecord& active = FActives.at(n);
    active.State = state;
    Signal(ActivePath(n), ActiveIface, QStringLiteral("StateChanged"), {state, reason});
    QVariantMap changed{{QStringLiteral("State"), state}};
    if (state == ActActivated) {
        changed[QStringLiteral("Ip4Config")] = QVariant::fromValue(QDBusObjectPath(Ip4Path(n)));
    }
    PropertiesChanged(ActivePath(n), ActiveIface, changed);
}

void TNetworkManagerObjects::Deactivate(int n) {
    TActiveRecord& active = FActives.at(n);
    if (active.Timer) {
        active.Timer->stop();
    }
    if (active.State < ActDeactivating) {
        SetActiveState(n, ActDeactivating, ActReasonUserDisconnected);
    }
    if (active.State < ActDeactivated) {
        SetActiveState(n, ActDeactivated, ActReasonUserDisconnected);
    }
    if (active.DeviceState != DevDisconnected) {
        SetDeviceState(n, DevDisconnected, DevReasonUserRequested);
    }
    Remove(n);
}

QString TNetworkManagerObjects::TakeDown(const QString& profileId) {
    const std::optional<size_t> profile = FindProfile(profileId);
    if (!profile) {
        return QStringLiteral("no profile named '%1'").arg(profileId);
    }
    for (auto& [n, active] : FActives) {
        if (!active.Gone && active.Profile == *profile) {
            Deactivate(n);
        }
    }
    return {};
}

void TNetworkManagerObjects::Remove(int n) {
    FActives.at(n).Gone = true;
    PropertiesChanged(Root, ManagerIface,
                      {{QStringLiteral("ActiveConnections"), QVariant::fromValue(ActivePaths())}});
}

}  // namespace

// ---- TPrivateSystemBus ----------------------------------------------------------------------

struct TPrivateSystemBus::TImpl {
    QTemporaryDir Dir;
    QProcess Daemon;
    QString Address;
    bool EnvironmentSet = false;
    std::optional<QByteArray> Previous;  // DBUS_SYSTEM_BUS_ADDRESS before; none: it was unset

    ~TImpl() {
        if (EnvironmentSet) {
            if (Previous) {
                qputenv("DBUS_SYSTEM_BUS_ADDRESS", *Previous);
            } else {
                qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
            }
        }
        if (Daemon.state() != QProcess::NotRunning) {
            Daemon.kill();
            Daemon.waitForFinished(10000);
        }
    }
};

TPrivateSystemBus::TPrivateSystemBus() : FImpl(std::make_unique<TImpl>()) {
    if (!FImpl->Dir.isValid()) {
        throw std::runtime_error("private bus: cannot make a temporary directory: " +
                                 FImpl->Dir.errorString().toStdString());
    }
    const QString configPath = FImpl->Dir.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    const QString text =
        QStringLiteral(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <type>session</type>\n"
            "  <listen>unix:dir=%1</listen>\n"
            "  <auth>EXTERNAL</auth>\n"
            "  <policy context=\"default\">\n"
            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
            "    <allow eavesdrop=\"true\"/>\n"
            "    <allow own=\"*\"/>\n"
            "  </policy>\n"
            "</busconfig>\n")
            .arg(FImpl->Dir.path().toHtmlEscaped());
    if (!config.open(QIODevice::WriteOnly) || config.write(text.toUtf8()) < 0 || !config.flush()) {
        throw std::runtime_error("private bus: cannot write " + configPath.toStdString());
    }
    config.close();

    QProcess& daemon = FImpl->Daemon;
    daemon.setProgram(QStringLiteral("dbus-daemon"));
    daemon.setArguments({QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                         QStringLiteral("--print-address=1")});
    // Should the test die without running destructors, the daemon goes with it.
    daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    daemon.start();
    if (!daemon.waitForStarted(10000)) {
        throw std::runtime_error("private bus: cannot start dbus-daemon: " +
                                 daemon.errorString().toStdString());
    }
    const QDeadlineTimer deadline(10000);
    QByteArray output;
    for (;;) {
        output += daemon.readAllStandardOutput();
        if (output.contains('\n')) {
            break;
        }
        if (daemon.state() == QProcess::NotRunning) {
            throw std::runtime_error(
                "private bus: dbus-daemon stopped before giving its address: " +
                daemon.readAllStandardError().trimmed().toStdString());
        }
        if (deadline.hasExpired()) {
            throw std::runtime_error("private bus: dbus-daemon gave no address within 10 s");
        }
        daemon.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    FImpl->Address = QString::fromUtf8(output.left(output.indexOf('\n')).trimmed());
    if (FImpl->Address.isEmpty()) {
        throw std::runtime_error("private bus: dbus-daemon printed an empty address");
    }

    if (qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS")) {
        FImpl->Previous = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    FImpl->EnvironmentSet = true;
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", FImpl->Address.toUtf8());
}

TPrivateSystemBus::~TPrivateSystemBus() = default;

QString TPrivateSystemBus::Address() const {
    return FImpl->Address;
}

// ---- TFakeNetworkManager --------------------------------------------------------------------

struct TFakeNetworkManager::TImpl {
    QThread Thread;
    std::unique_ptr<TNetworkManagerObjects> Objects;

    // Runs `work` in the fake's thread and waits for it.
    void Call(const std::function<void()>& work) const {
        QMetaObject::invokeMethod(Objects.get(), work, Qt::BlockingQueuedConnection);
    }

    ~TImpl() {
        if (Thread.isRunning()) {
            QThread* const home = QThread::currentThread();
            Call([this, home] { Objects->Stop(home); });
            Thread.quit();
            Thread.wait();
        }
    }
};

TFakeNetworkManager::TFakeNetworkManager(const QString& busAddress, int stepMs)
    : FImpl(std::make_unique<TImpl>()) {
    static std::atomic<int> Instances{0};
    const QString name =
        QStringLiteral("parlowen-fake-networkmanager-%1").arg(Instances.fetch_add(1));
    FImpl->Objects = std::make_unique<TNetworkManagerObjects>(stepMs);
    FImpl->Thread.setObjectName(QStringLiteral("FakeNetworkManager"));
    FImpl->Objects->moveToThread(&FImpl->Thread);
    FImpl->Thread.start();
    QString error;
    FImpl->Call([&] { error = FImpl->Objects->Start(busAddress, name); });
    if (!error.isEmpty()) {
        throw std::runtime_error("fake NetworkManager: " + error.toStdString());
    }
}

TFakeNetworkManager::~TFakeNetworkManager() = default;

void TFakeNetworkManager::AddProfile(const TFakeProfile& profile) {
    QString error;
    FImpl->Call([&] { error = FImpl->Objects->AddProfile(profile); });
    if (!error.isEmpty()) {
        throw std::invalid_argument("fake NetworkManager: " + error.toStdString());
    }
}

void TFakeNetworkManager::TakeDown(const QString& profileId) {
    QString error;
    FImpl->Call([&] { error = FImpl->Objects->TakeDown(profileId); });
    if (!error.isEmpty()) {
        throw std::invalid_argument("fake NetworkManager: " + error.toStdString());
    }
}

void TFakeNetworkManager::BringUp(const QString& profileId) {
    QString error;
    FImpl->Call([&] { error = FImpl->Objects->BringUp(profileId); });
    if (!error.isEmpty()) {
        throw std::invalid_argument("fake NetworkManager: " + error.toStdString());
    }
}

namespace {

// One of the fake's counters, read in its own thread.
template <typename TImplOfFake>
int CountFor(TImplOfFake& impl, const QString& profileId,
             int (TNetworkManagerObjects::*counter)(const QString&) const) {
    int count = 0;
    impl.Call([&] { count = ((*impl.Objects).*counter)(profileId); });
    if (count < 0) {
        throw std::invalid_argument("fake NetworkManager: no profile named " +
                                    profileId.toStdString());
    }
    return count;
}

}  // namespace

int TFakeNetworkManager::Activations(const QString& profileId) const {
    return CountFor(*FImpl, profileId, &TNetworkManagerObjects::Activations);
}

int TFakeNetworkManager::Deactivations(const QString& profileId) const {
    return CountFor(*FImpl, profileId, &TNetworkManagerObjects::Deactivations);
}

QStringList TFakeNetworkManager::ActiveIds() const {
    QStringList ids;
    FImpl->Call([&] { ids = FImpl->Objects->ActiveIds(); });
    return ids;
}
