// The verbs as the child process a user starts, with no display: they store and print the
// options, refuse bad values without storing, and run beside a serving Parlowen.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>

#include "CommandLine.h"
#include "Config.h"
#include "ParlowenProcess.h"
#include "SettingsNames.h"

namespace {

// A fresh TNNTPConfig reads the stored record on each call, so the result shows what the child
// processes left behind.
TOptionsData StoredOptions() {
    TOptionsData options;
    TNNTPConfig().ReadOptions(options);
    return options;
}

// The stored upstream, local port, filter and tray icon all differ from the defaults printed for a
// fresh home. A verb that rewrote the whole record from defaults would therefore change them.
void StoreSomeOptions() {
    TOptionsData options = StoredOptions();
    AssignField(options.HostAddress, TOptionsData::MaxAddress, QStringLiteral("old.example.org"));
    AssignField(options.HostPort, TOptionsData::MaxPort, QStringLiteral("1119"));
    AssignField(options.LocalPort, TOptionsData::MaxPort, QStringLiteral("2119"));
    options.FilterEnabled = 1;
    options.FilterMaxLines = 400;
    options.ShowTaskIcon = 1;
    TNNTPConfig().WriteOptions(options);
}

}  // namespace

// The expected text is the whole of standard output for a fresh home: one line per setting, each
// default given in words such as "not set", "none" or "no limit" rather than as an empty field or
// a zero.
TEST(Verb, OptionsOnAFreshHomeAreTheDefaultsInWords) {
    const TParlowenRun run = RunParlowen({QStringLiteral("--options")});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_EQ(run.Output, QStringLiteral("Upstream news server: not set\n"
                                         "Upstream TLS: off\n"
                                         "Upstream user: not set\n"
                                         "Upstream password: none\n"
                                         "Password without TLS: not allowed\n"
                                         "Trusted upstream certificate: none\n"
                                         "Local news server: localhost port 119\n"
                                         "Connection: not set\n"
                                         "Time-out: none\n"
                                         "Filter: off\n"
                                         "Articles per group: no limit\n"
                                         "Tray icon: off\n"
                                         "Articles kept: for ever\n"));
    EXPECT_TRUE(run.Errors.isEmpty()) << run.Errors.toStdString();
}

// For each value, the verb must print only the new upstream line. The stored record must equal the
// earlier one once HostAddress and HostPort are copied back. A later --options must show the new
// upstream beside the untouched local port 2119 and the filter. "[::1]:1563" is split into host
// ::1 and port 1563, and a bare host name gets port 119.
TEST(Verb, AnUpstreamIsStoredPrintedAndShownWithTheRestOfTheOptionsKept) {
    struct TCase {
        const char* Value;
        const char* Line;
    };
    const TCase cases[] = {
        {"news.example.org", "Upstream news server: news.example.org port 119"},
        {"[::1]:1563", "Upstream news server: ::1 port 1563"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Value);
        // The record is reset for each row, so the second row starts from old.example.org and not
        // from the first row's result.
        StoreSomeOptions();
        const TOptionsData before = StoredOptions();

        const TParlowenRun stored = RunParlowen({QStringLiteral("--upstream=%1").arg(c.Value)});
        EXPECT_EQ(stored.ExitCode, 0) << stored.Errors.toStdString();
        EXPECT_EQ(stored.Output, QString::fromUtf8(c.Line) + u'\n');

        TOptionsData after = StoredOptions();
        AssignField(after.HostAddress, TOptionsData::MaxAddress, FieldText(before.HostAddress));
        AssignField(after.HostPort, TOptionsData::MaxPort, FieldText(before.HostPort));
        EXPECT_EQ(after.Serialize(), before.Serialize());

        const TParlowenRun shown = RunParlowen({QStringLiteral("--options")});
        EXPECT_EQ(shown.ExitCode, 0);
        const QStringList lines = shown.Output.split(u'\n');
        EXPECT_TRUE(lines.contains(QString::fromUtf8(c.Line))) << shown.Output.toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("Local news server: localhost port 2119")));
        EXPECT_TRUE(lines.contains(QStringLiteral("Filter: on, at most 400 lines")));
    }
}

// Every refusal must exit with status 2, begin standard error with "parlowen: ", name the problem
// and add the usage text. It must also print nothing on standard output and leave the stored
// record byte for byte as it was. The rows cover a port above 65535, an empty port, a blank in the
// host, an empty host, a missing value, and --upstream with --headless.
TEST(Verb, ABadUpstreamIsRefusedAndStoresNothing) {
    StoreSomeOptions();
    const TOptionsData before = StoredOptions();
    struct TCase {
        QStringList Arguments;
        const char* Problem;
    };
    const TCase cases[] = {
        {{"--upstream=news.example.org:70000"}, "not \"70000\""},
        {{"--upstream=news.example.org:"}, "not \"\""},
        {{"--upstream", "news example.org"}, "holds a blank"},
        {{"--upstream="}, "the host name is missing"},
        {{"--upstream"}, "--upstream needs a value"},
        {{"--upstream=news.example.org", "--headless"}, "cannot be combined with --headless"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Arguments.join(u' ').toStdString());
        const TParlowenRun run = RunParlowen(c.Arguments);
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_TRUE(run.Errors.startsWith(QStringLiteral("parlowen: ")));
        EXPECT_TRUE(run.Errors.contains(QString::fromUtf8(c.Problem))) << run.Errors.toStdString();
        EXPECT_TRUE(run.Errors.contains(QStringLiteral("Usage: parlowen")));
        EXPECT_TRUE(run.Output.isEmpty()) << run.Output.toStdString();
        EXPECT_EQ(StoredOptions().Serialize(), before.Serialize());
    }
}

