// One download as the job drives it: GROUP, XOVER over the whole group, then every article
// fetched into a real store in a temporary program home, and QUIT. Prints articles per second,
// CPU seconds per article and the peak resident memory of the downloading process.
//
//   download_bench [ARTICLES] [--mode=one|apart|both] [--tls=off|on|both] [--starttls]
//                  [--window=W] [--rtt=MS]
//   download_bench --host=H --port=P --group=G [--window=W] [--tls=on --trust=CERT.pem]
//                                                                 (a real server instead)
//
// Mode "one" serves each reply in one write; mode "apart" writes a reply's status line and its
// data in two writes with Nagle's algorithm left on at the server, as INN does as shipped.
// --tls=on speaks TLS from the first byte, with a certificate made for the run and trusted through
// SSL_CERT_FILE (for a real server: the file given with --trust); "connect s" is the time from
// the connection attempt to the session being ready, the handshake included. --starttls makes
// "on" mean STARTTLS on the plain port.
// --rtt puts a relay between the two that holds every piece MS/2 milliseconds each way, as a
// server across a network would: the fetch window matters there, not over plain loopback.
//
// The fake upstream server runs in a process of its own and so does each download: the
// download's peak memory (getrusage RUSAGE_SELF in that process) counts neither the server's
// copy of the group nor an earlier mode's run. The parent starts no thread and no Qt object
// before it forks.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BenchArticles.h"
#include "FakeUpstream.h"
#include "FirstRun.h"
#include "MaintenanceServer.h"
#include "QueryServer.h"
#include "ReceiveArticle.h"
#include "Sqlite.h"
#include "TestCertificates.h"

namespace {

const QByteArray BenchGroup = "comp.bench";

struct TOptions {
    int Articles = 10000;
    std::vector<bool> Apart = {false, true};
    std::vector<bool> Tls = {false};
    bool StartTls = false;  // TLS after STARTTLS rather than from the first byte
    std::string Trust;      // the certificate file a TLS client trusts
    int Window = 0;         // 0: the receiver's own
    int RttMs = 0;          // 0: no relay
    std::string Host = "127.0.0.1";
    std::string Port;  // set: a real server, no fake one
    std::string Group = BenchGroup.toStdString();
};

// What a download process reports back through its pipe.
struct TResult {
    int Fetched = 0;
    int Stored = 0;
    double ConnectSeconds = 0;
    double OverviewSeconds = 0;
    double FetchSeconds = 0;
    double CpuSeconds = 0;
    long PeakRssKb = 0;
    long AnonymousKb = 0;  // at the end: the process's own memory
    long StoreMapKb = 0;   // at the end: the store's file as SQLite maps it
    char Error[160] = {};
};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// What /proc/self/smaps says at the end: anonymous memory, and the resident part of the
// mappings of the store's database file (SQLite reads it through mmap).
void MemoryAtTheEnd(TResult& result) {
    FILE* smaps = std::fopen("/proc/self/smaps", "r");
    if (smaps == nullptr) {
        return;
    }
    char line[512];
    bool store = false;
    while (std::fgets(line, sizeof line, smaps) != nullptr) {
        long kb = 0;
        if (std::sscanf(line, "Anonymous: %ld kB", &kb) == 1) {
            result.AnonymousKb += kb;
        } else if (std::sscanf(line, "Rss: %ld kB", &kb) == 1) {
            result.StoreMapKb += store ? kb : 0;
        } else if (std::strchr(line, '-') != nullptr && std::strstr(line, " kB") == nullptr) {
            store = std::strstr(line, "Store.db") != nullptr;  // a mapping's first line
        }
    }
    std::fclose(smaps);
}

bool WriteAll(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t size) {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, bytes, size);
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

using TClock = std::chrono::steady_clock;

// Forwards what arrives on `from` to `to`, each piece `delay` after it arrived, until either
// side closes.
void Relay(int from, int to, std::chrono::milliseconds delay) {
    std::deque<std::pair<TClock::time_point, std::string>> held;
    bool open = true;
    while (open || !held.empty()) {
        int wait = -1;
        if (!held.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                held.front().first - TClock::now());
            wait = static_cast<int>(std::max<long>(0, left.count()));
        }
        int polled = 0;
        if (open) {
            pollfd ready{from, POLLIN, 0};
            polled = ::poll(&ready, 1, wait);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        }
        if (polled > 0) {
            char buffer[65536];
            const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
            const int on = 1;  // a delayed acknowledgement would add a stall of the relay's own
            ::setsockopt(from, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
            if (got <= 0) {
                open = false;
            } else {
                held.emplace_back(TClock::now() + delay,
                                  std::string(buffer, static_cast<size_t>(got)));
            }
        }
        while (!held.empty() && held.front().first <= TClock::now()) {
            const std::string& piece = held.front().second;
            size_t sent = 0;
            while (sent < piece.size()) {
                const ssize_t n =
                    ::send(to, piece.data() + sent, piece.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    ::shutdown(from, SHUT_RDWR);
                    return;
                }
                sent += static_cast<size_t>(n);
            }
            held.pop_front();
        }
    }
    ::shutdown(to, SHUT_WR);
}

// Listens on loopback and relays each connection to `target` with the round trip `rttMs`.
// Returns the port it listens on.
uint16_t StartRelay(uint16_t target, int rttMs) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 4);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::thread([listener, target, rttMs] {
        for (;;) {
            const int client = ::accept(listener, nullptr, nullptr);
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(target);
            if (client < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
                return;
            }
            const int on = 1;  // the relay itself must add no delay of its own
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            const std::chrono::milliseconds half(rttMs / 2);
            std::thread(Relay, client, server, half).detach();
            std::thread(Relay, server, client, half).detach();
        }
    }).detach();
    return ntohs(address.sin_port);
}

