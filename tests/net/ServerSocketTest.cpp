#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QTimer>
#include <memory>
#include <vector>

#include "SockTestSupport.h"

namespace {

// A connection that counts its own release.
class TTrackedSocket : public TStreamSocket {
public:
    using TStreamSocket::TStreamSocket;
    // Counts every destruction of a connection object. The counter is shared across instances and
    // tests, so SetUp resets it before each test.
    ~TTrackedSocket() override { ++Released; }
    inline static int Released = 0;
};

class ServerSocket : public ::testing::Test {
protected:
    void SetUp() override {
        TTrackedSocket::Released = 0;
        Server.SetAddress(QStringLiteral("127.0.0.1"));
        Server.SetPort(QStringLiteral("0"));
    }

    // connectionClass chooses the type the server builds for each accepted connection; by default
    // that is a plain stream socket. Returns the port the system bound.
    uint16_t Listen(TSocketClass connectionClass = SocketClassOf<TStreamSocket>()) {
        Server.Listen(std::move(connectionClass));
        return Server.ListenSocket()->PortNumber();
    }

    // Connects a peer and waits for the server to accept it.
    std::unique_ptr<TPeer> Accepted(uint16_t port, int receiveBuffer = 0) {
        // The count taken before connecting lets Accepted work when connections already exist.
        // receiveBuffer is passed to TPeer unchanged.
        const int before = Server.Connections().Count();
        auto peer = std::make_unique<TPeer>(port, receiveBuffer);
        EXPECT_TRUE(WaitUntil([&] { return Server.Connections().Count() == before + 1; }));
        return peer;
    }

    TTestServer Server;
};

}  // namespace

TEST_F(ServerSocket, AcceptsUpToMaxConnectionsThenRejectsAndClosesTheNextWithoutHarmToOthers) {
    // With a limit of 3, the fourth connection runs OnReject instead of OnAccept, gets its own
    // reply, and is then closed by the server. The three accepted connections keep working
    // afterwards.
    Server.SetMaxConnections(3);
    std::vector<int> codes;
    int accepted = 0;
    int rejected = 0;
    Server.OnInfo = [&](TSockCtrl*, int code, TSocketBase*) {
        if (code == siAccepted || code == siRejected) {
            codes.push_back(code);
        }
    };
    Server.OnAccept = [&](TSockCtrl*, TSocketBase* socket) {
        ++accepted;
        socket->SendText("200 welcome\r\n");
    };
    Server.OnReject = [&](TSockCtrl*, TSocketBase* socket) {
        ++rejected;
        socket->SendText("500 full\r\n");
    };
    Server.OnRead = [&](TSockCtrl*, TSocketBase* socket) {
        const QByteArray line = socket->RecvText();
        if (socket->Connected()) {
            socket->SendText("echo " + line);
        }
    };
    const uint16_t port = Listen();

    std::vector<std::unique_ptr<TPeer>> peers;
    for (int i = 0; i < 3; ++i) {
        peers.push_back(Accepted(port));
        // "200 welcome\r\n" is 13 bytes, so exactly the greeting is read.
        EXPECT_EQ(peers.back()->Receive(13), "200 welcome\r\n");
    }
    TPeer fourth(port);
    ASSERT_TRUE(WaitUntil([&] { return rejected == 1; }));
    EXPECT_EQ(fourth.Receive(10), "500 full\r\n");
    EXPECT_TRUE(fourth.WaitClosed());
    // The rejected connection leaves the list, so the count settles back at 3.
    EXPECT_TRUE(WaitUntil([&] { return Server.Connections().Count() == 3; }));

    for (size_t i = 0; i < peers.size(); ++i) {
        const QByteArray ping = "ping " + QByteArray::number(static_cast<int>(i));
        peers[i]->Send(ping);
        // Each reply is "echo " followed by the ping. For i = 0 the ping is "ping 0", which is 6
        // bytes, so 5 + 6 = 11 bytes are read.
        EXPECT_EQ(peers[i]->Receive(5 + ping.size()), "echo " + ping);
    }
    EXPECT_EQ(accepted, 3);
    // Only accept and reject codes are kept, so the list shows three accepts before the single
    // reject.
    EXPECT_EQ(codes, (std::vector<int>{siAccepted, siAccepted, siAccepted, siRejected}));
}

