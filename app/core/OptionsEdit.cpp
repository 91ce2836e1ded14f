#include "OptionsEdit.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "Config.h"

namespace {

int WholeNumber(const QString& text, bool* ok) {
    return text.trimmed().toInt(ok);
}

}  // namespace

TOptionsFields FieldsOf(const TOptionsData& options, const QString& newsReader) {
    TOptionsFields fields;
    if (options.ConnectionType >= ctManual && options.ConnectionType <= ctDialUp) {
        fields.Method = options.ConnectionType;
    }
    fields.RasEntry = FieldText(options.RasEntry);
    fields.Retries = QString::number(options.DialRetries);
    fields.NewsReader = newsReader;
    auto port = [](const QString& stored) {
        const QString text = stored.trimmed();
        return text.isEmpty() ? QStringLiteral("119") : text;
    };
    fields.LocalPort = port(FieldText(options.LocalPort));
    fields.HostPort = port(FieldText(options.HostPort));
    fields.LocalAddress = FieldText(options.LocalAddress).trimmed();
    fields.HostAddress = FieldText(options.HostAddress).trimmed();
    fields.TimeOut = QString::number(options.SocketTimeOut);
    return fields;
}

void StoreOptionsFields(const TOptionsFields& fields, const TUpstreamAccount& account) {
    TNNTPConfig config;
    TOptionsData options = TOptionsData::Zero();
    config.ReadOptions(options);
    bool number = false;
    const int retries = WholeNumber(fields.Retries, &number);
    if (!number) {
        throw EConvertError(
            QStringLiteral("'%1' is not a valid integer value").arg(fields.Retries).toStdString());
    }
    options.DialRetries = retries;
    AssignField(options.RasEntry, TOptionsData::MaxRasEntry, fields.RasEntry);
    options.ConnectionType = static_cast<uint8_t>(fields.Method);
    AssignField(options.LocalPort, TOptionsData::MaxPort, fields.LocalPort.trimmed());
    AssignField(options.HostPort, TOptionsData::MaxPort, fields.HostPort.trimmed());
    AssignField(options.LocalAddress, TOptionsData::MaxAddress, fields.LocalAddress);
    AssignField(options.HostAddress, TOptionsData::MaxAddress, fields.HostAddress);
    const int timeOut = WholeNumber(fields.TimeOut, &number);
    options.SocketTimeOut = number && timeOut != 0 ? timeOut : 30;
    WriteUpstreamAccount(account);
    config.WriteNewsReaderExe(fields.NewsReader);
    config.WriteOptions(options);
}

TOptionsData SetupWizardRecord(const QString& hostAddress, int method, const QString& rasEntry,
                               const QString& localPort) {
    TOptionsData options = TOptionsData::Zero();
    AssignField(options.RasEntry, TOptionsData::MaxRasEntry, rasEntry);
    options.ConnectionType = static_cast<uint8_t>(method);
    AssignField(options.LocalPort, TOptionsData::MaxPort, localPort);
    AssignField(options.HostPort, TOptionsData::MaxPort, QStringLiteral("119"));
    AssignField(options.LocalAddress, TOptionsData::MaxAddress, QStringLiteral("localhost"));
    AssignField(options.HostAddress, TOptionsData::MaxAddress, hostAddress);
    options.SocketTimeOut = 15;
    return options;
}

QString FirstLocalPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return QStringLiteral("1119");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(119);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool allowed =
        ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 ||
        errno == EADDRINUSE;  // taken now, but ours to use
    ::close(probe);
    return allowed ? QStringLiteral("119") : QStringLiteral("1119");
}
