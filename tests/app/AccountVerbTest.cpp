// The upstream account's verbs as the child process a user starts: each stores its part and says
// what is stored, a bad value is refused with status 2 and stores nothing, and the password is
// never printed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include "Config.h"
#include "FileModes.h"
#include "ParlowenProcess.h"
#include "SampleAccount.h"
#include "UniqueFd.h"
#include "UpstreamAccount.h"

namespace {

// Stores the upstream host with the given port, then the TLS mode in the account, keeping the
// other options and account fields as read; this is the state a --upstream-tls or --upstream run
// starts from.
void StoreUpstream(const QString& port, TTlsMode mode) {
    TOptionsData options;
    TNNTPConfig().ReadOptions(options);
    AssignField(options.HostAddress, TOptionsData::MaxAddress, QStringLiteral("news.example.net"));
    AssignField(options.HostPort, TOptionsData::MaxPort, port);
    TNNTPConfig().WriteOptions(options);
    TUpstreamAccount account = ReadUpstreamAccount();
    account.TlsMode = mode;
    WriteUpstreamAccount(account);
}

// The upstream port as stored, as text, for comparing with the port a verb reports.
QString StoredPort() {
    TOptionsData options;
    TNNTPConfig().ReadOptions(options);
    return FieldText(options.HostPort);
}

// A bad value: status 2, the problem and the usage on standard error, nothing on standard
// output, and the account and upstream as they were.
void ExpectRefused(const QStringList& arguments, const char* problem) {
    SCOPED_TRACE(arguments.join(u' ').toStdString());
    // Starts from port 119 without TLS and the sample account, so a refused run can be shown to
    // have changed nothing.
    StoreUpstream(QStringLiteral("119"), TTlsMode::Off);
    WriteUpstreamAccount(SampleAccount());
    // The run's exit code, standard output and standard error are each checked below.
    const TParlowenRun run = RunParlowen(arguments);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(run.Errors.startsWith(QStringLiteral("parlowen: "))) << run.Errors.toStdString();
    EXPECT_TRUE(run.Errors.contains(QString::fromUtf8(problem))) << run.Errors.toStdString();
    // Standard error carries both the named problem and the usage text.
    EXPECT_TRUE(run.Errors.contains(QStringLiteral("Usage: parlowen")));
    EXPECT_TRUE(run.Output.isEmpty()) << run.Output.toStdString();
    ExpectSameAccount(ReadUpstreamAccount(), SampleAccount());
    EXPECT_EQ(StoredPort(), QStringLiteral("119"));
}

class AccountVerbTest : public ::testing::Test {
protected:
    // A file of the test's own with the bytes in it; its full path.
    QString File(const QByteArray& bytes) {
        // Each call takes the next name from the counter, pw1, pw2 and so on, so files written in
        // one test never overwrite each other.
        const QString path = Files.filePath(QStringLiteral("pw%1").arg(++FCount));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    // QTemporaryDir removes the directory and its files when the test object is destroyed.
    QTemporaryDir Files;

private:
    // How many files File has made so far; the last one is numbered by it.
    int FCount = 0;
};

TEST_F(AccountVerbTest, TheTlsModeIsStoredAndThePortFollowsItBetween119And563) {
    struct TCase {
        // One case: the stored mode and port before, the value given, and the mode and port after.
        TTlsMode From;
        const char* Port;
        const char* Value;
        TTlsMode To;
        const char* Now;  // the port afterwards
    } cases[] = {
        {TTlsMode::Off, "119", "tls", TTlsMode::Tls, "563"},
        {TTlsMode::Tls, "563", "starttls", TTlsMode::StartTls, "119"},
        {TTlsMode::Tls, "563", "OFF", TTlsMode::Off, "119"},
        {TTlsMode::Tls, "563", "tls", TTlsMode::Tls, "563"},
        {TTlsMode::Off, "119", "StartTLS", TTlsMode::StartTls, "119"},
        {TTlsMode::StartTls, "563", "off", TTlsMode::Off, "563"},  // not left TLS: as chosen
        {TTlsMode::Off, "1119", "tls", TTlsMode::Tls, "1119"},
        {TTlsMode::Tls, "8563", "off", TTlsMode::Off, "8563"},
    };
    // The port moves only within the standard pair: 119 to 563 when TLS is chosen, 563 to 119 when
    // TLS is left for starttls or off; StartTLS on 563 going off stays, having never been TLS, and
    // 1119 or 8563 never move. Values are matched without regard to case, as "OFF" and "StartTLS"
    // show.
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Value) + " from port " + c.Port);
        StoreUpstream(QString::fromLatin1(c.Port), c.From);
        // The verb replies with the mode as TlsModeText spells it, then the upstream with the port
        // as now stored.
        const TParlowenRun run = RunParlowen({QStringLiteral("--upstream-tls=%1").arg(c.Value)});
        EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
        EXPECT_EQ(run.Output, QStringLiteral("Upstream TLS: %1\nUpstream news server: "
                                             "news.example.net port %2\n")
                                  .arg(TlsModeText(c.To), QString::fromLatin1(c.Now)));
        EXPECT_EQ(ReadUpstreamAccount().TlsMode, c.To);
        EXPECT_EQ(StoredPort(), QString::fromLatin1(c.Now));
    }
}

