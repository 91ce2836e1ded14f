#include "CommandLine.h"

#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <exception>

#include "AccountVerbs.h"
#include "Config.h"
#include "ExpireVerb.h"
#include "FetchVerb.h"
#include "FirstRun.h"
#include "GroupVerbs.h"
#include "ReaderVerbs.h"
#include "ScheduleVerb.h"
#include "TerminalText.h"
#include "UploadVerb.h"
#include "Verbs.h"

namespace {

constexpr int UsageWidth = 79;

bool IsPort(const QString& text) {
    if (text.isEmpty() || text.size() > 5) {
        return false;
    }
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return text.toInt() <= 65535;
}

void CheckPort(const QString& port) {
    if (!IsPort(port)) {
        throw EStartOptions(
            QStringLiteral("--local-port needs a port number from 0 to 65535, not \"%1\"")
                .arg(port)
                .toStdString());
    }
}

int PrintHelp(const QString&) {
    QTextStream(stdout) << CommandLineUsage();
    return 0;
}

int PrintVersion(const QString&) {
    QTextStream(stdout) << QStringLiteral("Parlowen %1").arg(QStringLiteral(PARLOWEN_VERSION))
                        << Qt::endl;
    return 0;
}

// Options first, then verbs; the usage lists them in this order.
constexpr TCommandLineEntry Entries[] = {
    {.Name = "--headless",
     .Help = "run without windows: serve newsreaders until stopped with Ctrl+C or SIGTERM "
             "(chosen by itself when there is no display)",
     .Option = [](TStartOptions& options, const QString&) { options.Headless = true; }},
    {.Name = "--local-port",
     .Value = "PORT",
     .Help = "store PORT as the local news server's port, then start (0: any free port; ports "
             "below 1024 need administrator rights on Linux)",
     .Option =
         [](TStartOptions& options, const QString& port) {
             CheckPort(port);
             options.LocalPort = port;
         }},
    {.Name = "--upstream",
     .Value = "HOST[:PORT]",
     .Help = "store the upstream news server: a host name or IPv4 address, port 119 (563 with "
             "--upstream-tls=tls) unless given; an IPv6 address in brackets, [2001:db8::1]:119, "
             "or bare with no port",
     .Verb = RunUpstreamVerb},
    {.Name = "--upstream-tls",
     .Value = "MODE",
     .Help = "store how the connection to the upstream is encrypted: off, tls (TLS from the "
             "start) or starttls (a plain connection that turns to TLS); a stored port 119 "
             "becomes 563 with tls, and 563 becomes 119 again when tls is left",
     .Verb = RunUpstreamTlsVerb},
    {.Name = "--upstream-user",
     .Value = "NAME",
     .Help = "store the user name for signing in to the upstream; an empty NAME signs out, "
             "forgetting the name and the stored password",
     .Verb = RunUpstreamUserVerb},
    {.Name = "--upstream-password-file",
     .Value = "FILE",
     .Help = "store the first line of FILE (\"-\": standard input) as the upstream password, in "
             "a file of the home only you can read",
     .Verb = RunUpstreamPasswordFileVerb},
    {.Name = "--upstream-plain-password",
     .Value = "yes|no",
     .Help = "store whether the password may be sent to an upstream that asks for it over a "
             "connection without TLS (no, the default: such a server is refused)",
     .Verb = RunUpstreamPlainPasswordVerb},
    {.Name = "--accept-certificate",
     .Value = "FINGERPRINT",
     .Help = "trust the upstream's certificate with this SHA-256 fingerprint (64 hex digits, "
             "colons optional) although it cannot be verified; an empty FINGERPRINT forgets it",
     .Verb = RunAcceptCertificateVerb},
    {.Name = "--options",
     .Help = "print the stored options, one setting a line (of the password only whether one "
             "is stored)",
     .Verb = RunOptionsVerb},
    {.Name = "--fetch",
     .Help = "download new articles for the subscribed groups",
     .Verb = [](const QString&) { return RunFetchVerb(); }},
    {.Name = "--upload",
     .Help = "send the posts queued by newsreaders to the upstream server; a post it refuses "
             "stays in the queue and is printed with its answer",
     .Verb = [](const QString&) { return RunUploadVerb(); }},
    {.Name = "--sync",
     .Help = "--upload, then --fetch",
     .Verb = [](const QString&) { return RunSyncVerb(); }},
    {.Name = "--load-groups",
     .Help = "load the upstream server's whole list of news groups: empties the store of its "
             "groups and articles once the list comes (a server that cannot be reached or "
             "refuses leaves them), and leaves no group subscribed",
     .Verb = [](const QString&) { return RunLoadGroupsVerb(); }},
    {.Name = "--new-groups",
     .Help = "add the news groups the upstream server created since the list was loaded, not "
             "subscribed; keeps subscriptions and articles",
     .Verb = [](const QString&) { return RunNewGroupsVerb(); }},
    {.Name = "--groups",
     .Value = "PATTERN",
     .ValueOptional = true,
     .Help = "list the news groups of the group list (those whose names contain PATTERN; letter "
             "case counts), the subscribed ones marked with *",
     .Verb = RunGroupsVerb},
    {.Name = "--subscribe",
     .Value = "NAME[,NAME...]",
     .Help = "subscribe to the named groups of the group list; a name not in it changes nothing",
     .Verb = RunSubscribeVerb},
    {.Name = "--unsubscribe",
     .Value = "NAME[,NAME...]",
     .Help = "unsubscribe from the named groups; a name not in the group list changes nothing",
     .Verb = RunUnsubscribeVerb},
    {.Name = "--schedule",
     .Value = "WHEN",
     .ValueOptional = true,
     .Help = "print the schedule of unattended downloads and when it runs next; with WHEN, "
             "store one first: hourly:MM, daily:HH:MM[:DAYS] (DAYS such as Mon,Wed,Fri), "
             "weekly:DAY:HH:MM, monthly:D:HH:MM, once:YYYY-MM-DD:HH:MM, or off",
     .Verb = RunScheduleVerb},
    {.Name = "--readers",
     .Help = "list the newsreaders installed for this user that Parlowen can set up",
     .Verb = [](const QString&) { return RunReadersVerb(); }},
    {.Name = "--configure-reader",
     .Value = "NAME[:FILE]",
     .Help =
         "point the newsreader NAME at Parlowen's local server, in its settings file FILE or "
         "the one found; its previous news server becomes the upstream server unless it had none "
         "or had this machine",
     .Verb = RunConfigureReaderVerb},
    {.Name = "--expire",
     .Value = "DAYS",
     .ValueOptional = true,
     .Help = "delete the articles, with their attachments, stored more than DAYS days ago in "
             "every group (without DAYS: as many days as --keep-articles stored); the others "
             "keep their numbers",
     .Verb = RunExpireVerb},
    {.Name = "--keep-articles",
     .Value = "DAYS",
     .Help = "store how many days articles are kept: each download then deletes the older ones "
             "(0: for ever, the default)",
     .Verb = RunKeepArticlesVerb},
    {.Name = "--version", .Help = "print the version", .Verb = PrintVersion, .UsesHome = false},
    {.Name = "--help",
     .Alias = "-h",
     .Help = "print this text",
     .Verb = PrintHelp,
     .UsesHome = false},
};

const TCommandLineEntry* FindEntry(std::span<const TCommandLineEntry> table, const QString& name) {
    for (const TCommandLineEntry& entry : table) {
        if (name == QLatin1String(entry.Name) ||
            (entry.Alias != nullptr && name == QLatin1String(entry.Alias))) {
            return &entry;
        }
    }
    return nullptr;
}

QString Spelling(const TCommandLineEntry& entry) {
    QString text = QString::fromLatin1(entry.Name);
    if (entry.Value != nullptr) {
        const QString value = QString::fromLatin1(entry.Value);
        text += entry.ValueOptional ? QStringLiteral("[=%1]").arg(value) : u'=' + value;
    }
    return text;
}

QString ListedSpelling(const TCommandLineEntry& entry) {
    return entry.Alias != nullptr
               ? QString::fromLatin1(entry.Alias) + QStringLiteral(", ") + Spelling(entry)
               : Spelling(entry);
}

// The help text broken at blanks into lines that start at the column and end by the width.
QString Wrapped(const QString& text, int column) {
    QString result;
    int used = column;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (used > column && used + 1 + word.size() > UsageWidth) {
            result += u'\n' + QString(column, u' ');
            used = column;
        }
        if (used > column) {
            result += u' ';
            ++used;
        }
        result += word;
        used += static_cast<int>(word.size());
    }
    return result;
}

}  // namespace