// The server process: serves the group until the parent closes `control`.
[[noreturn]] void ServeGroup(int articles, bool apart, bool tls, bool startTls,
                             const std::string& trust, int rttMs, int portPipe, int control) {
    int status = 0;
    {
        std::vector<TFakeArticle> group;
        group.reserve(static_cast<size_t>(articles));
        const QByteArray date = BenchRecentDate();
        for (int n = 1; n <= articles; ++n) {
            group.push_back(BenchArticle(n, BenchGroup, date));
        }
        TFakeUpstream server;
        server.SetStatusLineApart(apart);
        server.SetNagle(apart);
        server.AddGroup(BenchGroup, std::move(group));
        if (tls) {
            const TTestAuthority authority;
            authority.WriteCertificate(QString::fromStdString(trust));
            const TIssuedCertificate certificate = authority.Issue(
                {.Names = {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")}});
            server.SetTls(startTls ? TFakeTls::StartTls : TFakeTls::Tls, certificate.CertificatePem,
                          certificate.KeyPem);
        }
        const uint16_t port = rttMs > 0 ? StartRelay(server.Port(), rttMs) : server.Port();
        if (!WriteAll(portPipe, &port, sizeof port)) {
            status = 1;
        }
        ::close(portPipe);
        char byte = 0;
        while (status == 0 && ::read(control, &byte, 1) > 0) {
        }
    }
    _exit(status);
}

void Fail(TResult& result, const char* what) {
    std::snprintf(result.Error, sizeof result.Error, "%s", what);
}

// The download process's work.
TResult Download(const TOptions& options, const std::string& port, bool tls) {
    TResult result;
    QTemporaryDir home;
    qputenv("PARLOWEN_HOME", home.path().toUtf8());
    PrepareFirstRun();
    const QString group = QString::fromStdString(options.Group);
    TMaintenanceServer().AddNewsGroup(
        {group, QStringLiteral("260301"), {}, {}, QStringLiteral("y")});

    const TSqliteDatabase::TUnmappedScope unmapped;  // as the download job runs the receiver
    TReceiveArticle receiver;
    receiver.SetTimeOut(30);
    if (tls) {
        qputenv("SSL_CERT_FILE", QByteArray::fromStdString(options.Trust));
        TUpstreamAccount account;
        account.TlsMode = options.StartTls ? TTlsMode::StartTls : TTlsMode::Tls;
        receiver.SetAccount(account);
    }
    if (options.Window > 0) {
        receiver.SetFetchWindow(options.Window);
    }
    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    receiver.OpenServer(QString::fromStdString(options.Host), QString::fromStdString(port));
    if (receiver.ReplyState() != ssConnecting) {
        Fail(result, receiver.StopText().left(150).toUtf8().constData());
        return result;
    }
    result.ConnectSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    receiver.OpenGroup(group);
    if (receiver.GroupLast() == 0) {
        Fail(result, "the group is empty or missing");
        return result;
    }
    receiver.ArticleNumbers().clear();
    receiver.ReadOverview(
        QStringLiteral("%1-%2").arg(receiver.GroupFirst()).arg(receiver.GroupLast()));
    const auto overviewDone = std::chrono::steady_clock::now();
    const std::vector<int>& numbers = receiver.ArticleNumbers();
    for (size_t j = 0; j < numbers.size(); ++j) {
        receiver.FetchArticle(numbers[j]);
        if (receiver.ReplyState() != ssBody) {
            Fail(result, "a fetch stopped the run");
            break;
        }
        ++result.Fetched;
    }
    const auto fetchDone = std::chrono::steady_clock::now();
    receiver.Quit();
    result.CpuSeconds = CpuSeconds() - cpuBefore;
    result.OverviewSeconds = std::chrono::duration<double>(overviewDone - start).count();
    result.FetchSeconds = std::chrono::duration<double>(fetchDone - overviewDone).count();

    // Taken before the check below, which reads the whole group back.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    result.PeakRssKb = usage.ru_maxrss;
    MemoryAtTheEnd(result);

    TQueryServer query;
    TGroup stored;
    query.SelectGroup(stored, group);
    result.Stored = stored.Count;
    return result;
}

bool RunDownload(const TOptions& options, const std::string& port, bool tls, TResult& result) {
    int pipe[2];
    if (::pipe(pipe) != 0) {
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        int argc = 1;
        char name[] = "download_bench";
        char* argv[] = {name, nullptr};
        TResult own;
        {
            QCoreApplication app(argc, argv);  // the sockets are driven by its event loop
            own = Download(options, port, tls);
        }
        _exit(WriteAll(pipe[1], &own, sizeof own) ? 0 : 1);
    }
    ::close(pipe[1]);
    const bool read = child > 0 && ReadAll(pipe[0], &result, sizeof result);
    ::close(pipe[0]);
    int status = 0;
    if (child > 0) {
        ::waitpid(child, &status, 0);
    }
    return read;
}

void Report(const char* mode, const TResult& r) {
    const double total = r.OverviewSeconds + r.FetchSeconds;
    std::printf("%-40s %8d %10.0f %10.0f %12.1f %9.4f %8.1f %8.1f %8.1f %8.1f%s%s\n", mode,
                r.Stored, r.Fetched / (r.FetchSeconds > 0 ? r.FetchSeconds : 1),
                r.Fetched / (total > 0 ? total : 1),
                r.Fetched > 0 ? r.CpuSeconds / r.Fetched * 1e6 : 0.0, r.ConnectSeconds,
                r.OverviewSeconds, r.PeakRssKb / 1024.0, r.AnonymousKb / 1024.0,
                r.StoreMapKb / 1024.0, r.Error[0] != 0 ? "  ERROR: " : "", r.Error);
    std::fflush(stdout);
}

bool ParseOptions(int argc, char** argv, TOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&arg](const char* name) -> const char* {
            const size_t length = std::strlen(name);
            return arg.compare(0, length, name) == 0 ? arg.c_str() + length : nullptr;
        };
        if (const char* v = value("--mode=")) {
            const std::string mode = v;
            options.Apart = mode == "one"     ? std::vector<bool>{false}
                            : mode == "apart" ? std::vector<bool>{true}
                                              : std::vector<bool>{false, true};
        } else if (const char* t = value("--tls=")) {
            const std::string tls = t;
            options.Tls = tls == "on"     ? std::vector<bool>{true}
                          : tls == "both" ? std::vector<bool>{false, true}
                                          : std::vector<bool>{false};
        } else if (arg == "--starttls") {
            options.StartTls = true;
        } else if (const char* c = value("--trust=")) {
            options.Trust = c;
        } else if (const char* w = value("--window=")) {
            options.Window = std::atoi(w);
        } else if (const char* r = value("--rtt=")) {
            options.RttMs = std::atoi(r);
        } else if (const char* h = value("--host=")) {
            options.Host = h;
        } else if (const char* p = value("--port=")) {
            options.Port = p;
        } else if (const char* g = value("--group=")) {
            options.Group = g;
        } else if (!arg.empty() && arg[0] != '-') {
            options.Articles = std::atoi(arg.c_str());
        } else {
            return false;
        }
    }
    return options.Articles > 0;
}

}  // namespace

