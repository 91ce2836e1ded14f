// The local server's addresses: "localhost" is served on 127.0.0.1 and on ::1, so a newsreader
// that tries ::1 first is answered at once; the newsreader limit counts both.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>

#include "Loopback.h"
#include "ServerFixture.h"

namespace {

constexpr const char* Greeting = "200 Connection Accepted - posting OK";
constexpr const char* Rejected = "500 Connection Rejected";

class LoopbackAddresses : public ServerTest {
protected:
    void ServeOn(const QString& address, const QString& port = QStringLiteral("0")) {
        TOptionsData options;
        TNNTPConfig().ReadOptions(options);
        AssignField(options.LocalAddress, TOptionsData::MaxAddress, address);
        AssignField(options.LocalPort, TOptionsData::MaxPort, port);
        TNNTPConfig().WriteOptions(options);
    }

    // A newsreader at the address, and the server's first line to it ("<closed>" when the
    // connection could not be made).
    QByteArray Greet(TNntpTestClient& reader, const char* address) {
        return reader.Connect(Port, address) ? reader.ReadLine() : QByteArray("<closed>");
    }
};

// Holds a port of ::1 the way another program would, listening on it.
class TIPv6Occupier {
public:
    TIPv6Occupier() {
        FHandle = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        socklen_t length = sizeof address;
        auto* any = reinterpret_cast<sockaddr*>(&address);
        if (FHandle >= 0 && ::bind(FHandle, any, length) == 0 && ::listen(FHandle, 4) == 0 &&
            ::getsockname(FHandle, any, &length) == 0) {
            Port = ntohs(address.sin6_port);
        }
    }
    ~TIPv6Occupier() {
        if (FHandle >= 0) {
            ::close(FHandle);
        }
    }
    TIPv6Occupier(const TIPv6Occupier&) = delete;
    TIPv6Occupier& operator=(const TIPv6Occupier&) = delete;

    uint16_t Port = 0;

private:
    int FHandle = -1;
};

}  // namespace

TEST_F(LoopbackAddresses, LocalhostIsServedOnTheIPv4AndTheIPv6Loopback) {
    ServeOn(QStringLiteral("localhost"));
    StartServer();
    TNntpTestClient four;
    EXPECT_EQ(Greet(four, "127.0.0.1"), Greeting);
    if (!HasIPv6Loopback()) {
        GTEST_SKIP() << NoIPv6Loopback << "; 127.0.0.1 alone serves";
    }
    TNntpTestClient six;
    EXPECT_EQ(Greet(six, "::1"), Greeting);
    EXPECT_EQ(six.Command("MODE READER"), "200 Command accepted");
    EXPECT_EQ(four.Command("MODE READER"), "200 Command accepted");
}

TEST_F(LoopbackAddresses, TheLimitOfThreeNewsreadersCountsBothAddresses) {
    if (!HasIPv6Loopback()) {
        GTEST_SKIP() << NoIPv6Loopback;
    }
    ServeOn(QStringLiteral("localhost"));
    StartServer();
    TNntpTestClient readers[3];
    EXPECT_EQ(Greet(readers[0], "127.0.0.1"), Greeting);
    EXPECT_EQ(Greet(readers[1], "::1"), Greeting);
    EXPECT_EQ(Greet(readers[2], "127.0.0.1"), Greeting);
    for (const char* address : {"::1", "127.0.0.1"}) {
        TNntpTestClient refused;
        EXPECT_EQ(Greet(refused, address), Rejected) << address;
        EXPECT_TRUE(refused.WaitClosed()) << address;
    }
    // The place one of them leaves is free for a newsreader at the other address.
    readers[1].Disconnect();
    TNntpTestClient next;
    QByteArray greeting = Greet(next, "127.0.0.1");
    for (int attempt = 0; greeting == Rejected && attempt < 50; ++attempt) {
        greeting = Greet(next, "127.0.0.1");  // the server may not have seen the close yet
    }
    EXPECT_EQ(greeting, Greeting);
}

TEST_F(LoopbackAddresses, AnIPAddressIsServedAloneWhetherIPv4OrIPv6) {
    struct TCase {
        const char* Setting;
        const char* Served;
        const char* NotServed;
        bool NeedsIPv6;
    };
    const TCase cases[] = {
        {"127.0.0.1", "127.0.0.1", "::1", false},
        {"::1", "::1", "127.0.0.1", true},
        {"[::1]", "::1", "127.0.0.1", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Setting);
        if (c.NeedsIPv6 && !HasIPv6Loopback()) {
            std::cout << "[ SKIPPED  ] " << c.Setting << ": " << NoIPv6Loopback << "\n";
            continue;
        }
        ServeOn(QString::fromLatin1(c.Setting));
        StartServer();
        TNntpTestClient served;
        EXPECT_EQ(Greet(served, c.Served), Greeting);
        TNntpTestClient elsewhere;
        EXPECT_EQ(Greet(elsewhere, c.NotServed), "<closed>");
        StopServer();
    }
}

TEST_F(LoopbackAddresses, APortAnotherProgramHoldsOnTheIPv6LoopbackLeaves127ServingAlone) {
    if (!HasIPv6Loopback()) {
        GTEST_SKIP() << NoIPv6Loopback;
    }
    TIPv6Occupier occupier;
    ASSERT_NE(occupier.Port, 0);
    ServeOn(QStringLiteral("localhost"), QString::number(occupier.Port));
    StartServer();
    EXPECT_EQ(Port, occupier.Port);
    TNntpTestClient reader;
    EXPECT_EQ(Greet(reader, "127.0.0.1"), Greeting);
}
