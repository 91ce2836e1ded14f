#include "UpstreamAccount.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "ProgramHome.h"
#include "SettingsTable.h"

namespace {

constexpr int FingerprintBytes = 32;  // SHA-256

[[noreturn]] void Fail(const char* what, const QString& path, int error) {
    throw std::runtime_error(std::string(what) + " " + path.toStdString() + ": " +
                             std::strerror(error));
}

// A descriptor closed on every path out.
class TFileDescriptor {
public:
    explicit TFileDescriptor(int fd) : FFd(fd) {}
    ~TFileDescriptor() {
        if (FFd >= 0) {
            ::close(FFd);
        }
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;

    int Get() const { return FFd; }
    // Closes now, so that a late write error is seen; returns close's result.
    int Close() {
        const int result = ::close(FFd);
        FFd = -1;
        return result;
    }

private:
    int FFd;
};

// The first line of the file without its line end; empty when the file is missing, unreadable,
// not a plain file (a pipe would never end) or its first line too long to be a password.
QString ReadPassword(const QString& path) {
    const TFileDescriptor fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return {};
    }
    // Room for the longest password and a "\r\n" after it.
    QByteArray bytes(MaxUpstreamPasswordBytes + 2, '\0');
    qsizetype used = 0;
    while (used < bytes.size()) {
        const ssize_t got = ::read(fd.Get(), bytes.data() + used, bytes.size() - used);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return {};
        }
        if (got == 0) {
            break;
        }
        used += got;
    }
    const bool full = used == bytes.size();
    bytes.truncate(used);
    const qsizetype end = bytes.indexOf('\n');
    if (end < 0 && full) {
        return {};  // the line goes on past any password
    }
    QByteArray line = end < 0 ? bytes : bytes.left(end);
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    return line.size() <= MaxUpstreamPasswordBytes ? QString::fromUtf8(line) : QString();
}

// Takes group and other bits from a plain file (a link is left alone: what it points at is the
// user's business).
void KeepPrivate(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
        (info.st_mode & 077) != 0 && ::chmod(native.constData(), info.st_mode & 0700) != 0) {
        Fail("Cannot make private", path, errno);
    }
}

// A new file beside the one it is to replace, created 0600 so that at no moment can anyone else
// read it; removed again unless it was renamed into place.
class TReplacement {
public:
    explicit TReplacement(const QString& path)
        : FPath(path),
          FName(QFile::encodeName(path) + ".XXXXXX"),
          FFd(::mkostemp(FName.data(), O_CLOEXEC)) {
        if (FFd.Get() < 0) {
            Fail(What, FPath, errno);
        }
    }
    ~TReplacement() {
        if (!FRenamed) {
            ::unlink(FName.constData());
        }
    }
    TReplacement(const TReplacement&) = delete;
    TReplacement& operator=(const TReplacement&) = delete;

    // Readers never see a half-written file: the new one is made durable before the rename.
    void Commit(const QByteArray& contents) {
        if (::fchmod(FFd.Get(), 0600) != 0) {
            Fail(What, FPath, errno);
        }
        qsizetype written = 0;
        while (written < contents.size()) {
            const ssize_t put =
                ::write(FFd.Get(), contents.constData() + written, contents.size() - written);
            if (put < 0 && errno != EINTR) {
                Fail(What, FPath, errno);
            }
            written += put > 0 ? put : 0;
        }
        if (::fsync(FFd.Get()) != 0 || FFd.Close() != 0) {
            Fail(What, FPath, errno);
        }
        if (::rename(FName.constData(), QFile::encodeName(FPath).constData()) != 0) {
            Fail(What, FPath, errno);
        }
        FRenamed = true;
        // The rename itself survives a crash once the directory is on disk too; the password
        // is in place already, so a directory that cannot be synced is no failure of the write.
        SyncDirectoryOf(FPath);
    }

private:
    static constexpr const char* What = "Cannot write the password file";
    QString FPath;
    QByteArray FName;
    TFileDescriptor FFd;
    bool FRenamed = false;
};

