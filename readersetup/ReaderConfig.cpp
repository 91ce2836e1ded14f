#include "ReaderConfig.h"

#include <QFile>
#include <stdexcept>
#include <vector>

#include "Catalogue.h"
#include "HostsFile.h"
#include "ProfileFile.h"
#include "SettingsNames.h"

namespace {

const QString Missing = QStringLiteral("ERROR");
constexpr int TakenBack = 50;  // characters of a previous value kept
constexpr int DefaultColumn = 22;

// A setting's catalogue value: "first;second;fixed", whose first two fields mean a value name
// and a sub-key for the registry, a key and a section for a profile file.
struct TSettingFields {
    QString First;
    QString Second;
    QString Fixed;
    int Fields = 0;
};

TSettingFields Split(const QString& text) {
    const QStringList fields = text.split(u';');
    return {fields.value(0), fields.value(1), fields.value(2), static_cast<int>(fields.size())};
}

}  // namespace

TReaderConfig::TReaderConfig()
    : TRegistry(HKEY_CURRENT_USER), FCatalogue(CataloguePath()), FOptions(TOptionsData::Zero()) {
    TRegistry product(HKEY_LOCAL_MACHINE);
    if (product.OpenKey(SettingsNames::ProductKey, true) &&
        product.ValueExists(SettingsNames::OptionsData)) {
        const QByteArray bytes = product.ReadBinaryValue(SettingsNames::OptionsData);
        FOptions = TOptionsData::Deserialize(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                             static_cast<size_t>(bytes.size()));
    }
}

QString TReaderConfig::Catalogue(const QString& section, const QString& key) const {
    return CatalogueValue(FCatalogue, section, key, Missing);
}

void TReaderConfig::Configure(const QString& reader, const QString& file) {
    const QString type = Catalogue(reader, QStringLiteral("Type"));
    if (type == QStringLiteral("Registry")) {
        RegistryProcedure(reader);
    } else if (type == QStringLiteral("IniFile")) {
        ProfileFileProcedure(reader, file);
    } else if (type == QStringLiteral("Explorer")) {
        ExplorerProcedure();
    } else if (type == QStringLiteral("TextFile")) {
        TextFileProcedure(reader, file);
    }
    FOptions.ConnectionType = FieldText(FOptions.RasEntry).isEmpty() ? ctLAN : ctDialUp;
    WriteOptions();
}

QString TReaderConfig::OptionValue(const QString& setting) const {
    if (setting == QStringLiteral("Host")) {
        return FieldText(FOptions.LocalAddress);
    }
    if (setting == QStringLiteral("Connection")) {
        return FieldText(FOptions.RasEntry);
    }
    if (setting == QStringLiteral("Port")) {
        return FieldText(FOptions.LocalPort);
    }
    if (setting == QStringLiteral("Server")) {
        const QString port = FieldText(FOptions.LocalPort);
        return FieldText(FOptions.LocalAddress) +
               (port.isEmpty() || port == QStringLiteral("119") ? QString() : u':' + port);
    }
    return {};
}

void TReaderConfig::StoreOption(const QString& setting, const QString& text) {
    if (setting == QStringLiteral("Host")) {
        AssignField(FOptions.HostAddress, TOptionsData::MaxAddress, text.left(TakenBack));
    } else if (setting == QStringLiteral("Connection")) {
        AssignField(FOptions.RasEntry, TOptionsData::MaxRasEntry, text.left(TakenBack));
    } else if (setting == QStringLiteral("Port")) {
        AssignField(FOptions.HostPort, TOptionsData::MaxPort, text.trimmed());
    } else if (setting == QStringLiteral("Server")) {
        // "name", "name:port", perhaps as "news://user@name:port"; a name with more than one
        // colon is an IPv6 address without a port.
        QString host = text.trimmed();
        if (const qsizetype scheme = host.indexOf(QStringLiteral("://")); scheme >= 0) {
            host = host.mid(scheme + 3);
        }
        host = host.mid(host.lastIndexOf(u'@') + 1);
        QString port;
        const qsizetype colon = host.lastIndexOf(u':');
        if (colon > 0 && host.indexOf(u':') == colon) {
            port = host.mid(colon + 1);
            host = host.left(colon);
        }
        AssignField(FOptions.HostAddress, TOptionsData::MaxAddress, host.left(TakenBack));
        AssignField(FOptions.HostPort, TOptionsData::MaxPort,
                    port.isEmpty() ? QStringLiteral("119") : port);
    }
}

void TReaderConfig::WriteIntOrString(const QString& name, const QString& text) {
    bool number = false;
    const int value = text.toInt(&number);
    if (number) {
        WriteInteger(name, value);
    } else {
        WriteString(name, text);
    }
}

void TReaderConfig::OpenAbsolute(const QString& path) {
    CloseKey();
    OpenKey(path.startsWith(u'\\') ? path : u'\\' + path, true);
}

