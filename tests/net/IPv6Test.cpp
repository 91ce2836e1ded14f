// IPv6 in the socket layer: addresses as text, lookups giving both families, and stream and
// datagram sockets over ::1.
#include <gtest/gtest.h>

#include <vector>

#include "FakeHosts.h"
#include "Loopback.h"
#include "SockTestSupport.h"

namespace {

// Runs a host lookup through the component and returns its completion.
tAsyncInfo LookUp(TTestClient& client, const QString& host) {
    // Starts the lookup with a temporary completion handler and waits for the first completion.
    // The handler captures the local vector by reference, so it is cleared before returning. If
    // nothing arrives, the failed expectation names the host and a default tAsyncInfo is returned,
    // so the caller's checks fail instead of reading an empty vector.
    std::vector<tAsyncInfo> completions;
    client.OnAsyncComplete = [&](TSockCtrl*, const tAsyncInfo& info) {
        completions.push_back(info);
    };
    client.AsyncGetHostByName(host);
    EXPECT_TRUE(WaitUntil([&] { return !completions.empty(); })) << host.toStdString();
    client.OnAsyncComplete = nullptr;
    return completions.empty() ? tAsyncInfo{} : completions.front();
}

// A server on the address, any free port, that counts what it accepts.
class TCountingServer : public TServerSocket {
public:
    // Listens inside the constructor, so the port is bound and PortText is valid as soon as the
    // object exists. Peers gains one entry per accepted connection, in accept order, holding the
    // remote address text.
    explicit TCountingServer(const QString& address) {
        OnAccept = [this](TSockCtrl*, TSocketBase* socket) {
            Peers.push_back(socket->AddressText());
        };
        SetAddress(address);
        SetPort(QStringLiteral("0"));
        Listen();
    }
    QString PortText() const { return QString::number(ListenSocket()->PortNumber()); }
    std::vector<QString> Peers;  // the address each accepted connection came from
};

}  // namespace

