// Components in two threads at once: a server in a listener thread with its own event loop and
// components in the test's main thread, as the program runs its local server and its upstream
// client.
#include <gtest/gtest.h>

#include <QThread>
#include <QTimer>
#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "SockTestSupport.h"

namespace {

// Runs an echoing server in a thread of its own, created, used and destroyed there.
class TListenerThread : public QThread {
public:
    uint16_t Start() {
        start();
        return FPort.get_future().get();
    }

    std::atomic<bool> HandlersInOwnThread{true};
    std::atomic<int> Accepted{0};

protected:
    void run() override {
        TServerSocket server;
        const auto check = [this] {
            if (QThread::currentThread() != this) {
                HandlersInOwnThread = false;
            }
        };
        server.SetAddress(QStringLiteral("127.0.0.1"));
        server.SetPort(QStringLiteral("0"));
        server.OnAccept = [this, check](TSockCtrl*, TSocketBase*) {
            check();
            ++Accepted;
        };
        server.OnRead = [check](TSockCtrl*, TSocketBase* socket) {
            check();
            const QByteArray chunk = socket->RecvText();
            if (socket->Connected()) {
                socket->SendText(chunk);
            }
        };
        server.OnDisconnect = [check](TSockCtrl*, TSocketBase* socket) {
            check();
            socket->Close();
        };
        server.Listen();
        FPort.set_value(server.ListenSocket()->PortNumber());
        exec();
    }

private:
    std::promise<uint16_t> FPort;
};

// A blocking exchange over a plain socket, as a newsreader would do it; true when echoed.
bool EchoesFromAnotherThread(uint16_t port) {
    try {
        TPeer peer(port);
        peer.Send("ping\r\n");
        return peer.ReceiveWithoutEvents(6) == "ping\r\n";
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

TEST(SockThreads, TheListenerThreadServesWhileTheMainThreadWaitsForALookup) {
    TListenerThread listener;
    const uint16_t port = listener.Start();

    TTestClient client;
    bool connected = false;
    client.OnConnect = [&](TSockCtrl*, TSocketBase* socket) {
        connected = socket->LastError() == 0;
    };
    QByteArray echoed;
    client.OnRead = [&](TSockCtrl*, TSocketBase* socket) { echoed += socket->RecvText(); };
    client.SetAddress(QStringLiteral("localhost"));
    client.SetPort(QString::number(port));

    // The main thread's lookup is held until a newsreader has been served by the listener.
    std::atomic<bool> servedDuringWait{false};
    TLookupGate gate;
    std::thread newsreader([&] {
        servedDuringWait = EchoesFromAnotherThread(port);
        gate.Open();
    });
    client.Open();
    newsreader.join();
    EXPECT_TRUE(servedDuringWait);

    ASSERT_TRUE(WaitUntil([&] { return connected; }));
    client.SendText("from main\r\n");
    EXPECT_TRUE(WaitUntil([&] { return echoed == "from main\r\n"; }));
    EXPECT_EQ(listener.Accepted, 2);
    EXPECT_TRUE(listener.HandlersInOwnThread);

    listener.quit();
    ASSERT_TRUE(listener.wait(10000));
}

TEST(SockThreads, NotificationsArrivingDuringALookupWaitAreHandledAfterItInOrder) {
    TServerSocket server;
    server.SetAddress(QStringLiteral("127.0.0.1"));
    server.SetPort(QStringLiteral("0"));
    bool waiting = false;
    int readsDuringWait = 0;
    QByteArray chunks;
    server.OnRead = [&](TSockCtrl*, TSocketBase* socket) {
        if (waiting) {
            ++readsDuringWait;
        }
        chunks += socket->RecvText();
    };
    server.Listen();
    const uint16_t port = server.ListenSocket()->PortNumber();
    TPeer first(port);
    ASSERT_TRUE(WaitUntil([&] { return server.Connections().Count() == 1; }));
    TPeer second(port);
    ASSERT_TRUE(WaitUntil([&] { return server.Connections().Count() == 2; }));

    // The peers write while the wait runs, "one" well before "two"; the lookup is let go only
    // after the loop has turned many more times.
    TServerSocket other;
    other.SetAddress(QStringLiteral("localhost"));
    other.SetPort(QStringLiteral("0"));
    TLookupGate gate;
    int turns = 0;
    std::function<void()> turn = [&] {
        ++turns;
        if (turns == 1) {
            first.Send("one");
        } else if (turns == 10) {
            second.Send("two");
        }
        if (turns < 20) {
            QTimer::singleShot(0, turn);
        } else {
            gate.Open();
        }
    };
    QTimer::singleShot(0, turn);
    waiting = true;
    other.Listen();
    waiting = false;

    EXPECT_EQ(readsDuringWait, 0);
    ASSERT_TRUE(WaitUntil([&] { return chunks.size() == 6; }));
    EXPECT_EQ(turns, 20);
    EXPECT_EQ(chunks, "onetwo");
}