TEST_F(ServerSocket, APeersCloseIsReportedOnceAndTheSocketIsReleasedOnlyAfterTheHandler) {
    int disconnects = 0;
    bool heldDuringHandler = false;
    // Starts at a value that is not stClosed, so the check below also proves the handler ran.
    uint8_t stateAfterClose = 255;
    Server.OnDisconnect = [&](TSockCtrl*, TSocketBase* socket) {
        ++disconnects;
        socket->Close();
        // Even a handler that lets the loop run keeps its socket until it returns.
        QCoreApplication::processEvents();
        // Still a live object in the list, only closed.
        stateAfterClose = socket->State();
        heldDuringHandler = TTrackedSocket::Released == 0 &&
                            Server.Connections().IndexOf(socket) >= 0 && socket->Handle() == -1;
    };
    const uint16_t port = Listen(SocketClassOf<TTrackedSocket>());
    auto peer = Accepted(port);
    peer->Close();

    // Release happens only after OnDisconnect returns. The counter reaching 1 shows the server
    // destroys the object once the handler is done, and the connection list is then empty.
    ASSERT_TRUE(WaitUntil([] { return TTrackedSocket::Released == 1; }));
    EXPECT_EQ(disconnects, 1);
    EXPECT_TRUE(heldDuringHandler);
    EXPECT_EQ(stateAfterClose, stClosed);
    EXPECT_EQ(Server.Connections().Count(), 0);
}

TEST_F(ServerSocket, APeersCloseIsReportedOnceEvenWhenTheHandlerLeavesTheSocketOpen) {
    int disconnects = 0;
    Server.OnDisconnect = [&](TSockCtrl*, TSocketBase*) { ++disconnects; };
    // The read handler consumes incoming data, and OnDisconnect never closes the socket. The close
    // must still be reported exactly once per connection.
    Server.OnRead = [](TSockCtrl*, TSocketBase* socket) { socket->RecvText(); };
    const uint16_t port = Listen();
    auto first = Accepted(port);
    first->Close();
    ASSERT_TRUE(WaitUntil([&] { return disconnects == 1; }));

    // Another connection coming and going gives the loop plenty of turns to repeat itself.
    auto second = Accepted(port);
    second->Send("x");
    second->Close();
    ASSERT_TRUE(WaitUntil([&] { return disconnects == 2; }));
    // The exact count after the wait shows the first connection's close was not reported again
    // while the second came and went.
    EXPECT_EQ(disconnects, 2);
}

TEST_F(ServerSocket, CloseDrainsPendingBytesThroughTheReadHandlerThenReceivingFails) {
    QByteArray drained;
    Server.OnRead = [&](TSockCtrl*, TSocketBase* socket) {
        // Only reads made while the state is stClosing are collected, so drained holds exactly
        // what Close handed to the read handler.
        if (socket->State() == stClosing) {
            drained += socket->RecvText();
        }
    };
    const uint16_t port = Listen();
    auto peer = Accepted(port);
    TSocketBase* const connection = Server.Connections()[0];
    peer->Send("pending bytes");
    // "pending bytes" is 13 bytes. Waiting until all of them are buffered ensures Close has
    // something to drain.
    ASSERT_TRUE(WaitUntil([&] { return connection->BytesAvailable() == 13; }));

    // Close finishes before it returns. By then the handler has read the bytes, the state is
    // stClosed, and any further receive raises "Socket not open". The peer also sees the close.
    connection->Close();
    EXPECT_EQ(drained, "pending bytes");
    EXPECT_EQ(connection->State(), stClosed);
    EXPECT_EQ(SockErrorOf([&] {
                  char buffer[8];
                  connection->RecvBuf(buffer, sizeof buffer);
              }),
              QStringLiteral("Socket not open"));
    EXPECT_TRUE(peer->WaitClosed());
}

