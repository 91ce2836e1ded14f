#include "SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "ProgramHome.h"

namespace {

constexpr char Answer[] = "ok\n";
constexpr size_t AnswerLength = sizeof(Answer) - 1;

QString ErrnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool IsDirectory(const QByteArray& path) {
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FillAddress(const QByteArray& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (static_cast<size_t>(path.size()) >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    return true;
}

}  // namespace

QString InstanceDirectory() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && runtime.startsWith('/') && IsDirectory(runtime)) {
        return QFile::decodeName(runtime);
    }
    const QString directory =
        QDir::tempPath() + QStringLiteral("/parlowen-%1").arg(static_cast<qulonglong>(::getuid()));
    const QByteArray path = QFile::encodeName(directory);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        throw std::runtime_error("Cannot create " + path.toStdString() + ": " +
                                 std::strerror(errno));
    }
    // The temporary directory is shared: a directory someone else made, or one others may enter,
    // would let them answer in this program's place.
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
        throw std::runtime_error(path.toStdString() + " is not a directory private to this user");
    }
    return directory;
}

QString InstanceName(const QString& programHome) {
    QString home = QDir(programHome).canonicalPath();
    if (home.isEmpty()) {
        home = QDir::cleanPath(QDir(programHome).absolutePath());
    }
    const QByteArray digest =
        QCryptographicHash::hash(home.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("parlowen-") + QString::fromLatin1(digest);
}

TSingleInstance::TSingleInstance(QString directory, QString name)
    : FDirectory(std::move(directory)), FName(std::move(name)) {}

TSingleInstance::~TSingleInstance() {
    FNotifier.reset();
    if (FOwnsSocket) {
        ::unlink(SocketPath().constData());
    }
    FListener.Reset();
    FLock.Reset();
}

std::unique_ptr<TSingleInstance> TSingleInstance::ForProgramHome() {
    return std::make_unique<TSingleInstance>(InstanceDirectory(), InstanceName(ProgramHome()));
}

QByteArray TSingleInstance::LockPath() const {
    return QFile::encodeName(FDirectory + u'/' + FName + QStringLiteral(".lock"));
}

QByteArray TSingleInstance::SocketPath() const {
    return QFile::encodeName(FDirectory + u'/' + FName + QStringLiteral(".sock"));
}

TSingleInstance::TClaim TSingleInstance::Claim(int answerTimeoutMs) {
    FError.clear();
    sockaddr_un address{};
    if (!FillAddress(SocketPath(), address)) {
        FError = QStringLiteral("The path %1 is too long for a local socket")
                     .arg(QFile::decodeName(SocketPath()));
        return TClaim::icUnavailable;
    }
    // Close-on-exec everywhere: a newsreader started by this program must not inherit the lock
    // and keep the next Parlowen from starting after this one has ended.
    FLock.Reset(::open(LockPath().constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!FLock.IsValid()) {
        FError = QStringLiteral("Cannot open %1: %2")
                     .arg(QFile::decodeName(LockPath()), ErrnoText(errno));
        return TClaim::icUnavailable;
    }
    const QDeadlineTimer deadline(answerTimeoutMs);
    for (;;) {
        if (::flock(FLock.Get(), LOCK_EX | LOCK_NB) == 0) {
            return BecomeFirst();
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            FError = QStringLiteral("Cannot lock %1: %2")
                         .arg(QFile::decodeName(LockPath()), ErrnoText(errno));
            FLock.Reset();
            return TClaim::icUnavailable;
        }
        // The running start may be between taking the lock and listening, or just ending; either
        // way asking again shortly settles it.
        if (HandOver(static_cast<int>(deadline.remainingTime()))) {
            FLock.Reset();
            return TClaim::icHandedOver;
        }
        if (deadline.hasExpired()) {
            FLock.Reset();
            return TClaim::icNoAnswer;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

TSingleInstance::TClaim TSingleInstance::BecomeFirst() {
    // Holding the lock, any socket file left here is a crashed start's.
    const QByteArray path = SocketPath();
    ::unlink(path.constData());
    sockaddr_un address{};
    FillAddress(path, address);
    TUniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener.IsValid() ||
        ::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        FError = QStringLiteral("Cannot listen on %1: %2")
                     .arg(QFile::decodeName(path), ErrnoText(errno));
        return TClaim::icUnavailable;  // the lock stays held, so later starts still wait for us
    }
    FOwnsSocket = true;
    if (::listen(listener.Get(), 8) != 0) {
        FError = QStringLiteral("Cannot listen on %1: %2")
                     .arg(QFile::decodeName(path), ErrnoText(errno));
        return TClaim::icUnavailable;
    }
    FListener = std::move(listener);
    return TClaim::icFirst;
}

bool TSingleInstance::HandOver(int remainingMs) {
    sockaddr_un address{};
    FillAddress(SocketPath(), address);
    // Non-blocking, so that a running start with a full backlog cannot hold this one past its
    // deadline.
    TUniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!client.IsValid() || ::connect(client.Get(), reinterpret_cast<const sockaddr*>(&address),
                                       sizeof(address)) != 0) {
        return false;
    }
    const QDeadlineTimer deadline(std::max(remainingMs, 0));
    QByteArray received;
    while (received.size() < static_cast<qsizetype>(AnswerLength)) {
        pollfd ready{client.Get(), POLLIN, 0};
        const int result = ::poll(&ready, 1, static_cast<int>(deadline.remainingTime()));
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            return false;
        }
        char buffer[16];
        const ssize_t count = ::recv(client.Get(), buffer, sizeof(buffer), 0);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        received.append(buffer, count);
    }
    return received.startsWith(Answer);
}

void TSingleInstance::Listen(std::function<void()> onActivate) {
    if (!FListener.IsValid()) {
        return;
    }
    FOnActivate = std::move(onActivate);
    FNotifier = std::make_unique<QSocketNotifier>(FListener.Get(), QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, FNotifier.get(),
                     [this] { AnswerWaitingStarts(); });
}

void TSingleInstance::StopAnswering() {
    FNotifier.reset();
    FOnActivate = nullptr;
}

void TSingleInstance::AnswerWaitingStarts() {
    int answered = 0;
    for (;;) {
        TUniqueFd connection(
            ::accept4(FListener.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!connection.IsValid()) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // Three bytes into a fresh socket never block.
        if (::send(connection.Get(), Answer, AnswerLength, MSG_NOSIGNAL) ==
            static_cast<ssize_t>(AnswerLength)) {
            ++answered;
        }
    }
    if (answered > 0 && FOnActivate) {
        FOnActivate();
    }
}
