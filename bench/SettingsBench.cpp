// Settings objects are created for one operation: measure what one read or write of the options
// record costs, a fresh registry connection included.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "Config.h"

namespace {

void BM_ReadOptions(benchmark::State& state) {
    QTemporaryDir home;
    qputenv("PARLOWEN_HOME", home.path().toUtf8());
    TOptionsData options;
    TNNTPConfig().WriteOptions(options);
    for (auto _ : state) {
        TNNTPConfig().ReadOptions(options);
        benchmark::DoNotOptimize(options);
    }
}
BENCHMARK(BM_ReadOptions);

void BM_WriteOptions(benchmark::State& state) {
    QTemporaryDir home;
    qputenv("PARLOWEN_HOME", home.path().toUtf8());
    TOptionsData options;
    TNNTPConfig().ReadOptions(options);
    for (auto _ : state) {
        options.DialRetries++;
        TNNTPConfig().WriteOptions(options);
    }
}
BENCHMARK(BM_WriteOptions);

}  // namespace

BENCHMARK_MAIN();
