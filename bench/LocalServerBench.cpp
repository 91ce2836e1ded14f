// The local server as newsreaders use it, over loopback: GROUP on 10,000 and 100,000 articles, an
// overview of a whole group, articles one at a time and five in flight, HEAD and BODY, three
// readers at once against one, and how much the process grows while it serves an overview of
// 100,000 articles. The same runs against INN when the harness's private instance can be started
// (see InnBenchServer.h), against servers already running that PARLOWEN_BENCH_OTHER names
// ("name=port,..."), and against a trivial server that shows the machine's own limits (see
// LoopbackFloor.h); a table at the end sets the figures side by side.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchNntpClient.h"
#include "Config.h"
#include "FirstRun.h"
#include "InnBenchServer.h"
#include "ListenerThread.h"
#include "LoopbackFloor.h"
#include "MaintenanceServer.h"
#include "ReaderStore.h"
#include "ServerBenchArticles.h"

namespace {

using TClock = std::chrono::steady_clock;

const QByteArray SmallGroup = "parlowen.bench";
const QByteArray BigGroup = "parlowen.bench.big";
constexpr int SmallArticles = 10000;
constexpr int BigArticles = 100000;
// The machine is shared and its scheduling varies from run to run: every figure is the median of
// a few runs, shown with its spread.
constexpr int Repetitions = 5;

// Reads /proc/self/statm, whose second field is resident pages, and converts it to KiB. For
// example, 3000 pages of 4096 bytes give 3000 × 4 = 12000 KiB. Returns 0 when the file cannot be
// opened or parsed.
long ResidentKiB() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Creates the group, then stores count generated articles numbered 1 to count. Each stored field
// is read back out of the generated head, so the stored columns match the header text the server
// returns. groupNo must be the number the store gives this group; the constructor passes 1 and 2
// in creation order.
void StoreGroup(TMaintenanceServer& store, const QByteArray& name, int groupNo, int count) {
    store.AddNewsGroup(
        {QString::fromLatin1(name), QStringLiteral("260301"), {}, {}, QStringLiteral("y")});
    const QByteArray date = BenchArticleDate();
    for (int n = 1; n <= count; ++n) {
        const TBenchArticle written = MakeBenchArticle(name, n, date, true);
        TArticle article;
        article.DateCreate = "12/12/2026";
        article.TimeCreate = "10:00:00";
        article.ArticleFrom = BenchHeaderValue(written.Head, "From");
        article.DateTimeCreate = BenchHeaderValue(written.Head, "Date");
        article.Subject = BenchHeaderValue(written.Head, "Subject");
        article.MessageId = BenchHeaderValue(written.Head, "Message-ID");
        article.References = BenchHeaderValue(written.Head, "References");
        article.Organisation = BenchHeaderValue(written.Head, "Organization");
        article.Lines = BenchHeaderValue(written.Head, "Lines");
        article.Newsgroups = BenchHeaderValue(written.Head, "Newsgroups");
        article.Path = BenchHeaderValue(written.Head, "Path");
        article.XRef = BenchHeaderValue(written.Head, "Xref");
        article.HeaderBlock = written.Head;
        article.MessageText = written.Body;
        store.StoreArticle(article, groupNo);
    }
}

// Only the big group is checked, and only for an exact count of BigArticles. Any other count makes
// the constructor clear the store and refill both groups.
bool Filled() {
    TGroup big;
    TReaderStore stored;
    return stored.FindGroup(big, QString::fromLatin1(BigGroup)) &&
           stored.ArticleCount(big.GroupNo) == BigArticles;
}

// Parlowen's local server in its listener thread, over a store in a home of its own: a
// temporary one, or the directory PARLOWEN_BENCH_HOME names, filled on its first run and kept.
struct TParlowen {
    // Created even when PARLOWEN_BENCH_HOME is set; only this temporary directory goes away with
    // the object.
    QTemporaryDir Temporary;
    TListenerThread Listener;

