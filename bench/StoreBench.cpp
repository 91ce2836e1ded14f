// The store as its users drive it: the download storing articles, the local server selecting a
// big group and fetching articles from it.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <memory>

#include "FirstRun.h"
#include "MaintenanceServer.h"
#include "QueryServer.h"

namespace {

TArticle BenchArticle(int number) {
    TArticle article;
    article.ArticleFrom = "Some Body <somebody@example.org>";
    article.DateCreate = "12/12/2026";
    article.TimeCreate = "16:49:34";
    article.DateTimeCreate = "Sat, 12 Dec 2026 16:49:34 +0000";
    article.Subject = "Re: a subject line of ordinary length for a thread";
    article.MessageId = "<" + QByteArray::number(number) + ".bench@example.org>";
    article.References = "<1.bench@example.org> <2.bench@example.org>";
    article.Newsgroups = "comp.lang.c";
    article.Path = "news.example.org!not-for-mail";
    article.Lines = "40";
    article.MessageText = QByteArray(2048, 'x');
    return article;
}

// A fresh program home with one group, prepared as on a first start.
struct TBenchHome {
    QTemporaryDir Home;
    TBenchHome() {
        // The home has to be set before PrepareFirstRun and before any store object is made, so
        // that all of them work in the temporary directory.
        qputenv("PARLOWEN_HOME", Home.path().toUtf8());
        PrepareFirstRun();
        TMaintenanceServer().AddNewsGroup(
            {QStringLiteral("comp.lang.c"), {}, {}, {}, QStringLiteral("y")});
    }
};

void BM_StoreArticle(benchmark::State& state) {
    TBenchHome home;
    TMaintenanceServer store;
    int number = 0;
    for (auto _ : state) {
        // The numbers go 1, 2, 3… across all iterations, so no Message-ID is stored twice.
        if (!store.StoreArticle(BenchArticle(++number), 1)) {
            state.SkipWithError("StoreArticle failed");
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreArticle)->Unit(benchmark::kMicrosecond);

// One home with a 100,000-article group, shared by the reading benchmarks.
TBenchHome& BigGroup() {
    // Built on the first call and kept until the program ends, so the 100,000 articles are stored
    // once and shared by both reading benchmarks.
    static std::unique_ptr<TBenchHome> home;
    if (!home) {
        home = std::make_unique<TBenchHome>();
        TMaintenanceServer store;
        for (int n = 1; n <= 100000; ++n) {
            store.StoreArticle(BenchArticle(n), 1);
        }
    }
    return *home;
}

void BM_SelectGroupAt100k(benchmark::State& state) {
    // Called before the timed loop, so filling the group is never part of what is measured.
    BigGroup();
    TQueryServer query;
    for (auto _ : state) {
        TGroup group;
        query.SelectGroup(group, QStringLiteral("comp.lang.c"));
        if (group.Count != 100000) {
            state.SkipWithError("wrong count");
        }
    }
}
BENCHMARK(BM_SelectGroupAt100k)->Unit(benchmark::kMillisecond);

void BM_GetArticle(benchmark::State& state) {
    BigGroup();
    TQueryServer query;
    TGroup group;
    query.SelectGroup(group, QStringLiteral("comp.lang.c"));
    // Arg(0) fetches by article number and Arg(1) fetches by Message-ID.
    const bool byId = state.range(0) != 0;
    int n = 0;
    for (auto _ : state) {
        // Modulo 100000 this adds 7919 each time: 7919, 15838, … giving numbers 7920, 15839, ….
        // Since 7919 shares no factor with 100000, every number from 1 to 100000 comes up once
        // before any repeats.
        n = n % 100000 + 7919;  // wander through the group
        const int number = n % 100000 + 1;
        const QByteArray which = byId ? "<" + QByteArray::number(number) + ".bench@example.org>"
                                     : QByteArray::number(number);
        RArticle article;
        if (query.GetArticle(article, which) != TQueryServer::ArticleFound) {
            state.SkipWithError("not found");
        }
    }
    state.SetLabel(byId ? "by message-id" : "by number");
}
BENCHMARK(BM_GetArticle)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
