// The group list of a large provider: 150,000 groups.
//
//   BM_LoadGroups     the whole load as the group list window and --load-groups run it: LIST
//                     from the fake upstream over loopback, the store purged and filled, and
//                     "GroupListData" written (target: 3 s or less)
//   BM_GroupByGroup   the same groups added one AddNewsGroup at a time, for comparison
//   BM_Refilter       the subscription dialog refiltering its list as the user types, from the
//                     timer's firing until the view has been laid out and painted again
//                     (target: under 50 ms; the 300 ms of the timer come on top)
//
// Run it from anywhere: group_list_bench [benchmark options]. The program home is a temporary
// directory; the dialog runs on Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <memory>

#include "Config.h"
#include "FakeUpstream.h"
#include "Fat.h"
#include "FirstRun.h"
#include "GroupListJob.h"
#include "GroupsShoppingTrolly.h"
#include "MaintenanceServer.h"

namespace {

constexpr int GroupCount = 150000;

// Deterministic names spread over the usual hierarchies, as in fat_bench.
QByteArray GroupName(int i) {
    static const char* const hierarchies[] = {"alt.binaries", "alt",     "comp.lang",   "comp.os",
                                              "rec.arts",     "sci",     "soc.culture", "de.comp",
                                              "fr.rec",       "uk.misc", "news.groups", "talk"};
    static const char* const words[] = {"pictures", "discussion", "announce",    "misc",
                                        "help",     "moderated",  "programming", "d"};
    return QByteArray(hierarchies[i % 12]) + '.' + words[(i / 12) % 8] + '.' +
           QByteArray::number(i);
}

// One program home and one upstream for the whole run.
class TBenchHome {
public:
    TBenchHome() {
        qputenv("PARLOWEN_HOME", FHome.path().toUtf8());
        PrepareFirstRun();
        for (int i = 0; i < GroupCount; ++i) {
            FUpstream.AddGroup(GroupName(i), {});
        }
        TNNTPConfig config;
        TOptionsData options = TOptionsData::Zero();
        config.ReadOptions(options);
        options.ConnectionType = ctLAN;
        options.SocketTimeOut = 30;
        AssignField(options.HostAddress, TOptionsData::MaxAddress, QStringLiteral("127.0.0.1"));
        AssignField(options.HostPort, TOptionsData::MaxPort, FUpstream.PortText());
        config.WriteOptions(options);
    }

private:
    QTemporaryDir FHome;
    TFakeUpstream FUpstream;
};

void EnsureHome() {
    static const TBenchHome home;
}

void BM_LoadGroups(benchmark::State& state) {
    EnsureHome();
    int groups = 0;
    for (auto _ : state) {
        TGroupListJob job;
        job.Kind = lkFullList;
        job.PurgeFirst = true;
        job.Run();
        const QString saving = job.Finish();
        if (!job.Result().Succeeded() || !saving.isEmpty()) {
            state.SkipWithError((job.Result().Text + saving).toStdString().c_str());
            break;
        }
        groups = job.Result().Groups;
    }
    state.counters["groups"] = groups;
    state.counters["groups/s"] =
        benchmark::Counter(groups, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoadGroups)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_GroupByGroup(benchmark::State& state) {
    EnsureHome();
    const QString today = QDate::currentDate().toString(QStringLiteral("yyMMdd"));
    for (auto _ : state) {
        TMaintenanceServer store;
        store.Purge(true);
        TFat list;
        for (int i = 0; i < GroupCount; ++i) {
            const QString name = QString::fromUtf8(GroupName(i));
            store.AddNewsGroup({name, today, {}, {}, QStringLiteral("y")});
            list.Add(name);
        }
        list.Save(GroupListPath());
    }
    state.counters["groups"] = GroupCount;
}
BENCHMARK(BM_GroupByGroup)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_Refilter(benchmark::State& state) {
    EnsureHome();
    {
        TFat list;
        for (int i = 0; i < GroupCount; ++i) {
            list.Add(QString::fromUtf8(GroupName(i)));
        }
        list.Save(GroupListPath());
    }
    TfrmGroupsShoppingTrolly dialog;
    dialog.open();
    while (dialog.srcList->model()->rowCount() != GroupCount) {
        QCoreApplication::processEvents();
    }
    dialog.tmrFilter->setInterval(0);  // the refilter itself, not the wait for a pause
    // Each text gives another view than the one before: many rows, few, one, all.
    const QString texts[] = {QStringLiteral("comp"), QStringLiteral("alt.binaries.help"),
                             QStringLiteral("149999"), QString(), QStringLiteral("c")};
    size_t next = 0;
    int rows = 0;
    for (auto _ : state) {
        dialog.txtFilter->setText(texts[next++ % std::size(texts)]);
        while (dialog.tmrFilter->isActive()) {
            QCoreApplication::processEvents();
        }
        dialog.srcList->viewport()->repaint();  // layout and paint of the rows in sight
        rows = dialog.srcList->model()->rowCount();
    }
    state.counters["names"] = GroupCount;
    state.counters["rows"] = rows;
    dialog.reject();
}
BENCHMARK(BM_Refilter)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);  // the sockets and the dialog run in its event loop
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
