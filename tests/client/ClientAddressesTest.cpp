// The upstream client and the addresses of its host: IPv6 ones, and a host with several, tried
// in turn within one time-out.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTimer>
#include <iostream>
#include <stdexcept>

#include "ClientTestSupport.h"
#include "FakeHosts.h"
#include "FakeUpstream.h"
#include "Loopback.h"
#include "NNTPClient.h"

using namespace std::chrono_literals;

namespace {

const std::vector<TState> ConnectedSteps = {ssResolvingHost, ssHostResolved, ssConnecting,
                                            ssConnected};
const std::vector<TState> RefusedSteps = {ssResolvingHost, ssHostResolved, ssConnecting, ssTimeOut};
// An attempt that runs out of time is given up, which closes the session.
const std::vector<TState> TimedOutSteps = {ssResolvingHost, ssHostResolved, ssConnecting,
                                           ssTimeOut,       ssDisconnected, ssQuit};

// A port on 127.0.0.1 that answers no connection attempt: the one place in its queue of
// connections waiting to be accepted is taken, and nothing is ever accepted.
class TSilentPort {
public:
    TSilentPort() {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        FFiller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* any = reinterpret_cast<sockaddr*>(&address);
        if (FListen < 0 || FFiller < 0 || ::bind(FListen, any, length) < 0 ||
            ::listen(FListen, 0) < 0 || ::getsockname(FListen, any, &length) < 0 ||
            ::connect(FFiller, any, length) < 0) {
            Close();
            throw std::runtime_error("no silent port");
        }
        FPort = ntohs(address.sin_port);
    }
    ~TSilentPort() { Close(); }
    TSilentPort(const TSilentPort&) = delete;
    TSilentPort& operator=(const TSilentPort&) = delete;

    QString PortText() const { return QString::number(FPort); }

private:
    void Close() {
        for (int* handle : {&FFiller, &FListen}) {
            if (*handle >= 0) {
                ::close(*handle);
                *handle = -1;
            }
        }
    }

    int FListen = -1;
    int FFiller = -1;
    uint16_t FPort = 0;
};

class ClientAddresses : public ::testing::Test {
protected:
    void ClearRecord() {
        Record.States.clear();
        Record.Protocols.clear();
        Record.Banners.clear();
        Record.ClearPieces();
    }
    bool Greeted() {
        return WaitUntil([&] { return !Record.Banners.empty(); });
    }
    bool Ended() {
        return WaitUntil([&] {
            return !Record.States.empty() &&
                   (Record.States.back() == ssTimeOut || Record.States.back() == ssQuit);
        });
    }

    TNNTPClient Client;
    TClientRecorder Record{Client};
};

}  // namespace

TEST_F(ClientAddresses, ConnectsToAnIPv6AddressWithOrWithoutBracketsLikeToAnyOther) {
    if (!HasIPv6Loopback()) {
        GTEST_SKIP() << NoIPv6Loopback;
    }
    TFakeUpstream server(QStringLiteral("::1"));
    for (const QString& host : {QStringLiteral("::1"), QStringLiteral("[::1]")}) {
        SCOPED_TRACE(host.toStdString());
        ClearRecord();
        Client.Connect(host, server.PortText());
        ASSERT_TRUE(Greeted());
        EXPECT_EQ(Record.States, ConnectedSteps);
        EXPECT_EQ(Record.Protocols, (std::vector<TProtocolState>{psWaiting, psReady}));
        EXPECT_EQ(Client.Socket()->AddressText(), QStringLiteral("::1"));
        Client.Quit();
    }
    EXPECT_EQ(server.Connections(), 2);
}

