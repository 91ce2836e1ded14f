#include "HostsFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <stdexcept>

#include "ProgramHome.h"

namespace {

QStringList LoadLines(const QString& path) {
    QFile file(path);
    if (!file.exists()) {
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("Cannot read " + path.toStdString());
    }
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();  // the line end of the last line starts no new line
    }
    return lines;
}

bool IsSafeHostName(const QString& name) {
    for (const QChar c : name) {
        if (c.isSpace() || c.category() == QChar::Other_Control) {
            return false;
        }
    }
    return true;
}

}  // namespace

QString HostsFilePath() {
    return WindowsDirectory() + QStringLiteral("hosts");
}

void UpdateHostsFile(const QString& hostName) {
    if (!IsSafeHostName(hostName)) {
        throw std::runtime_error("Invalid host name for the hosts file: " + hostName.toStdString());
    }
    const QString path = HostsFilePath();
    QStringList lines = LoadLines(path);
    const QString marker = QString::fromLatin1(HostsLineMarker);
    const QString hostsLine = QStringLiteral("127.0.0.1 localhost ") + hostName + u' ' + marker;

    bool replaced = false;
    for (QString& line : lines) {
        if (line.contains(marker, Qt::CaseInsensitive)) {
            line = hostsLine;
            replaced = true;
        }
    }
    if (!replaced) {
        lines.append(hostsLine);
    }

    CreatePrivateFile(path);  // the save keeps the mode of the file it replaces
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw std::runtime_error("Cannot write " + path.toStdString());
    }
    for (const QString& line : lines) {
        file.write(line.toUtf8());
        file.write("\r\n");
    }
    if (!file.commit()) {
        throw std::runtime_error("Cannot write " + path.toStdString());
    }
}