TEST_F(ServerSocket, CloseReturnsWhenTheReadHandlerLeavesTheBytesUnread) {
    int readsWhileClosing = 0;
    Server.OnRead = [&](TSockCtrl*, TSocketBase* socket) {
        if (socket->State() == stClosing) {
            ++readsWhileClosing;
        }
    };
    const uint16_t port = Listen();
    auto peer = Accepted(port);
    TSocketBase* const connection = Server.Connections()[0];
    peer->Send("never read");
    ASSERT_TRUE(WaitUntil([&] { return connection->BytesAvailable() > 0; }));

    connection->Close();
    // The handler runs exactly once during Close and reads nothing. Close still returns with the
    // handle gone instead of calling the handler again for the same bytes.
    EXPECT_EQ(readsWhileClosing, 1);
    EXPECT_EQ(connection->Handle(), -1);
    EXPECT_TRUE(peer->WaitClosed());
}

TEST_F(ServerSocket, BytesAvailableSaysAtMostWhatSixteenBitsHoldRatherThanWrappingRound) {
    Server.OnAccept = [](TSockCtrl*, TSocketBase* socket) {
        // A 1 MiB receive buffer lets far more than 65535 bytes sit unread on the connection.
        const int size = 1024 * 1024;
        ::setsockopt(socket->Handle(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    };
    const uint16_t port = Listen();
    auto peer = Accepted(port);
    TSocketBase* const connection = Server.Connections()[0];
    peer->Send(QByteArray(100000, 'n'));  // 100000 would wrap round to 34464
    // The count must stop at 0xFFFF (65535), the largest value 16 bits hold.
    EXPECT_TRUE(WaitUntil([&] { return connection->BytesAvailable() == 0xFFFF; }));
}

TEST_F(ServerSocket, DatagramSocketsCarryDatagramsAndRefuseOversizedOnes) {
    // The udp protocol with the datagram class gives a listen socket of type styDatagram. Each
    // datagram reaches OnRead and is read with RecvFrom, which fills in the sender's address.
    Server.SetProtocol(QStringLiteral("udp"));
    QByteArray received;
    QString from;
    Server.OnRead = [&](TSockCtrl*, TSocketBase* socket) {
        char buffer[512];
        uint16_t port = 0;
        const int got =
            static_cast<TDatagramSocket*>(socket)->RecvFrom(buffer, sizeof buffer, from, port);
        received.append(buffer, got);
    };
    const uint16_t port = Listen(SocketClassOf<TDatagramSocket>());
    EXPECT_EQ(Server.ListenSocket()->SocketType(), styDatagram);

    TTestClient sender;
    sender.FSocketClass = SocketClassOf<TDatagramSocket>();
    sender.SetProtocol(QStringLiteral("udp"));
    sender.SetAddress(QStringLiteral("127.0.0.1"));
    sender.SetPort(QString::number(port));
    sender.Open();
    ASSERT_TRUE(sender.Connected());
    EXPECT_EQ(sender.SendBuf("datagram", 8), 8);
    ASSERT_TRUE(WaitUntil([&] { return received == "datagram"; }));
    EXPECT_EQ(from, QStringLiteral("127.0.0.1"));

    // One byte over MaxDatagram raises before anything is sent, and the sender stays connected.
    const QByteArray oversized(TDatagramSocket::MaxDatagram + 1, 'd');
    EXPECT_EQ(SockErrorOf([&] {
                  sender.SendBuf(oversized.constData(), static_cast<int>(oversized.size()));
              }),
              QStringLiteral("Datagram exceeds Winsock's max UDP packet size"));
    EXPECT_TRUE(sender.Connected());

    TTestClient streamOverUdp;
    // This client has udp but keeps the default stream class, so Open fails because the protocol
    // does not suit the socket type.
    streamOverUdp.SetProtocol(QStringLiteral("udp"));
    streamOverUdp.SetAddress(QStringLiteral("127.0.0.1"));
    streamOverUdp.SetPort(QString::number(port));
    EXPECT_EQ(SockErrorOf([&] { streamOverUdp.Open(); }),
              QStringLiteral("Invalid type for a Stream socket"));
}

TEST_F(ServerSocket, ListeningFailuresRaiseTheLayersMessagesAndLeaveNothingOpen) {
    // occupier holds a port so the "port in use" case can try to bind the same one and get 10048.
    TServerSocket occupier;
    occupier.SetAddress(QStringLiteral("127.0.0.1"));
    occupier.SetPort(QStringLiteral("0"));
    occupier.Listen();
    const QString busyPort = QString::number(occupier.ListenSocket()->PortNumber());

    struct TCase {
        const char* Name;
        std::function<void(TServerSocket&)> Configure;
        QString Expected;
    };
    const TCase cases[] = {
        {"port in use", [&](TServerSocket& s) { s.SetPort(busyPort); },
         QStringLiteral("Error 10048 (Address already in use) Binding Socket")},
        {"empty address", [](TServerSocket& s) { s.SetAddress(QString()); },
         QStringLiteral("No address specified")},
        {"blank address", [](TServerSocket& s) { s.SetAddress(QStringLiteral("  ")); },
         QStringLiteral("No address specified")},
        {"unknown service", [](TServerSocket& s) { s.SetPort(QStringLiteral("no-such-svc")); },
         QStringLiteral("Error 11004 (Valid name, no data record of requested type) calling "
                        "WSAAsyncGetServByName")},
        {"datagram protocol on a stream socket",
         [](TServerSocket& s) { s.SetProtocol(QStringLiteral("udp")); },
         QStringLiteral("Invalid type for a Stream socket")},
        {"unknown protocol", [](TServerSocket& s) { s.SetProtocol(QStringLiteral("xtp")); },
         QStringLiteral("Error 10043 (Protocol not supported) creating new socket")},
    };
    // Each case starts from a fresh server with a working address and port, then changes one
    // setting. Whatever fails, a listen socket object still exists afterwards, with no handle and
    // not listening.
    for (const TCase& c : cases) {
        TServerSocket server;
        server.SetAddress(QStringLiteral("127.0.0.1"));
        server.SetPort(QStringLiteral("0"));
        c.Configure(server);
        EXPECT_EQ(SockErrorOf([&] { server.Listen(); }), c.Expected) << c.Name;
        ASSERT_NE(server.ListenSocket(), nullptr) << c.Name;
        EXPECT_EQ(server.ListenSocket()->Handle(), -1) << c.Name;
        EXPECT_NE(server.ListenSocket()->State(), stListening) << c.Name;
    }

    TServerSocket server;
    // 70000 does not fit a 16-bit port, so SetPort raises at once and leaves the port as it was,
    // which here is empty.
    EXPECT_EQ(SockErrorOf([&] { server.SetPort(QStringLiteral("70000")); }),
              QStringLiteral("Invalid argument"));
    EXPECT_EQ(server.Port(), QString());
}

TEST_F(ServerSocket, ListeningTwiceRaisesAlreadyOpened) {
    Listen();
    // The second Listen raises without disturbing the first; the socket is still listening.
    EXPECT_EQ(SockErrorOf([&] { Server.Listen(); }), QStringLiteral("Socket Already opened"));
    EXPECT_EQ(Server.ListenSocket()->State(), stListening);
}

TEST_F(ServerSocket, AnyAddressBindsEveryInterfaceAndAHostNameIsResolvedWhenListening) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("0.0.0.0"), QStringLiteral("0.0.0.0")},
        {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")},
    };
    for (const auto& [address, bound] : cases) {
        TServerSocket server;
        std::vector<int> codes;
        server.OnInfo = [&](TSockCtrl*, int code, TSocketBase*) { codes.push_back(code); };
        server.SetAddress(address);
        server.SetPort(QStringLiteral("0"));
        server.Listen();
        EXPECT_EQ(server.Address(), address);
        EXPECT_EQ(server.ListenSocket()->AddressText(), bound) << address.toStdString();
        EXPECT_EQ(server.ListenSocket()->State(), stListening);
        EXPECT_EQ(codes, std::vector<int>{siListening});

        TPeer peer(server.ListenSocket()->PortNumber());
        EXPECT_TRUE(WaitUntil([&] { return server.Connections().Count() == 1; }))
            << address.toStdString();
    }
}

