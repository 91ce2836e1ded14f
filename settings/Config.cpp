#include "Config.h"

#include <QDate>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "HostsFile.h"
#include "SettingsNames.h"
#include "SettingsTable.h"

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
    return ReadSetting(TSetting::DatabaseDirectory).toString();
}

void TDBConfig::WriteDatabaseDirectory(const QString& directory) {
    WriteSetting(TSetting::DatabaseDirectory, directory);
}

void TNNTPConfig::ReadOptions(TOptionsData& options) {
    options = TOptionsData::Zero();
    const TOpenKey key = ProductKey(*this);
    if (ValueExists(SettingsNames::OptionsData)) {
        const QByteArray bytes = ReadBinaryValue(SettingsNames::OptionsData);
        options = TOptionsData::Deserialize(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                            static_cast<size_t>(bytes.size()));
    }
    if (FieldText(options.LocalAddress).isEmpty()) {
        AssignField(options.LocalAddress, TOptionsData::MaxAddress, QStringLiteral("localhost"));
        AssignField(options.LocalPort, TOptionsData::MaxPort, QStringLiteral("119"));
    }
}

QString TNNTPConfig::ReadOptionsSizeProblem() {
    const TOpenKey key = ProductKey(*this);
    TRegDataInfo info;
    if (!GetDataInfo(SettingsNames::OptionsData, info) || info.RegData != TRegDataType::rdBinary ||
        info.DataSize == TOptionsData::Size) {
        return {};  // a value of another type raises its own error when it is read
    }
    const QString what =
        info.DataSize < TOptionsData::Size
            ? QStringLiteral("the settings past its end read as not set")
            : QStringLiteral("the bytes past %1 are ignored").arg(TOptionsData::Size);
    return QStringLiteral(
               "The stored options have %1 bytes where %2 were expected; %3. Saving "
               "the options stores them whole again.")
        .arg(info.DataSize)
        .arg(TOptionsData::Size)
        .arg(what);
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

QDateTime TNNTPConfig::ReadListDate() {
    uint8_t bytes[8];
    try {
        const TOpenKey key = ProductKey(*this);
        if (!ValueExists(SettingsNames::ListDate) ||
            ReadBinaryData(SettingsNames::ListDate, bytes, sizeof bytes) != sizeof bytes) {
            return {};
        }
    } catch (const ERegistryException&) {
        return {};  // stored as another type: no date anyone can use
    }
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) {
        bits |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    }
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return FromOleDateTime(value);
}

bool TNNTPConfig::ReadInitialRun() {
    return ReadSetting(TSetting::InitialRun).toInt() != 0;
}

void TNNTPConfig::WriteInitialRun(bool value) {
    WriteSetting(TSetting::InitialRun, value ? 1 : 0);
}

QString TNNTPConfig::ReadNewsReaderExe() {
    return ReadSetting(TSetting::NewsReaderExe).toString();
}

void TNNTPConfig::WriteNewsReaderExe(const QString& path) {
    WriteSetting(TSetting::NewsReaderExe, path);
}

bool TNNTPConfig::ReadAutorunNewsReader() {
    return ReadSetting(TSetting::AutorunNewsReader).toInt() != 0;
}

void TNNTPConfig::WriteAutorunNewsReader(bool value) {
    WriteSetting(TSetting::AutorunNewsReader, value ? 1 : 0);
}

int TNNTPConfig::ReadKeepArticleDays() {
    return std::max(ReadSetting(TSetting::KeepArticleDays).toInt(), 0);
}

void TNNTPConfig::WriteKeepArticleDays(int days) {
    WriteSetting(TSetting::KeepArticleDays, days);
}

bool TNNTPConfig::ReadEnableAutoDial() {
    return ReadSetting(TSetting::EnableAutoDial).toInt() != 0;
}

void TNNTPConfig::WriteEnableAutoDial(int value) {
    WriteSetting(TSetting::EnableAutoDial, value > 0 ? 1 : 0);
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

QDateTime FromOleDateTime(double value) {
    // Beyond some 27 million years either way the day count no longer fits a date.
    if (!std::isfinite(value) || std::fabs(value) > 1e10) {
        return {};
    }
    constexpr double msPerDay = 24.0 * 60 * 60 * 1000;
    const double days = std::trunc(value);
    auto ms = static_cast<int>(std::llround(std::fabs(value - days) * msPerDay));
    QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(days));
    if (ms >= static_cast<int>(msPerDay)) {
        date = date.addDays(1);  // a fraction that rounds up to a whole day is the next midnight
        ms = 0;
    }
    // The fraction is wall-clock time, as written: not time elapsed since midnight.
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(ms));
}
