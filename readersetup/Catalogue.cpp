#include "Catalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#include "ProfileFile.h"
#include "ReaderCatalogue.h"

QString CataloguePath() {
    return ReaderCataloguePath();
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
