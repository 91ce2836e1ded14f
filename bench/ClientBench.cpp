// Downloading as the article download does it: GROUP, XOVER, then HEAD and BODY for every
// article, from the fake upstream server over loopback into a real store, with and without the
// overview filter; and the filter alone over a long overview.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <memory>

#include "BenchArticles.h"
#include "FakeUpstream.h"
#include "FirstRun.h"
#include "MaintenanceServer.h"
#include "ReceiveArticle.h"

namespace {

constexpr int GroupSize = 500;

// A program home with a store holding the group, and a server offering it.
struct TBenchSetup {
    QTemporaryDir Home;
    std::unique_ptr<TFakeUpstream> Server;

    explicit TBenchSetup(int articles) {
        qputenv("PARLOWEN_HOME", Home.path().toUtf8());
        PrepareFirstRun();
        TMaintenanceServer().AddNewsGroup(
            {QStringLiteral("comp.bench"), QStringLiteral("260301"), {}, {}, QStringLiteral("y")});
        std::vector<TFakeArticle> group;
        const QByteArray date = BenchRecentDate();
        for (int n = 1; n <= articles; ++n) {
            group.push_back(BenchArticle(n, "comp.bench", date));
        }
        Server = std::make_unique<TFakeUpstream>();
        Server->AddGroup("comp.bench", std::move(group));
    }
};

void SetFilter(TNNTPFilter& filter, bool on) {
    filter.SetCaseSensitive(false);
    filter.SetFilteringEnabled(on);
    if (on) {
        // Every rule runs, and every article passes, so both variants fetch the same articles.
        filter.SetDiscardContaining(QStringLiteral("viagra casino lottery"));
        filter.SetDiscardNotContaining(QStringLiteral("bench thread"));
        filter.SetDiscardOlderThan(30);
        filter.SetMaxArticleLines(1000);
    }
}

void BM_Download(benchmark::State& state) {
    const bool filtered = state.range(0) != 0;
    TBenchSetup setup(GroupSize);
    TReceiveArticle receiver;
    receiver.SetTimeOut(30);
    SetFilter(receiver, filtered);
    receiver.OpenServer(QStringLiteral("127.0.0.1"), setup.Server->PortText());
    if (receiver.ReplyState() != ssConnecting) {
        state.SkipWithError("no connection");
        return;
    }
    int64_t articles = 0;
    for (auto _ : state) {
        receiver.OpenGroup(QStringLiteral("comp.bench"));
        receiver.ReadOverview(QStringLiteral("1-%1").arg(GroupSize));
        const std::vector<int> numbers = receiver.ArticleNumbers();
        if (numbers.size() != size_t{GroupSize}) {
            state.SkipWithError("the filter dropped articles");
            return;
        }
        for (const int number : numbers) {
            receiver.FetchArticle(number);
            if (receiver.ReplyState() != ssBody) {
                state.SkipWithError("a fetch failed");
                return;
            }
        }
        articles += GroupSize;
        state.PauseTiming();
        TMaintenanceServer().Purge(false);  // every round stores into the same empty group
        state.ResumeTiming();
    }
    receiver.Quit();
    state.SetItemsProcessed(articles);
    state.counters["articles/s"] =
        benchmark::Counter(static_cast<double>(articles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Download)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("filter")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The filter's share alone: one XOVER of 10,000 lines, every rule run on every line.
void BM_FilterOverview(benchmark::State& state) {
    constexpr int Lines = 10000;
    TBenchSetup setup(Lines);
    TReceiveArticle receiver;
    receiver.SetTimeOut(30);
    SetFilter(receiver, true);
    receiver.OpenServer(QStringLiteral("127.0.0.1"), setup.Server->PortText());
    receiver.OpenGroup(QStringLiteral("comp.bench"));
    for (auto _ : state) {
        receiver.ReadOverview(QStringLiteral("1-%1").arg(Lines));
        if (receiver.ArticleNumbers().size() != size_t{Lines}) {
            state.SkipWithError("the overview was not read whole");
            return;
        }
    }
    receiver.Quit();
    state.SetItemsProcessed(state.iterations() * Lines);
}
BENCHMARK(BM_FilterOverview)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    QCoreApplication app(argc, argv);  // the sockets are driven by its event loop
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
