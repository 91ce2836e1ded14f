#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "SockTestSupport.h"

namespace {

// An echoing server on 127.0.0.1 and a client pointed at it.
class ClientSocket : public ::testing::Test {
protected:
    void SetUp() override {
        Server.SetAddress(QStringLiteral("127.0.0.1"));
        // Port "0" lets the system choose a free port. Port is read back from the listening socket
        // only after Listen has bound it, so it is valid only from then on.
        Server.SetPort(QStringLiteral("0"));
        Server.OnRead = [](TSockCtrl*, TSocketBase* socket) {
            const QByteArray chunk = socket->RecvText();
            // The echo is skipped when the socket is no longer connected after the read, so a peer
            // that has gone gets nothing sent to it.
            if (socket->Connected()) {
                socket->SendText(chunk);
            }
        };
        Server.Listen();
        Port = QString::number(Server.ListenSocket()->PortNumber());

        // Codes keeps every info code in arrival order. Tests clear it to look only at what a
        // later step reports.
        Client.OnInfo = [this](TSockCtrl*, int code, TSocketBase*) { Codes.push_back(code); };
        Client.OnConnect = [this](TSockCtrl*, TSocketBase* socket) {
            // LastError is 0 after a connect that succeeded. ConnectErrors therefore both counts
            // finished attempts and records how each one ended.
            ConnectErrors.push_back(socket->LastError());
        };
        Client.OnRead = [this](TSockCtrl*, TSocketBase* socket) { Received += socket->RecvText(); };
    }

    TServerSocket Server;
    QString Port;
    TTestClient Client;
    std::vector<int> Codes;
    std::vector<int> ConnectErrors;
    QByteArray Received;
};

}  // namespace

TEST_F(ClientSocket, ConnectsReportingEachStepAndExchangesText) {
    int writes = 0;
    Client.OnWrite = [&](TSockCtrl*, TSocketBase*) { ++writes; };
    Client.SetAddress(QStringLiteral("localhost"));
    Client.SetPort(Port);
    Client.Open();
    // The lookup and connect codes are already recorded when Open returns. The connected code and
    // OnConnect arrive later through the event loop, hence the wait.
    EXPECT_EQ(Codes, (std::vector<int>{siLookup, siConnect}));
    ASSERT_TRUE(WaitUntil([&] { return !ConnectErrors.empty(); }));
    EXPECT_EQ(ConnectErrors, std::vector<int>{0});
    EXPECT_EQ(Codes.back(), siConnected);
    EXPECT_TRUE(Client.Connected());
    EXPECT_EQ(Client.IPAddress(), QStringLiteral("127.0.0.1"));
    // The connection announces once that it can take data.
    ASSERT_TRUE(WaitUntil([&] { return writes == 1; }));

    Codes.clear();
    // "hello\r\n" is 7 bytes. SendText returns the bytes taken, and BytesSent counts the same
    // amount.
    EXPECT_EQ(Client.SendText("hello\r\n"), 7);
    EXPECT_EQ(Client.Socket()->BytesSent(), 7);
    ASSERT_TRUE(WaitUntil([&] { return Received == "hello\r\n"; }));
    EXPECT_EQ(Codes, (std::vector<int>{siSend, siRecv}));

    // Short strings carry at most 255 characters.
    Received.clear();
    const QByteArray longLine(300, 'x');
    // Only the first 255 of the 300 bytes go out and come back, and OnWrite has still fired just
    // once after these sends.
    EXPECT_EQ(Client.SendText(longLine), 255);
    ASSERT_TRUE(WaitUntil([&] { return Received.size() == 255; }));
    EXPECT_EQ(Received, longLine.left(255));
    EXPECT_EQ(writes, 1);

    // A second Open on a client that is already connected raises instead of reconnecting.
    EXPECT_EQ(SockErrorOf([&] { Client.Open(); }), QStringLiteral("Socket Already opened"));
}

TEST_F(ClientSocket, ARefusedConnectionIsReportedThroughOnConnectAndAllowsOpeningAgain) {
    Client.SetAddress(QStringLiteral("127.0.0.1"));
    // Nothing listens on UnusedPort, so the connect is refused. The refusal comes through
    // OnConnect with WSAECONNREFUSED rather than being raised from Open, and siConnected is never
    // reported.
    Client.SetPort(QString::number(UnusedPort()));
    Client.Open();
    ASSERT_TRUE(WaitUntil([&] { return !ConnectErrors.empty(); }));
    EXPECT_EQ(ConnectErrors, std::vector<int>{WSAECONNREFUSED});
    EXPECT_EQ(SockErrorMessage(ConnectErrors[0], smConnecting),
              QStringLiteral("Error 10061 (Connection refused) connecting"));
    EXPECT_FALSE(Client.Connected());
    EXPECT_EQ(std::count(Codes.begin(), Codes.end(), siConnected), 0);

    // The same client object can open again after a refusal. A second OnConnect entry with error 0
    // shows that the retry connected.
    Client.SetPort(Port);
    Client.Open();
    ASSERT_TRUE(WaitUntil([&] { return ConnectErrors.size() == 2; }));
    EXPECT_EQ(ConnectErrors[1], 0);
    EXPECT_TRUE(Client.Connected());
}

