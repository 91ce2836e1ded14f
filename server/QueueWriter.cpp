#include "QueueWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "FirstRun.h"

namespace {

[[noreturn]] void Fail(const QString& what, const QString& path) {
    throw std::runtime_error(QStringLiteral("%1 %2: %3")
                                 .arg(what, path, QString::fromLocal8Bit(std::strerror(errno)))
                                 .toStdString());
}

// Writes the whole text and makes it durable before the post is acknowledged.
void WriteDurably(const QString& path, const QByteArray& text) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        Fail(QStringLiteral("Cannot create"), path);
    }
    qsizetype written = 0;
    while (written < text.size()) {
        const ssize_t n =
            ::write(fd, text.constData() + written, static_cast<size_t>(text.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(native.constData());
            errno = error;
            Fail(QStringLiteral("Cannot write"), path);
        }
        written += n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(native.constData());
        Fail(QStringLiteral("Cannot write"), path);
    }
}

}  // namespace

QString WriteQueueFile(const QByteArray& text, const QDateTime& completed) {
    const QString stem = ProgramDirectory() + QStringLiteral("Send") +
                         completed.toString(QStringLiteral("yyhhmmss"));
    // Unique per writer, so two posts completed in one second never share the unfinished file.
    static std::atomic<unsigned> serial{0};
    const QString partial = stem + QStringLiteral(".%1.%2.partial").arg(::getpid()).arg(++serial);
    WriteDurably(partial, text);
    const QByteArray from = QFile::encodeName(partial);
    for (int attempt = 1;; ++attempt) {
        const QString path = stem +
                             (attempt == 1 ? QString() : QStringLiteral("-%1").arg(attempt)) +
                             QStringLiteral(".news");
        // link() never replaces an existing file: a taken name fails and the next is tried.
        if (::link(from.constData(), QFile::encodeName(path).constData()) == 0) {
            ::unlink(from.constData());
            return path;
        }
        if (errno != EEXIST || attempt >= 10000) {
            const int error = errno;
            ::unlink(from.constData());
            errno = error;
            Fail(QStringLiteral("Cannot queue"), path);
        }
    }
}
