// Fuzz target for tool image files: whatever the bytes, reading them gives
// either one of the named errors or a checked image of 28 job blocks whose
// restore writes stay inside their blocks. The first input byte picks how
// the rest is used:
//   0  the bytes as a whole file;
//   1  the bytes as an image body, alone and under a correct header;
//   2  bytes 1-3 an offset into a good image's body, the rest written there,
//      header corrected: reaches the records, settings, job blocks and checks;
//   3  the same without correcting the header.
#include "fuzz_timg_base.h"

#include <algorithm>
#include <cstdint>

using namespace fuzz_timg;

// Each run checks a whole image; ASan's default quarantine (256 MB) would
// hold the freed memory of a thousand runs and hand every run fresh pages.
// 16 MB still keeps what some fifty runs freed poisoned.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=16";
}

namespace {

QByteArray sealed(const QByteArray &body)
{
    return make_qovd_head(qovd_byte_sum(body), DEFAULT_ALGO, 1) + body;
}

// The good image as a file, made once; a run patches it in place and puts
// the bytes back afterwards, so that no run copies or sums 57 KB of its own
// (the load under test still reads and sums every byte). It must load and
// pass every check, or the patched runs would stop at its own fault.
struct GoodFile
{
    QByteArray file = sealed(good_body());
    const quint64 sum = qovd_byte_sum(good_body());
    const QByteArray head = file.first(QOVD_HEAD_SIZE);

    GoodFile()
    {
        const TimgLoad r = load_toolimg(file, rules());
        check(r.ok() && r.img.errs.isEmpty());
    }
};

GoodFile &good_file()
{
    static GoodFile f;
    return f;
}

void check_load(const TimgLoad &r)
{
    if (!r.ok()) {
        check(r.err == QLatin1StringView(NOT_TOOLIMG_FILE) ||
              r.err == QLatin1StringView(TOOLIMG_CONTENT_ERROR));
        check(!r.detail.isEmpty());
        return;
    }
    const ToolImage &img = r.img;
    check(img.has_spec());
    check(img.jobs.size() == SA_JOBS);
    for (const TimgJob &j : img.jobs)
        check_job(j);
    check_findings(img);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView raw(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const auto [head, body] = qovd_unpack(raw);
        check(head.size() == QOVD_HEAD_SIZE && head.size() + body.size() == raw.size());
    } catch (const QovdError &) {
    }
    if (raw.isEmpty()) return 0;

    const QByteArrayView rest = raw.sliced(1);
    switch (data[0] & 3) {
    case 0:
        check_load(load_toolimg(raw, rules()));
        break;
    case 1:
        try {
            const Record parts = timg_src_unpack(rest);
            check(parts.value("spec").toByteArray().size() == BLK_TIMG_SPEC_SIZE &&
                  parts.value("id1").toByteArray().size() == BLK_TOOL_SIZE &&
                  parts.value("jblk").toByteArray().size() == TIMG_JBLK_SIZE);
        } catch (const TavoError &) {
        }
        check_load(load_toolimg(sealed(rest.toByteArray()), rules()));
        break;
    default: {
        if (rest.size() < 3) break;
        const qsizetype at = (qsizetype(uint8_t(rest[0])) | qsizetype(uint8_t(rest[1])) << 8 |
                              qsizetype(uint8_t(rest[2])) << 16) %
                             TIMG_BODY_SIZE;
        GoodFile &g = good_file();
        const QByteArrayView patch =
            rest.sliced(3).first(std::min<qsizetype>(rest.size() - 3, TIMG_BODY_SIZE - at));
        char *const dst = g.file.data() + QOVD_HEAD_SIZE + at;
        const QByteArray old(dst, patch.size());
        std::copy(patch.begin(), patch.end(), dst);
        if ((data[0] & 3) == 2) {
            // The header of the patched body: its sum from the good one's.
            const quint64 sum = g.sum - qovd_byte_sum(old) + qovd_byte_sum(patch);
            const QByteArray head = make_qovd_head(sum, DEFAULT_ALGO, 1);
            std::copy(head.begin(), head.end(), g.file.data());
        }
        check_load(load_toolimg(g.file, rules()));
        std::copy(old.begin(), old.end(), dst);
        std::copy(g.head.begin(), g.head.end(), g.file.data());
        break;
    }
    }
    return 0;
}
