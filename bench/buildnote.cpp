// Every benchmark says in its context which build it was made in, and warns
// when its figures are not the shipped program's: the sanitizer build (where
// scripts/test.sh makes the benchmarks) runs three to five times slower, and
// an unoptimised build slower still. Goals are judged on scripts/bench.sh's
// figures, which come from the shipped configuration.

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

#if defined(TAVO_BENCH_SANITIZED)
constexpr const char *k_build = "sanitizer (ASan+UBSan)";
constexpr bool k_shipped = false;
#elif !defined(NDEBUG) || !defined(__OPTIMIZE__)
constexpr const char *k_build = "unoptimised";
constexpr bool k_shipped = false;
#else
constexpr const char *k_build = "shipped configuration";
constexpr bool k_shipped = true;
#endif

[[maybe_unused]] const bool k_noted = [] {
    benchmark::AddCustomContext("tavo_build", k_build);
    if (!k_shipped)
        std::fprintf(stderr,
                     "*** Built in the %s build: these are not the shipped program's figures "
                     "(scripts/bench.sh measures those).\n",
                     k_build);
    return true;
}();

} // namespace
