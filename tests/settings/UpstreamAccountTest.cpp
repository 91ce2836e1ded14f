// The upstream account as stored: registry values beside the options record, and the password
// in a private file of the home that the hive never sees.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <functional>

#include "FileModes.h"
#include "ProgramHome.h"
#include "Registry.h"
#include "SampleAccount.h"
#include "SettingsNames.h"
#include "UpstreamAccount.h"

namespace {

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST(UpstreamAccount, AFreshHomeHasNoAccount) {
    ExpectSameAccount(ReadUpstreamAccount(), TUpstreamAccount());
    EXPECT_FALSE(QFile::exists(PasswordFilePath()));
}

TEST(UpstreamAccount, EveryFieldIsReadBackAsWritten) {
    TUpstreamAccount account = SampleAccount();
    for (const TTlsMode mode : {TTlsMode::Tls, TTlsMode::StartTls, TTlsMode::Off}) {
        account.TlsMode = mode;
        account.AllowPlainPassword = !account.AllowPlainPassword;
        WriteUpstreamAccount(account);
        ExpectSameAccount(ReadUpstreamAccount(), account);
    }
    // Back to the defaults, the password file gone with its password.
    WriteUpstreamAccount(TUpstreamAccount());
    ExpectSameAccount(ReadUpstreamAccount(), TUpstreamAccount());
    EXPECT_FALSE(QFile::exists(PasswordFilePath()));
}

TEST(UpstreamAccount, AStoredTlsModeThatIsNoModeReadsAsOff) {
    WriteUpstreamAccount(SampleAccount());
    TRegistry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(SettingsNames::ProductKey, true));
    for (const int stored : {3, -1, 1000}) {
        registry.WriteInteger(SettingsNames::UpstreamTls, stored);
        EXPECT_EQ(ReadUpstreamAccount().TlsMode, TTlsMode::Off) << stored;
    }
    registry.WriteString(SettingsNames::UpstreamTls, QStringLiteral("1"));
    EXPECT_EQ(ReadUpstreamAccount().TlsMode, TTlsMode::Off);
    EXPECT_EQ(ReadUpstreamAccount().UserName, SampleAccount().UserName);
}

TEST(UpstreamAccount, ThePasswordFileIsTheOwnersAloneAndHoldsThePasswordOnItsLine) {
    const TScopedUmask permissive(0);
    WriteUpstreamAccount(SampleAccount());
    EXPECT_EQ(FileMode(PasswordFilePath()), 0600);
    EXPECT_EQ(FileBytes(PasswordFilePath()), QStringLiteral("s3cr3t Pässword\n").toUtf8());
    // Only the password file is left in the home beside the hive: no new file half-written.
    for (const QString& name :
         QDir(ProgramHome()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        EXPECT_TRUE(name == QStringLiteral("upstream-password") || name.startsWith("Registry.hive"))
            << name.toStdString();
    }
}

TEST(UpstreamAccount, AFileWrittenByHandIsReadAsItsFirstLine) {
    struct TCase {
        QByteArray Bytes;
        const char* Password;
    } cases[] = {
        {"secret\n", "secret"},
        {"secret", "secret"},
        {"secret\r\n", "secret"},
        {"first line\nsecond line\n", "first line"},
        {" blanks count \n", " blanks count "},
        {"\nsecret\n", ""},
        {"", ""},
        {QByteArray(1024, 'x') + "\n", nullptr},  // the longest there is
        {QByteArray(1025, 'x') + "\n", ""},       // too long to be one
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Bytes.left(40).toStdString());
        WriteFile(PasswordFilePath(), c.Bytes);
        const QString expected =
            c.Password != nullptr ? QString::fromUtf8(c.Password) : QString(1024, u'x');
        EXPECT_EQ(ReadUpstreamAccount().Password, expected);
    }
}

TEST(UpstreamAccount, AnEmptyPasswordRemovesTheFile) {
    WriteUpstreamAccount(SampleAccount());
    ASSERT_TRUE(QFile::exists(PasswordFilePath()));
    TUpstreamAccount account = SampleAccount();
    account.Password.clear();
    WriteUpstreamAccount(account);
    EXPECT_FALSE(QFile::exists(PasswordFilePath()));
    EXPECT_EQ(ReadUpstreamAccount().UserName, account.UserName);
}

// Storing another field must neither lose a password file it could not read nor leave one that
// others can read.
TEST(UpstreamAccount, AnUnchangedPasswordKeepsItsFileButNeverLeavesItReadableByOthers) {
    for (const QByteArray& bytes : {QByteArray(2000, 'x') + "\n", QByteArray("secret\n")}) {
        SCOPED_TRACE(bytes.left(10).toStdString());
        WriteFile(PasswordFilePath(), bytes);
        ASSERT_EQ(::chmod(QFile::encodeName(PasswordFilePath()).constData(), 0644), 0);
        TUpstreamAccount account = ReadUpstreamAccount();
        account.UserName = QStringLiteral("me");
        WriteUpstreamAccount(account);
        EXPECT_EQ(FileBytes(PasswordFilePath()), bytes);
        EXPECT_EQ(FileMode(PasswordFilePath()), 0600);
    }
}

