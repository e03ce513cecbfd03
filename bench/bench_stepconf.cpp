// The step editor's answer to one keystroke in the target torque: the
// fields that follow the target (joint offset, window target, high and low
// torques, threshold and downshift torques) are derived and checked again.
// The time of one keystroke, and the field checks it costs: a cascade of
// handlers re-triggering each other shows as a count that grows.
#include "views/jobs/jobsfixture.h"
#include "views/jobs/stepconf.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace jobsfix;

struct Page
{
    ConfDb db;
    ConfAppWin win;
    std::unique_ptr<StepConf> page;

    // One step of one sequence, with every torque that follows the target
    // in use: a torque threshold and a torque downshift.
    explicit Page(qint64 monitoring)
    {
        lang().setup(LANG_EN);
        db.seed_job(1, 1, 0);
        db.db().execbatch(
            {db.step_stmt(1, 0, 1, 0, 1,
                          {{S("monitoring_mode"), monitoring},
                           {S("high_torque"), 2.0},
                           {S("low_torque"), 1.0},
                           {S("torque_win_target"), 1.5},
                           {S("threshold_mode"), enum_value(ThresMode::THRES_MODE_TOR)},
                           {S("threshold_torque"), 1.0},
                           {S("downshift_mode"), enum_value(DsMode::DS_MODE_TOR)},
                           {S("downshift_torque"), 1.0}})});
        db.reload();
        store().setup_curr_conf_job(1);
        page = std::make_unique<StepConf>(&win);
        win.page_args = 0;
        page->show();
    }
    ~Page() { page.reset(); }
};

// A digit typed and erased again, in turn: each iteration is one keystroke.
void keystrokes(benchmark::State &state, qint64 monitoring)
{
    Page p(monitoring);
    QLineEdit *le = p.page->leTarTor;
    const QString texts[2] = {S("1.55"), S("1.5")};
    const qint64 before = p.page->validator()->checks();
    qint64 keys = 0;
    for (auto _ : state)
        le->setText(texts[keys++ % 2]);
    if (!p.page->validator()->is_valid()) state.SkipWithError("the step turned invalid");
    state.counters["checks_per_key"] =
        double(p.page->validator()->checks() - before) / double(std::max<qint64>(keys, 1));
}

void BM_target_torque_key_hilo(benchmark::State &state)
{
    keystrokes(state, enum_value(TarMon::TAR_MON_HILO));
}
BENCHMARK(BM_target_torque_key_hilo)->Unit(benchmark::kMicrosecond);

void BM_target_torque_key_window(benchmark::State &state)
{
    keystrokes(state, enum_value(TarMon::TAR_MON_WIN));
}
BENCHMARK(BM_target_torque_key_window)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    init_gui();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
