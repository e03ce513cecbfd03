// List table sorting at list-page sizes: ranking 10,000 texts in natural
// order beside a plain code-point sort of the same texts (the counter
// "vs_codepoint_sort" is how many times longer the natural ranking takes),
// then the whole table: a natural sort of 10,000 rows that moves items and
// re-derives 1,000 picks, and the re-derivation of the picks alone.
#include "qtx/xtable.h"
#include "qtx/xtablesort.h"

#include <QApplication>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <numeric>

namespace {

// Tool and job names as the lists hold them: a prefix, a number, a suffix.
QVariantList names(int n)
{
    QRandomGenerator rng(22);
    static const char *prefixes[] = {"T", "Job ", "tool-", "Seq", "B", "a"};
    QVariantList out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QString prefix = QLatin1String(prefixes[rng.bounded(6)]);
        out << QStringLiteral("%1%2-%3").arg(prefix).arg(rng.bounded(5000)).arg(rng.bounded(100));
    }
    return out;
}

// Mean nanoseconds of `fn` over a few rounds.
template <typename F> double mean_ns(F &&fn)
{
    const int rounds = 10;
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        fn();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / rounds;
}

// The least a ranking has to do: sort the row numbers by plain text.
double codepoint_sort_ns(const QVariantList &values)
{
    QStringList texts;
    for (const QVariant &v : values)
        texts << v.toString();
    return mean_ns([&texts] {
        QList<qsizetype> order(texts.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&texts](qsizetype a, qsizetype b) {
            const int c = compare_codepoints(texts[a], texts[b]);
            return c < 0 || (c == 0 && a < b);
        });
        benchmark::DoNotOptimize(order.data());
    });
}

void BM_NaturalRanks(benchmark::State &state)
{
    const QVariantList values = names(int(state.range(0)));
    for (auto _ : state) {
        QList<qint64> ranks = rank_rows(XSortKind::Natural, values);
        benchmark::DoNotOptimize(ranks.data());
    }
    // Time per natural ranking over the time of one plain sort.
    const double natural_ns = mean_ns([&values] {
        QList<qint64> ranks = rank_rows(XSortKind::Natural, values);
        benchmark::DoNotOptimize(ranks.data());
    });
    state.counters["vs_codepoint_sort"] = natural_ns / codepoint_sort_ns(values);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NaturalRanks)->Arg(10000)->Unit(benchmark::kMillisecond);

std::unique_ptr<XTable> filled_table(int rows)
{
    auto t =
        std::make_unique<XTable>(nullptr, QList<XColumn>{{.t = "ID", .w = 80, .s = "value"},
                                                         {.t = "NAME", .w = 200, .s = "natsort"},
                                                         {.t = "NOTE", .w = 120}});
    t->init_sorting(0);
    t->append_rows(rows);
    const QVariantList values = names(rows);
    for (int r = 0; r < rows; ++r) {
        t->set_item(r, 0, r);
        t->set_item(r, 1, values[r]);
        t->set_item(r, 2, QStringLiteral("note"));
    }
    for (int r = 0; r < rows; r += 10)
        t->pick_row(r, false);
    return t;
}

void BM_TableNaturalSort(benchmark::State &state)
{
    auto t = filled_table(int(state.range(0)));
    int order = QSORT_ASC;
    for (auto _ : state) {
        t->sort_rows(1, order);
        order = order == QSORT_ASC ? QSORT_DES : QSORT_ASC;
    }
    if (t->picked_cnt() != int(state.range(0)) / 10) state.SkipWithError("picks lost");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TableNaturalSort)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RederivePicks(benchmark::State &state)
{
    auto t = filled_table(int(state.range(0)));
    for (auto _ : state)
        t->arrange_picked_rows();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RederivePicks)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
