#pragma once
// What the tool image fuzz targets share: the station's record rules, a good
// image's parts, and the checks every outcome must pass (an unpacked job
// block's shape, the checker's findings).

#include "store/dbrec.h"
#include "store/fwcheck.h"
#include "tooldata/tool_mdata.h"
#include "toolimg/qovdata.h"
#include "toolimg/timg_file.h"
#include "toolimg/tool_img.h"

#include <cstdlib>

namespace fuzz_timg {

inline void check(bool ok)
{
    if (!ok) std::abort();
}

inline const TimgRecordRules &rules()
{
    static const TimgRecordRules r{make_seq_chk_rec, make_step_chk_rec, check_tool_fwdat};
    return r;
}

// A job block whose sequences have steps[q] steps each, every step `step`.
inline QByteArray block(const QList<int> &steps, const Record &step = {})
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

// A good image's body: a job block of two sequences (two steps and one), a
// window block and empty ones. Its few steps keep a whole-file run cheap;
// as in any block, the fuzzer reaches the other sequence and step slots
// through the enable bits.
inline const QByteArray &good_body()
{
    static const QByteArray body = [] {
        QList<QByteArray> jobs{block({2, 1}), block({2}, {{"Monitoring_Mode", qint64(0)}})};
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

// One unpacked job block: slots within the tool's, writes inside the block.
inline void check_job(const TimgJob &j)
{
    check(j.seqs.size() <= SA_JOB_SEQS && j.seqs.size() == j.steps.size());
    check(j.fw_seqs.size() == j.seqs.size() && j.fw_steps.size() == j.seqs.size());
    for (qsizetype q = 0; q < j.seqs.size(); ++q)
        check(j.steps[q].size() <= SA_SEQ_STEPS && j.steps[q].size() == j.fw_steps[q].size());
    check(!j.chunks.isEmpty() && j.chunks.first().offset == 0);
    for (const JobChunk &c : j.chunks)
        check(c.data.size() <= MAX_JOB_CHUNK_SIZE && c.offset + c.data.size() <= BLK_JOB_FULL_SIZE);
}

// The checker's findings of a checked image: each about the tool or a job
// block, each rendered as one (place, message) pair.
inline void check_findings(const ToolImage &img)
{
    check(img.chkr != nullptr);
    for (const TimgFinding &f : img.errs) {
        check(f.job >= TIMG_ENT_TOOL && f.job <= SA_JOBS && !f.errs.isEmpty());
        check(img.chkr->dump_errs(f.errs).size() == f.errs.size());
    }
}

} // namespace fuzz_timg
