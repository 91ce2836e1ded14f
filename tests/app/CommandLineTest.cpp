// The command line read through its table, the usage made from it, the values the verbs take,
// the options in words, the choice of a headless run and the port stored from the command line.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "CommandLine.h"
#include "Config.h"
#include "ServerStatus.h"
#include "Verbs.h"

namespace {

// The error's message, or empty when the call raised none.
template <typename F>
QString Refusal(F&& call) {
    // Only EStartOptions is caught; any other exception escapes and fails the test.
    try {
        call();
    } catch (const EStartOptions& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// The verb's name from the table, or empty when the arguments chose no verb, so cases compare
// plain strings.
QString VerbName(const TStartOptions& options) {
    return options.Verb == nullptr ? QString() : QString::fromLatin1(options.Verb->Name);
}

}  // namespace

TEST(CommandLine, ArgumentsAreReadOrRefusedByName) {
    // One case: the arguments, then either the headless flag, local port, verb name and verb value
    // read from them, or a part of the refusal's message.
    struct TCase {
        QStringList Arguments;
        bool Headless;
        QString LocalPort;
        QString Verb;
        QString VerbValue;
        const char* Error;  // part of the message; nullptr when the arguments are good
    };
    const TCase cases[] = {
        {{}, false, {}, {}, {}, nullptr},
        {{"--headless"}, true, {}, {}, {}, nullptr},
        {{"--local-port=1119", "--headless"}, true, "1119", {}, {}, nullptr},
        {{"--local-port", "0"}, false, "0", {}, {}, nullptr},
        {{"--local-port", "65535"}, false, "65535", {}, {}, nullptr},
        {{"--upstream=news.example.org:563"},
         false,
         {},
         "--upstream",
         "news.example.org:563",
         nullptr},
        {{"--upstream", "[::1]:119"}, false, {}, "--upstream", "[::1]:119", nullptr},
        // An empty value reaches the verb, which names what is missing.
        {{"--upstream="}, false, {}, "--upstream", "", nullptr},
        {{"--options"}, false, {}, "--options", {}, nullptr},
        {{"--fetch"}, false, {}, "--fetch", {}, nullptr},
        {{"--version"}, false, {}, "--version", {}, nullptr},
        {{"-h"}, false, {}, "--help", {}, nullptr},
        {{"--local-port=65536"}, false, {}, {}, {}, "not \"65536\""},
        {{"--local-port=11a9"}, false, {}, {}, {}, "not \"11a9\""},
        {{"--local-port="}, false, {}, {}, {}, "not \"\""},
        {{"--local-port=-1"}, false, {}, {}, {}, "not \"-1\""},
        {{"--local-port"}, false, {}, {}, {}, "--local-port needs a value: --local-port=PORT"},
        {{"--local-port", "--headless"}, false, {}, {}, {}, "--local-port needs a value"},
        {{"--upstream", "--options"}, false, {}, {}, {}, "--upstream needs a value"},
        {{"--headless=yes"}, false, {}, {}, {}, "--headless takes no value"},
        {{"--options=all"}, false, {}, {}, {}, "--options takes no value"},
        {{"--headles"}, false, {}, {}, {}, "Unknown argument \"--headles\""},
        {{"news.example.org"}, false, {}, {}, {}, "Unknown argument \"news.example.org\""},
        {{"--fetch", "--headless"},
         false,
         {},
         {},
         {},
         "--fetch runs one job and ends, so it "
         "cannot be combined with --headless"},
        {{"--headless", "--options"}, false, {}, {}, {}, "cannot be combined with --headless"},
        {{"--local-port=1119", "--upstream=a"}, false, {}, {}, {}, "combined with --local-port"},
        {{"--options", "--fetch"}, false, {}, {}, {}, "--options and --fetch are two jobs"},
        {{"--fetch", "--fetch"}, false, {}, {}, {}, "two jobs"},
        {{"--version", "-h"}, false, {}, {}, {}, "--version and --help are two jobs"},
    };
    // Good cases put flags in any order, take a value after "=" or as the next argument, read "-h"
    // as --help, and accept ports 0 to 65535. Refused cases give ports out of range or not digits,
    // a missing value or one taken from a following option, a value to a flag, unknown words, a
    // verb with --headless or --local-port, and two verbs.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Arguments.join(u' ').toStdString());
        // A null Error marks the arguments as good.
        if (c.Error == nullptr) {
            const TStartOptions options = ParseStartOptions(c.Arguments);
            EXPECT_EQ(options.Headless, c.Headless);
            EXPECT_EQ(options.LocalPort, c.LocalPort);
            EXPECT_EQ(VerbName(options), c.Verb);
            EXPECT_EQ(options.VerbValue, c.VerbValue);
        } else {
            const QString message = Refusal([&] { ParseStartOptions(c.Arguments); });
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.Error))) << message.toStdString();
        }
    }
}

