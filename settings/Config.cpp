#include "Config.h"

#include <QDate>
#include <QTime>
#include <cstring>

#include "HostsFile.h"
#include "SettingsNames.h"

namespace {

// Opens a key for one operation and closes it on every path out; switches the root when needed.
class TOpenKey {
public:
    TOpenKey(TRegistry& registry, HKEY root, const QString& key, bool canCreate)
        : FRegistry(registry), FPreviousRoot(registry.RootKey()) {
        FRegistry.SetRootKey(root);
        FOpen = FRegistry.OpenKey(key, canCreate);
    }
    ~TOpenKey() { FRegistry.SetRootKey(FPreviousRoot); }
    TOpenKey(const TOpenKey&) = delete;
    TOpenKey& operator=(const TOpenKey&) = delete;

    bool IsOpen() const { return FOpen; }

private:
    TRegistry& FRegistry;
    HKEY FPreviousRoot;
    bool FOpen = false;
};

TOpenKey ProductKey(TRegistry& registry) {
    return TOpenKey(registry, HKEY_LOCAL_MACHINE, SettingsNames::ProductKey, true);
}

}  // namespace

QString TDBConfig::ReadDatabaseDirectory() {
    const TOpenKey key = ProductKey(*this);
    return ReadString(SettingsNames::DatabaseDirectory);
}

void TDBConfig::WriteDatabaseDirectory(const QString& directory) {
    const TOpenKey key = ProductKey(*this);
    WriteString(SettingsNames::DatabaseDirectory, directory);
}

void TNNTPConfig::ReadOptions(TOptionsData& options) {
    options = TOptionsData::Zero();
    const TOpenKey key = ProductKey(*this);
    if (ValueExists(SettingsNames::OptionsData)) {
        TOptionsData::TBytes bytes{};
        const int size = ReadBinaryData(SettingsNames::OptionsData, bytes.data(), bytes.size());
        options = TOptionsData::Deserialize(bytes.data(), static_cast<size_t>(size));
    }
    if (FieldText(options.LocalAddress).isEmpty()) {
        AssignField(options.LocalAddress, TOptionsData::MaxAddress, QStringLiteral("localhost"));
        AssignField(options.LocalPort, TOptionsData::MaxPort, QStringLiteral("119"));
    }
}

void TNNTPConfig::WriteOptions(const TOptionsData& options) {
    FOptions = options;
    const TOpenKey key = ProductKey(*this);
    const TOptionsData::TBytes bytes = FOptions.Serialize();
    WriteBinaryData(SettingsNames::OptionsData, bytes.data(), bytes.size());
    try {
        UpdateHostsFile(FieldText(FOptions.LocalAddress));
    } catch (const std::exception&) {
        // The options are stored; a hosts file we cannot keep must not undo that.
    }
}

void TNNTPConfig::ReadSchedule(TScheduleBytes& schedule) {
    schedule.fill(0);
    const TOpenKey key = ProductKey(*this);
    if (ValueExists(SettingsNames::ScheduleData)) {
        ReadBinaryData(SettingsNames::ScheduleData, schedule.data(), schedule.size());
    }
}

void TNNTPConfig::WriteSchedule(const TScheduleBytes& schedule) {
    const TOpenKey key = ProductKey(*this);
    WriteBinaryData(SettingsNames::ScheduleData, schedule.data(), schedule.size());
}

void TNNTPConfig::WriteListDate(const QDateTime& when) {
    const double value = ToOleDateTime(when);
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    const TOpenKey key = ProductKey(*this);
    WriteBinaryData(SettingsNames::ListDate, bytes, sizeof bytes);
}

bool TNNTPConfig::ReadInitialRun() {
    try {
        const TOpenKey key = ProductKey(*this);
        return ReadBool(SettingsNames::InitialRun);
    } catch (const ERegistryException&) {
        return true;
    }
}

void TNNTPConfig::WriteInitialRun(bool value) {
    const TOpenKey key = ProductKey(*this);
    WriteBool(SettingsNames::InitialRun, value);
}

QString TNNTPConfig::ReadNewsReaderExe() {
    const TOpenKey key = ProductKey(*this);
    return ReadString(SettingsNames::NewsReaderExe);
}

void TNNTPConfig::WriteNewsReaderExe(const QString& path) {
    const TOpenKey key = ProductKey(*this);
    WriteString(SettingsNames::NewsReaderExe, path);
}

bool TNNTPConfig::ReadAutorunNewsReader() {
    const TOpenKey key = ProductKey(*this);
    return ValueExists(SettingsNames::AutorunNewsReader) &&
           ReadBool(SettingsNames::AutorunNewsReader);
}

void TNNTPConfig::WriteAutorunNewsReader(bool value) {
    const TOpenKey key = ProductKey(*this);
    WriteBool(SettingsNames::AutorunNewsReader, value);
}

bool TNNTPConfig::ReadEnableAutoDial() {
    try {
        const TOpenKey key(*this, HKEY_CURRENT_USER, SettingsNames::InternetSettingsKey, false);
        return !key.IsOpen() || ReadBool(SettingsNames::EnableAutoDial);
    } catch (const std::exception&) {
        return true;
    }
}

void TNNTPConfig::WriteEnableAutoDial(int value) {
    const TOpenKey key(*this, HKEY_CURRENT_USER, SettingsNames::InternetSettingsKey, true);
    WriteInteger(SettingsNames::EnableAutoDial, value > 0 ? 1 : 0);
}

void TNNTPConfig::UpdateHostsFile(const QString& hostName) {
    ::UpdateHostsFile(hostName);
}

double ToOleDateTime(const QDateTime& when) {
    const QDateTime local = when.toLocalTime();
    constexpr qint64 msPerDay = 24LL * 60 * 60 * 1000;
    const qint64 days = QDate(1899, 12, 30).daysTo(local.date());
    const double fraction = static_cast<double>(local.time().msecsSinceStartOfDay()) / msPerDay;
    // Before the epoch the fraction still counts forward from midnight, with the day negative.
    return days >= 0 ? days + fraction : days - fraction;
}
