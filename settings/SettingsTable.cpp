#include "SettingsTable.h"

#include <exception>

#include "Registry.h"
#include "SettingsNames.h"

namespace {

struct TSettingRow {
    TSetting Setting;
    HKEY Root;
    const QString& Key;
    const QString& Name;
    TRegDataType Type;
    QVariant Default;
};

const TSettingRow& Row(TSetting setting) {
    using namespace SettingsNames;
    static const TSettingRow rows[] = {
        {TSetting::DatabaseDirectory, HKEY_LOCAL_MACHINE, ProductKey, DatabaseDirectory,
         TRegDataType::rdString, QString()},
        {TSetting::InitialRun, HKEY_LOCAL_MACHINE, ProductKey, InitialRun, TRegDataType::rdInteger,
         1},
        {TSetting::NewsReaderExe, HKEY_LOCAL_MACHINE, ProductKey, NewsReaderExe,
         TRegDataType::rdString, QString()},
        {TSetting::AutorunNewsReader, HKEY_LOCAL_MACHINE, ProductKey, AutorunNewsReader,
         TRegDataType::rdInteger, 0},
        {TSetting::EnableAutoDial, HKEY_CURRENT_USER, InternetSettingsKey, EnableAutoDial,
         TRegDataType::rdInteger, 1},
        {TSetting::KeepArticleDays, HKEY_LOCAL_MACHINE, ProductKey, KeepArticleDays,
         TRegDataType::rdInteger, 0},
        {TSetting::UpstreamTls, HKEY_LOCAL_MACHINE, ProductKey, UpstreamTls,
         TRegDataType::rdInteger, 0},
        {TSetting::UpstreamUser, HKEY_LOCAL_MACHINE, ProductKey, UpstreamUser,
         TRegDataType::rdString, QString()},
        {TSetting::UpstreamCertificate, HKEY_LOCAL_MACHINE, ProductKey, UpstreamCertificate,
         TRegDataType::rdString, QString()},
        {TSetting::UpstreamPlainPassword, HKEY_LOCAL_MACHINE, ProductKey, UpstreamPlainPassword,
         TRegDataType::rdInteger, 0},
    };
    for (const TSettingRow& row : rows) {
        if (row.Setting == setting) {
            return row;
        }
    }
    std::terminate();  // every setting has its row
}

}  // namespace

QVariant ReadSetting(TSetting setting) {
    const TSettingRow& row = Row(setting);
    try {
        TRegistry registry(row.Root);
        if (!registry.OpenKey(QStringLiteral("\\") + row.Key, false) ||
            registry.GetDataType(row.Name) != row.Type) {
            return row.Default;
        }
        if (row.Type == TRegDataType::rdString) {
            return registry.ReadString(row.Name);
        }
        return registry.ReadInteger(row.Name);
    } catch (const std::exception&) {
        return row.Default;
    }
}

void WriteSetting(TSetting setting, const QVariant& value) {
    const TSettingRow& row = Row(setting);
    TRegistry registry(row.Root);
    registry.OpenKey(QStringLiteral("\\") + row.Key, true);
    if (row.Type == TRegDataType::rdString) {
        registry.WriteString(row.Name, value.toString());
    } else {
        registry.WriteInteger(row.Name, value.toInt());
    }
}
