#include "Verbs.h"

#include <arpa/inet.h>

#include <QTextStream>

#include "AccountEdit.h"
#include "AccountVerbs.h"
#include "CommandLine.h"
#include "Config.h"
#include "ExpireVerb.h"
#include "TerminalText.h"

namespace {

const QString DefaultNewsPort = QStringLiteral("119");

[[noreturn]] void Refuse(const QString& problem) {
    throw EStartOptions((QStringLiteral("--upstream: ") + problem).toStdString());
}

bool IsIPv6(const QString& text) {
    in6_addr address{};
    return inet_pton(AF_INET6, text.toLatin1().constData(), &address) == 1;
}

void CheckHost(const QString& host) {
    if (host.isEmpty()) {
        Refuse(QStringLiteral("the host name is missing"));
    }
    for (const char32_t c : host.toUcs4()) {
        if (QChar::isSpace(c) || !QChar::isPrint(c)) {
            Refuse(QStringLiteral("the host name \"%1\" holds a blank or a control character")
                       .arg(host));
        }
        if (c == U'[' || c == U']') {
            Refuse(QStringLiteral("brackets only enclose an IPv6 address, as in [::1]:119"));
        }
    }
    // No host name starts so; it is an option given where the host belongs.
    if (host.startsWith(u'-')) {
        Refuse(QStringLiteral("a host name cannot start with \"-\""));
    }
    const qsizetype bytes = host.toUtf8().size();
    if (bytes > TOptionsData::MaxAddress) {
        Refuse(QStringLiteral("the host name is %1 bytes long, and at most %2 are kept")
                   .arg(bytes)
                   .arg(TOptionsData::MaxAddress));
    }
}

// 1 to 65535, given as digits only; returned without leading zeros.
QString CheckedPort(const QString& text) {
    bool digits = !text.isEmpty() && text.size() <= 5;
    for (const QChar c : text) {
        digits = digits && c >= u'0' && c <= u'9';
    }
    const int port = digits ? text.toInt() : 0;
    if (port < 1 || port > 65535) {
        Refuse(QStringLiteral("the port must be a number from 1 to 65535, not \"%1\"").arg(text));
    }
    return QString::number(port);
}

QString Plural(int count, const QString& one, const QString& many) {
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? one : many);
}

QString ConnectionInWords(const TOptionsData& options) {
    switch (options.ConnectionType) {
        case ctNone:
            return QStringLiteral("not set");
        case ctManual:
            return QStringLiteral("manual");
        case ctLAN:
            return QStringLiteral("LAN");
        case ctDialUp: {
            const QString entry = FieldText(options.RasEntry);
            return QStringLiteral("dial-up (%1, %2)")
                .arg(entry.isEmpty() ? QStringLiteral("no profile chosen")
                                     : QStringLiteral("profile \"%1\"").arg(entry),
                     Plural(options.DialRetries, QStringLiteral("retry"),
                            QStringLiteral("retries")));
        }
    }
    return QStringLiteral("unknown (%1)").arg(options.ConnectionType);
}

QString FilterInWords(const TOptionsData& options) {
    if (options.FilterEnabled == 0) {
        return QStringLiteral("off");
    }
    QString text = QStringLiteral("on");
    // A limit of 0 is no limit; the filter words still apply.
    if (options.FilterMaxLines > 0) {
        text += QStringLiteral(", at most %1")
                    .arg(Plural(options.FilterMaxLines, QStringLiteral("line"),
                                QStringLiteral("lines")));
    }
    if (options.FilterMaxDays > 0) {
        text +=
            QStringLiteral(", at most %1 old")
                .arg(Plural(options.FilterMaxDays, QStringLiteral("day"), QStringLiteral("days")));
    }
    return text;
}

}  // namespace

