// Frames cut and checked per second, beside a plain copy-and-sum loop over the
// same bytes. The counter "vs_memcpy_sum" is the splitter's time per byte over
// the plain loop's: how much the cutting itself costs above touching the bytes.
#include "link/tool_codes.h"
#include "link/tool_frame.h"
#include "link/tool_msgs.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

// About 64 KiB of back-to-back frames of one size, as a busy receive would hold.
QByteArray stream_of(qsizetype frame_size, int *frames)
{
    const QByteArray data(frame_size - FRAME_OVERHEAD - frame_fill(frame_size - FRAME_OVERHEAD),
                          '\x5A');
    const QByteArray one = make_ccmd(CMSG_C_WRITE, data);
    QByteArray s;
    *frames = 0;
    while (s.size() + one.size() <= 65536) {
        s += one;
        ++*frames;
    }
    return s;
}

// The least a splitter has to do: copy out each frame and sum it.
unsigned memcpy_checksum_pass(const QByteArray &s, qsizetype frame_size, std::vector<char> &dst)
{
    qsizetype pos = 0;
    unsigned sink = 0;
    while (pos + frame_size <= s.size()) {
        std::memcpy(dst.data() + pos, s.constData() + pos, size_t(frame_size));
        sink += frame_checksum(dst.data() + pos, frame_size - 1);
        pos += frame_size;
    }
    return sink;
}

double plain_ns_per_byte(const QByteArray &s, qsizetype frame_size)
{
    std::vector<char> dst(size_t(s.size()));
    const int rounds = 2000;
    unsigned sink = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        sink += memcpy_checksum_pass(s, frame_size, dst);
        benchmark::DoNotOptimize(dst.data());
    }
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(sink);
    return std::chrono::duration<double, std::nano>(t1 - t0).count() /
           (double(rounds) * double(s.size()));
}

void BM_SplitFrames(benchmark::State &state)
{
    int frames = 0;
    const QByteArray s = stream_of(state.range(0), &frames);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        FrameSplit out = separate_frames(s);
        benchmark::DoNotOptimize(out.frames.first().data());
    }
    const auto t1 = std::chrono::steady_clock::now();
    const double iters = double(state.iterations());
    state.SetItemsProcessed(int64_t(iters * frames));
    state.SetBytesProcessed(int64_t(iters * double(s.size())));
    state.counters["frames_per_s"] =
        benchmark::Counter(iters * frames, benchmark::Counter::kIsRate);
    // The reference loop runs after the timed loop so that it does not share it.
    const double split_ns_per_byte =
        std::chrono::duration<double, std::nano>(t1 - t0).count() / (iters * double(s.size()));
    state.counters["vs_memcpy_sum"] = split_ns_per_byte / plain_ns_per_byte(s, state.range(0));
}

void BM_MemcpyChecksum(benchmark::State &state)
{
    int frames = 0;
    const QByteArray s = stream_of(state.range(0), &frames);
    std::vector<char> dst(size_t(s.size()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(memcpy_checksum_pass(s, state.range(0), dst));
    }
    const double iters = double(state.iterations());
    state.SetItemsProcessed(int64_t(iters * frames));
    state.SetBytesProcessed(int64_t(iters * double(s.size())));
    state.counters["frames_per_s"] =
        benchmark::Counter(iters * frames, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_SplitFrames)->Arg(16)->Arg(1104);
BENCHMARK(BM_MemcpyChecksum)->Arg(16)->Arg(1104);

// After the table: the splitter's time per pass over the plain loop's, per
// frame size (the throughput ratio is its inverse).
int main(int argc, char **argv)
{
    RatioReporter::run(argc, argv, RatioReporter::Clock::Real,
                       {{"BM_SplitFrames", "BM_MemcpyChecksum"}});
    return 0;
}
