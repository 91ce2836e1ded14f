// The dial-up wrapper and the dialling component against a scripted NetworkManager on a bus of
// the test's own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "DialUpFixture.h"
#include "EventWait.h"
#include "RAS.h"

namespace {

using RasDialTest = DialUpFixture;

TEST_F(RasDialTest, ListsTheProfilesAsEntriesInNetworkManagersOrder) {
    NetworkManager.AddProfile(Profile("Mobile"));
    NetworkManager.AddProfile(Profile("Office VPN"));
    NetworkManager.AddProfile(Profile("DSL"));

    TRasDial dial;
    EXPECT_FALSE(dial.RASDisabled());
    const QStringList expected{"Mobile", "Office VPN", "DSL"};
    EXPECT_EQ(dial.RASEntries(), expected);
    EXPECT_EQ(TRAS().Entries(), expected);
}

TEST_F(RasDialTest, SettingTheEntryLoadsWhatTheProfileHandsOut) {
    struct Case {
        const char* Type;
        const char* UserName;
        bool SecretsGiven;
        const char* ExpectedUser;
        const char* ExpectedPassword;
    } cases[] = {
        {"pppoe", "dsl-user", true, "dsl-user", "stored-secret"},
        {"gsm", "mobile-user", true, "mobile-user", "stored-secret"},
        {"vpn", "vpn-user", true, "vpn-user", "stored-secret"},
        {"pppoe", "dsl-user", false, "dsl-user", ""},  // kept for an agent: not handed out
        {"802-3-ethernet", "", true, "", ""},          // nothing to log on with
    };
    int n = 0;
    for (const Case& c : cases) {
        TFakeProfile profile;
        profile.Id = QStringLiteral("Profile %1").arg(++n);
        profile.Type = QLatin1String(c.Type);
        profile.UserName = QLatin1String(c.UserName);
        profile.Password = QStringLiteral("stored-secret");
        profile.SecretsGiven = c.SecretsGiven;
        NetworkManager.AddProfile(profile);

        TRasDial dial;
        dial.SetRasEntryName(profile.Id);
        EXPECT_EQ(dial.UserID(), QLatin1String(c.ExpectedUser)) << c.Type;
        EXPECT_EQ(dial.Password(), QLatin1String(c.ExpectedPassword)) << c.Type;
    }
}

TEST_F(RasDialTest, ADialReportsItsStatesAndTheHangUp) {
    NetworkManager.AddProfile(Profile("Mobile"));
    TRasDial dial;
    TDialReports reports;
    reports.Attach(dial);
    EXPECT_FALSE(dial.IsConnected());

    dial.SetRasEntryName("Mobile");
    dial.SetConnect(true);
    EXPECT_TRUE(dial.Connect());
    ASSERT_TRUE(WaitUntil([&] { return reports.Has(dsIPConnected); }));
    const std::vector<std::pair<int, int>> expected{
        {dsConnectDevice, 0}, {dsAuthenticate, 0}, {dsAuthenticated, 0}, {dsIPConnected, 0}};
    EXPECT_EQ(reports.Seen, expected);
    EXPECT_TRUE(dial.IsConnected());
    EXPECT_TRUE(dial.Connect());
    EXPECT_EQ(NetworkManager.ActiveIds(), QStringList{"Mobile"});

    dial.SetConnect(false);
    EXPECT_FALSE(dial.Connect());
    EXPECT_EQ(reports.Seen.back(), std::make_pair(int{dsHungUp}, 0));
    EXPECT_EQ(NetworkManager.Deactivations("Mobile"), 1);
    EXPECT_TRUE(NetworkManager.ActiveIds().isEmpty());
    EXPECT_FALSE(dial.IsConnected());
}

TEST_F(RasDialTest, ABusyLineIsTriedDialRetriesTimesThenReportsItsError) {
    struct Case {
        int DialRetries;
        int Attempts;
    } cases[] = {{0, 1}, {1, 1}, {3, 3}};
    for (const Case& c : cases) {
        const QString id = QStringLiteral("Busy %1").arg(c.DialRetries);
        NetworkManager.AddProfile(Profile(id, {Fails(3, 23)}));
        TRasDial dial;
        TDialReports reports;
        reports.Attach(dial);
        dial.SetDialRetries(c.DialRetries);
        dial.SetRasEntryName(id);
        dial.SetConnect(true);

        ASSERT_TRUE(WaitUntil([&] { return reports.Errors() > 0; })) << c.DialRetries;
        RunEventsFor(std::chrono::milliseconds(200));  // no further attempt follows
        EXPECT_EQ(NetworkManager.Activations(id), c.Attempts) << c.DialRetries;
        EXPECT_EQ(reports.Errors(), 1);
        EXPECT_GE(reports.LastError(), 600);
        EXPECT_TRUE(dial.ErrorText(reports.LastError()).contains("busy"))
            << dial.ErrorText(reports.LastError()).toStdString();
        EXPECT_FALSE(reports.Has(dsAuthenticated));
        // Given up for good: nothing is held, so the user can dial again.
        EXPECT_FALSE(dial.Connect());
        EXPECT_TRUE(NetworkManager.ActiveIds().isEmpty());
    }
}

// NetworkManager tells the cause of a failure mostly in the device's reason, and a fast
// failure is over before the dial has asked how its activation goes.
TEST_F(RasDialTest, AFailedDialSaysItsCause) {
    struct Case {
        TFakeActivation::TKind Kind;
        unsigned Reason;
        unsigned DeviceReason;
        const char* Said;
    } cases[] = {
        {TFakeActivation::akFails, 6, 0, "timed out"},
        {TFakeActivation::akFails, 3, 17, "DHCP"},
        {TFakeActivation::akFailsAtOnce, 3, 12, "PPP service could not be started"},
        {TFakeActivation::akFailsAtOnce, 3, 0, "device was disconnected"},
        {TFakeActivation::akFailsAtOnce, 10, 0, "login was refused"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString id = QStringLiteral("Failing %1").arg(++n);
        TFakeActivation activation;
        activation.Kind = c.Kind;
        activation.Reason = c.Reason;
        activation.DeviceReason = c.DeviceReason;
        NetworkManager.AddProfile(Profile(id, {activation}));
        TRasDial dial;
        TDialReports reports;
        reports.Attach(dial);
        dial.SetRasEntryName(id);
        dial.SetConnect(true);
        ASSERT_TRUE(WaitUntil([&] { return reports.Errors() > 0; })) << c.Said;
        const QString text = dial.ErrorText(reports.LastError());
        EXPECT_TRUE(text.contains(c.Said)) << c.Said << ": " << text.toStdString();
    }
}

TEST_F(RasDialTest, ADialThatNeedsSeveralAttemptsGetsThroughWithinTheRetries) {
    NetworkManager.AddProfile(Profile("Flaky", {Fails(10), Fails(10), Succeeds()}));
    TRasDial dial;
    TDialReports reports;
    reports.Attach(dial);
    dial.SetDialRetries(3);
    dial.SetRasEntryName("Flaky");
    dial.SetConnect(true);

    ASSERT_TRUE(WaitUntil([&] { return reports.Has(dsAuthenticated); }));
    EXPECT_EQ(NetworkManager.Activations("Flaky"), 3);
    EXPECT_EQ(reports.Errors(), 0);
    EXPECT_EQ(dial.Attempt(), 3);  // not reset by success
    EXPECT_TRUE(dial.Connect());
}

TEST_F(RasDialTest, AnActivationRefusedOutrightIsAFailedDialWithNetworkManagersWords) {
    NetworkManager.AddProfile(Profile("No modem", {Refused("No suitable device found")}));
    TRasDial dial;
    TDialReports reports;
    reports.Attach(dial);
    dial.SetDialRetries(2);
    dial.SetRasEntryName("No modem");
    dial.SetConnect(true);

    ASSERT_TRUE(WaitUntil([&] { return reports.Errors() > 0; }));
    EXPECT_EQ(NetworkManager.Activations("No modem"), 2);
    EXPECT_GE(reports.LastError(), 600);
    EXPECT_TRUE(dial.ErrorText(reports.LastError()).contains("No suitable device found"));
    EXPECT_FALSE(dial.Connect());
}

TEST_F(RasDialTest, HangingUpWhileDiallingDeactivatesTheAttempt) {
    NetworkManager.AddProfile(Profile("Slow", {Hangs()}));
    TRasDial dial;
    TDialReports reports;
    reports.Attach(dial);
    dial.SetRasEntryName("Slow");
    dial.SetConnect(true);
    ASSERT_TRUE(WaitUntil([&] { return reports.Has(dsConnectDevice); }));
    EXPECT_FALSE(dial.IsConnected());  // activating, no address yet

    dial.SetConnect(false);
    EXPECT_EQ(NetworkManager.Deactivations("Slow"), 1);
    EXPECT_TRUE(NetworkManager.ActiveIds().isEmpty());
    EXPECT_EQ(reports.Seen.back(), std::make_pair(int{dsHungUp}, 0));
    RunEventsFor(std::chrono::milliseconds(100));
    EXPECT_EQ(reports.Errors(), 0);  // the deactivation it asked for is no failure
}

TEST_F(RasDialTest, AHangUpBeforeNetworkManagerAnsweredStillDeactivates) {
    NetworkManager.AddProfile(Profile("Quick"));
    TRasDial dial;
    dial.SetRasEntryName("Quick");
    dial.SetConnect(true);
    dial.SetConnect(false);  // the activation's answer has not been read yet
    ASSERT_TRUE(WaitUntil([&] { return NetworkManager.Deactivations("Quick") == 1; }));
    RunEventsFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(NetworkManager.ActiveIds().isEmpty());
}

TEST_F(RasDialTest, OnlyAConnectionWithAnAddressToReachTheWorldCounts) {
    struct Case {
        const char* Type;
        bool Addressed;
        bool Counts;
    } cases[] = {
        {"802-3-ethernet", true, true},
        {"gsm", true, true},
        {"802-3-ethernet", false, false},  // up, but only a link-local IPv6 address
        {"loopback", true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        TFakeProfile profile = Profile(QStringLiteral("Up %1").arg(++n));
        profile.Type = QLatin1String(c.Type);
        profile.Addressed = c.Addressed;
        NetworkManager.AddProfile(profile);
        TRasDial dial;
        EXPECT_FALSE(dial.IsConnected());
        NetworkManager.BringUp(profile.Id);
        EXPECT_EQ(dial.IsConnected(), c.Counts) << c.Type << " " << c.Addressed;
        NetworkManager.TakeDown(profile.Id);
    }
}

TEST_F(RasDialTest, AProfileUpAlreadyIsNotBouncedNorHungUp) {
    NetworkManager.AddProfile(Profile("Wired"));
    NetworkManager.BringUp("Wired");
    TRasDial dial;
    TDialReports reports;
    reports.Attach(dial);
    dial.SetRasEntryName("Wired");
    dial.SetConnect(true);
    ASSERT_TRUE(WaitUntil([&] { return reports.Has(dsAuthenticated); }));
    dial.SetConnect(false);
    EXPECT_EQ(NetworkManager.Activations("Wired"), 0);
    EXPECT_EQ(NetworkManager.Deactivations("Wired"), 0);
    EXPECT_EQ(NetworkManager.ActiveIds(), QStringList{"Wired"});
}

TEST_F(RasDialTest, AConnectionThatDroppedCanBeDialledAgain) {
    NetworkManager.AddProfile(Profile("Mobile"));
    TRasDial dial;
    TDialReports reports;
    reports.Attach(dial);
    dial.SetRasEntryName("Mobile");
    dial.SetConnect(true);
    ASSERT_TRUE(WaitUntil([&] { return reports.Has(dsAuthenticated); }));

    NetworkManager.TakeDown("Mobile");  // the line drops
    ASSERT_TRUE(WaitUntil([&] { return !dial.Connect(); }));
    EXPECT_FALSE(dial.IsConnected());
    reports.Seen.clear();
    dial.SetConnect(true);
    ASSERT_TRUE(WaitUntil([&] { return reports.Has(dsAuthenticated); }));
    EXPECT_EQ(NetworkManager.Activations("Mobile"), 2);
    EXPECT_TRUE(dial.IsConnected());
}

TEST_F(RasDialTest, DialWithoutAnEntryDoesNothing) {
    NetworkManager.AddProfile(Profile("Mobile"));
    TRasDial dial;
    dial.SetConnect(true);
    EXPECT_FALSE(dial.Connect());
    EXPECT_EQ(NetworkManager.Activations("Mobile"), 0);
}

// The connection editor stands in for the facility's entry dialogs.
TEST_F(RasDialTest, TheEntryDialogsRunTheConnectionEditor) {
    NetworkManager.AddProfile(Profile("Mobile"));
    QTemporaryDir bin;
    const QString log = bin.filePath("editor.log");
    QFile editor(bin.filePath("nm-connection-editor"));
    ASSERT_TRUE(editor.open(QIODevice::WriteOnly));
    editor.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(log).toUtf8());
    editor.close();
    editor.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ":" + path);

    TRAS ras;
    ras.CreateEntry();
    ras.EditEntry("Mobile");
    ras.EditEntry("");  // nothing for no name
    QFile written(log);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QList<QByteArray> calls = written.readAll().trimmed().split('\n');
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0], "--create");
    EXPECT_TRUE(calls[1].startsWith("--edit=")) << calls[1].constData();
    EXPECT_GT(calls[1].size(), 7);

    // Without the editor the user is told what to install.
    qputenv("PATH", bin.path().toUtf8() + "/nowhere");
    try {
        ras.CreateEntry();
        ADD_FAILURE() << "no error without the editor";
    } catch (const ERASException& e) {
        EXPECT_TRUE(e.Message.contains("nm-connection-editor is not installed")) << e.what();
    }
    qputenv("PATH", path);
}

