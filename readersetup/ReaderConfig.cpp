#include "ReaderConfig.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <QFile>
#include <QMap>
#include <algorithm>
#include <optional>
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

// A reader's server setting taken apart: "name", "name:port", "[address]:port", perhaps as
// "news://user@name:port/"; a name with more than one colon and no brackets is an IPv6 address
// without a port. Of a list of servers, "first,second", the first is taken.
struct TServer {
    QString Host;
    QString Port;  // empty when the setting has none
};

TServer ParseServer(const QString& text) {
    QString host = text.section(u',', 0, 0).trimmed();
    if (const qsizetype scheme = host.indexOf(QStringLiteral("://")); scheme >= 0) {
        host = host.mid(scheme + 3);
    }
    host = host.mid(host.lastIndexOf(u'@') + 1);
    if (const qsizetype path = host.indexOf(u'/'); path >= 0) {
        host.truncate(path);
    }
    if (host.startsWith(u'[')) {
        if (const qsizetype close = host.indexOf(u']'); close > 0) {
            const QString rest = host.mid(close + 1);
            return {host.mid(1, close - 1), rest.startsWith(u':') ? rest.mid(1) : QString()};
        }
    }
    const qsizetype colon = host.lastIndexOf(u':');
    if (colon > 0 && host.indexOf(u':') == colon) {
        return {host.left(colon), host.mid(colon + 1)};
    }
    return {host, {}};
}

