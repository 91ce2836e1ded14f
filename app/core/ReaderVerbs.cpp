#include "ReaderVerbs.h"

#include <QTextStream>
#include <cstdio>
#include <exception>

#include "CommandLine.h"
#include "Config.h"
#include "Morvane.h"
#include "TerminalText.h"

namespace {

bool KeepsAFile(const QString& type) {
    return type == QStringLiteral("IniFile") || type == QStringLiteral("TextFile");
}

}  // namespace

int RunReadersVerb() {
    QTextStream out(stdout);
    try {
        const QStringList readers = GetReadersList();
        if (readers.isEmpty()) {
            out << "No newsreader Parlowen knows of is set up for this user." << Qt::endl;
        }
        for (const QString& reader : readers) {
            const QString type = GetReaderType(reader);
            const QStringList files = KeepsAFile(type) ? GetIniFiles(reader) : QStringList();
            out << TerminalSafe(files.isEmpty() ? reader
                                                : reader + QStringLiteral(": ") +
                                                      files.join(QStringLiteral(", ")))
                << Qt::endl;
        }
        return 0;
    } catch (const std::exception& e) {
        QTextStream(stderr) << "parlowen: " << TerminalSafe(QString::fromUtf8(e.what())) << '\n';
        return 1;
    }
}

int RunConfigureReaderVerb(const QString& value) {
    const qsizetype colon = value.indexOf(u':');
    const QString reader = colon < 0 ? value : value.left(colon);
    QString file = colon < 0 ? QString() : value.mid(colon + 1);
    if (reader.trimmed().isEmpty()) {
        throw EStartOptions("--configure-reader needs the name of a newsreader (see --readers)");
    }
    const QString type = GetReaderType(reader);
    if (type == QStringLiteral("Error")) {
        QTextStream(stderr) << "parlowen: " << TerminalSafe(reader)
                            << " is not a newsreader Parlowen knows of; --readers lists those "
                               "found here\n";
        return 1;
    }
    try {
        if (KeepsAFile(type) && file.isEmpty()) {
            const QStringList files = GetIniFiles(reader);
            if (files.isEmpty()) {
                QTextStream(stderr)
                    << "parlowen: no settings file of " << TerminalSafe(reader)
                    << " was found; name it as " << TerminalSafe(reader) << ":FILE\n";
                return 1;
            }
            file = files.front();
        }
        ConfigureReader(reader, file);
    } catch (const std::exception& e) {
        QTextStream(stderr) << "parlowen: " << TerminalSafe(QString::fromUtf8(e.what())) << '\n';
        return 1;
    }
    TOptionsData options = TOptionsData::Zero();
    TNNTPConfig().ReadOptions(options);
    // A reader that had no server, or had this machine, leaves the upstream as it was: perhaps
    // none yet.
    const QString upstream =
        FieldText(options.HostAddress).isEmpty()
            ? QStringLiteral("Parlowen has no upstream server yet; store one with --upstream.")
            : QStringLiteral("Parlowen's upstream server is %1 port %2.")
                  .arg(FieldText(options.HostAddress), FieldText(options.HostPort));
    QTextStream(stdout)
        << TerminalSafe(QStringLiteral("%1 now reads news from Parlowen at %2 port %3%4; ")
                            .arg(reader, FieldText(options.LocalAddress),
                                 FieldText(options.LocalPort),
                                 file.isEmpty() ? QString() : QStringLiteral(" (") + file + u')') +
                        upstream)
        << Qt::endl;
    return 0;
}
