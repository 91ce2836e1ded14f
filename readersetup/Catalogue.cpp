#include "Catalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#include "ProfileFile.h"

namespace {

const QString CatalogueName = QStringLiteral("Settings.Dat");

// The catalogue in the directory, whatever the letter case of its name.
QString CatalogueIn(const QString& directory) {
    const QStringList found =
        QDir(directory).entryList({CatalogueName}, QDir::Files | QDir::Hidden, QDir::Name);
    return found.isEmpty() ? QString() : QDir(directory).filePath(found.front());
}

QStringList DataDirectories() {
    if (QCoreApplication::instance() == nullptr) {
        return {};
    }
    const QString program = QCoreApplication::applicationDirPath();
    return {program + QStringLiteral("/../share/parlowen"), program};
}

}  // namespace

QString CataloguePath() {
    if (const QString here = CatalogueIn(QDir::currentPath()); !here.isEmpty()) {
        return here;
    }
    for (const QString& directory : DataDirectories()) {
        if (const QString there = CatalogueIn(directory); !there.isEmpty()) {
            return QFileInfo(there).absoluteFilePath();
        }
    }
    return QDir::current().filePath(CatalogueName);
}

QStringList CatalogueEntries(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(QStringLiteral("The reader catalogue %1 cannot be read: %2")
                                     .arg(path, file.errorString())
                                     .toStdString());
    }
    QStringList entries;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        if (line.endsWith('\n')) {
            line.chop(1);
        }
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        if (line == "[Settings]") {
            break;
        }
        entries << QString::fromUtf8(line);
    }
    return entries;
}

QString CatalogueValue(const QString& path, const QString& entry, const QString& key,
                       const QString& defaultValue) {
    return ReadProfileString(path, entry, key, defaultValue);
}

bool IsPathName(const QString& name) {
    return name.contains(u'/');
}

QStringList FilesAtPath(const QString& name) {
    QString path = name.trimmed();
    if (path.startsWith(QStringLiteral("~/"))) {
        path = QDir::homePath() + path.mid(1);
    }
    const QFileInfo info(path);
    const QDir directory = info.dir();
    QStringList files;
    for (const QString& match :
         directory.entryList({info.fileName()}, QDir::Files | QDir::Hidden, QDir::Name)) {
        files << directory.filePath(match);
    }
    return files;
}