TEST_F(ServerSocket, ANumericPortIsNamedByItsServiceAndAServiceNameGivesItsPort) {
    // Skipped when the system's services database has no nntp entry, since both conversions below
    // depend on it.
    if (getservbyname("nntp", "tcp") == nullptr) {
        GTEST_SKIP() << "this machine's services list lacks nntp";
    }
    // A numeric port is reported by its service name, and the port number stays 119.
    Server.SetPort(QStringLiteral("119"));
    EXPECT_EQ(Server.Service(), QStringLiteral("nntp"));
    EXPECT_EQ(Server.PortNumber(), 119);

    // A service name is looked up when listening starts; a port this test may not own
    // still shows the lookup happened through the bind that follows it.
    TServerSocket named;
    named.SetAddress(QStringLiteral("127.0.0.1"));
    named.SetPort(QStringLiteral("nntp"));
    EXPECT_EQ(named.Port(), QStringLiteral("nntp"));
    // If the bind fails, the message must end with "Binding Socket", which shows the failure came
    // after the service lookup. PortNumber is 119 in both outcomes.
    try {
        named.Listen();
        EXPECT_EQ(named.ListenSocket()->PortNumber(), 119);
    } catch (const ESockError& e) {
        EXPECT_TRUE(e.Message.endsWith(QStringLiteral("Binding Socket"))) << e.what();
    }
    EXPECT_EQ(named.PortNumber(), 119);
}

