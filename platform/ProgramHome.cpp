#include "ProgramHome.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtGlobal>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

[[noreturn]] void Fail(const char* what, const QString& path, int error) {
    throw std::runtime_error(std::string(what) + " " + path.toStdString() + ": " +
                             std::strerror(error));
}

// mkdir's mode passes through the umask, which could take the owner's own bits away; chmod
// gives the directory exactly 0700.
void MakePrivateDirectory(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0) {
        if (errno == EEXIST && QFileInfo(path).isDir()) {
            return;  // made by someone else meanwhile; theirs to set
        }
        Fail("Cannot create directory", path, errno);
    }
    if (::chmod(native.constData(), 0700) != 0) {
        Fail("Cannot make private", path, errno);
    }
}

QString EnsureDirectory(const QString& path) {
    QString dir = QDir::cleanPath(path);
    if (!QFileInfo(dir).isDir()) {
        // Every directory that has to be made is made private, from the top one down.
        QStringList missing;
        for (QString at = dir; !QFileInfo::exists(at); at = QFileInfo(at).path()) {
            missing.prepend(at);
            if (at == QFileInfo(at).path()) {
                break;
            }
        }
        for (const QString& directory : missing) {
            MakePrivateDirectory(directory);
        }
        if (!QFileInfo(dir).isDir()) {
            throw std::runtime_error("Cannot create directory " + dir.toStdString());
        }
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

void CreatePrivateFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL: a file that appeared since anyone looked is never truncated or changed.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) {
            return;
        }
        Fail("Cannot create", path, errno);
    }
    // As with mkdir, the umask may have taken bits from 0600.
    const bool privateMode = ::fchmod(fd, 0600) == 0;
    const int error = errno;
    ::close(fd);
    if (!privateMode) {
        Fail("Cannot make private", path, error);
    }
}

bool SyncDirectoryOf(const QString& path) {
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}
