// The group list of a large provider: 150,000 names, a data file of 3.4 MB. Measures what the
// subscription dialog and the local server's LIST pay to open it, the dialog to filter it as the
// user types, and to save it.
#include <benchmark/benchmark.h>

#include <QStringList>
#include <QTemporaryDir>

#include "Fat.h"

namespace {

constexpr int NameCount = 150000;

// Deterministic names spread over the usual hierarchies; every 100th one is subscribed.
void FillList(TFat& fat) {
    const QStringList hierarchies = {
        QStringLiteral("alt.binaries"), QStringLiteral("alt"),      QStringLiteral("comp.lang"),
        QStringLiteral("comp.os"),      QStringLiteral("rec.arts"), QStringLiteral("sci"),
        QStringLiteral("soc.culture"),  QStringLiteral("de.comp"),  QStringLiteral("fr.rec"),
        QStringLiteral("news.groups"),  QStringLiteral("uk.misc"),  QStringLiteral("talk")};
    const QStringList words = {QStringLiteral("pictures"),    QStringLiteral("discussion"),
                               QStringLiteral("announce"),    QStringLiteral("misc"),
                               QStringLiteral("help"),        QStringLiteral("moderated"),
                               QStringLiteral("programming"), QStringLiteral("d")};
    for (int i = 0; i < NameCount; ++i) {
        fat.Add(hierarchies[i % hierarchies.size()] + u'.' + words[(i / 12) % words.size()] + u'.' +
                QString::number(i));
    }
    fat.SetFilter(QString());
    for (int i = 0; i < NameCount; i += 100) {
        fat.SubscribeView(i);
    }
}

// One program home holding the saved list for the whole run.
class TListHome {
public:
    TListHome() {
        qputenv("PARLOWEN_HOME", FHome.path().toUtf8());
        TFat fat;
        FillList(fat);
        fat.Save(GroupListPath());
    }

private:
    QTemporaryDir FHome;
};

void EnsureList() {
    static const TListHome home;
}

void BM_FatOpen(benchmark::State& state) {
    EnsureList();
    TFat fat;
    for (auto _ : state) {
        if (!fat.Open(GroupListPath())) {
            state.SkipWithError("cannot open the group list");
            break;
        }
        benchmark::DoNotOptimize(fat.ViewCount());
    }
    state.counters["names"] = fat.ViewCount();
}
BENCHMARK(BM_FatOpen)->Unit(benchmark::kMillisecond);

// Open as LIST does it: load and build the subscribed view.
void BM_FatOpenSubscribed(benchmark::State& state) {
    EnsureList();
    TFat fat;
    for (auto _ : state) {
        fat.Open(GroupListPath());
        benchmark::DoNotOptimize(fat.BuildSubscribed());
    }
    state.counters["subscribed"] = fat.SubscribedCount();
}
BENCHMARK(BM_FatOpenSubscribed)->Unit(benchmark::kMillisecond);

void BM_FatFilter(benchmark::State& state, const char* text) {
    EnsureList();
    TFat fat;
    fat.Open(GroupListPath());
    const QString filter = QString::fromLatin1(text);
    for (auto _ : state) {
        fat.SetFilter(filter);
        benchmark::DoNotOptimize(fat.ViewCount());
    }
    state.counters["rows"] = fat.ViewCount();
}
BENCHMARK_CAPTURE(BM_FatFilter, comp, "comp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FatFilter, one, "149999")->Unit(benchmark::kMillisecond);

void BM_FatSave(benchmark::State& state) {
    EnsureList();
    TFat fat;
    fat.Open(GroupListPath());
    for (auto _ : state) {
        fat.Save(GroupListPath());
    }
}
BENCHMARK(BM_FatSave)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