TEST_F(ServerSocket, ALookupSlowerThanTheTimeOutRaisesOnTimeOutAndCode8AndFailsWith10060) {
    int timeOuts = 0;
    // otherEventsRan is set by a zero-delay timer. The time-out handler copies it, so the test can
    // tell the timer fired while Listen was still waiting.
    bool otherEventsRan = false;
    bool otherEventsRanBeforeTimeOut = false;
    std::vector<int> codes;
    Server.OnInfo = [&](TSockCtrl*, int code, TSocketBase*) { codes.push_back(code); };
    Server.OnTimeOut = [&](TSockCtrl*, TSocketBase* socket) {
        ++timeOuts;
        otherEventsRanBeforeTimeOut = otherEventsRan;
        EXPECT_EQ(socket, Server.ListenSocket());
    };
    // With a time-out of 1 and localhost needing a lookup while the gate holds lookups, Listen
    // waits, runs OnTimeOut once with the listen socket, and reports only siTimeOut. It then
    // raises 10060, leaving LastError at WSAETIMEDOUT and no handle.
    Server.SetOperationTimeOut(1);
    Server.SetAddress(QStringLiteral("localhost"));
    TLookupGate gate;
    // The wait keeps the thread's other events going.
    QTimer::singleShot(0, [&] { otherEventsRan = true; });

    EXPECT_EQ(SockErrorOf([&] { Server.Listen(); }),
              QStringLiteral("Error 10060 (Connection timed out) finding address for host"));
    EXPECT_EQ(timeOuts, 1);
    EXPECT_TRUE(otherEventsRanBeforeTimeOut);
    EXPECT_EQ(codes, std::vector<int>{siTimeOut});
    EXPECT_EQ(Server.ListenSocket()->LastError(), WSAETIMEDOUT);
    EXPECT_EQ(Server.ListenSocket()->Handle(), -1);

    // Once the name server answers again, the same server listens.
    gate.Open();
    // Once the gate is opened and the testing lookup hook is cleared, the same server object
    // listens, and no further time-out is reported.
    TSockCtrl::SetLookupHookForTesting({});
    Server.Listen();
    EXPECT_EQ(Server.ListenSocket()->State(), stListening);
    EXPECT_EQ(timeOuts, 1);
}

