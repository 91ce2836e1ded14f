#include "QueueWriter.h"

#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "FirstRun.h"
#include "ProgramHome.h"
#include "ReplyQueue.h"

namespace {

[[noreturn]] void Fail(const QString& what, const QString& path) {
    throw std::runtime_error(QStringLiteral("%1 %2: %3")
                                 .arg(what, path, QString::fromLocal8Bit(std::strerror(errno)))
                                 .toStdString());
}

// "Send" + yyhhmmss (+ "-" + n) + "." + pid + "." + serial + ".partial", as WriteQueueFile and
// ReplaceQueuedPost name them.
const QRegularExpression PartialName(
    QStringLiteral(R"(^Send\d{8}(?:-\d+)?\.(\d+)\.\d+\.partial$)"));

bool WriterIsGone(qint64 pid) {
    return pid <= 0 || pid > std::numeric_limits<pid_t>::max() ||
           (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
}

}  // namespace

QString WriteQueueFile(const QByteArray& text, const QDateTime& completed) {
    const QString stem = ProgramDirectory() + QStringLiteral("Send") +
                         completed.toString(QStringLiteral("yyhhmmss"));
    // Unique per writer, so two posts completed in one second never share the unfinished file.
    static std::atomic<unsigned> serial{0};
    const QString partial = stem + QStringLiteral(".%1.%2.partial").arg(::getpid()).arg(++serial);
    WritePrivateFile(partial, text);
    const QByteArray from = QFile::encodeName(partial);
    for (int attempt = 1;; ++attempt) {
        const QString path = stem +
                             (attempt == 1 ? QString() : QStringLiteral("-%1").arg(attempt)) +
                             QStringLiteral(".news");
        // link() never replaces an existing file: a taken name fails and the next is tried.
        if (::link(from.constData(), QFile::encodeName(path).constData()) == 0) {
            // The newsreader hears 240 and forgets the post: its queued name must outlive a
            // crash, or only the unfinished file would be left, and that is cleared at start.
            if (!SyncDirectoryOf(path)) {
                const int error = errno;
                ::unlink(QFile::encodeName(path).constData());
                ::unlink(from.constData());
                errno = error;
                Fail(QStringLiteral("Cannot queue"), path);
            }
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

int RemoveLeftOverPartials() {
    const QDir directory(ProgramDirectory());
    const QDateTime anHourAgo = QDateTime::currentDateTime().addSecs(-3600);
    int removed = 0;
    for (const QFileInfo& file :
         directory.entryInfoList({QStringLiteral("*.partial")}, QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch name = PartialName.match(file.fileName());
        if (!name.hasMatch()) {
            continue;  // not one of ours
        }
        if ((WriterIsGone(name.captured(1).toLongLong()) || file.lastModified() < anHourAgo) &&
            QFile::remove(file.filePath())) {
            ++removed;
        }
    }
    return removed;
}
