// Deleting old articles against storing them: a group of 100,000 articles (2 KB bodies, every
// tenth with an attachment) is stored one article per transaction, as a download stores them,
// and then deleted whole by the expiry. Prints both times; the expiry is to take no longer.
#include <benchmark/benchmark.h>

#include <QDate>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "CleanupActions.h"
#include "FirstRun.h"
#include "MaintenanceServer.h"
#include "QueryServer.h"

namespace {

TArticle StoredArticle(int number, const QByteArray& storedOn) {
    TArticle article;
    article.ArticleFrom = "Some Body <somebody@example.org>";
    article.DateCreate = storedOn;
    article.TimeCreate = "16:49:34";
    article.DateTimeCreate = "Sat, 12 Dec 2026 16:49:34 +0000";
    article.Subject = "Re: a subject line of ordinary length for a thread";
    article.MessageId = "<" + QByteArray::number(number) + ".expire@example.org>";
    article.References = "<1.expire@example.org> <2.expire@example.org>";
    article.Newsgroups = "comp.lang.c";
    article.Path = "news.example.org!not-for-mail";
    article.Lines = "40";
    article.MessageText = QByteArray(2048, 'x');
    if (number % 10 == 0) {
        article.Attachments.push_back({QByteArray(1024, 'a')});
    }
    return article;
}

void BM_ExpireAgainstStore(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const QByteArray longAgo =
        QDate::currentDate().addDays(-30).toString(QStringLiteral("dd/MM/yyyy")).toLatin1();
    for (auto _ : state) {
        QTemporaryDir home;
        qputenv("PARLOWEN_HOME", home.path().toUtf8());
        PrepareFirstRun();
        TMaintenanceServer().AddNewsGroup(
            {QStringLiteral("comp.lang.c"), {}, {}, {}, QStringLiteral("y")});

        QElapsedTimer clock;
        clock.start();
        {
            TMaintenanceServer store;
            for (int n = 1; n <= count; ++n) {
                if (!store.StoreArticle(StoredArticle(n, longAgo), 1)) {
                    state.SkipWithError("StoreArticle failed");
                    return;
                }
            }
        }
        const double storing = clock.elapsed() / 1000.0;

        clock.restart();
        const int deleted = DeleteOldArticles(7);
        const double deleting = clock.elapsed() / 1000.0;
        if (deleted != count) {
            state.SkipWithError("not every article was deleted");
            return;
        }
        state.SetIterationTime(deleting);
        state.counters["store_s"] = storing;
        state.counters["expire_s"] = deleting;
        state.counters["expire_per_store"] = deleting / storing;
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ExpireAgainstStore)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// What each download pays when nothing is old yet, with a whole provider's group list in the
// store and a few groups holding articles.
void BM_ExpireNothingAmongManyGroups(benchmark::State& state) {
    const int groups = static_cast<int>(state.range(0));
    QTemporaryDir home;
    qputenv("PARLOWEN_HOME", home.path().toUtf8());
    PrepareFirstRun();
    std::vector<TNewsGroup> list;
    for (int n = 1; n <= groups; ++n) {
        list.push_back(
            {QStringLiteral("alt.bench.group%1").arg(n), {}, {}, {}, QStringLiteral("y")});
    }
    TMaintenanceServer().AddNewsGroups(list);
    const QByteArray today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")).toLatin1();
    {
        TMaintenanceServer store;
        for (int n = 1; n <= 1000; ++n) {
            store.StoreArticle(StoredArticle(n, today), n % 10 + 1);
        }
    }
    for (auto _ : state) {
        if (DeleteOldArticles(7) != 0) {
            state.SkipWithError("an article was deleted");
        }
    }
}
BENCHMARK(BM_ExpireNothingAmongManyGroups)->Arg(150000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