// No entry of the program's own takes an optional value yet; later verbs will.
TEST(CommandLine, AnOptionalValueComesOnlyAfterAnEqualsSign) {
    // A table of its own with one verb whose value may be left out, since the program's table has
    // none.
    const TCommandLineEntry table[] = {
        {.Name = "--groups",
         .Value = "PATTERN",
         .ValueOptional = true,
         .Help = "list groups",
         .Verb = [](const QString&) { return 0; }},
    };
    // Without "=" there is no value; with one, the value is the text after it.
    EXPECT_EQ(ParseStartOptions({"--groups"}, table).VerbValue, QString());
    EXPECT_EQ(ParseStartOptions({"--groups=comp.*"}, table).VerbValue, QStringLiteral("comp.*"));
    // An optional value never takes the next argument, so that argument is read on its own and
    // refused as unknown.
    EXPECT_TRUE(Refusal([&] {
                    ParseStartOptions({"--groups", "comp.*"}, table);
                }).contains(QStringLiteral("Unknown argument \"comp.*\"")));
    // The usage writes an optional value in brackets.
    EXPECT_TRUE(CommandLineUsage(table).contains(QStringLiteral("  --groups[=PATTERN]  list")));
}

TEST(CommandLine, TheUsageListsEveryEntryWithItsWholeHelpWithinTheWidth) {
    const QString usage = CommandLineUsage();
    // The usage lists options before the "Verbs" heading and verbs after it.
    const qsizetype verbsStart = usage.indexOf(QStringLiteral("\nVerbs"));
    ASSERT_GT(verbsStart, 0);
    for (const TCommandLineEntry& entry : CommandLineTable()) {
        // The spelling as the usage shows it, for example "--local-port=PORT" or
        // "--groups[=PATTERN]".
        QString spelling = QString::fromLatin1(entry.Name);
        if (entry.Value != nullptr) {
            const QString value = QString::fromLatin1(entry.Value);
            spelling += entry.ValueOptional ? QStringLiteral("[=%1]").arg(value) : u'=' + value;
        }
        SCOPED_TRACE(spelling.toStdString());
        // Each entry is an option or a verb, never both or neither.
        EXPECT_NE(entry.Option == nullptr, entry.Verb == nullptr);
        // An entry's line starts with two blanks, an optional short form such as "-h, ", the
        // spelling and a blank.
        const qsizetype at = usage.indexOf(QRegularExpression(
            QStringLiteral("\n  (-\\w, )?%1 ").arg(QRegularExpression::escape(spelling))));
        ASSERT_GE(at, 0);
        // Verbs must sit after the heading and options before it.
        EXPECT_EQ(at > verbsStart, entry.Verb != nullptr);
        // The help, wrapped onto as many lines as it needs, reads back whole.
        const qsizetype end =
            usage.indexOf(QRegularExpression(QStringLiteral("\n(  -|\\n|$)")), at + 1);
        const QString listed = usage.mid(at, end - at).simplified();
        EXPECT_TRUE(listed.endsWith(QString::fromUtf8(entry.Help))) << listed.toStdString();
    }
    // The usage line shows the flags that go with any run.
    EXPECT_TRUE(usage.contains(QStringLiteral("Usage: parlowen [--headless] [--local-port=PORT]")));
    // No line of the usage may be wider than 79 characters.
    for (const QString& line : usage.split(u'\n')) {
        EXPECT_LE(line.size(), 79) << line.toStdString();
    }
}