TEST_F(ClientSocket, ConnectingToNoAddressOrToTheAnyAddressFails) {
    // An empty address fails inside Open before any handle exists, so Handle stays -1 and
    // OnConnect never runs.
    Client.SetAddress(QString());
    Client.SetPort(Port);
    EXPECT_EQ(SockErrorOf([&] { Client.Open(); }), QStringLiteral("No address specified"));
    EXPECT_EQ(Client.Socket()->Handle(), -1);

    Client.SetAddress(QStringLiteral("0.0.0.0"));
    EXPECT_EQ(SockErrorOf([&] { Client.Open(); }),
              QStringLiteral("Error 10049 (Can't assign requested address) connecting"));
    EXPECT_EQ(Client.Socket()->Handle(), -1);
    EXPECT_TRUE(ConnectErrors.empty());
}

TEST_F(ClientSocket, TheServerClosingIsReportedOnceAndTheClientCanCloseAndReconnect) {
    int disconnects = 0;
    Client.OnDisconnect = [&](TSockCtrl*, TSocketBase*) { ++disconnects; };
    // This server greets each new connection and closes it at once, so the client sees data
    // followed by the peer's close.
    Server.OnAccept = [](TSockCtrl*, TSocketBase* socket) {
        socket->SendText("bye\r\n");
        socket->Close();
    };
    Client.SetAddress(QStringLiteral("127.0.0.1"));
    Client.SetPort(Port);
    Client.Open();
    ASSERT_TRUE(WaitUntil([&] { return disconnects == 1; }));
    EXPECT_EQ(Received, "bye\r\n");  // what came before the close is read first

    Codes.clear();
    // The client's own Close still reports siClosed once, even though the server closed first.
    Client.Close();
    EXPECT_EQ(Codes, std::vector<int>{siClosed});
    Client.Close();  // closing again reports nothing more
    EXPECT_EQ(Codes, std::vector<int>{siClosed});

    // With the greeting handler removed, the server keeps the next connection open, and
    // reconnecting raises no further OnDisconnect.
    Server.OnAccept = nullptr;
    Client.Open();
    ASSERT_TRUE(WaitUntil([&] { return Client.Connected(); }));
    EXPECT_EQ(disconnects, 1);
}

TEST_F(ClientSocket, AsynchronousHostLookupsCompleteThroughOnAsyncCompleteUnlessCancelled) {
    std::vector<tAsyncInfo> completions;
    Client.OnAsyncComplete = [&](TSockCtrl*, const tAsyncInfo& info) {
        completions.push_back(info);
    };
    int cancelled = 0;
    {
        // The request is started and cancelled while the gate is in scope, so it cannot finish
        // first. Its handle must never appear among the completions.
        TLookupGate gate;
        cancelled = Client.AsyncGetHostByName(QStringLiteral("localhost"));
        Client.CancelAsyncRequest(cancelled);
    }
    const int found = Client.AsyncGetHostByName(QStringLiteral("localhost"));
    // An empty name still gets a handle instead of failing at once. It completes with
    // WSAHOST_NOT_FOUND and no addresses.
    const int missing = Client.AsyncGetHostByName(QString());
    ASSERT_TRUE(WaitUntil([&] { return completions.size() == 2; }));
    EXPECT_NE(found, cancelled);

    // The two completions may arrive in either order, so each one is matched by its handle.
    for (const tAsyncInfo& info : completions) {
        EXPECT_NE(info.Handle, cancelled);
        if (info.Handle == found) {
            EXPECT_EQ(info.Error, 0);
            EXPECT_TRUE(info.HostEntry.Addresses.contains(QStringLiteral("127.0.0.1")));
        } else {
            EXPECT_EQ(info.Handle, missing);
            EXPECT_EQ(info.Error, WSAHOST_NOT_FOUND);
            EXPECT_TRUE(info.HostEntry.Addresses.isEmpty());
        }
    }
}

TEST_F(ClientSocket, AConnectionAttemptThatOutlastsTheTimeOutIsReported) {
    // The attempt is held in the name lookup; the client gives up on its own time-out.
    int timeOuts = 0;
    Client.OnTimeOut = [&](TSockCtrl*, TSocketBase* socket) {
        ++timeOuts;
        EXPECT_EQ(socket, Client.Socket());
    };
    // With the lookup held by the gate and a time-out of 1, Open waits, runs OnTimeOut once,
    // reports siLookup then siTimeOut, and raises 10060. No handle is left and OnConnect never
    // runs.
    Client.SetOperationTimeOut(1);
    Client.SetAddress(QStringLiteral("localhost"));
    Client.SetPort(Port);
    TLookupGate gate;
    EXPECT_EQ(SockErrorOf([&] { Client.Open(); }),
              QStringLiteral("Error 10060 (Connection timed out) finding address for host"));
    EXPECT_EQ(timeOuts, 1);
    EXPECT_EQ(Codes, (std::vector<int>{siLookup, siTimeOut}));
    EXPECT_EQ(Client.Socket()->Handle(), -1);
    EXPECT_TRUE(ConnectErrors.empty());
}