TEST_F(ClientAddresses, AHostWhoseFirstAddressRefusesIsReachedThroughTheNextAsOneAttempt) {
    // Nothing listens on the other address with the server's port; without IPv6 on this
    // machine ::1 fails before any attempt, which must give way to the next address as well.
    struct TCase {
        const char* Name;
        QString Listen;
        QStringList Addresses;
        bool NeedsIPv6;
    };
    const TCase cases[] = {
        {"::1 refuses, 127.0.0.1 answers",
         QStringLiteral("127.0.0.1"),
         {QStringLiteral("::1"), QStringLiteral("127.0.0.1")},
         false},
        {"127.0.0.1 refuses, ::1 answers",
         QStringLiteral("::1"),
         {QStringLiteral("127.0.0.1"), QStringLiteral("::1")},
         true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.NeedsIPv6 && !HasIPv6Loopback()) {
            std::cout << "[ SKIPPED  ] " << c.Name << ": " << NoIPv6Loopback << "\n";
            continue;
        }
        TFakeUpstream server(c.Listen);
        TFakeHosts hosts({{QStringLiteral("news.test"), c.Addresses}});
        ClearRecord();
        Client.SetTimeOut(10);
        Client.Connect(QStringLiteral("news.test"), server.PortText());
        ASSERT_TRUE(Greeted());
        EXPECT_EQ(Record.States, ConnectedSteps);
        EXPECT_EQ(Record.Protocols, (std::vector<TProtocolState>{psWaiting, psReady}));
        EXPECT_EQ(Client.Socket()->AddressText(), c.Addresses.back());
        EXPECT_EQ(server.Connections(), 1);
        Client.Quit();
    }
}

TEST_F(ClientAddresses, WhenEveryAddressRefusesTheOwnerHearsOneTimeOutAndCanConnectAgain) {
    TFakeHosts hosts(
        {{QStringLiteral("news.test"),
          {QStringLiteral("::1"), QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.1")}}});
    Client.SetTimeOut(10);
    Client.Connect(QStringLiteral("news.test"), UnusedPort());
    ASSERT_TRUE(Ended());
    RunEventsFor(100ms);  // nothing more comes
    EXPECT_EQ(Record.States, RefusedSteps);
    EXPECT_EQ(Record.Protocols, std::vector<TProtocolState>{psWaiting});

    TFakeUpstream server;
    Client.Connect(QStringLiteral("news.test"), server.PortText());
    EXPECT_TRUE(Greeted());
}

TEST_F(ClientAddresses, OneTimeOutBoundsTheLookupAndEveryAttemptTogether) {
    // The lookup takes most of the time; ::1 refuses and 127.0.0.1 never answers, and what is
    // left of the time-out, not a time-out of its own, ends that attempt.
    TSilentPort silent;
    TFakeHosts hosts(
        {{QStringLiteral("news.test"), {QStringLiteral("::1"), QStringLiteral("127.0.0.1")}}});
    TLookupGate gate;
    QTimer::singleShot(1500, [&] { gate.Open(); });
    Client.SetTimeOut(2);
    QElapsedTimer clock;
    clock.start();
    Client.Connect(QStringLiteral("news.test"), silent.PortText());
    ASSERT_TRUE(Ended());
    const qint64 elapsed = clock.elapsed();
    EXPECT_GE(elapsed, 1900);
    // A time-out of the attempt's own would end it at 3.5 s at the earliest (1.5 + 2); the margin
    // is for a loaded machine.
    EXPECT_LT(elapsed, 3300);
    EXPECT_EQ(Record.States, TimedOutSteps);
    EXPECT_EQ(Record.Protocols, (std::vector<TProtocolState>{psWaiting, psReady}));
}

TEST_F(ClientAddresses, QuitWhileAnAttemptWaitsEndsItAndNoTimeOutFollows) {
    TSilentPort silent;
    Client.SetTimeOut(1);
    Client.Connect(QStringLiteral("127.0.0.1"), silent.PortText());
    RunEventsFor(200ms);
    Client.Quit();
    RunEventsFor(1500ms);
    EXPECT_EQ(std::count(Record.States.begin(), Record.States.end(), ssTimeOut), 0);
    EXPECT_EQ(Record.States.back(), ssQuit);
}