std::span<const TCommandLineEntry> CommandLineTable() {
    return Entries;
}

TStartOptions ParseStartOptions(const QStringList& arguments,
                                std::span<const TCommandLineEntry> table) {
    TStartOptions options;
    const TCommandLineEntry* startOption = nullptr;  // the last option given, for the message
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const qsizetype equals =
            argument.startsWith(QStringLiteral("--")) ? argument.indexOf(u'=') : -1;
        const TCommandLineEntry* entry =
            FindEntry(table, equals < 0 ? argument : argument.left(equals));
        if (entry == nullptr) {
            throw EStartOptions(
                QStringLiteral("Unknown argument \"%1\"").arg(argument).toStdString());
        }
        const QString name = QString::fromLatin1(entry->Name);
        QString value;
        if (equals >= 0) {
            if (entry->Value == nullptr) {
                throw EStartOptions(QStringLiteral("%1 takes no value").arg(name).toStdString());
            }
            value = argument.mid(equals + 1);
        } else if (entry->Value != nullptr && !entry->ValueOptional) {
            // "--upstream --options" is a forgotten value, not a host named "--options".
            if (i + 1 >= arguments.size() || arguments[i + 1].startsWith(QStringLiteral("--"))) {
                throw EStartOptions(QStringLiteral("%1 needs a value: %2")
                                        .arg(name, Spelling(*entry))
                                        .toStdString());
            }
            value = arguments[++i];
        }

        if (entry->Verb != nullptr) {
            if (options.Verb != nullptr) {
                throw EStartOptions(QStringLiteral("%1 and %2 are two jobs; give one per run")
                                        .arg(QString::fromLatin1(options.Verb->Name), name)
                                        .toStdString());
            }
            options.Verb = entry;
            options.VerbValue = value;
        } else {
            entry->Option(options, value);
            startOption = entry;
        }
    }
    if (options.Verb != nullptr && startOption != nullptr) {
        throw EStartOptions(
            QStringLiteral("%1 runs one job and ends, so it cannot be combined with %2")
                .arg(QString::fromLatin1(options.Verb->Name),
                     QString::fromLatin1(startOption->Name))
                .toStdString());
    }
    return options;
}

