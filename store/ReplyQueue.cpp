/*
 * Keeps outgoing posts as .news files in the program directory: lists them oldest first, deletes
 * them, writes private files and replaces a queued post in place. Every write goes through
 * WriteFile, which creates an owner-only file, writes it whole, can set its modification time,
 * syncs it and unlinks it on failure. ReplaceQueuedPost writes a partial file beside the post and
 * renames it over, keeping the old time so the post keeps its place.
 */
#include "ReplyQueue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "FirstRun.h"

namespace {

// Reads errno when called, so the failing call's error must still be in it. Abandon restores it
// for that reason.
[[noreturn]] void Fail(const QString& what, const QString& path) {
    throw std::runtime_error(QStringLiteral("%1 %2: %3")
                                 .arg(what, path, QString::fromLocal8Bit(std::strerror(errno)))
                                 .toStdString());
}

// Closes the descriptor and removes the unfinished file, keeping the error that caused it.
void Abandon(int fd, const QByteArray& native) {
    const int error = errno;
    ::close(fd);
    ::unlink(native.constData());
    errno = error;
}

// Writes the whole text to a new private file; with `modified`, the file is given that time.
void WriteFile(const QString& path, const QByteArray& text, const timespec* modified) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        Fail(QStringLiteral("Cannot create"), path);
    }
    if (::fchmod(fd, 0600) != 0) {  // the umask may have taken bits from 0600
        Abandon(fd, native);
        Fail(QStringLiteral("Cannot make private"), path);
    }
    qsizetype written = 0;
    // write may take only part of the text. EINTR retries, and 0 counts as failure so the loop
    // cannot spin.
    while (written < text.size()) {
        const ssize_t n =
            ::write(fd, text.constData() + written, static_cast<size_t>(text.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            Abandon(fd, native);
            Fail(QStringLiteral("Cannot write"), path);
        }
        written += n;
    }
    if (modified != nullptr) {
        // UTIME_OMIT leaves the access time as it is, so only the modification time is set.
        const timespec times[2] = {{0, UTIME_OMIT}, *modified};
        if (::futimens(fd, times) != 0) {
            Abandon(fd, native);
            Fail(QStringLiteral("Cannot keep the time of"), path);
        }
    }
    // The text is on disk before a caller renames the file over a queued post.
    if (::fsync(fd) != 0) {
        Abandon(fd, native);
        Fail(QStringLiteral("Cannot write"), path);
    }
    if (::close(fd) != 0) {
        ::unlink(native.constData());
        Fail(QStringLiteral("Cannot write"), path);
    }
}

}  // namespace

QStringList ReplyQueueFiles() {
    const QDir directory(ProgramDirectory());
    QFileInfoList queued =
        directory.entryInfoList({QStringLiteral("*.news")}, QDir::Files, QDir::Name);
    // Entries come sorted by name, and the stable sort keeps that order among files with equal
    // times.
    std::stable_sort(queued.begin(), queued.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() < b.lastModified();
    });
    QStringList files;
    for (const QFileInfo& file : queued) {
        files << file.filePath();
    }
    return files;
}

int DeleteReplyQueue() {
    int kept = 0;
    // Returns how many files could not be removed, 0 when all were.
    for (const QString& file : ReplyQueueFiles()) {
        if (!QFile::remove(file)) {
            ++kept;
        }
    }
    return kept;
}

void WritePrivateFile(const QString& path, const QByteArray& text) {
    WriteFile(path, text, nullptr);
}

void ReplaceQueuedPost(const QString& path, const QByteArray& text) {
    const QByteArray native = QFile::encodeName(path);
    struct stat old {};
    if (::stat(native.constData(), &old) != 0) {
        Fail(QStringLiteral("Cannot find"), path);
    }
    // The process id and an atomic counter make the partial name differ between processes and
    // between calls, even from two threads.
    static std::atomic<unsigned> serial{0};
    QString stem = path;
    stem.chop(QStringLiteral(".news").size());
    // Named as the server names its unfinished posts, so a left-over one is cleared the same way.
    const QString partial = stem + QStringLiteral(".%1.%2.partial").arg(::getpid()).arg(++serial);
    WriteFile(partial, text, &old.st_mtim);
    const QByteArray from = QFile::encodeName(partial);
    // rename replaces the post in one step. On failure the partial file is removed, with errno
    // kept for Fail.
    if (::rename(from.constData(), native.constData()) != 0) {
        const int error = errno;
        ::unlink(from.constData());
        errno = error;
        Fail(QStringLiteral("Cannot replace"), path);
    }
}