TEST(SockAddress, IPAddressesAreReadAndWrittenInTheirUsualFormsAndHostNamesAreNone) {
    // Text is the input. IsAddress says whether it should parse as an address. Family is the
    // expected family. Written is the exact text expected back, or null when the exact text is not
    // checked.
    struct TCase {
        const char* Text;
        bool IsAddress;
        uint16_t Family;
        const char* Written;
    };
    const TCase cases[] = {
        {"127.0.0.1", true, TSockAddress::IPv4, "127.0.0.1"},
        {" 10.1.2.3 ", true, TSockAddress::IPv4, "10.1.2.3"},
        {"::1", true, TSockAddress::IPv6, "::1"},
        {"[::1]", true, TSockAddress::IPv6, "::1"},
        {"0:0:0:0:0:0:0:1", true, TSockAddress::IPv6, "::1"},
        {"2001:DB8:0:0:0:0:0:42", true, TSockAddress::IPv6, "2001:db8::42"},
        {"::ffff:192.0.2.7", true, TSockAddress::IPv6, "::ffff:192.0.2.7"},
        {"::", true, TSockAddress::IPv6, "::"},
        {"fe80::1%1", true, TSockAddress::IPv6, nullptr},  // the interface comes back by name
        {"localhost", false, 0, nullptr},
        {"news.example.org", false, 0, nullptr},
        {"[127.0.0.1]", false, 0, nullptr},  // brackets are for IPv6 only
        {"[::1", false, 0, nullptr},
        {"::1]", false, 0, nullptr},
        {"[]", false, 0, nullptr},
        {"1.2.3", false, 0, nullptr},
        {"fe80::1%no-such-interface", false, 0, nullptr},
        {"", false, 0, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TSockAddress address;
        // Port is preset to an arbitrary value so the test can see that parsing fills in only the
        // address fields.
        address.Port = 0x1234;
        ASSERT_EQ(ParseSockAddress(QString::fromLatin1(c.Text), address), c.IsAddress);
        // Names, malformed brackets, a three-part IPv4 form, an unknown interface and empty text
        // must all fail to parse; nothing more is checked for them.
        if (!c.IsAddress) {
            continue;
        }
        EXPECT_EQ(address.Family, c.Family);
        EXPECT_EQ(address.Port, 0x1234);  // left alone
        // Null Written skips only the exact-text check. Those cases still go through the round
        // trip below, which compares the scope id as well.
        if (c.Written != nullptr) {
            EXPECT_EQ(SockAddressText(address), QString::fromLatin1(c.Written));
        }
        // Whatever is written reads back as the same address.
        TSockAddress again;
        // The round trip compares family, both address forms and scope id. For example,
        // "2001:DB8:0:0:0:0:0:42" writes as "2001:db8::42", and that text must parse back to the
        // same bytes.
        ASSERT_TRUE(ParseSockAddress(SockAddressText(address), again));
        EXPECT_EQ(again.Family, address.Family);
        EXPECT_EQ(again.Addr, address.Addr);
        EXPECT_EQ(again.Addr6, address.Addr6);
        EXPECT_EQ(again.ScopeId, address.ScopeId);
    }
}

TEST(SockAddress, AnIPv6AddressIsSetAsAnAddressWithOrWithoutBracketsNotAsAHostName) {
    // Bracketed, padded and uncompressed spellings of ::1 all land in IPAddress in their canonical
    // form and leave HostName empty. Text that is not an address goes to HostName instead.
    const QString cases[] = {QStringLiteral("::1"), QStringLiteral("[::1]"),
                             QStringLiteral(" [0::1] ")};
    for (const QString& text : cases) {
        TTestClient client;
        client.SetAddress(text);
        EXPECT_EQ(client.HostName(), QString()) << text.toStdString();
        EXPECT_EQ(client.IPAddress(), QStringLiteral("::1")) << text.toStdString();
    }
    TTestClient named;
    named.SetAddress(QStringLiteral("ip6-localhost"));
    EXPECT_EQ(named.HostName(), QStringLiteral("ip6-localhost"));
}

TEST(HostLookup, LocalhostGivesBothItsIPv6AndItsIPv4Address) {
    // Skipped when the machine has no IPv6 loopback, or when its resolver gives localhost no IPv6
    // address, because the checks below need both.
    if (!HasIPv6Loopback()) {
        GTEST_SKIP() << NoIPv6Loopback;
    }
    if (!LocalhostHasIPv6()) {
        GTEST_SKIP() << "this machine's resolver gives localhost no IPv6 address (its hosts file "
                        "has no \"::1 localhost\" line)";
    }
    TTestClient client;
    const tAsyncInfo found = LookUp(client, QStringLiteral("localhost"));
    EXPECT_EQ(found.Error, 0);
    EXPECT_TRUE(found.HostEntry.Addresses.contains(QStringLiteral("::1")));
    EXPECT_TRUE(found.HostEntry.Addresses.contains(QStringLiteral("127.0.0.1")));
    // removeDuplicates returns how many entries it dropped. 0 means no address is listed twice,
    // even though both families are gathered.
    QStringList once = found.HostEntry.Addresses;
    EXPECT_EQ(once.removeDuplicates(), 0);
}

TEST(HostLookup, AnIPv6AddressLooksUpAsItselfWithOrWithoutBrackets) {
    TTestClient client;
    // Each spelling yields exactly one address, ::1, with brackets removed.
    for (const QString& text : {QStringLiteral("::1"), QStringLiteral("[::1]")}) {
        const tAsyncInfo found = LookUp(client, text);
        EXPECT_EQ(found.Error, 0) << text.toStdString();
        EXPECT_EQ(found.HostEntry.Addresses, QStringList{QStringLiteral("::1")})
            << text.toStdString();
    }
}

TEST(HostLookup, NamesGivenByTheTestAnswerInTheTestsOrderAndOthersAskTheSystem) {
    // The fake host is registered as "Dual.Test" but looked up as "dual.test", so the match
    // ignores case. Its addresses come back in the order given. While hosts is in scope, other
    // names such as localhost still get system answers.
    TFakeHosts hosts(
        {{QStringLiteral("Dual.Test"), {QStringLiteral("::1"), QStringLiteral("127.0.0.1")}}});
    TTestClient client;
    const tAsyncInfo dual = LookUp(client, QStringLiteral("dual.test"));
    EXPECT_EQ(dual.Error, 0);
    EXPECT_EQ(dual.HostEntry.Addresses,
              (QStringList{QStringLiteral("::1"), QStringLiteral("127.0.0.1")}));
    const tAsyncInfo system = LookUp(client, QStringLiteral("localhost"));
    EXPECT_TRUE(system.HostEntry.Addresses.contains(QStringLiteral("127.0.0.1")));
}

TEST(IPv6Sockets, AClientConnectsToAServerOnTheIPv6LoopbackAndBothSeeIPv6Addresses) {
    if (!HasIPv6Loopback()) {
        GTEST_SKIP() << NoIPv6Loopback;
    }
    // Both the plain and bracketed forms are used as the listen address. Each pass builds a new
    // server and client.
    for (const QString& listenOn : {QStringLiteral("::1"), QStringLiteral("[::1]")}) {
        SCOPED_TRACE(listenOn.toStdString());
        TCountingServer server(listenOn);
        EXPECT_EQ(server.ListenSocket()->AddressText(), QStringLiteral("::1"));
        EXPECT_EQ(server.ListenSocket()->Address().Family, TSockAddress::IPv6);

        TTestClient client;
        std::vector<int> errors;
        client.OnConnect = [&](TSockCtrl*, TSocketBase* socket) {
            errors.push_back(socket->LastError());
        };
        client.SetAddress(QStringLiteral("::1"));
        client.SetPort(server.PortText());
        client.Open();
        // The client's OnConnect and the server's accept are separate events, so the wait lasts
        // until both have happened.
        ASSERT_TRUE(WaitUntil([&] { return !errors.empty() && !server.Peers.empty(); }));
        EXPECT_EQ(errors, std::vector<int>{0});
        EXPECT_EQ(client.Socket()->AddressText(), QStringLiteral("::1"));
        // The client socket's PortNumber equals the server's listening port, so on a client it
        // gives the remote port.
        EXPECT_EQ(client.Socket()->PortNumber(), server.ListenSocket()->PortNumber());
        EXPECT_EQ(server.Peers, std::vector<QString>{QStringLiteral("::1")});
    }
}

TEST(IPv6Sockets, AHostNameOpensOnItsIPv4AddressWhenItHasOneElseOnItsIPv6One) {
    if (!HasIPv6Loopback()) {
        GTEST_SKIP() << NoIPv6Loopback;
    }
    // The two servers sit on different families and system-chosen ports. Each case points a fresh
    // client at the port of the server it must reach, and waits until that server has one peer.
    TCountingServer four(QStringLiteral("127.0.0.1"));
    TCountingServer six(QStringLiteral("::1"));
    TFakeHosts hosts(
        {{QStringLiteral("dual.test"), {QStringLiteral("::1"), QStringLiteral("127.0.0.1")}},
         {QStringLiteral("six.test"), {QStringLiteral("::1")}}});
    struct TCase {
        const char* Host;
        TCountingServer& Server;
        const char* Address;
    };
    const TCase cases[] = {{"dual.test", four, "127.0.0.1"}, {"six.test", six, "::1"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Host);
        TTestClient client;
        client.SetAddress(QString::fromLatin1(c.Host));
        client.SetPort(c.Server.PortText());
        client.Open();
        // IPAddress already holds the chosen address when Open returns, before the server has
        // accepted.
        EXPECT_EQ(client.IPAddress(), QString::fromLatin1(c.Address));
        EXPECT_TRUE(WaitUntil([&] { return c.Server.Peers.size() == 1; }));
    }
}

TEST(IPv6Sockets, ConnectingToTheIPv6AnyAddressFails) {
    TTestClient client;
    client.SetAddress(QStringLiteral("::"));
    client.SetPort(QStringLiteral("119"));
    EXPECT_EQ(SockErrorOf([&] { client.Open(); }),
              QStringLiteral("Error 10049 (Can't assign requested address) connecting"));
    EXPECT_EQ(client.Socket()->Handle(), -1);
}

TEST(IPv6Sockets, DatagramsTravelOverTheIPv6LoopbackWithTheSendersAddress) {
    if (!HasIPv6Loopback()) {
        GTEST_SKIP() << NoIPv6Loopback;
    }
    TServerSocket receiver;
    // The udp protocol combined with the datagram socket class makes the listen socket a datagram
    // socket. Its OnRead takes each datagram with RecvFrom, which also fills in the sender's
    // address; the port that RecvFrom returns is not checked.
    receiver.SetProtocol(QStringLiteral("udp"));
    receiver.SetAddress(QStringLiteral("::1"));
    receiver.SetPort(QStringLiteral("0"));
    QByteArray received;
    QString from;
    receiver.OnRead = [&](TSockCtrl*, TSocketBase* socket) {
        char buffer[512];
        uint16_t port = 0;
        const int got =
            static_cast<TDatagramSocket*>(socket)->RecvFrom(buffer, sizeof buffer, from, port);
        received.append(buffer, got);
    };
    receiver.Listen(SocketClassOf<TDatagramSocket>());
    const uint16_t port = receiver.ListenSocket()->PortNumber();

    TTestClient sender;
    // FSocketClass must be set before Open for the client to build a datagram socket. Connected is
    // true as soon as Open returns, with no wait.
    sender.FSocketClass = SocketClassOf<TDatagramSocket>();
    sender.SetProtocol(QStringLiteral("udp"));
    sender.SetAddress(QStringLiteral("::1"));
    sender.SetPort(QString::number(port));
    sender.Open();
    ASSERT_TRUE(sender.Connected());
    EXPECT_EQ(sender.SendBuf("over six", 8), 8);
    ASSERT_TRUE(WaitUntil([&] { return received == "over six"; }));
    EXPECT_EQ(from, QStringLiteral("::1"));

    auto* datagram = static_cast<TDatagramSocket*>(sender.Socket());
    // SendTo addresses a datagram explicitly on the same socket. The receiver appends each
    // datagram to received, so both texts appear run together.
    EXPECT_EQ(datagram->SendTo(QStringLiteral("::1"), port, "addressed", 9), 9);
    ASSERT_TRUE(WaitUntil([&] { return received == "over sixaddressed"; }));
}
