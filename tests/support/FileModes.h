// The process's umask set for one test, and the permission bits of files it made.
#pragma once

#include <sys/stat.h>

#include <QFile>
#include <QString>

class TScopedUmask {
public:
    explicit TScopedUmask(mode_t mask) : FPrevious(::umask(mask)) {}
    ~TScopedUmask() { ::umask(FPrevious); }
    TScopedUmask(const TScopedUmask&) = delete;
    TScopedUmask& operator=(const TScopedUmask&) = delete;

private:
    mode_t FPrevious;
};

// The permission bits of the path itself (a link is not followed); -1 when it is not there.
inline int FileMode(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return -1;
    }
    return static_cast<int>(info.st_mode & 07777);
}