TUpstream ParseUpstream(const QString& text) {
    TUpstream upstream;
    QString port;
    bool portGiven = false;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0) {
            Refuse(QStringLiteral("\"%1\" opens a bracket and never closes it").arg(text));
        }
        upstream.Host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(u':')) {
            Refuse(QStringLiteral("only \":PORT\" may follow \"]\" in \"%1\"").arg(text));
        }
        portGiven = !rest.isEmpty();
        port = rest.mid(1);
        if (!IsIPv6(upstream.Host)) {
            Refuse(QStringLiteral("\"%1\" in brackets is not an IPv6 address").arg(upstream.Host));
        }
    } else if (text.count(u':') > 1) {
        // Without brackets an IPv6 address has no room for a port.
        if (!IsIPv6(text)) {
            Refuse(QStringLiteral("\"%1\" is neither HOST:PORT nor an IPv6 address; an IPv6 "
                                  "address with a port goes in brackets, as in [::1]:119")
                       .arg(text));
        }
        upstream.Host = text;
    } else {
        const qsizetype colon = text.indexOf(u':');
        portGiven = colon >= 0;
        upstream.Host = portGiven ? text.left(colon) : text;
        port = portGiven ? text.mid(colon + 1) : QString();
    }
    CheckHost(upstream.Host);
    upstream.Port = portGiven ? CheckedPort(port) : DefaultNewsPort;
    upstream.PortGiven = portGiven;
    return upstream;
}

QString UpstreamInWords(const TOptionsData& options) {
    const QString host = FieldText(options.HostAddress);
    const QString port = FieldText(options.HostPort);
    QString words;
    if (host.isEmpty()) {
        words = QStringLiteral("not set");
    } else if (port.isEmpty()) {
        words = QStringLiteral("%1, no port set").arg(host);
    } else {
        words = QStringLiteral("%1 port %2").arg(host, port);
    }
    return QStringLiteral("Upstream news server: ") + words;
}

QStringList OptionsInWords(const TOptionsData& options) {
    const QString localPort = FieldText(options.LocalPort);
    return {
        UpstreamInWords(options),
        QStringLiteral("Local news server: %1 port %2%3")
            .arg(FieldText(options.LocalAddress), localPort,
                 localPort == QStringLiteral("0") ? QStringLiteral(" (any free port)") : QString()),
        QStringLiteral("Connection: ") + ConnectionInWords(options),
        QStringLiteral("Time-out: ") + (options.SocketTimeOut > 0
                                            ? QStringLiteral("%1 s").arg(options.SocketTimeOut)
                                            : QStringLiteral("none")),
        QStringLiteral("Filter: ") + FilterInWords(options),
        // The download treats any value but 0 as its limit.
        QStringLiteral("Articles per group: ") +
            (options.ArticleLimit != 0 ? QStringLiteral("at most %1").arg(options.ArticleLimit)
                                       : QStringLiteral("no limit")),
        QStringLiteral("Tray icon: ") +
            (options.ShowTaskIcon != 0 ? QStringLiteral("on") : QStringLiteral("off")),
    };
}

int RunUpstreamVerb(const QString& value) {
    const TUpstream upstream = ParseUpstream(value);
    TNNTPConfig config;
    TOptionsData options;
    config.ReadOptions(options);
    AssignField(options.HostAddress, TOptionsData::MaxAddress, upstream.Host);
    // With TLS from the first byte the standard port is the news-over-TLS one.
    const QString port = upstream.PortGiven ? upstream.Port
                                            : PortAfterTlsChange(upstream.Port, TTlsMode::Off,
                                                                 ReadUpstreamAccount().TlsMode);
    AssignField(options.HostPort, TOptionsData::MaxPort, port);
    config.WriteOptions(options);
    // What was read back, so the line tells what the download will use.
    TNNTPConfig().ReadOptions(options);
    QTextStream(stdout) << TerminalSafe(UpstreamInWords(options)) << Qt::endl;
    return 0;
}

int RunOptionsVerb(const QString&) {
    TNNTPConfig config;
    TOptionsData options;
    config.ReadOptions(options);
    if (const QString problem = config.ReadOptionsSizeProblem(); !problem.isEmpty()) {
        QTextStream(stderr) << QStringLiteral("parlowen: ") << problem << Qt::endl;
    }
    QTextStream out(stdout);
    // The names and the dial-up profile are stored text, which may hold anything.
    QStringList lines = OptionsInWords(options);
    // The account belongs with the upstream server, the first line.
    const QStringList account = AccountInWords(ReadUpstreamAccount());
    for (qsizetype i = 0; i < account.size(); ++i) {
        lines.insert(1 + i, account[i]);
    }
    for (const QString& line : lines) {
        out << TerminalSafe(line) << Qt::endl;
    }
    out << KeepDaysInWords(TNNTPConfig().ReadKeepArticleDays()) << Qt::endl;
    return 0;
}