// Without NetworkManager, or without any bus, dial-up is disabled and everything else goes on.
TEST(RasDialWithoutNetworkManager, IsDisabledAndDoesNothing) {
    const QByteArray saved = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    QTemporaryDir dir;
    struct Case {
        const char* What;
        std::function<QByteArray()> Address;
    };
    std::unique_ptr<TPrivateSystemBus> emptyBus;
    const Case cases[] = {
        {"no bus", [&] { return "unix:path=" + dir.filePath("none").toUtf8(); }},
        {"a bus without NetworkManager",
         [&] {
             emptyBus = std::make_unique<TPrivateSystemBus>();
             return emptyBus->Address().toUtf8();
         }},
    };
    for (const Case& c : cases) {
        const QByteArray address = c.Address();
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
        TRasDial dial;
        TDialReports reports;
        reports.Attach(dial);
        EXPECT_TRUE(dial.RASDisabled()) << c.What;
        EXPECT_TRUE(dial.RASEntries().isEmpty());
        EXPECT_FALSE(dial.IsConnected());
        dial.SetRasEntryName("Mobile");
        EXPECT_TRUE(dial.RasEntryName().isEmpty());
        dial.SetConnect(true);
        EXPECT_FALSE(dial.Connect());
        dial.SetConnect(false);
        dial.CreateEntry();
        dial.EditEntry("Mobile");
        EXPECT_TRUE(reports.Seen.empty());
        try {
            TRAS ras;
            ADD_FAILURE() << c.What << ": TRAS was created";
        } catch (const ERASException& e) {
            EXPECT_EQ(e.Message, "Unable to load RAS libraries");
        }
    }
    emptyBus.reset();
    if (saved.isNull()) {
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    } else {
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", saved);
    }
}

}  // namespace
