// The local server as a newsreader uses it, over loopback: an overview of a whole group, and
// fetching every article one command at a time. Also reports how much the process grew.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "Config.h"
#include "FirstRun.h"
#include "ListenerThread.h"
#include "MaintenanceServer.h"
#include "NntpTestClient.h"

namespace {

constexpr int Articles = 10000;

long ResidentKiB() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return resident * 4;
}

struct TBenchServer {
    QTemporaryDir Home;
    TListenerThread Listener;
    TNntpTestClient Reader;

    TBenchServer() {
        qputenv("PARLOWEN_HOME", Home.path().toUtf8());
        PrepareFirstRun();
        TOptionsData options;
        TNNTPConfig().ReadOptions(options);
        AssignField(options.LocalAddress, TOptionsData::MaxAddress, QStringLiteral("127.0.0.1"));
        AssignField(options.LocalPort, TOptionsData::MaxPort, QStringLiteral("0"));
        TNNTPConfig().WriteOptions(options);
        TMaintenanceServer store;
        store.AddNewsGroup({QStringLiteral("comp.bench"), {}, {}, {}, QStringLiteral("y")});
        for (int n = 1; n <= Articles; ++n) {
            TArticle article;
            article.ArticleFrom = "Some Body <somebody@example.org>";
            article.DateCreate = "12/12/2026";
            article.DateTimeCreate = "Sat, 12 Dec 2026 16:49:34 +0000";
            article.Subject =
                "Re: a subject line of ordinary length, number " + QByteArray::number(n);
            article.MessageId = "<" + QByteArray::number(n) + ".bench@example.org>";
            article.References = "<1.bench@example.org>";
            article.Newsgroups = "comp.bench";
            article.Lines = "30";
            article.MessageText = QByteArray(2048, 'x');
            store.StoreArticle(article, 1);
        }
        Listener.start();
        Listener.WaitUntilStarted();
        Reader.Connect(Listener.ListeningPort());
        Reader.ReadLine();
        Reader.Command("GROUP comp.bench");
    }
};

TBenchServer& Server() {
    static std::unique_ptr<TBenchServer> server = std::make_unique<TBenchServer>();
    return *server;
}

void BM_XoverWholeGroup(benchmark::State& state) {
    TBenchServer& server = Server();
    const long before = ResidentKiB();
    for (auto _ : state) {
        server.Reader.SendRaw("XOVER\r\n");
        server.Reader.ReadLine();
        if (server.Reader.ReadBlock().size() != Articles) {
            state.SkipWithError("wrong number of overview lines");
        }
    }
    state.SetItemsProcessed(state.iterations() * Articles);
    state.counters["rss_growth_KiB"] = static_cast<double>(ResidentKiB() - before);
}
BENCHMARK(BM_XoverWholeGroup)->Unit(benchmark::kMillisecond);

void BM_ArticleEveryOneOfThem(benchmark::State& state) {
    TBenchServer& server = Server();
    const long before = ResidentKiB();
    for (auto _ : state) {
        for (int n = 1; n <= Articles; ++n) {
            server.Reader.SendRaw("ARTICLE " + QByteArray::number(n) + "\r\n");
            if (!server.Reader.ReadLine().startsWith("220")) {
                state.SkipWithError("article not found");
                return;
            }
            server.Reader.ReadBlock();
        }
    }
    state.SetItemsProcessed(state.iterations() * Articles);
    state.counters["rss_growth_KiB"] = static_cast<double>(ResidentKiB() - before);
}
BENCHMARK(BM_ArticleEveryOneOfThem)->Unit(benchmark::kMillisecond);

}  // namespace

// The listener thread's event loop needs an application object.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
