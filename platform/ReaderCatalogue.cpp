#include "ReaderCatalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

const QString CatalogueName = QStringLiteral("Settings.Dat");

// The catalogue in the directory, whatever the letter case of its name.
QString CatalogueIn(const QString& directory) {
    const QStringList found =
        QDir(directory).entryList({CatalogueName}, QDir::Files | QDir::Hidden, QDir::Name);
    return found.isEmpty() ? QString() : QDir(directory).filePath(found.front());
}

}  // namespace

QString ReaderCataloguePath() {
    if (const QString here = CatalogueIn(QDir::currentPath()); !here.isEmpty()) {
        return here;
    }
    if (QCoreApplication::instance() != nullptr) {
        const QString program = QCoreApplication::applicationDirPath();
        for (const QString& directory : {program + QStringLiteral("/../share/parlowen"), program}) {
            if (const QString there = CatalogueIn(directory); !there.isEmpty()) {
                return QFileInfo(there).absoluteFilePath();
            }
        }
    }
    return QDir::current().filePath(CatalogueName);
}
