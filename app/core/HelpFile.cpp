#include "HelpFile.h"

#include <QFile>
#include <QSaveFile>
#include <stdexcept>

#include "FirstRun.h"

QString HelpFilePath() {
    return ProgramDirectory() + QStringLiteral("Parlowen.html");
}

QString InstallHelpFile() {
    QFile shipped(QStringLiteral(":/help/Parlowen.html"));
    if (!shipped.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("The help page is missing from the program");
    }
    const QByteArray page = shipped.readAll();
    const QString path = HelpFilePath();
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == page) {
        return path;
    }
    current.close();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(page) != page.size() || !file.commit()) {
        throw std::runtime_error("Cannot write the help file " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    }
    return path;
}