QString CommandLineUsage(std::span<const TCommandLineEntry> table) {
    QStringList startSpellings;
    int column = 0;
    for (const TCommandLineEntry& entry : table) {
        if (entry.Option != nullptr) {
            startSpellings << QStringLiteral("[%1]").arg(Spelling(entry));
        }
        column = std::max(column, static_cast<int>(ListedSpelling(entry).size()));
    }
    column += 4;  // two blanks before, two after

    QString options;
    QString verbs;
    for (const TCommandLineEntry& entry : table) {
        QString line = QStringLiteral("  ") + ListedSpelling(entry);
        line +=
            QString(column - line.size(), u' ') + Wrapped(QString::fromUtf8(entry.Help), column);
        (entry.Verb != nullptr ? verbs : options) += line + u'\n';
    }
    return QStringLiteral(
               "Usage: parlowen %1\n"
               "       parlowen VERB\n"
               "\n"
               "Options of the start that serves newsreaders, with windows or without:\n"
               "%2\n"
               "Verbs, one per run: each runs its job without windows, also beside a\n"
               "running Parlowen, and ends with status 0 when done, 1 when the job\n"
               "stopped and 2 for a bad command line.\n"
               "%3")
        .arg(startSpellings.join(u' '), options, verbs);
}

int RefuseCommandLine(const QString& message) {
    QTextStream(stderr) << QStringLiteral("parlowen: ") << TerminalSafe(message)
                        << QStringLiteral("\n\n") << CommandLineUsage();
    return 2;
}

int RunVerb(const TStartOptions& options) {
    const TCommandLineEntry& verb = *options.Verb;
    const QString name = QString::fromLatin1(verb.Name);
    if (verb.UsesHome) {
        try {
            PrepareFirstRun();
        } catch (const std::exception& e) {
            const QString problem = QString::fromUtf8(e.what());
            QTextStream(stderr) << TerminalSafe(QStringLiteral("parlowen: %1 could not prepare the "
                                                               "home: %2")
                                                    .arg(name, problem))
                                << Qt::endl;
            return 1;
        }
    }
    try {
        return verb.Verb(options.VerbValue);
    } catch (const EStartOptions& e) {
        return RefuseCommandLine(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        // The error may quote a file or a news server's reply.
        QTextStream(stderr) << TerminalSafe(QStringLiteral("parlowen: %1 stopped: %2")
                                                .arg(name, QString::fromUtf8(e.what())))
                            << Qt::endl;
        return 1;
    }
}

bool NoDisplay(const QProcessEnvironment& environment) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!environment.value(QString::fromLatin1(name)).isEmpty()) {
            return false;
        }
    }
    return true;
}

void StoreLocalPort(const QString& port) {
    CheckPort(port);
    TNNTPConfig config;
    TOptionsData options;
    config.ReadOptions(options);
    AssignField(options.LocalPort, TOptionsData::MaxPort, port);
    config.WriteOptions(options);
}
