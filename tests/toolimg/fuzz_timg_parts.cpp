// Fuzz target for the parts of a tool image, each run a fraction of a whole
// image's work (fuzz_toolimg keeps the container and the whole file, with
// full job blocks). Whatever the bytes, a part either is refused with a
// named error or unpacks into slots and writes within the tool's, and its
// checks render every finding. The first input byte picks the part:
//   even  a job block: bytes 1-2 an offset into a good block (one sequence
//         of two steps: a step and a last step), the rest written there;
//         the block is unpacked and checked against a good image's limits.
//         Setting Seq_En and Step_En bits reaches the other slots;
//   odd   the spec record and the settings block: byte 1 an offset into
//         their 111 bytes, the rest written there; they are read, the
//         settings held against the rules, and the good block checked
//         against the limits they give.
#include "fuzz_timg_base.h"

#include "toolimg/timg_check.h"
#include "toolimg/timg_jobs.h"

#include <algorithm>
#include <cstdint>

using namespace fuzz_timg;

// See fuzz_toolimg.cpp: freed memory stays poisoned for many runs, not a
// thousand.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=16";
}

namespace {

// The good parts, made once. A run writes its bytes into them and puts the
// old bytes back afterwards.
struct Good
{
    QByteArray front = good_body().first(BLK_TIMG_SPEC_SIZE + BLK_TOOL_SIZE); // spec, ID1
    QByteArray job = block({2});
    ToolImage img; // the good spec and settings with the block unpacked, checked

    Good()
    {
        img = timg_settings_from(QByteArrayView(front).first(BLK_TIMG_SPEC_SIZE),
                                 QByteArrayView(front).sliced(BLK_TIMG_SPEC_SIZE), rules());
        img.jobs[0] = unpack_job_raw(job, rules());
        check_timg_jobs(img);
    }
};

Good &good()
{
    static Good g;
    return g;
}

// `run` with `patch` written into `buf` at `at` (as much as fits).
template <class Run> void patched(QByteArray &buf, qsizetype at, QByteArrayView patch, Run &&run)
{
    patch = patch.first(std::min(patch.size(), buf.size() - at));
    char *const dst = buf.data() + at;
    const QByteArray old(dst, patch.size());
    std::copy(patch.begin(), patch.end(), dst);
    run();
    std::copy(old.begin(), old.end(), dst);
}

void check_refusal(const TavoError &e)
{
    check(!e.message().isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    const QByteArrayView in(reinterpret_cast<const char *>(data), qsizetype(size));
    Good &g = good();
    if ((data[0] & 1) == 0) {
        if (size < 3) return 0;
        const qsizetype at = (qsizetype(data[1]) | qsizetype(data[2]) << 8) % BLK_JOB_FULL_SIZE;
        patched(g.job, at, in.sliced(3), [&] {
            ToolImage img = g.img;
            try {
                img.jobs[0] = unpack_job_raw(g.job, rules());
            } catch (const TavoError &e) {
                check_refusal(e);
                return;
            }
            check_job(img.jobs[0]);
            try {
                check_timg_jobs(img);
            } catch (const TavoError &e) {
                check_refusal(e);
                return;
            }
            check_findings(img);
        });
    } else {
        const qsizetype at = qsizetype(data[1]) % g.front.size();
        patched(g.front, at, in.sliced(2), [&] {
            const QByteArrayView front(g.front);
            ToolImage img;
            try {
                img = timg_settings_from(front.first(BLK_TIMG_SPEC_SIZE),
                                         front.sliced(BLK_TIMG_SPEC_SIZE), rules());
                img.jobs = g.img.jobs;
                check_timg_jobs(img);
            } catch (const TavoError &e) {
                check_refusal(e);
                return;
            }
            check_findings(img);
        });
    }
    return 0;
}
