// Autorun results into the test dialog: each run feeds n results of one
// tool through the facade's signal, as the dispatcher does. The list holds
// the newest 100, so the time per result must stay flat from 100 to 10,000
// results (reported as ns/result); a growing figure means the oldest rows
// are dropped at a cost that grows with what was seen.

#include "core/lang.h"
#include "core/textlit.h"
#include "qtx/fontset.h"
#include "support/fakeappwin.h"
#include "views/frame/resbundle.h"
#include "views/tools/autorun.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

void BM_autorun_results(benchmark::State &state)
{
    FakeAppWin aw;
    QWidget main;
    AutoRun ar(&aw, &main);
    ar.set_tool(S("BENCH-1"), 1);
    ar.open();
    emit aw.signal_sa_job_switched(S("BENCH-1"));
    const Record d{{S("fasten_torque"), qint64(12345)}, {S("torque_unit"), qint64(1)}};
    const auto n = state.range(0);
    for (auto _ : state) {
        for (qint64 i = 0; i < n; ++i)
            emit aw.signal_fasn_data_update(S("BENCH-1"), d);
    }
    state.counters["ns/result"] = benchmark::Counter(
        double(state.iterations() * n), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    ar.hide();
}

} // namespace

BENCHMARK(BM_autorun_results)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    lang().setup(LANG_EN);
    init_icon_bundle();
    install_font_stand_ins();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