TEST(Upstream, ValuesAreSplitOrRefusedWithTheProblemNamed) {
    // One case: the value, then either the host and port split from it or a part of the refusal;
    // every refusal starts with "--upstream: ".
    struct TCase {
        QString Value;
        QString Host;
        QString Port;
        const char* Error;  // part of the message; nullptr when the value is good
    };
    const TCase cases[] = {
        {"news.example.org", "news.example.org", "119", nullptr},
        {"news.example.org:563", "news.example.org", "563", nullptr},
        {"192.0.2.7:00119", "192.0.2.7", "119", nullptr},
        {"[::1]", "::1", "119", nullptr},
        {"[2001:db8::1]:65535", "2001:db8::1", "65535", nullptr},
        {"::1", "::1", "119", nullptr},
        // Bare, the last group is part of the address: a port needs the brackets.
        {"2001:db8::1:563", "2001:db8::1:563", "119", nullptr},
        {QString(60, u'n'), QString(60, u'n'), "119", nullptr},
        {QString(30, u'\u00fc'), QString(30, u'\u00fc'), "119", nullptr},
        {QString(61, u'n'), {}, {}, "61 bytes long, and at most 60"},
        {QString(31, u'\u00fc'), {}, {}, "62 bytes long"},
        {"", {}, {}, "the host name is missing"},
        {":119", {}, {}, "the host name is missing"},
        {"news example.org", {}, {}, "holds a blank or a control character"},
        {"news\texample.org", {}, {}, "holds a blank"},
        {"news\x01.example.org", {}, {}, "control character"},
        {"-news.example.org", {}, {}, "cannot start with \"-\""},
        {"news.example.org:", {}, {}, "from 1 to 65535, not \"\""},
        {"news.example.org:0", {}, {}, "not \"0\""},
        {"news.example.org:65536", {}, {}, "not \"65536\""},
        {"news.example.org:+119", {}, {}, "not \"+119\""},
        {"news.example.org:nntp", {}, {}, "not \"nntp\""},
        {"[::1]:", {}, {}, "not \"\""},
        {"[::1", {}, {}, "never closes it"},
        {"[::1]119", {}, {}, "only \":PORT\" may follow \"]\""},
        {"[news.example.org]:119", {}, {}, "\"news.example.org\" in brackets is not an IPv6"},
        {"2001:db8::zz", {}, {}, "neither HOST:PORT nor an IPv6 address"},
        {"news[1].example.org", {}, {}, "brackets only enclose an IPv6 address"},
    };
    // A missing port becomes 119, leading zeros are dropped, and a bare IPv6 address keeps its
    // last group, so a port needs brackets. The host may be up to 60 bytes of UTF-8: 30 "ü" at two
    // bytes each pass, while 31 make 62 bytes and are refused.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Value.toStdString());
        if (c.Error == nullptr) {
            const TUpstream upstream = ParseUpstream(c.Value);
            EXPECT_EQ(upstream.Host, c.Host);
            EXPECT_EQ(upstream.Port, c.Port);
        } else {
            const QString message = Refusal([&] { ParseUpstream(c.Value); });
            EXPECT_TRUE(message.startsWith(QStringLiteral("--upstream: ")))
                << message.toStdString();
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.Error))) << message.toStdString();
        }
    }
}

TEST(Upstream, EachSettingReadsInWords) {
    // One case: a change to one field of the stored options and the line it must produce in
    // OptionsInWords.
    struct TCase {
        void (*Change)(TOptionsData& options);
        const char* Line;
    };
    const TCase cases[] = {
        {[](TOptionsData& o) {
             AssignField(o.HostAddress, TOptionsData::MaxAddress, QStringLiteral("news.x.org"));
         },
         "Upstream news server: news.x.org, no port set"},
        {[](TOptionsData& o) { AssignField(o.LocalPort, TOptionsData::MaxPort, QString("0")); },
         "Local news server: localhost port 0 (any free port)"},
        {[](TOptionsData& o) { o.ConnectionType = ctLAN; }, "Connection: LAN"},
        {[](TOptionsData& o) { o.ConnectionType = ctManual; }, "Connection: manual"},
        {[](TOptionsData& o) { o.ConnectionType = 7; }, "Connection: unknown (7)"},
        {[](TOptionsData& o) {
             o.ConnectionType = ctDialUp;
             AssignField(o.RasEntry, TOptionsData::MaxRasEntry, QStringLiteral("Mobile"));
             o.DialRetries = 3;
         },
         "Connection: dial-up (profile \"Mobile\", 3 retries)"},
        {[](TOptionsData& o) {
             o.ConnectionType = ctDialUp;
             o.DialRetries = 1;
         },
         "Connection: dial-up (no profile chosen, 1 retry)"},
        {[](TOptionsData& o) { o.SocketTimeOut = 30; }, "Time-out: 30 s"},
        {[](TOptionsData& o) {
             o.FilterEnabled = 1;
             o.FilterMaxLines = 400;
             o.FilterMaxDays = 1;
         },
         "Filter: on, at most 400 lines, at most 1 day old"},
        {[](TOptionsData& o) {
             o.FilterEnabled = 1;
             o.FilterMaxDays = 14;
         },
         "Filter: on, at most 14 days old"},
        {[](TOptionsData& o) { o.FilterEnabled = 1; }, "Filter: on"},
        {[](TOptionsData& o) { o.FilterMaxLines = 400; }, "Filter: off"},
        {[](TOptionsData& o) { o.ArticleLimit = 500; }, "Articles per group: at most 500"},
        {[](TOptionsData& o) { o.ShowTaskIcon = 1; }, "Tray icon: on"},
    };
    // The cases show that a host without a port says so, port 0 is described as any free port, an
    // unknown connection type shows its number, one day or retry is singular, a filter shows only
    // the limits that are set, and a filter that is off shows none.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Line);
        // Starts from the stored options, so each case differs from them in the one field it
        // changes.
        TOptionsData options;
        TNNTPConfig().ReadOptions(options);
        c.Change(options);
        EXPECT_TRUE(OptionsInWords(options).contains(QString::fromUtf8(c.Line)))
            << OptionsInWords(options).join(u'\n').toStdString();
    }
}

