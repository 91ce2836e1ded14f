#include "StartOptions.h"

#include "Config.h"

namespace {

const QString LocalPortOption = QStringLiteral("--local-port");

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

}  // namespace

TStartOptions ParseStartOptions(const QStringList& arguments) {
    TStartOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QStringLiteral("--headless")) {
            options.Headless = true;
        } else if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h")) {
            options.Help = true;
        } else if (argument == QStringLiteral("--version")) {
            options.Version = true;
        } else if (argument == LocalPortOption) {
            if (i + 1 >= arguments.size()) {
                throw EStartOptions("--local-port needs a port number");
            }
            options.LocalPort = arguments[++i];
            CheckPort(options.LocalPort);
        } else if (argument.startsWith(LocalPortOption + u'=')) {
            options.LocalPort = argument.mid(LocalPortOption.size() + 1);
            CheckPort(options.LocalPort);
        } else {
            throw EStartOptions(
                QStringLiteral("Unknown argument \"%1\"").arg(argument).toStdString());
        }
    }
    return options;
}

QString StartOptionsUsage() {
    return QStringLiteral(
        "Usage: parlowen [--headless] [--local-port=PORT]\n"
        "\n"
        "  --headless         run without windows: serve newsreaders until stopped with\n"
        "                     Ctrl+C or SIGTERM (chosen by itself when there is no display)\n"
        "  --local-port=PORT  store PORT as the local news server's port, then start\n"
        "                     (ports below 1024 need administrator rights on Linux)\n"
        "  --version          print the version and end\n"
        "  --help             print this text and end\n");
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