// A port is filled in only when --upstream gives none: 563 under TLS and 119 under StartTLS or
// off. A given port, even 119 under TLS, is kept, and a bracketed IPv6 address without a port gets
// the default too.
TEST_F(AccountVerbTest, AnUpstreamGivenWithoutAPortGetsTheStandardOneOfItsTlsMode) {
    struct TCase {
        TTlsMode Mode;
        const char* Upstream;
        const char* Port;
    } cases[] = {
        {TTlsMode::Tls, "news.example.org", "563"},
        {TTlsMode::Tls, "news.example.org:119", "119"},  // given: as given
        {TTlsMode::Tls, "[2001:db8::1]", "563"},
        {TTlsMode::StartTls, "news.example.org", "119"},
        {TTlsMode::Off, "news.example.org", "119"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Upstream);
        // The stored 8000 is neither default, so the port stored afterwards shows that the verb
        // wrote one.
        StoreUpstream(QStringLiteral("8000"), c.Mode);
        const TParlowenRun run = RunParlowen({QStringLiteral("--upstream=%1").arg(c.Upstream)});
        EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
        EXPECT_EQ(StoredPort(), QString::fromLatin1(c.Port));
    }
}

// A new user name keeps the stored password: the reply still says "stored".
TEST_F(AccountVerbTest, TheUserNameIsStoredAndAnEmptyOneSignsOut) {
    WriteUpstreamAccount(SampleAccount());
    TParlowenRun run = RunParlowen({QStringLiteral("--upstream-user=other@example.net")});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_EQ(run.Output,
              QStringLiteral("Upstream user: other@example.net\nUpstream password: stored\n"));
    TUpstreamAccount expected = SampleAccount();
    expected.UserName = QStringLiteral("other@example.net");
    ExpectSameAccount(ReadUpstreamAccount(), expected);

    // An empty user name clears the password as well and removes its file; the reply says "not
    // set" and "none".
    run = RunParlowen({QStringLiteral("--upstream-user=")});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_EQ(run.Output, QStringLiteral("Upstream user: not set\nUpstream password: none\n"));
    expected.UserName.clear();
    expected.Password.clear();
    ExpectSameAccount(ReadUpstreamAccount(), expected);
    EXPECT_FALSE(QFile::exists(PasswordFilePath()));
}