void StorePassword(const QString& password) {
    const QString path = PasswordFilePath();
    // An unchanged password leaves its file as it is, also one that holds no password we can
    // read: storing another field must not lose it. It only loses what others could read.
    if (password == ReadPassword(path)) {
        KeepPrivate(path);
        return;
    }
    if (password.isEmpty()) {
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
            Fail("Cannot remove the password file", path, errno);
        }
        return;
    }
    TReplacement(path).Commit(password.toUtf8() + '\n');
}

void CheckText(const QString& text, const char* what) {
    if (HoldsControlCharacter(text)) {
        throw std::runtime_error(std::string("The upstream ") + what +
                                 " holds a control character, such as a line break");
    }
}

}  // namespace

TUpstreamAccount ReadUpstreamAccount() {
    TUpstreamAccount account;
    const int mode = ReadSetting(TSetting::UpstreamTls).toInt();
    if (mode >= static_cast<int>(TTlsMode::Off) && mode <= static_cast<int>(TTlsMode::StartTls)) {
        account.TlsMode = static_cast<TTlsMode>(mode);
    }
    account.UserName = ReadSetting(TSetting::UpstreamUser).toString();
    account.AcceptedFingerprint = ReadSetting(TSetting::UpstreamCertificate).toString();
    account.AllowPlainPassword = ReadSetting(TSetting::UpstreamPlainPassword).toInt() != 0;
    try {
        account.Password = ReadPassword(PasswordFilePath());
    } catch (const std::exception&) {
        // A home that cannot be made holds no password.
    }
    return account;
}

void WriteUpstreamAccount(const TUpstreamAccount& account) {
    CheckText(account.UserName, "user name");
    CheckText(account.Password, "password");
    if (account.Password.toUtf8().size() > MaxUpstreamPasswordBytes) {
        // It would read back as no password at all.
        throw std::runtime_error("The upstream password is longer than " +
                                 std::to_string(MaxUpstreamPasswordBytes) + " bytes");
    }
    // The file first: it is what fails in a home that cannot be written, and then nothing is
    // stored at all.
    StorePassword(account.Password);
    WriteSetting(TSetting::UpstreamTls, static_cast<int>(account.TlsMode));
    WriteSetting(TSetting::UpstreamUser, account.UserName);
    WriteSetting(TSetting::UpstreamCertificate, account.AcceptedFingerprint);
    WriteSetting(TSetting::UpstreamPlainPassword, account.AllowPlainPassword ? 1 : 0);
}

void WriteAcceptedFingerprint(const QString& fingerprint) {
    WriteSetting(TSetting::UpstreamCertificate, fingerprint);
}

QString PasswordFilePath() {
    return ProgramHome() + QStringLiteral("upstream-password");
}

QString TlsModeText(TTlsMode mode) {
    switch (mode) {
        case TTlsMode::Off:
            return QStringLiteral("off");
        case TTlsMode::Tls:
            return QStringLiteral("tls");
        case TTlsMode::StartTls:
            return QStringLiteral("starttls");
    }
    return QStringLiteral("off");
}

bool ParseTlsMode(const QString& text, TTlsMode& mode) {
    for (const TTlsMode each : {TTlsMode::Off, TTlsMode::Tls, TTlsMode::StartTls}) {
        if (text.compare(TlsModeText(each), Qt::CaseInsensitive) == 0) {
            mode = each;
            return true;
        }
    }
    return false;
}

QString NormalisedFingerprint(const QString& text) {
    const QString given = text.trimmed();
    QString digits;
    if (given.size() == FingerprintBytes * 3 - 1) {
        for (qsizetype i = 0; i < given.size(); i += 3) {
            if (i + 2 < given.size() && given[i + 2] != u':') {
                return {};
            }
            digits += given.mid(i, 2);
        }
    } else if (given.size() == FingerprintBytes * 2) {
        digits = given;
    } else {
        return {};
    }
    QStringList pairs;
    for (qsizetype i = 0; i < digits.size(); i += 2) {
        for (const QChar c : digits.mid(i, 2)) {
            if (!(c >= u'0' && c <= u'9') && !(c.toUpper() >= u'A' && c.toUpper() <= u'F')) {
                return {};
            }
        }
        pairs << digits.mid(i, 2).toUpper();
    }
    return pairs.join(u':');
}

bool HoldsControlCharacter(const QString& text) {
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control) {
            return true;
        }
    }
    return false;
}