void TReaderConfig::ApplyRegistrySettings(const QString& section, const QString& basePath) {
    const QString settings = Catalogue(section, QStringLiteral("Settings"));
    if (settings == Missing) {
        return;
    }
    for (const QString& setting : settings.split(u',')) {
        const QString text = Catalogue(section, setting);
        if (text == Missing) {
            continue;
        }
        const TSettingFields fields = Split(text);
        if (!fields.Second.isEmpty()) {
            OpenAbsolute(basePath + fields.Second);
        }
        if (fields.Fixed.isEmpty()) {
            const QString previous = ReadString(fields.First);
            WriteString(fields.First, OptionValue(setting));
            StoreOption(setting, previous);
        } else {
            WriteIntOrString(fields.First, fields.Fixed);
        }
        if (!fields.Second.isEmpty()) {
            OpenAbsolute(basePath);
        }
    }
}

void TReaderConfig::RegistryProcedure(const QString& reader) {
    const QString path = Catalogue(reader, QStringLiteral("Path"));
    if (path == Missing) {
        return;
    }
    OpenAbsolute(path);
    ApplyRegistrySettings(reader, path);
    WriteOptions();
    CloseKey();
}

void TReaderConfig::ProfileFileProcedure(const QString& reader, const QString& file) {
    const QString settings = Catalogue(reader, QStringLiteral("Settings"));
    if (settings != Missing) {
        for (const QString& setting : settings.split(u',')) {
            const TSettingFields fields = Split(Catalogue(reader, setting));
            if (fields.Fields < 2) {
                continue;
            }
            const QString current = ReadProfileString(file, fields.Second, fields.First, Missing);
            if (!fields.Fixed.isEmpty()) {
                WriteProfileString(file, fields.Second, fields.First, fields.Fixed);
            } else if (current != Missing) {
                WriteProfileString(file, fields.Second, fields.First, OptionValue(setting));
                StoreOption(setting, current);
            }
        }
    }
    WriteOptions();
}

void TReaderConfig::ExplorerProcedure() {
    const QString section = QStringLiteral("Internet Explorer");
    const QString path = Catalogue(section, QStringLiteral("Path"));
    if (path == Missing) {
        return;
    }
    OpenAbsolute(path);
    const QString previousServer = ReadString(QStringLiteral("DefaultServer"));
    WriteString(QStringLiteral("DefaultServer"), FieldText(FOptions.LocalAddress));
    OpenAbsolute(path + u'\\' + previousServer);
    const QString previousEntry = ReadString(QStringLiteral("RAS Phonebook Entry"));
    OpenAbsolute(path + u'\\' + FieldText(FOptions.LocalAddress));
    ApplyRegistrySettings(section, path);
    AssignField(FOptions.HostAddress, TOptionsData::MaxAddress, previousServer.left(TakenBack));
    AssignField(FOptions.RasEntry, TOptionsData::MaxRasEntry, previousEntry.left(TakenBack));
    WriteOptions();
    CloseKey();
}

void TReaderConfig::TextFileProcedure(const QString& reader, const QString& file) {
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(QStringLiteral("The newsreader's file %1 cannot be read: %2")
                                     .arg(file, input.errorString())
                                     .toStdString());
    }
    const QByteArray bytes = input.readAll();
    input.close();
    const QString settings = Catalogue(reader, QStringLiteral("Settings"));
    if (settings != Missing) {
        // Each setting's line prefix and value column, read from the catalogue once.
        struct TLineSetting {
            QString Setting;
            QString Prefix;
            int Label;  // characters before the value's column, kept as they are
        };
        std::vector<TLineSetting> lineSettings;
        for (const QString& setting : settings.split(u',')) {
            const QString value = Catalogue(reader, setting);
            if (value == Missing) {
                continue;
            }
            const QStringList fields = value.split(u';');
            bool columnGiven = false;
            const int column = fields.value(1).toInt(&columnGiven);
            lineSettings.push_back({setting, fields.value(0),
                                    (columnGiven && column > 0 ? column : DefaultColumn) - 1});
        }
        // Each line keeps its own end, so the file's line ends stay as they were.
        QByteArray result;
        qsizetype start = 0;
        while (start < bytes.size()) {
            qsizetype end = bytes.indexOf('\n', start);
            end = end < 0 ? bytes.size() : end + 1;
            QByteArray line = bytes.mid(start, end - start);
            start = end;
            QByteArray lineEnd;
            while (line.endsWith('\n') || line.endsWith('\r')) {
                lineEnd.prepend(line.back());
                line.chop(1);
            }
            QString text = QString::fromUtf8(line);
            for (const TLineSetting& each : lineSettings) {
                if (!text.startsWith(each.Prefix)) {
                    continue;
                }
                // The old value starts at the column; the label before it stays.
                const QString previous = text.mid(each.Label);
                text = text.left(each.Label) + OptionValue(each.Setting);
                StoreOption(each.Setting, previous.trimmed());
                break;
            }
            result += text.toUtf8() + lineEnd;
        }
        ReplaceFileContents(file, result);
    }
    WriteOptions();
}

void TReaderConfig::WriteOptions() {
    TRegistry product(HKEY_LOCAL_MACHINE);
    product.OpenKey(SettingsNames::ProductKey, true);
    const TOptionsData::TBytes bytes = FOptions.Serialize();
    product.WriteBinaryData(SettingsNames::OptionsData, bytes.data(), bytes.size());
    // Unlike the program's own write, a hosts file that cannot be kept is the caller's to know.
    UpdateHostsFile(FieldText(FOptions.LocalAddress));
}
