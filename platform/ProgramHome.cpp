#include "ProgramHome.h"

#include <QDir>
#include <QtGlobal>
#include <stdexcept>

namespace {

QString EnsureDirectory(const QString& path) {
    QString dir = QDir::cleanPath(path);
    if (!QDir().mkpath(dir)) {
        throw std::runtime_error("Cannot create directory " + dir.toStdString());
    }
    if (!dir.endsWith(u'/')) {
        dir += u'/';
    }
    return dir;
}

}  // namespace

QString ProgramHome() {
    const QString explicitHome = qEnvironmentVariable("PARLOWEN_HOME");
    if (!explicitHome.isEmpty()) {
        return EnsureDirectory(QDir(explicitHome).absolutePath());
    }
    // XDG says a relative XDG_DATA_HOME is invalid and must be ignored.
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || QDir::isRelativePath(dataHome)) {
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return EnsureDirectory(dataHome + QStringLiteral("/Parlowen"));
}

QString WindowsDirectory() {
    return EnsureDirectory(ProgramHome() + QStringLiteral("windows"));
}