int main(int argc, char** argv) {
    TOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [ARTICLES] [--mode=one|apart|both] [--tls=off|on|both] "
                     "[--window=W] [--rtt=MS] [--host=H --port=P --group=G [--trust=CERT]]\n",
                     argv[0]);
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    std::printf("%-40s %8s %10s %10s %12s %9s %8s %8s %8s %8s\n", "mode", "stored", "fetch a/s",
                "total a/s", "CPU us/art", "connect s", "XOVER s", "peak MB", "anon MB",
                "db map MB");
    if (!options.Port.empty()) {
        TResult result;
        const bool tls = options.Tls.back();
        if (!RunDownload(options, options.Port, tls, result)) {
            return 1;
        }
        const char* how = !tls ? "" : options.StartTls ? " STARTTLS" : " TLS";
        Report((options.Host + ":" + options.Port + how).c_str(), result);
        return result.Error[0] == 0 ? 0 : 1;
    }
    // In the system's temporary directory ($TMPDIR honoured), made now.
    std::string trust =
        (std::filesystem::temp_directory_path() / "download_bench_ca_XXXXXX").string();
    const int trustFile = ::mkstemp(trust.data());
    if (trustFile < 0) {
        return 1;
    }
    ::close(trustFile);
    options.Trust = trust;
    int failures = 0;
    for (const bool tls : options.Tls) {
        for (const bool apart : options.Apart) {
            int portPipe[2];
            int control[2];
            if (::pipe(portPipe) != 0 || ::pipe(control) != 0) {
                return 1;
            }
            const pid_t server = ::fork();
            if (server == 0) {
                ::close(portPipe[0]);
                ::close(control[1]);
                ServeGroup(options.Articles, apart, tls, options.StartTls, options.Trust,
                           options.RttMs, portPipe[1], control[0]);
            }
            ::close(portPipe[1]);
            ::close(control[0]);
            uint16_t port = 0;
            TResult result;
            const bool served = ReadAll(portPipe[0], &port, sizeof port);
            ::close(portPipe[0]);
            const bool ran = served && RunDownload(options, std::to_string(port), tls, result);
            ::close(control[1]);  // the server ends
            ::waitpid(server, nullptr, 0);
            if (!ran) {
                std::fprintf(stderr, "the download did not run\n");
                return 1;
            }
            const std::string mode =
                std::string(apart ? "status apart, Nagle at the server" : "one write per reply") +
                (!tls               ? ""
                 : options.StartTls ? ", STARTTLS"
                                    : ", TLS");
            Report(mode.c_str(), result);
            failures += result.Error[0] != 0 || result.Stored != options.Articles ? 1 : 0;
        }
    }
    ::unlink(trust.c_str());
    return failures == 0 ? 0 : 1;
}