// Only DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM with a value count as naming a display; an
// empty DISPLAY and an unrelated HOME do not.
TEST(CommandLine, ThereIsNoDisplayOnlyWhenNothingNamesOne) {
    struct TCase {
        const char* Name;
        const char* Value;
        bool NoDisplay;
    };
    const TCase cases[] = {
        {nullptr, nullptr, true},
        {"DISPLAY", ":0", false},
        {"DISPLAY", "", true},
        {"WAYLAND_DISPLAY", "wayland-0", false},
        {"QT_QPA_PLATFORM", "offscreen", false},
        {"HOME", "/home/someone", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name == nullptr ? "empty" : c.Name);
        // An empty environment unless the case names a variable, so nothing from the test's own
        // environment leaks in.
        QProcessEnvironment environment;
        if (c.Name != nullptr) {
            environment.insert(QString::fromLatin1(c.Name), QString::fromLatin1(c.Value));
        }
        EXPECT_EQ(NoDisplay(environment), c.NoDisplay);
    }
}

TEST(CommandLine, AStoredPortLeavesTheRestOfTheOptionsAsTheyWere) {
    // Several fields are set away from the stored ones, so a rewrite that lost them would show.
    TOptionsData before;
    TNNTPConfig().ReadOptions(before);
    AssignField(before.HostAddress, TOptionsData::MaxAddress, QStringLiteral("news.example.org"));
    before.FilterMaxLines = 400;
    before.ShowTaskIcon = 1;
    TNNTPConfig().WriteOptions(before);

    // StoreLocalPort rewrites the local port and nothing else:
    StoreLocalPort(QStringLiteral("1119"));
    TOptionsData after;
    TNNTPConfig().ReadOptions(after);
    EXPECT_EQ(FieldText(after.LocalPort), QStringLiteral("1119"));
    // with the old port put back, the two serialize to the same bytes.
    AssignField(after.LocalPort, TOptionsData::MaxPort, FieldText(before.LocalPort));
    EXPECT_EQ(after.Serialize(), before.Serialize());

    // A port that is not all digits is refused by an exception, and the stored 1119 stays.
    EXPECT_THROW(StoreLocalPort(QStringLiteral("1119; rm")), EStartOptions);
    TNNTPConfig().ReadOptions(after);
    EXPECT_EQ(FieldText(after.LocalPort), QStringLiteral("1119"));
}

TEST(ServerStatus, AFailedListenerNamesItsPortAndWhereToChangeIt) {
    struct TCase {
        // One case: the port and the listener's error text, and which of the two pieces of advice
        // the message must hold.
        const char* Port;
        const char* Error;
        bool Privileged;  // the advice on ports below 1024 belongs in the message
        bool Taken;       // the advice on a port another program has
    };
    const TCase cases[] = {
        {"119", "Error 10013 (Permission denied) Binding Socket", true, false},
        {"1023", "Error 10013 (Permission denied) Binding Socket", true, false},
        {"1119", "Error 10048 (Address already in use) Binding Socket", false, true},
        {"119", "Error 10048 (Address already in use) Binding Socket", false, true},
        {"0", "Error 10049 (Cannot assign requested address) Binding Socket", false, false},
    };
    // Every message names host and port, carries the error text and points to Tools > Options and
    // --local-port=PORT; the below-1024 advice comes with the permission error on 119 or 1023, the
    // other-program advice with the address in use, and neither with the error on port 0.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Port);
        const QString message = ListenerFailureMessage(
            QStringLiteral("localhost"), QString::fromLatin1(c.Port), QString::fromLatin1(c.Error));
        EXPECT_TRUE(message.contains(QStringLiteral("localhost port %1: ").arg(c.Port)));
        EXPECT_TRUE(message.contains(QString::fromLatin1(c.Error)));
        EXPECT_TRUE(message.contains(QStringLiteral("Tools > Options")));
        EXPECT_TRUE(message.contains(QStringLiteral("--local-port=PORT")));
        EXPECT_EQ(message.contains(QStringLiteral("below 1024")), c.Privileged);
        EXPECT_EQ(message.contains(QStringLiteral("Another program")), c.Taken);
    }
}
