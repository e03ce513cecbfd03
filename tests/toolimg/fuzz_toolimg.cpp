// Fuzz target for tool image files: whatever the bytes, reading them gives
// either one of the named errors or a checked image of 28 job blocks whose
// restore writes stay inside their blocks. The first input byte picks how
// the rest is used:
//   0  the bytes as a whole file;
//   1  the bytes as an image body, alone and under a correct header;
//   2  bytes 1-3 an offset into a good image's body, the rest written there,
//      header corrected: reaches the records, settings, job blocks and checks;
//   3  the same without correcting the header.
#include "core/lang.h"
#include "store/dbrec.h"
#include "store/fwcheck.h"
#include "tooldata/tool_mdata.h"
#include "toolimg/qovdata.h"
#include "toolimg/timg_file.h"
#include "toolimg/tool_img.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok) std::abort();
}

const TimgRecordRules &rules()
{
    static const TimgRecordRules r{make_seq_chk_rec, make_step_chk_rec, check_tool_fwdat};
    return r;
}

QByteArray block(const QList<int> &steps, const Record &step = {})
{
    QList<Record> seqs;
    QList<QList<Record>> st;
    for (qsizetype q = 0; q < steps.size(); ++q) {
        seqs.append(
            Record{{"Step_En", (qint64(1) << steps[q]) - 1}, {"Sequence_Id", qint64(q + 1)}});
        st.append(QList<Record>(steps[q], step));
    }
    return pack_job_block(Record{{"Seq_En", (qint64(1) << steps.size()) - 1}}, seqs, st);
}

// A good image: full, partial, window and empty job blocks.
const QByteArray &good_body()
{
    static const QByteArray body = [] {
        QList<QByteArray> jobs{block({5, 5, 5, 5}), block({1, 1, 1}),
                               block({2}, {{"Monitoring_Mode", qint64(0)}})};
        while (jobs.size() < SA_JOBS)
            jobs.append(block({}));
        const Record auth{{"fwv", qint64(1)},
                          {"fwv_sa", qint64(0)},
                          {"model", "FZ"},
                          {"sn", "FZ-1"},
                          {"sys", QVariant::fromValue(MemData(ID2_Sys_fldd()).dict())},
                          {"tool", QVariant::fromValue(MemData(ID1_Tool_fldd()).dict())}};
        return make_toolimg(make_timg_spec(auth), MemData(ID1_Tool_fldd()).dict(), jobs)
            .sliced(QOVD_HEAD_SIZE);
    }();
    return body;
}

QByteArray sealed(const QByteArray &body)
{
    return make_qovd_head(qovd_byte_sum(body), DEFAULT_ALGO, 1) + body;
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
    check(img.has_spec() && img.chkr);
    check(img.jobs.size() == SA_JOBS);
    for (const TimgJob &j : img.jobs) {
        check(j.seqs.size() <= SA_JOB_SEQS && j.seqs.size() == j.steps.size());
        check(j.fw_seqs.size() == j.seqs.size() && j.fw_steps.size() == j.seqs.size());
        for (qsizetype q = 0; q < j.seqs.size(); ++q)
            check(j.steps[q].size() <= SA_SEQ_STEPS && j.steps[q].size() == j.fw_steps[q].size());
        check(!j.chunks.isEmpty() && j.chunks.first().offset == 0);
        for (const JobChunk &c : j.chunks)
            check(c.data.size() <= MAX_JOB_CHUNK_SIZE &&
                  c.offset + c.data.size() <= BLK_JOB_FULL_SIZE);
    }
    for (const TimgFinding &f : img.errs) {
        check(f.job >= TIMG_ENT_TOOL && f.job <= SA_JOBS && !f.errs.isEmpty());
        check(img.chkr->dump_errs(f.errs).size() == f.errs.size());
    }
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
        QByteArray body = good_body();
        const QByteArrayView patch =
            rest.sliced(3).first(std::min<qsizetype>(rest.size() - 3, TIMG_BODY_SIZE - at));
        body.replace(at, patch.size(), patch.toByteArray());
        if ((data[0] & 3) == 2) {
            check_load(load_toolimg(sealed(body), rules()));
        } else {
            const QByteArray file =
                make_qovd_head(qovd_byte_sum(good_body()), DEFAULT_ALGO, 1) + body;
            check_load(load_toolimg(file, rules()));
        }
        break;
    }
    }
    return 0;
}