TEST_F(ServerSocket, ALargeSendReportsTheBytesTakenAndTheRestFollowsFromOnWrite) {
    const qsizetype total = 1 << 20;
    QByteArray data(total, Qt::Uninitialized);
    for (qsizetype i = 0; i < total; ++i) {
        // Fills a megabyte with a pattern that does not repeat every 256 bytes, so data misplaced
        // by a whole block would still be caught. For example, index 0 gives 0, while index 256
        // gives 1792 + 1 = 1793, which truncates to 1 in a char.
        data[i] = static_cast<char>(i * 7 + i / 251);
    }
    Server.OnAccept = [](TSockCtrl*, TSocketBase* socket) {
        // Loopback buffers are big enough to swallow a megabyte; keep this side's small.
        const int size = 64 * 1024;
        ::setsockopt(socket->Handle(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    };
    const uint16_t port = Listen();
    // The peer's receive buffer is also limited to 64 KiB. With both ends small, the first SendBuf
    // cannot take the whole megabyte.
    auto reader = Accepted(port, 64 * 1024);
    TSocketBase* const connection = Server.Connections()[0];

    // SendBuf returns how many bytes the socket took, here more than 0 and fewer than total.
    // BytesSent matches that count.
    const int taken = connection->SendBuf(data.constData(), static_cast<int>(total));
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, total);
    EXPECT_EQ(connection->BytesSent(), taken);

    qsizetype sent = taken;
    // OnWrite is installed only after the first send. Each write event sends the rest from offset
    // sent and advances sent by what was taken, stopping once sent reaches total. Meanwhile
    // reader->Receive collects the full megabyte, which must match data byte for byte.
    Server.OnWrite = [&](TSockCtrl*, TSocketBase* socket) {
        if (sent < total) {
            sent += socket->SendBuf(data.constData() + sent, static_cast<int>(total - sent));
        }
    };
    const QByteArray received = reader->Receive(total);
    EXPECT_EQ(sent, total);
    EXPECT_TRUE(received == data);
}

TEST_F(ServerSocket, ASendToAPeerThatResetRaisesAndClosesTheSocket) {
    int disconnects = 0;
    int errorAtDisconnect = -1;
    Server.OnDisconnect = [&](TSockCtrl*, TSocketBase* socket) {
        ++disconnects;
        errorAtDisconnect = socket->LastError();
    };
    std::vector<int> codes;
    Server.OnInfo = [&](TSockCtrl*, int code, TSocketBase*) { codes.push_back(code); };
    const uint16_t port = Listen();
    auto peer = Accepted(port);
    TSocketBase* const connection = Server.Connections()[0];
    // After the peer resets, OnDisconnect runs once with LastError WSAECONNRESET, and the handler
    // leaves the socket open.
    peer->Reset();
    ASSERT_TRUE(WaitUntil([&] { return disconnects == 1; }));
    EXPECT_EQ(errorAtDisconnect, WSAECONNRESET);
    ASSERT_TRUE(connection->Connected());  // the handler left it open

    codes.clear();
    // Sending after the reset raises with either of two errors, both accepted here. Either way the
    // socket ends closed, reports siSend then siClosed, and later leaves the connection list.
    const QString message = SockErrorOf([&] { connection->SendText("too late\r\n"); });
    EXPECT_TRUE(message == QStringLiteral("Error 10054 (Connection reset by peer) sending") ||
                message == QStringLiteral("Error 10058 (Can't send after socket shutdown) sending"))
        << message.toStdString();
    EXPECT_EQ(connection->State(), stClosed);
    EXPECT_EQ(codes, (std::vector<int>{siSend, siClosed}));
    EXPECT_TRUE(WaitUntil([&] { return Server.Connections().Count() == 0; }));
}

TEST_F(ServerSocket, DestroyingTheServerClosesItsConnectionsWithoutRaisingEvents) {
    auto server = std::make_unique<TServerSocket>();
    server->SetAddress(QStringLiteral("127.0.0.1"));
    server->SetPort(QStringLiteral("0"));
    server->Listen();
    const uint16_t port = server->ListenSocket()->PortNumber();
    TPeer first(port);
    TPeer second(port);
    ASSERT_TRUE(WaitUntil([&] { return server->Connections().Count() == 2; }));
    first.Send("unread");
    // Unread bytes on the first connection mean the server is destroyed while data is still
    // pending.
    ASSERT_TRUE(WaitUntil([&] { return server->Connections()[0]->BytesAvailable() > 0; }));

    // The handlers belong to an owner that is going away with the server.
    int eventsDuringDestruction = 0;
    // These handlers would count any event at all. None may run while the server and its
    // connections are torn down, yet both peers still see their connections closed.
    server->OnInfo = [&](TSockCtrl*, int, TSocketBase*) { ++eventsDuringDestruction; };
    server->OnRead = [&](TSockCtrl*, TSocketBase*) { ++eventsDuringDestruction; };
    server->OnDisconnect = [&](TSockCtrl*, TSocketBase*) { ++eventsDuringDestruction; };
    server.reset();

    EXPECT_EQ(eventsDuringDestruction, 0);
    EXPECT_TRUE(first.WaitClosed());
    EXPECT_TRUE(second.WaitClosed());
}