// A verb that claimed the single instance would be handed over to the running one instead.
TEST(Verb, AVerbRunsBesideAServingParlowen) {
    // The local address and port are stored before the serving process starts. Its "serves news"
    // line must appear before the verb runs.
    TOptionsData options = StoredOptions();
    AssignField(options.LocalAddress, TOptionsData::MaxAddress, QStringLiteral("127.0.0.1"));
    AssignField(options.LocalPort, TOptionsData::MaxPort, QStringLiteral("0"));
    TNNTPConfig().WriteOptions(options);
    TParlowenProcess serving({QStringLiteral("--headless")});
    ASSERT_TRUE(serving.Start());
    ASSERT_FALSE(serving.WaitForLine(QStringLiteral("serves news")).isEmpty())
        << serving.Errors().toStdString();

    // The verb must exit 0 and store port 563 while the server keeps running. The server's output
    // must not mention a hand-over.
    const TParlowenRun run = RunParlowen({QStringLiteral("--upstream=news.example.org:563")});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_EQ(run.Output, QStringLiteral("Upstream news server: news.example.org port 563\n"));
    EXPECT_EQ(FieldText(StoredOptions().HostPort), QStringLiteral("563"));
    EXPECT_TRUE(serving.IsRunning());
    EXPECT_FALSE(serving.Output().contains(QStringLiteral("handed over")));

    // SIGTERM ends the serving process, and WaitForExit must see it exit.
    serving.SendSignal(SIGTERM);
    EXPECT_TRUE(serving.WaitForExit());
}

// --help must print exactly CommandLineUsage(), and --version must start with "Parlowen ". Neither
// may create anything in PARLOWEN_HOME: the listing includes hidden entries and leaves out only
// "." and "..".
TEST(Verb, HelpAndVersionLeaveTheHomeUntouched) {
    const TParlowenRun help = RunParlowen({QStringLiteral("--help")});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_EQ(help.Output, CommandLineUsage());
    const TParlowenRun version = RunParlowen({QStringLiteral("--version")});
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_TRUE(version.Output.startsWith(QStringLiteral("Parlowen ")));
    EXPECT_TRUE(QDir(qEnvironmentVariable("PARLOWEN_HOME"))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
}

TEST(Verb, OptionsAreShownAsStoredWithAWrongSizeNamedAndControlCharactersEscaped) {
    TOptionsData options = StoredOptions();
    AssignField(options.HostPort, TOptionsData::MaxPort, QStringLiteral("119"));
    // The options are serialized with the given host, 100 bytes of 0x7f are appended, and the
    // result is cut to the given size. A size above TOptionsData::Size gives extra trailing bytes,
    // a smaller one a truncated record, and the padding covers sizes up to Size plus 100.
    const auto record = [&options](const QString& host, int size) {
        AssignField(options.HostAddress, TOptionsData::MaxAddress, host);
        const TOptionsData::TBytes bytes = options.Serialize();
        return (QByteArray(reinterpret_cast<const char*>(bytes.data()), TOptionsData::Size) +
                QByteArray(100, '\x7f'))
            .left(size);
    };
    // The messages expect 460 bytes, so the 500-byte row is 40 bytes too long. The 300-byte row
    // ends before the upstream, which must then read as not set. Only the exact-size row must
    // leave standard error empty.
    struct TCase {
        const char* What;
        QByteArray Record;
        const char* Line;
        const char* Said;  // all of standard error
    } cases[] = {
        {"a record 40 bytes too long", record(QStringLiteral("up.example"), 500),
         "Upstream news server: up.example port 119",
         "parlowen: The stored options have 500 bytes where 460 were expected; the bytes past "
         "460 are ignored. Saving the options stores them whole again."},
        {"a record cut before the upstream", record(QStringLiteral("up.example"), 300),
         "Upstream news server: not set",
         "parlowen: The stored options have 300 bytes where 460 were expected; the settings past "
         "its end read as not set. Saving the options stores them whole again."},
        {"a host name holding an escape sequence",
         record(QStringLiteral("up\x1b]0;owned\x07.example"), TOptionsData::Size),
         "Upstream news server: up\\x1b]0;owned\\x07.example port 119", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // The record is written raw under the product key rather than through WriteOptions, so a
        // wrong size can be stored.
        TRegistry registry(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(SettingsNames::ProductKey, true));
        registry.WriteBinaryData(SettingsNames::OptionsData, c.Record.constData(),
                                 static_cast<int>(c.Record.size()));

        const TParlowenRun run = RunParlowen({QStringLiteral("--options")});
        EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
        EXPECT_TRUE(run.Output.split(u'\n').contains(QString::fromUtf8(c.Line)))
            << run.Output.toStdString();
        // No raw escape character may reach standard output in any row. The third row must show
        // each control character as a \x escape.
        EXPECT_FALSE(run.Output.contains(u'\x1b'));
        // Trimming allows a trailing newline. Apart from that, the whole of standard error must
        // match, and it must be empty for the exact-size row.
        EXPECT_EQ(run.Errors.trimmed(), QString::fromUtf8(c.Said));
    }
}