TEST(UpstreamAccount, TheHiveNeverHoldsThePassword) {
    TUpstreamAccount account = SampleAccount();
    account.Password = QStringLiteral("Hunter2-ZqXw");
    WriteUpstreamAccount(account);
    WriteAcceptedFingerprint(QString());
    ReadUpstreamAccount();
    const QStringList hive =
        QDir(ProgramHome()).entryList({QStringLiteral("Registry.hive*")}, QDir::Files);
    ASSERT_FALSE(hive.isEmpty());
    for (const QString& name : hive) {
        const QByteArray bytes = FileBytes(ProgramHome() + name);
        EXPECT_FALSE(bytes.contains(account.Password.toUtf8())) << name.toStdString();
        const QByteArray wide(reinterpret_cast<const char*>(account.Password.utf16()),
                              account.Password.size() * 2);
        EXPECT_FALSE(bytes.contains(wide)) << name.toStdString();
    }
    // The user name is there, so the scan did look at what was stored.
    bool userFound = false;
    for (const QString& name : hive) {
        userFound = userFound || FileBytes(ProgramHome() + name).contains("reader");
    }
    EXPECT_TRUE(userFound);
}

TEST(UpstreamAccount, AHomeThatCannotTakeThePasswordFileRaisesAndStoresNothing) {
    WriteUpstreamAccount(SampleAccount());
    TUpstreamAccount changed;
    changed.TlsMode = TTlsMode::Tls;
    changed.UserName = QStringLiteral("other");
    changed.Password = QStringLiteral("new password");

    struct TCase {
        const char* What;
        bool NeedsOrdinaryUser;  // the administrator may write anywhere
        std::function<void()> Block;
        std::function<void()> Unblock;
        const char* Reason;
    };
    const QString home = ProgramHome();
    const QByteArray nativeHome = QFile::encodeName(home);
    const TCase cases[] = {
        {"a directory where the file goes", false,
         [] {
             QFile::remove(PasswordFilePath());
             QDir().mkpath(PasswordFilePath());
         },
         [] { QDir().rmdir(PasswordFilePath()); }, "Is a directory"},
        {"a home without write permission", true, [&] { ::chmod(nativeHome.constData(), 0500); },
         [&] { ::chmod(nativeHome.constData(), 0700); }, "Permission denied"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        if (c.NeedsOrdinaryUser && ::geteuid() == 0) {
            continue;
        }
        WriteUpstreamAccount(SampleAccount());
        c.Block();
        try {
            WriteUpstreamAccount(changed);
            ADD_FAILURE() << "the account was stored";
        } catch (const std::runtime_error& e) {
            const QString message = QString::fromUtf8(e.what());
            EXPECT_TRUE(message.contains(PasswordFilePath())) << e.what();
            EXPECT_TRUE(message.contains(QLatin1String(c.Reason))) << e.what();
            EXPECT_FALSE(message.contains(changed.Password)) << e.what();
        }
        c.Unblock();
        TUpstreamAccount expected = SampleAccount();
        if (!QFile::exists(PasswordFilePath())) {
            expected.Password.clear();  // the directory took the file's place
        }
        ExpectSameAccount(ReadUpstreamAccount(), expected);
        EXPECT_EQ(QDir(home).entryList({QStringLiteral("upstream-password.*")}, QDir::Files),
                  QStringList());
    }
}

TEST(UpstreamAccount, ALineBreakOrAnOverlongPasswordIsRefusedAndNothingStored) {
    WriteUpstreamAccount(SampleAccount());
    TUpstreamAccount badName = SampleAccount();
    badName.UserName = QStringLiteral("me\r\nQUIT");
    badName.Password = QStringLiteral("changed");
    TUpstreamAccount badPassword = SampleAccount();
    badPassword.UserName = QStringLiteral("changed");
    badPassword.Password = QStringLiteral("pass\nword");
    TUpstreamAccount longPassword = SampleAccount();
    longPassword.UserName = QStringLiteral("changed");
    longPassword.Password = QString(1025, u'x');
    for (const TUpstreamAccount& bad : {badName, badPassword, longPassword}) {
        EXPECT_THROW(WriteUpstreamAccount(bad), std::runtime_error);
        ExpectSameAccount(ReadUpstreamAccount(), SampleAccount());
    }
}

TEST(UpstreamAccount, TheAcceptedFingerprintIsStoredAloneAndForgotten) {
    WriteUpstreamAccount(SampleAccount());
    const QString other = QString(SampleFingerprint).replace(u'A', u'0');
    WriteAcceptedFingerprint(other);
    TUpstreamAccount expected = SampleAccount();
    expected.AcceptedFingerprint = other;
    ExpectSameAccount(ReadUpstreamAccount(), expected);
    WriteAcceptedFingerprint(QString());
    expected.AcceptedFingerprint.clear();
    ExpectSameAccount(ReadUpstreamAccount(), expected);
}

TEST(UpstreamAccount, TlsModesAreNamedAndParsedWithoutRegardToCase) {
    struct TCase {
        const char* Text;
        bool Parsed;
        TTlsMode Mode;
    } cases[] = {
        {"off", true, TTlsMode::Off},           {"TLS", true, TTlsMode::Tls},
        {"StartTLS", true, TTlsMode::StartTls}, {"", false, TTlsMode::Off},
        {"ssl", false, TTlsMode::Off},          {" tls", false, TTlsMode::Off},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TTlsMode mode = TTlsMode::Off;
        EXPECT_EQ(ParseTlsMode(QString::fromLatin1(c.Text), mode), c.Parsed);
        EXPECT_EQ(mode, c.Mode);
    }
    for (const TTlsMode mode : {TTlsMode::Off, TTlsMode::Tls, TTlsMode::StartTls}) {
        TTlsMode parsed = TTlsMode::Off;
        EXPECT_TRUE(ParseTlsMode(TlsModeText(mode), parsed));
        EXPECT_EQ(parsed, mode);
    }
    EXPECT_EQ(TlsModeText(TTlsMode::StartTls), QStringLiteral("starttls"));
}