TEST_F(AccountVerbTest, ThePasswordIsReadOnceFromAFileOrStandardInputAndNeverPrinted) {
    // Written by hand, with a second line that is not the password, readable by others.
    const QString path = File("Pass word 1\r\nnot this\n");
    // The hand-written file is readable by others; the stored copy is still 0600 afterwards.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    // Only the first line is taken, without its CR LF ending; the reply shows no user because none
    // is stored in this test's account.
    TParlowenRun run = RunParlowen({QStringLiteral("--upstream-password-file"), path});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_EQ(run.Output, QStringLiteral("Upstream user: not set\nUpstream password: stored\n"));
    EXPECT_EQ(ReadUpstreamAccount().Password, QStringLiteral("Pass word 1"));
    EXPECT_EQ(FileMode(PasswordFilePath()), 0600);
    QFile::remove(path);  // read once: the stored copy does not need it
    EXPECT_EQ(ReadUpstreamAccount().Password, QStringLiteral("Pass word 1"));

    // "-" reads the password from standard input instead of a file.
    TParlowenProcess fromInput({QStringLiteral("--upstream-password-file=-")});
    ASSERT_TRUE(fromInput.Start());
    fromInput.SendInput(QByteArray(1024, 'y') + "\n");  // the longest there is
    ASSERT_TRUE(fromInput.WaitForExit());
    EXPECT_EQ(fromInput.ExitCode(), 0) << fromInput.Errors().toStdString();
    // All 1024 bytes are stored, the newline dropped.
    EXPECT_EQ(ReadUpstreamAccount().Password, QString(1024, u'y'));
    // The longest again, in a file written with CR LF line ends.
    const TParlowenRun longest = RunParlowen(
        {QStringLiteral("--upstream-password-file"), File(QByteArray(1024, 'y') + "\r\n")});
    // The CR before the LF does not count against the 1024-byte limit that a 1025-byte line
    // breaks.
    EXPECT_EQ(longest.ExitCode, 0) << longest.Errors.toStdString();

    // --options reports a stored password only by the word "stored".
    const TParlowenRun options = RunParlowen({QStringLiteral("--options")});
    EXPECT_TRUE(options.Output.contains(QStringLiteral("\nUpstream password: stored\n")))
        << options.Output.toStdString();
    // None of these runs' outputs or error texts holds either password, checked by a part of each.
    for (const QString& said : {run.Output, run.Errors, fromInput.Output(), fromInput.Errors(),
                                options.Output, options.Errors}) {
        EXPECT_FALSE(said.contains(QStringLiteral("Pass word")));
        EXPECT_FALSE(said.contains(QStringLiteral("yyyy")));
    }
}

