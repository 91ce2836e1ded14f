// The command line, the choice of a headless run, and the port stored from the command line.
#include <gtest/gtest.h>

#include "Config.h"
#include "ServerStatus.h"
#include "StartOptions.h"

// Each row is one command line: a row with a null Error must parse to the given Headless flag and
// port text, and any other row must throw EStartOptions. Ports 0 and 65535 are kept as written,
// while 65536, -1, "11a9" and an empty value are refused. A port may follow "=" or come as the
// next word.
TEST(StartOptions, ArgumentsAreReadOrRefusedByName) {
    struct TCase {
        QStringList Arguments;
        bool Headless;
        QString LocalPort;
        const char* Error;  // part of the message; nullptr when the arguments are good
    };
    const TCase cases[] = {
        {{}, false, {}, nullptr},
        {{"--headless"}, true, {}, nullptr},
        {{"--local-port=1119", "--headless"}, true, "1119", nullptr},
        {{"--local-port", "0"}, false, "0", nullptr},
        {{"--local-port", "65535"}, false, "65535", nullptr},
        {{"--local-port=65536"}, false, {}, "not \"65536\""},
        {{"--local-port=11a9"}, false, {}, "not \"11a9\""},
        {{"--local-port="}, false, {}, "not \"\""},
        {{"--local-port=-1"}, false, {}, "not \"-1\""},
        {{"--local-port"}, false, {}, "needs a port number"},
        {{"--headles"}, false, {}, "Unknown argument \"--headles\""},
        {{"news.example.org"}, false, {}, "Unknown argument \"news.example.org\""},
    };
    for (const TCase& c : cases) {
        // The joined arguments label each row, so a failure names the command line that caused it.
        SCOPED_TRACE(c.Arguments.join(u' ').toStdString());
        if (c.Error == nullptr) {
            const TStartOptions options = ParseStartOptions(c.Arguments);
            EXPECT_EQ(options.Headless, c.Headless);
            EXPECT_EQ(options.LocalPort, c.LocalPort);
        } else {
            // If parsing returns, the row fails with "accepted". An exception of any other type is
            // not caught here and fails the whole test.
            try {
                ParseStartOptions(c.Arguments);
                ADD_FAILURE() << "accepted";
            } catch (const EStartOptions& e) {
                // Only containment is checked, so the message may carry more text around the
                // expected fragment.
                EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.Error)))
                    << e.what();
            }
        }
    }
}

// NoDisplay must be false only when DISPLAY has a non-empty value, or WAYLAND_DISPLAY or
// QT_QPA_PLATFORM is set. An empty DISPLAY, an unrelated variable such as HOME, or no variable at
// all counts as no display.
TEST(StartOptions, ThereIsNoDisplayOnlyWhenNothingNamesOne) {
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
        // A default-constructed QProcessEnvironment is empty, so each row sees only the variable
        // it inserts and not the test process's own environment.
        QProcessEnvironment environment;
        if (c.Name != nullptr) {
            environment.insert(QString::fromLatin1(c.Name), QString::fromLatin1(c.Value));
        }
        EXPECT_EQ(NoDisplay(environment), c.NoDisplay);
    }
}

// Three fields besides the port are set and written first, so the comparison below has stored
// values that a careless store could lose.
TEST(StartOptions, AStoredPortLeavesTheRestOfTheOptionsAsTheyWere) {
    TOptionsData before;
    TNNTPConfig().ReadOptions(before);
    AssignField(before.HostAddress, TOptionsData::MaxAddress, QStringLiteral("news.example.org"));
    before.FilterMaxLines = 400;
    before.ShowTaskIcon = 1;
    TNNTPConfig().WriteOptions(before);

    StoreLocalPort(QStringLiteral("1119"));
    TOptionsData after;
    TNNTPConfig().ReadOptions(after);
    EXPECT_EQ(FieldText(after.LocalPort), QStringLiteral("1119"));
    // The old port is copied back into the new record. The two serialized records can then be
    // equal only if StoreLocalPort changed nothing but LocalPort.
    AssignField(after.LocalPort, TOptionsData::MaxPort, FieldText(before.LocalPort));
    EXPECT_EQ(after.Serialize(), before.Serialize());

    // A value that is not a plain port number throws EStartOptions. The reread shows "1119" from
    // the earlier store still in place, so a refused value writes nothing.
    EXPECT_THROW(StoreLocalPort(QStringLiteral("1119; rm")), EStartOptions);
    TNNTPConfig().ReadOptions(after);
    EXPECT_EQ(FieldText(after.LocalPort), QStringLiteral("1119"));
}

// Ports 119 and 1023 must get the advice on ports below 1024, and 1119 and 0 must not. Every
// message must name host and port, carry the socket error unchanged, and point to both Tools >
// Options and --local-port=PORT.
TEST(ServerStatus, AFailedListenerNamesItsPortAndWhereToChangeIt) {
    struct TCase {
        const char* Port;
        const char* Error;
        bool Privileged;  // the advice on ports below 1024 belongs in the message
    };
    const TCase cases[] = {
        {"119", "Error 10013 (Permission denied) Binding Socket", true},
        {"1023", "Error 10013 (Permission denied) Binding Socket", true},
        {"1119", "Error 10048 (Address already in use) Binding Socket", false},
        {"0", "Error 10048 (Address already in use) Binding Socket", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Port);
        const QString message = ListenerFailureMessage(
            QStringLiteral("localhost"), QString::fromLatin1(c.Port), QString::fromLatin1(c.Error));
        EXPECT_TRUE(message.contains(QStringLiteral("localhost port %1: ").arg(c.Port)));
        EXPECT_TRUE(message.contains(QString::fromLatin1(c.Error)));
        EXPECT_TRUE(message.contains(QStringLiteral("Tools > Options")));
        EXPECT_TRUE(message.contains(QStringLiteral("--local-port=PORT")));
        EXPECT_EQ(message.contains(QStringLiteral("below 1024")), c.Privileged);
    }
}