// Whether the name leads back to this machine: the loopback names and addresses, the addresses
// a connection to reaches this machine, and the local server's own name (which the hosts file
// points at the loopback).
bool NamesThisMachine(QString host, const QString& localName) {
    if (host.endsWith(u'.')) {
        host.chop(1);
    }
    const QString name = host.toLower();
    if (name == QStringLiteral("localhost") || name.endsWith(QStringLiteral(".localhost")) ||
        name.compare(localName.trimmed(), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QByteArray address = host.toLatin1();
    in_addr v4{};
    if (::inet_pton(AF_INET, address.constData(), &v4) == 1) {
        const uint32_t value = ntohl(v4.s_addr);
        return value >> 24 == 127 || value == INADDR_ANY;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, address.constData(), &v6) == 1) {
        return IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6) ||
               (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    }
    return false;
}

// Where a setting's value is on a line of a reader's text file: [Start, End) in bytes, Start
// perhaps past the line's end when a short line has no value yet.
struct TValueSpan {
    qsizetype Start = 0;
    qsizetype End = 0;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// A prefix "name=" (or "command name=") matches with any blanks between its words and around
// the "=", as such files allow; the value is then the word after the "=", or what a pair of
// quotes encloses, and anything after it (a comment, another command) stays. Any other prefix
// is a fixed layout: the line starts with it and the value fills the line from the column.
std::optional<TValueSpan> FindValue(const QByteArray& line, const QByteArray& prefix, int label) {
    if (!prefix.endsWith('=')) {
        if (!line.startsWith(prefix)) {
            return std::nullopt;
        }
        return TValueSpan{label, std::max<qsizetype>(label, line.size())};
    }
    qsizetype at = 0;
    auto skipBlanks = [&line, &at] {
        const qsizetype from = at;
        while (at < line.size() && IsBlank(line[at])) {
            ++at;
        }
        return at > from;
    };
    const QList<QByteArray> words = prefix.chopped(1).simplified().split(' ');
    for (qsizetype i = 0; i < words.size(); ++i) {
        if ((i > 0 && !skipBlanks()) || !line.mid(at).startsWith(words[i])) {
            return std::nullopt;
        }
        at += words[i].size();
    }
    skipBlanks();
    if (at >= line.size() || line[at] != '=') {
        return std::nullopt;
    }
    ++at;
    skipBlanks();
    if (at < line.size() && (line[at] == '"' || line[at] == '\'')) {
        if (const qsizetype close = line.indexOf(line[at], at + 1); close > at) {
            return TValueSpan{at + 1, close};
        }
    }
    qsizetype end = at;
    while (end < line.size() && !IsBlank(line[end]) && line[end] != ';' && line[end] != '#') {
        ++end;
    }
    return TValueSpan{at, end};
}

QByteArray ReadReaderFile(const QString& file) {
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(QStringLiteral("The newsreader's file %1 cannot be read: %2")
                                     .arg(file, input.errorString())
                                     .toStdString());
    }
    return input.readAll();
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

void TReaderConfig::StorePrevious(const QMap<QString, QString>& previous) {
    if (previous.contains(QStringLiteral("Connection"))) {
        AssignField(FOptions.RasEntry, TOptionsData::MaxRasEntry,
                    previous.value(QStringLiteral("Connection")).left(TakenBack));
    }
    // The server and its port go together: a server that is none (empty) or this machine (a
    // reader set up before) would leave Parlowen without its upstream or fetching from itself,
    // and the port beside it is then not the upstream's either.
    const QString localName = FieldText(FOptions.LocalAddress);
    TServer server;
    bool portGiven = false;
    if (previous.contains(QStringLiteral("Server"))) {
        server = ParseServer(previous.value(QStringLiteral("Server")));
        portGiven = true;  // a name without a port means the standard one
    } else {
        server.Host = previous.value(QStringLiteral("Host")).trimmed();
        server.Port = previous.value(QStringLiteral("Port")).trimmed();
        portGiven = previous.contains(QStringLiteral("Port"));
        if (!previous.contains(QStringLiteral("Host"))) {
            // A reader that keeps only the port: taken when it has one.
            if (!server.Port.isEmpty()) {
                AssignField(FOptions.HostPort, TOptionsData::MaxPort, server.Port);
            }
            return;
        }
    }
    if (server.Host.isEmpty() || NamesThisMachine(server.Host, localName)) {
        return;
    }
    AssignField(FOptions.HostAddress, TOptionsData::MaxAddress, server.Host.left(TakenBack));
    if (portGiven) {
        AssignField(FOptions.HostPort, TOptionsData::MaxPort,
                    server.Port.isEmpty() ? QStringLiteral("119") : server.Port);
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
    QMap<QString, QString> previous;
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
            previous.insert(setting, ReadString(fields.First));
            WriteString(fields.First, OptionValue(setting));
        } else {
            WriteIntOrString(fields.First, fields.Fixed);
        }
        if (!fields.Second.isEmpty()) {
            OpenAbsolute(basePath);
        }
    }
    StorePrevious(previous);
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
    // A file that is not there is most likely a mistyped name: a write would make a new file that
    // no reader reads.
    ReadReaderFile(file);
    const QString settings = Catalogue(reader, QStringLiteral("Settings"));
    if (settings != Missing) {
        struct TWrite {
            TSettingFields Fields;
            QString Value;
        };
        std::vector<TWrite> writes;
        QMap<QString, QString> previous;
        QStringList missingKeys;
        bool found = false;
        for (const QString& setting : settings.split(u',')) {
            const TSettingFields fields = Split(Catalogue(reader, setting));
            if (fields.Fields < 2) {
                continue;
            }
            if (!fields.Fixed.isEmpty()) {
                writes.push_back({fields, fields.Fixed});
                continue;
            }
            const QString current = ReadProfileString(file, fields.Second, fields.First, Missing);
            // A key the file lacks has the reader's default, which for these is none.
            if (current == Missing) {
                missingKeys << QStringLiteral("%1 in [%2]").arg(fields.First, fields.Second);
                previous.insert(setting, QString());
            } else {
                previous.insert(setting, current);
                found = true;
            }
            writes.push_back({fields, OptionValue(setting)});
        }
        // Without any of its server keys the section is no news account of the reader's (a mail
        // account, another account number): keys added there would point nothing at Parlowen.
        if (!found && !missingKeys.isEmpty()) {
            throw std::runtime_error(QStringLiteral("The newsreader's file %1 has no news server "
                                                    "setting (%2); nothing was changed")
                                         .arg(file, missingKeys.join(QStringLiteral(", ")))
                                         .toStdString());
        }
        // A key missing beside the others is added, so the reader gets the whole setting.
        for (const TWrite& write : writes) {
            WriteProfileString(file, write.Fields.Second, write.Fields.First, write.Value);
        }
        StorePrevious(previous);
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
    StorePrevious(
        {{QStringLiteral("Host"), previousServer}, {QStringLiteral("Connection"), previousEntry}});
    WriteOptions();
    CloseKey();
}

void TReaderConfig::TextFileProcedure(const QString& reader, const QString& file) {
    const QByteArray bytes = ReadReaderFile(file);
    const QString settings = Catalogue(reader, QStringLiteral("Settings"));
    if (settings != Missing) {
        // Each setting's line prefix and value column, read from the catalogue once.
        struct TLineSetting {
            QString Setting;
            QByteArray Prefix;
            int Label;  // bytes before the value's column (the catalogue's labels are ASCII)
            bool Found = false;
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
            lineSettings.push_back({setting, fields.value(0).toUtf8(),
                                    (columnGiven && column > 0 ? column : DefaultColumn) - 1});
        }
        // The file is handled as bytes, whatever its encoding: only the value on a setting's line
        // changes, and every other byte stays as it was.
        QByteArray result;
        QMap<QString, QString> previous;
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
            for (TLineSetting& each : lineSettings) {
                const std::optional<TValueSpan> span = FindValue(line, each.Prefix, each.Label);
                if (!span) {
                    continue;
                }
                // The reader takes the last of repeated lines, so the last one's value counts.
                previous.insert(
                    each.Setting,
                    QString::fromUtf8(line.mid(span->Start, span->End - span->Start)).trimmed());
                line = line.left(span->Start).leftJustified(span->Start, ' ') +
                       OptionValue(each.Setting).toUtf8() + line.mid(span->End);
                each.Found = true;
                break;
            }
            result += line + lineEnd;
        }
        // A setting the file lacks is added at its end, laid out as the catalogue gives it, in
        // the file's own line ends.
        const qsizetype firstEnd = bytes.indexOf('\n');
        const QByteArray newLine = firstEnd > 0 && bytes[firstEnd - 1] == '\r' ? "\r\n" : "\n";
        for (const TLineSetting& each : lineSettings) {
            if (each.Found) {
                continue;
            }
            if (!result.isEmpty() && !result.endsWith('\n')) {
                result += newLine;
            }
            result += each.Prefix.leftJustified(each.Label, ' ') +
                      OptionValue(each.Setting).toUtf8() + newLine;
        }
        ReplaceFileContents(file, result);
        StorePrevious(previous);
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