    TParlowen() {
        const QString kept = qEnvironmentVariable("PARLOWEN_BENCH_HOME");
        const QString home = kept.isEmpty() ? Temporary.path() : kept;
        QDir().mkpath(home);
        // The home is put into PARLOWEN_HOME before the first-run preparation and before the
        // options are read and written.
        qputenv("PARLOWEN_HOME", home.toUtf8());
        PrepareFirstRun();
        TOptionsData options;
        TNNTPConfig().ReadOptions(options);
        // Loopback only, with port 0; main reads the port actually in use from ListeningPort.
        AssignField(options.LocalAddress, TOptionsData::MaxAddress, QStringLiteral("127.0.0.1"));
        AssignField(options.LocalPort, TOptionsData::MaxPort, QStringLiteral("0"));
        TNNTPConfig().WriteOptions(options);
        if (!Filled()) {
            std::printf("Storing %d + %d articles...\n", SmallArticles, BigArticles);
            std::fflush(stdout);
            // The store file and its -wal and -shm companions are removed, so an interrupted fill
            // starts again from an empty store rather than adding to a partial one.
            for (const char* suffix : {"", "-wal", "-shm"}) {
                QFile::remove(StoreFilePath() + QLatin1String(suffix));  // a fill cut short
            }
            TMaintenanceServer store;
            StoreGroup(store, SmallGroup, 1, SmallArticles);
            StoreGroup(store, BigGroup, 2, BigArticles);
        }
        // Waiting here ensures the listener is up before main asks it for its port.
        Listener.start();
        Listener.WaitUntilStarted();
    }
};

struct TTarget {
    std::string Name;
    uint16_t Port = 0;
    // When false, GROUP on the big group is not registered for this server.
    bool HasBigGroup = true;
};

// The figures for the table at the end: per row, per server.
struct TRow {
    std::string Unit;
    bool RateIsBetter = false;  // a rate (more is better) rather than a time
    std::map<std::string, std::vector<double>> Values;  // one per repetition
};
// A vector of pairs keeps rows in the order they were first recorded, which is the order the table
// prints them.
std::vector<std::pair<std::string, TRow>> Rows;
std::vector<TTarget> Targets;

// Finds the row by name, creating it on first use. The unit and rate flag given later for the same
// row are ignored.
void Record(const std::string& row, const std::string& unit, bool rate, const TTarget& target,
            double value) {
    auto found =
        std::find_if(Rows.begin(), Rows.end(), [&](const auto& r) { return r.first == row; });
    if (found == Rows.end()) {
        Rows.push_back({row, {unit, rate, {}}});
        found = Rows.end() - 1;
    }
    found->second.Values[target.Name].push_back(value);
}

// The median of a server's repetitions, 0 when it has none.
double Median(const TRow& row, const std::string& target) {
    const auto found = row.Values.find(target);
    if (found == row.Values.end() || found->second.empty()) {
        return 0;
    }
    std::vector<double> values = found->second;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// "median (lowest-highest)" of a server's repetitions.
std::string Spread(const TRow& row, const std::string& target) {
    const auto found = row.Values.find(target);
    if (found == row.Values.end() || found->second.empty()) {
        return "-";
    }
    const auto [low, high] = std::minmax_element(found->second.begin(), found->second.end());
    // Medians below 100 get three decimals, others none. For example, 0.0421 ms prints as "0.042
    // (0.040-0.047)" and 52000 articles/s as "52000 (49800-53100)".
    const bool small = Median(row, target) < 100;
    char text[96];
    std::snprintf(text, sizeof text, small ? "%.3f (%.3f-%.3f)" : "%.0f (%.0f-%.0f)",
                  Median(row, target), *low, *high);
    return text;
}

double Seconds(TClock::duration elapsed) {
    return std::chrono::duration<double>(elapsed).count();
}

struct TSelected {
    int Count = 0;
    int First = 0;
    int Last = 0;
};

// A connected reader with the group selected; the benchmark is skipped when that fails.
bool Open(benchmark::State& state, const TTarget& target, const QByteArray& group,
          TBenchNntpClient& client, TSelected& selected) {
    // A reader of the benchmark before may still hold its place for a moment.
    bool connected = client.Connect(target.Port);
    // Retries up to 100 times, 10 ms apart: about one extra second before giving up.
    for (int attempt = 0; !connected && attempt < 100; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        connected = client.Connect(target.Port);
    }
    if (!connected) {
        state.SkipWithError("no connection");
        return false;
    }
    const TBenchNntpClient::TReply reply = client.Command("GROUP " + group.toStdString());
    // Anything other than 211 followed by three numbers skips the benchmark.
    if (std::sscanf(reply.Status.c_str(), "211 %d %d %d", &selected.Count, &selected.First,
                    &selected.Last) != 3) {
        state.SkipWithError("GROUP failed");
        return false;
    }
    return true;
}

// For example, ("ARTICLE", 42) gives "ARTICLE 42\r\n".
std::string Numbered(const char* verb, int number) {
    return std::string(verb) + ' ' + std::to_string(number) + "\r\n";
}

void Group(benchmark::State& state, const TTarget& target, const QByteArray& group,
           const std::string& row) {
    TBenchNntpClient client;
    TSelected selected;
    if (!Open(state, target, group, client, selected)) {
        return;
    }
    // Connecting and the first GROUP happen before the clock starts, so only repeated GROUP
    // commands are timed. The figure is elapsed ms divided by iterations.
    const std::string command = "GROUP " + group.toStdString();
    const auto start = TClock::now();
    for (auto _ : state) {
        if (client.Command(command).Code != 211) {
            state.SkipWithError("GROUP failed");
            return;
        }
    }
    Record(row, "ms", false, target,
           Seconds(TClock::now() - start) * 1000 / static_cast<double>(state.iterations()));
}

void Xover(benchmark::State& state, const TTarget& target) {
    TBenchNntpClient client;
    TSelected selected;
    if (!Open(state, target, SmallGroup, client, selected)) {
        return;
    }
    // Covers the group's whole number range. The check below expects one line per article, so the
    // range must have no gaps.
    const std::string command =
        "XOVER " + std::to_string(selected.First) + '-' + std::to_string(selected.Last);
    const auto start = TClock::now();
    for (auto _ : state) {
        const TBenchNntpClient::TReply reply = client.Command(command, 224, true);
        if (reply.Lines != static_cast<size_t>(selected.Count)) {
            state.SkipWithError("wrong number of overview lines");
            return;
        }
    }
    // The rate is total overview lines over the wall time of all iterations.
    const double lines = static_cast<double>(state.iterations()) * selected.Count;
    state.counters["lines_per_second"] = benchmark::Counter(lines, benchmark::Counter::kIsRate);
    Record("XOVER, 10,000 lines", "lines/s", true, target, lines / Seconds(TClock::now() - start));
}

// Every article of the group, with at most inFlight commands sent ahead of their replies.
bool FetchAll(TBenchNntpClient& client, const TSelected& selected, const char* verb, int code,
              int inFlight) {
    int sent = selected.First;
    for (; sent <= selected.Last && sent < selected.First + inFlight; ++sent) {
        client.Send(Numbered(verb, sent));
    }
    for (int received = selected.First; received <= selected.Last; ++received) {
        if (client.Read(code).Code != code) {
            return false;
        }
        if (sent <= selected.Last) {
            client.Send(Numbered(verb, sent++));
        }
    }
    return true;
}

void Fetch(benchmark::State& state, const TTarget& target, const char* verb, int code, int inFlight,
           const std::string& row) {
    TBenchNntpClient client;
    TSelected selected;
    if (!Open(state, target, SmallGroup, client, selected)) {
        return;
    }
    // One iteration fetches the whole group; the rate is iterations × Count over the elapsed time.
    const auto start = TClock::now();
    for (auto _ : state) {
        if (!FetchAll(client, selected, verb, code, inFlight)) {
            state.SkipWithError("an article was not served");
            return;
        }
    }
    const double articles = static_cast<double>(state.iterations()) * selected.Count;
    state.counters["per_second"] = benchmark::Counter(articles, benchmark::Counter::kIsRate);
    Record(row, "articles/s", true, target, articles / Seconds(TClock::now() - start));
}

// Readers at once, each fetching every article of the group one at a time.
void Readers(benchmark::State& state, const TTarget& target, int readers) {
    std::vector<std::unique_ptr<TBenchNntpClient>> clients;
    TSelected selected;
    for (int i = 0; i < readers; ++i) {
        clients.push_back(std::make_unique<TBenchNntpClient>());
        // Each reader has its own connection. Every Open writes into the same selected, so all
        // threads use the numbers of the last one.
        if (!Open(state, target, SmallGroup, *clients.back(), selected)) {
            return;
        }
    }
    const auto start = TClock::now();
    for (auto _ : state) {
        std::vector<std::thread> threads;
        // char rather than bool, because vector<bool> packs bits and concurrent writes to
        // neighbouring elements would race; char elements are separate objects.
        std::vector<char> served(static_cast<size_t>(readers), 0);
        for (int i = 0; i < readers; ++i) {
            // i is captured by value and the rest by reference. The threads are joined within the
            // same iteration, so the references stay valid.
            threads.emplace_back([&, i] {
                served[static_cast<size_t>(i)] =
                    FetchAll(*clients[static_cast<size_t>(i)], selected, "ARTICLE", 220, 1);
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        if (std::count(served.begin(), served.end(), 0) != 0) {
            state.SkipWithError("an article was not served");
            return;
        }
    }
    // Counts the articles of every reader, so the rate is the combined throughput.
    const double articles = static_cast<double>(state.iterations()) * selected.Count * readers;
    state.counters["per_second"] = benchmark::Counter(articles, benchmark::Counter::kIsRate);
    Record(readers == 1 ? "ARTICLE, 1 reader" : "ARTICLE, 3 readers at once", "articles/s", true,
           target, articles / Seconds(TClock::now() - start));
}

// The server runs in this process: its growth while it serves an overview of the big group.
void XoverMemory(benchmark::State& state, const TTarget& target) {
    TBenchNntpClient client;
    TSelected selected;
    if (!Open(state, target, BigGroup, client, selected)) {
        return;
    }
    const std::string command =
        "XOVER " + std::to_string(selected.First) + '-' + std::to_string(selected.Last);
    // The resident size is of this whole process, which includes the listener thread. That is why
    // this benchmark is registered only for the in-process server. Growth can be zero or negative
    // when memory is returned.
    const long idle = ResidentKiB();
    for (auto _ : state) {
        if (client.Command(command, 224, true).Lines != static_cast<size_t>(selected.Count)) {
            state.SkipWithError("wrong number of overview lines");
            return;
        }
    }
    const double growth = static_cast<double>(ResidentKiB() - idle);
    state.counters["rss_growth_KiB"] = growth;
    Record("RSS growth, XOVER 100,000", "KiB", false, target, growth);
}

void Register(const TTarget& target) {
    // Names each benchmark "name/target" and measures wall time, since the work happens in the
    // server or in other threads. The registration is returned so callers can change the unit or
    // iteration settings.
    const auto add = [&](const std::string& name, auto&& body) {
        return benchmark::RegisterBenchmark(
                   (name + '/' + target.Name).c_str(),
                   [target, body](benchmark::State& state) { body(state, target); })
            ->UseRealTime()
            ->Repetitions(Repetitions)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
    };
    add("Group10000", [](benchmark::State& s, const TTarget& t) {
        Group(s, t, SmallGroup, "GROUP, 10,000 articles");
    })->Unit(benchmark::kMicrosecond);
    if (target.HasBigGroup) {
        add("Group100000", [](benchmark::State& s, const TTarget& t) {
            Group(s, t, BigGroup, "GROUP, 100,000 articles");
        })->Unit(benchmark::kMicrosecond);
    }
    add("Xover10000", Xover);
    add("ArticleOneAtATime", [](benchmark::State& s, const TTarget& t) {
        Fetch(s, t, "ARTICLE", 220, 1, "ARTICLE, one at a time");
    });
    add("ArticleFiveInFlight", [](benchmark::State& s, const TTarget& t) {
        Fetch(s, t, "ARTICLE", 220, 5, "ARTICLE, 5 in flight");
    });
    add("HeadOneAtATime", [](benchmark::State& s, const TTarget& t) {
        Fetch(s, t, "HEAD", 221, 1, "HEAD, one at a time");
    });
    add("BodyOneAtATime", [](benchmark::State& s, const TTarget& t) {
        Fetch(s, t, "BODY", 222, 1, "BODY, one at a time");
    });
    add("OneReader", [](benchmark::State& s, const TTarget& t) { Readers(s, t, 1); });
    add("ThreeReaders", [](benchmark::State& s, const TTarget& t) { Readers(s, t, 3); });
    if (target.Name == "Parlowen") {
        // A fixed three iterations and a single repetition, so the memory figure comes from one
        // known amount of work.
        add("XoverMemory100000", XoverMemory)->Iterations(3)->Repetitions(1);
    }
}

bool Has(const std::string& name) {
    return std::any_of(Targets.begin(), Targets.end(),
                       [&](const TTarget& target) { return target.Name == name; });
}

// Prints a header, then one line per row with each server's spread. When INN was measured, a last
// column gives the local server's time over INN's. For rates it is inverted to inn/ours, so below
// 1 always means the local server is faster. For example, 0.05 ms against 0.10 ms gives 0.50, and
// 20000/s against 10000/s gives 0.50.
void PrintTable() {
    std::printf("\nMedian (lowest-highest) of %d runs\n%-42s", Repetitions, "");
    for (const TTarget& target : Targets) {
        std::printf(" %-28s", target.Name.c_str());
    }
    const bool withInn = Has("INN");
    std::printf("%s\n", withInn ? " Parlowen's time / INN's" : "");
    for (const auto& [name, row] : Rows) {
        std::printf("%-42s", (name + " (" + row.Unit + ")").c_str());
        for (const TTarget& target : Targets) {
            std::printf(" %-28s", Spread(row, target.Name).c_str());
        }
        const double ours = Median(row, "Parlowen");
        const double inn = Median(row, "INN");
        if (withInn && ours > 0 && inn > 0) {
            std::printf(" %.2f", row.RateIsBetter ? inn / ours : ours / inn);
        }
        std::printf("\n");
    }
    const auto one = std::find_if(Rows.begin(), Rows.end(),
                                  [](const auto& r) { return r.first == "ARTICLE, 1 reader"; });
    const auto three = std::find_if(Rows.begin(), Rows.end(), [](const auto& r) {
        return r.first == "ARTICLE, 3 readers at once";
    });
    // Scaling per server. For example, 27000 articles/s with three readers over 10000 with one
    // prints 2.70x. Servers with no single-reader median are left out.
    if (one != Rows.end() && three != Rows.end()) {
        for (const TTarget& target : Targets) {
            const double single = Median(one->second, target.Name);
            if (single > 0) {
                std::printf("%s: 3 readers at once serve %.2fx one reader's articles/s\n",
                            target.Name.c_str(), Median(three->second, target.Name) / single);
            }
        }
    }
}

// Servers already running, to be measured beside the others: "name=port,name=port".
void AddOtherTargets() {
    // For example, "a=119,b=x" adds a on port 119 and reports b. Entries without exactly one '='
    // or with an invalid 16-bit port are reported and skipped. Added servers are assumed to carry
    // the big group.
    for (const QString& entry :
         qEnvironmentVariable("PARLOWEN_BENCH_OTHER").split(u',', Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(u'=');
        bool valid = false;
        const uint16_t port = parts.value(1).toUShort(&valid);
        if (parts.size() == 2 && valid) {
            Targets.push_back({parts[0].toStdString(), port, true});
        } else {
            std::printf("PARLOWEN_BENCH_OTHER: \"%s\" is not name=port\n",
                        entry.toLocal8Bit().constData());
        }
    }
}

}  // namespace

// The listener thread's event loop needs an application object.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // benchmark::Initialize removes its own flags from argc and argv; the application object has
    // already been built from the full list.
    benchmark::Initialize(&argc, argv);
    const std::unique_ptr<TParlowen> parlowen = std::make_unique<TParlowen>();
    Targets.push_back({"Parlowen", parlowen->Listener.ListeningPort(), true});
    QString why;
    // The big group is posted to INN only when this is exactly "1"; otherwise the INN target skips
    // GROUP on 100,000.
    const bool innBig = qEnvironmentVariable("PARLOWEN_BENCH_INN_BIG") == QLatin1String("1");
    std::vector<TInnGroup> innGroups{{SmallGroup, SmallArticles}};
    if (innBig) {
        innGroups.push_back({BigGroup, BigArticles});
    }
    if (const uint16_t port = PrepareInn(innGroups, why); port != 0) {
        Targets.push_back({"INN", port, innBig});
        if (!innBig) {
            std::printf(
                "INN: GROUP on 100,000 articles left out (PARLOWEN_BENCH_INN_BIG=1 adds "
                "it, posting 100,000 articles once)\n");
        }
    } else {
        std::printf("INN left out: %s\n", why.toLocal8Bit().constData());
    }
    AddOtherTargets();
    // The floor goes last. Its GROUP replies always claim 10,000 articles, so it has no big group.
    const TLoopbackFloor floor;
    Targets.push_back({"loopback floor", floor.Port(), false});
    // The order of Targets, which is local server, INN, other servers, floor, is the column order
    // of the table.
    for (const TTarget& target : Targets) {
        Register(target);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Rows are filled while the benchmarks run, so the table can only be printed after all of
    // them.
    PrintTable();
    return 0;
}
