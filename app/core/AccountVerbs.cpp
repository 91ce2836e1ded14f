#include "AccountVerbs.h"

#include <QFile>
#include <QTextStream>
#include <QUtf8StringView>
#include <cstdio>
#include <optional>

#include "AccountEdit.h"
#include "CommandLine.h"
#include "Config.h"
#include "TerminalText.h"
#include "UnechoedInput.h"
#include "Verbs.h"

namespace {

[[noreturn]] void Refuse(const char* verb, const QString& problem) {
    throw EStartOptions((QString::fromLatin1(verb) + QStringLiteral(": ") + problem).toStdString());
}

// The stored account's lines that start with the given names, as the download will read them.
void PrintStored(std::initializer_list<const char*> names) {
    QTextStream out(stdout);
    for (const QString& line : AccountInWords(ReadUpstreamAccount())) {
        for (const char* name : names) {
            if (line.startsWith(QLatin1String(name) + u':')) {
                out << TerminalSafe(line) << Qt::endl;
            }
        }
    }
}

// The first line of the file, or of standard input for "-", without its line end.
QString ReadPasswordFrom(const QString& name) {
    const char* verb = "--upstream-password-file";
    QFile file;
    bool open = false;
    if (name == QStringLiteral("-")) {
        open = file.open(stdin, QIODevice::ReadOnly);
    } else {
        file.setFileName(name);
        open = file.open(QIODevice::ReadOnly);
    }
    const QString shown = name == QStringLiteral("-") ? QStringLiteral("standard input")
                                                      : QStringLiteral("\"%1\"").arg(name);
    if (!open) {
        Refuse(verb, QStringLiteral("cannot read %1: %2").arg(shown, file.errorString()));
    }
    QByteArray line;
    {
        // Typed at a terminal, the password is asked for and does not show.
        std::optional<TUnechoedInput> unechoed;
        if (name == QStringLiteral("-")) {
            unechoed.emplace();
        }
        const bool asked = unechoed && unechoed->Active();
        if (asked) {
            std::fputs("Password: ", stderr);
            std::fflush(stderr);
        }
        // Room for the longest password and a "\r\n" after it; readLine reads one byte less
        // than it is given.
        line = file.readLine(MaxUpstreamPasswordBytes + 3);
        if (asked) {
            std::fputs("\n", stderr);
        }
    }
    if (file.error() != QFileDevice::NoError) {
        Refuse(verb, QStringLiteral("cannot read %1: %2").arg(shown, file.errorString()));
    }
    if (line.endsWith('\n')) {
        line.chop(1);
        if (line.endsWith('\r')) {
            line.chop(1);
        }
    }
    if (line.size() > MaxUpstreamPasswordBytes) {
        Refuse(verb, QStringLiteral("the first line of %1 is longer than %2 bytes; a password "
                                    "is far shorter")
                         .arg(shown)
                         .arg(MaxUpstreamPasswordBytes));
    }
    if (line.isEmpty()) {
        Refuse(verb, QStringLiteral("%1 holds no password on its first line").arg(shown));
    }
    if (!QUtf8StringView(line).isValidUtf8()) {
        Refuse(verb, QStringLiteral("the first line of %1 is not UTF-8 text").arg(shown));
    }
    const QString password = QString::fromUtf8(line);
    if (HoldsControlCharacter(password)) {
        Refuse(verb, QStringLiteral("the first line of %1 holds a control character").arg(shown));
    }
    return password;
}

}  // namespace

QStringList AccountInWords(const TUpstreamAccount& account) {
    return {
        QStringLiteral("Upstream TLS: ") + TlsModeText(account.TlsMode),
        QStringLiteral("Upstream user: ") +
            (account.UserName.isEmpty() ? QStringLiteral("not set") : account.UserName),
        QStringLiteral("Upstream password: ") +
            (account.Password.isEmpty() ? QStringLiteral("none") : QStringLiteral("stored")),
        QStringLiteral("Password without TLS: ") + (account.AllowPlainPassword
                                                        ? QStringLiteral("allowed")
                                                        : QStringLiteral("not allowed")),
        QStringLiteral("Trusted upstream certificate: ") + (account.AcceptedFingerprint.isEmpty()
                                                                ? QStringLiteral("none")
                                                                : account.AcceptedFingerprint),
    };
}

int RunUpstreamTlsVerb(const QString& value) {
    TUpstreamAccount account = ReadUpstreamAccount();
    const TTlsMode from = account.TlsMode;
    if (!ParseTlsMode(value, account.TlsMode)) {
        Refuse("--upstream-tls",
               QStringLiteral("the mode is off, tls or starttls, not \"%1\"").arg(value));
    }
    WriteUpstreamAccount(account);
    TNNTPConfig config;
    TOptionsData options;
    config.ReadOptions(options);
    const QString port = FieldText(options.HostPort);
    const QString followed = PortAfterTlsChange(port, from, account.TlsMode);
    if (followed != port) {
        AssignField(options.HostPort, TOptionsData::MaxPort, followed);
        config.WriteOptions(options);
    }
    PrintStored({"Upstream TLS"});
    TNNTPConfig().ReadOptions(options);
    QTextStream(stdout) << TerminalSafe(UpstreamInWords(options)) << Qt::endl;
    return 0;
}

int RunUpstreamUserVerb(const QString& value) {
    if (HoldsControlCharacter(value)) {
        Refuse("--upstream-user", QStringLiteral("the user name holds a control character"));
    }
    TUpstreamAccount account = ReadUpstreamAccount();
    account.UserName = value;
    if (value.isEmpty()) {
        account.Password.clear();  // signing out forgets the password with the name
    }
    WriteUpstreamAccount(account);
    PrintStored({"Upstream user", "Upstream password"});
    return 0;
}

int RunUpstreamPasswordFileVerb(const QString& value) {
    if (value.isEmpty()) {
        Refuse("--upstream-password-file",
               QStringLiteral("the file name is missing (\"-\" reads standard input)"));
    }
    TUpstreamAccount account = ReadUpstreamAccount();
    account.Password = ReadPasswordFrom(value);
    WriteUpstreamAccount(account);
    PrintStored({"Upstream user", "Upstream password"});
    return 0;
}

int RunUpstreamPlainPasswordVerb(const QString& value) {
    const QString answer = value.trimmed().toLower();
    if (answer != QStringLiteral("yes") && answer != QStringLiteral("no")) {
        Refuse("--upstream-plain-password", QStringLiteral("say yes or no, not \"%1\"").arg(value));
    }
    TUpstreamAccount account = ReadUpstreamAccount();
    account.AllowPlainPassword = answer == QStringLiteral("yes");
    WriteUpstreamAccount(account);
    PrintStored({"Password without TLS"});
    return 0;
}

int RunAcceptCertificateVerb(const QString& value) {
    const QString fingerprint = NormalisedFingerprint(value);
    if (fingerprint.isEmpty() && !value.trimmed().isEmpty()) {
        Refuse("--accept-certificate",
               QStringLiteral("a SHA-256 fingerprint is 64 hex digits, in pairs joined by \":\" "
                              "or not, not \"%1\"")
                   .arg(value));
    }
    WriteAcceptedFingerprint(fingerprint);
    PrintStored({"Trusted upstream certificate"});
    return 0;
}