// A user who types the password at a terminal is asked for it, does not see it, and gets the
// terminal's echo back, also when they interrupt the program instead.
TEST_F(AccountVerbTest, APasswordTypedAtATerminalIsAskedForAndNotShown) {
    // openpty gives two ends: typing is where the test writes keystrokes and reads what the
    // terminal echoes back, and terminal is the end the child reads as its standard input.
    int typing = -1;
    int terminal = -1;
    ASSERT_EQ(::openpty(&typing, &terminal, nullptr, nullptr, nullptr), 0);
    const TUniqueFd keyboard(typing);
    const TUniqueFd input(terminal);
    // Non-blocking, so shown() stops once nothing more is waiting instead of hanging in read.
    ASSERT_EQ(::fcntl(typing, F_SETFL, O_NONBLOCK), 0);
    // All that the terminal has sent back so far, including any echo of what was typed.
    const auto shown = [typing] {
        QByteArray bytes;
        char buffer[256];
        for (ssize_t got; (got = ::read(typing, buffer, sizeof buffer)) > 0;) {
            bytes.append(buffer, got);
        }
        return bytes;
    };
    // True while the terminal echoes input, read from the ECHO bit of its local flags.
    const auto echoes = [terminal] {
        termios settings{};
        return ::tcgetattr(terminal, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    };
    // Echo starts on, so its return at the end is a real check and not a given.
    ASSERT_TRUE(echoes());

    TParlowenProcess typed({QStringLiteral("--upstream-password-file=-")});
    typed.TakeInputFrom(terminal);
    ASSERT_TRUE(typed.Start());
    // The prompt goes to standard error; by the time it appears echo is off, so the typed line is
    // not shown.
    ASSERT_TRUE(typed.WaitForError(QStringLiteral("Password: "))) << typed.Errors().toStdString();
    EXPECT_FALSE(echoes());
    // 13 bytes: the twelve of "Typed secret" and the newline.
    ASSERT_EQ(::write(typing, "Typed secret\n", 13), 13);
    ASSERT_TRUE(typed.WaitForExit());
    EXPECT_EQ(typed.ExitCode(), 0) << typed.Errors().toStdString();
    EXPECT_EQ(ReadUpstreamAccount().Password, QStringLiteral("Typed secret"));
    // Neither the terminal's echo nor the standard output holds the password, and after a normal
    // end echo is on again.
    EXPECT_FALSE(shown().contains("secret"));
    EXPECT_FALSE(typed.Output().contains(QStringLiteral("secret")));
    EXPECT_TRUE(echoes());

    TParlowenProcess interrupted({QStringLiteral("--upstream-password-file=-")});
    interrupted.TakeInputFrom(terminal);
    ASSERT_TRUE(interrupted.Start());
    ASSERT_TRUE(interrupted.WaitForError(QStringLiteral("Password: ")));
    // SIGINT at the prompt ends the child abnormally, yet the terminal echoes again and the
    // password typed before stays stored.
    interrupted.SendSignal(SIGINT);
    ASSERT_TRUE(interrupted.WaitForExit());
    EXPECT_FALSE(interrupted.ExitedNormally());
    EXPECT_TRUE(echoes());
    EXPECT_EQ(ReadUpstreamAccount().Password, QStringLiteral("Typed secret"));
}

TEST_F(AccountVerbTest, APasswordFileWithoutAPasswordIsRefusedAndTheStoredOneKept) {
    const QString missing = Files.filePath(QStringLiteral("missing"));
    const struct {
        QString Argument;
        const char* Problem;
    } cases[] = {
        {missing, "cannot read \"%1\": No such file or directory"},
        {Files.path(), "cannot read \"%1\""},
        {File(""), "\"%1\" holds no password on its first line"},
        {File("\nsecret\n"), "\"%1\" holds no password on its first line"},
        {File(QByteArray(1025, 'x') + "\n"), "the first line of \"%1\" is longer than 1024 bytes"},
        {File("tab\there\n"), "the first line of \"%1\" holds a control character"},
        {File("\xff\xfe password\n"), "the first line of \"%1\" is not UTF-8 text"},
        {QString(), "the file name is missing"},
    };
    // The cases are a missing file, a directory, an empty file, an empty first line with the
    // password on the second, a first line of 1025 bytes, one holding a tab, one that is not
    // UTF-8, and no name at all.
    for (const auto& c : cases) {
        QString problem = QString::fromUtf8(c.Problem);
        // Only messages that name a path get the argument put in for %1; the missing-name message
        // has no placeholder.
        if (problem.contains(QStringLiteral("%1"))) {
            problem = problem.arg(c.Argument);
        }
        ExpectRefused({QStringLiteral("--upstream-password-file=") + c.Argument},
                      problem.toUtf8().constData());
    }

    // Standard input that ends without a line is refused the same way, naming standard input, and
    // the stored account stays.
    WriteUpstreamAccount(SampleAccount());
    TParlowenProcess fromInput({QStringLiteral("--upstream-password-file=-")});
    ASSERT_TRUE(fromInput.Start());
    // No bytes are sent, so the child meets the end of input before any first line.
    fromInput.SendInput("");
    ASSERT_TRUE(fromInput.WaitForExit());
    EXPECT_EQ(fromInput.ExitCode(), 2);
    EXPECT_TRUE(fromInput.Errors().contains(
        QStringLiteral("standard input holds no password on its first line")))
        << fromInput.Errors().toStdString();
    ExpectSameAccount(ReadUpstreamAccount(), SampleAccount());
}

TEST_F(AccountVerbTest, AFingerprintIsStoredInPairsWithOrWithoutColonsAndEmptyForgetsIt) {
    // The given spellings are bare lowercase hex, lowercase with colons, and one with a leading
    // blank; each is stored and replied in SampleFingerprint's own form.
    QString bare = SampleFingerprint;
    bare.remove(u':');
    for (const QString& given :
         {bare.toLower(), SampleFingerprint.toLower(), u' ' + SampleFingerprint}) {
        SCOPED_TRACE(given.toStdString());
        // Cleared before each run, so the fingerprint read back must come from this run.
        WriteAcceptedFingerprint(QString());
        const TParlowenRun run = RunParlowen({QStringLiteral("--accept-certificate"), given});
        EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
        EXPECT_EQ(run.Output,
                  QStringLiteral("Trusted upstream certificate: %1\n").arg(SampleFingerprint));
        EXPECT_EQ(ReadUpstreamAccount().AcceptedFingerprint, SampleFingerprint);
    }
    // An empty value forgets the fingerprint, and the reply says "none".
    const TParlowenRun forgotten = RunParlowen({QStringLiteral("--accept-certificate=")});
    EXPECT_EQ(forgotten.ExitCode, 0) << forgotten.Errors.toStdString();
    EXPECT_EQ(forgotten.Output, QStringLiteral("Trusted upstream certificate: none\n"));
    EXPECT_TRUE(ReadUpstreamAccount().AcceptedFingerprint.isEmpty());
}

TEST_F(AccountVerbTest, ThePasswordWithoutTlsIsAllowedOnlyWhenSaidSo) {
    // The yes or no is read without regard to case: "YES" allows a password without TLS, "no"
    // forbids it, and each is replied in words.
    for (const auto& [given, allowed, shown] :
         {std::tuple{"YES", true, "allowed"}, std::tuple{"no", false, "not allowed"}}) {
        SCOPED_TRACE(given);
        const TParlowenRun run =
            RunParlowen({QStringLiteral("--upstream-plain-password=") + QLatin1String(given)});
        EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
        EXPECT_EQ(run.Output,
                  QStringLiteral("Password without TLS: %1\n").arg(QLatin1String(shown)));
        EXPECT_EQ(ReadUpstreamAccount().AllowPlainPassword, allowed);
    }
}

TEST_F(AccountVerbTest, BadValuesAreRefusedWithStatusTwoAndStoreNothing) {
    QString bare = SampleFingerprint;
    bare.remove(u':');
    // Refused values are an unknown, empty or missing TLS mode, a user name holding a CR, an
    // answer that is neither yes nor no, fingerprints of 62 hex digits, with non-hex digits, with
    // a misplaced colon or one pair too many, and two verbs in one run.
    const struct {
        QStringList Arguments;
        const char* Problem;
    } cases[] = {
        {{"--upstream-tls=ssl"}, "--upstream-tls: the mode is off, tls or starttls, not \"ssl\""},
        {{"--upstream-tls="}, "not \"\""},
        {{"--upstream-tls"}, "--upstream-tls needs a value"},
        {{"--upstream-user=me\rQUIT"}, "--upstream-user: the user name holds a control character"},
        {{"--upstream-plain-password=maybe"},
         "--upstream-plain-password: say yes or no, not \"maybe\""},
        {{"--accept-certificate=" + bare.left(62)}, "--accept-certificate: a SHA-256 fingerprint"},
        {{"--accept-certificate=" + bare.left(62) + "GG"}, "64 hex digits"},
        {{"--accept-certificate=" + SampleFingerprint.left(94) + "0:"}, "64 hex digits"},
        {{"--accept-certificate=" + SampleFingerprint + ":00"}, "64 hex digits"},
        // One job per run: the account is set in several runs, never half in one.
        {{"--upstream=news.example.org:563", "--upstream-tls=tls"}, "are two jobs"},
        {{"--upstream-user=me", "--upstream-password-file=pw"}, "are two jobs"},
    };
    for (const auto& c : cases) {
        // Each goes through ExpectRefused, which resets the upstream and account before the run.
        ExpectRefused(c.Arguments, c.Problem);
    }
}

TEST_F(AccountVerbTest, OptionsShowTheAccountWithTheUpstreamButNeverThePassword) {
    // Port 563 under TLS, with the sample's user, allowed plain password and fingerprint.
    StoreUpstream(QStringLiteral("563"), TTlsMode::Tls);
    TUpstreamAccount account = SampleAccount();
    account.TlsMode = TTlsMode::Tls;
    WriteUpstreamAccount(account);
    const TParlowenRun run = RunParlowen({QStringLiteral("--options")});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    // The account lines follow the upstream line directly and come before the local server, in
    // this order.
    EXPECT_TRUE(
        run.Output.startsWith(QStringLiteral("Upstream news server: news.example.net port 563\n"
                                             "Upstream TLS: tls\n"
                                             "Upstream user: reader\n"
                                             "Upstream password: stored\n"
                                             "Password without TLS: allowed\n"
                                             "Trusted upstream certificate: %1\n"
                                             "Local news server: ")
                                  .arg(SampleFingerprint)))
        << run.Output.toStdString();
    // The password text itself appears nowhere in the listing.
    EXPECT_FALSE(run.Output.contains(account.Password));
}

}  // namespace
