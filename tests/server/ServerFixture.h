// A local server running in its listener thread over a store in the test's own home, with
// helpers that fill the store and the group list and connect newsreaders to it.
#pragma once

#include <memory>

#include "Config.h"
#include "Fat.h"
#include "ListenerThread.h"
#include "NntpTestClient.h"
#include "StoreFixture.h"

class ServerTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        TOptionsData options;
        TNNTPConfig().ReadOptions(options);
        AssignField(options.LocalAddress, TOptionsData::MaxAddress, QStringLiteral("127.0.0.1"));
        AssignField(options.LocalPort, TOptionsData::MaxPort,
                    QStringLiteral("0"));  // any free port
        TNNTPConfig().WriteOptions(options);
    }

    void TearDown() override { StopServer(); }

    void StartServer(const TSessionLimits& limits = {}) {
        Listener = std::make_unique<TListenerThread>(limits);
        Listener->start();
        ASSERT_TRUE(Listener->WaitUntilStarted()) << Listener->StartError().toStdString();
        Port = Listener->ListeningPort();
    }

    void StopServer() {
        if (Listener) {
            Listener->Stop();
            Listener.reset();
        }
    }

    // A newsreader, connected and greeted.
    std::unique_ptr<TNntpTestClient> Connect() {
        auto client = std::make_unique<TNntpTestClient>();
        EXPECT_TRUE(client->Connect(Port));
        EXPECT_EQ(client->ReadLine(), "200 Connection Accepted - posting OK");
        return client;
    }

    void AddGroup(const QString& name, const QString& posting = QStringLiteral("y")) {
        TMaintenanceServer store;
        ASSERT_TRUE(store.AddNewsGroup({name, QStringLiteral("260301"), {}, {}, posting}));
    }

    void Subscribe(const QStringList& names) {
        TFat list;
        list.Open(GroupListPath());
        list.Add(QStringLiteral("not.subscribed"));
        for (const QString& name : names) {
            list.Add(name);
        }
        list.SetFilter(QString());  // adding leaves the view as it was
        for (int row = 1; row < list.ViewCount(); ++row) {
            list.SubscribeView(row);
        }
        list.Save(GroupListPath());
    }

    std::unique_ptr<TListenerThread> Listener;
    uint16_t Port = 0;
};
