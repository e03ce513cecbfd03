// Fuzz target for the loaders of every packed block a tool sends or holds:
// the settings (ID1), system (ID2), step (ID3), sequence (ID4) and job (ID5)
// blocks, the job list entries, fastening results, curve points, sequence
// onsets, real-time information and the authentication answer. The first byte
// picks the block, the second the offset; any bytes either load, with the
// index checks of their fields, or are refused as too short, and what loads
// packs back to bytes that load to the same record.
#include "tooldata/mdata.h"
#include "tooldata/tool_mdata.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok) std::abort();
}

const std::vector<std::function<const Fldd &()>> &tables()
{
    static const std::vector<std::function<const Fldd &()>> t = {
        ID1_Tool_fldd,   ID2_Sys_fldd,   ID3_Step_fldd, ID4_Seq_fldd,
        ID5_Job_fldd,    LiJob_fldd,     LiSeq_fldd,    Fasn_Data_fldd,
        Fasn_Curve_fldd, Seq_Onset_fldd, rt_inf_fldd,   authen_rsp_fldd,
    };
    return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    // One codec per table, as the station keeps them.
    static std::vector<MemData> codecs = [] {
        std::vector<MemData> v;
        for (const auto &t : tables())
            v.emplace_back(t());
        return v;
    }();
    MemData &md = codecs.at(data[0] % codecs.size());
    const qsizetype offset = data[1] % 32;
    // A heap copy of exactly the input, so any read past it is caught.
    const QByteArray raw(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    try {
        const ToolRecord r = decode_checked(md, raw, offset);
        check(r.rec.size() == md.dict().size());
        for (const QString &bad : r.bad)
            check(!bad.isEmpty());
        check_tool_indexes(r.rec);
        tor_unit_or(r.rec, QStringLiteral("Torque_Unit"), 1);
        tor_unit_or(r.rec, QStringLiteral("torque_unit"), 1);
        md.loads(raw, offset);
        const QByteArray packed = md.dumps();
        check(packed.size() == md.size());
        check(md.load_dict(packed) == md.dict());
    } catch (const MemDataError &e) {
        check(e.kind() == MemDataError::ShortData && raw.size() - offset < md.size());
    }
    // A whole job block from the bytes: its header, sequences and steps.
    if (raw.size() >= BLK_JOB_FULL_SIZE) {
        const Record job = id5_job_md().load_dict(raw);
        QList<Record> seqs;
        QList<QList<Record>> steps;
        for (int q = 0; q < 4; ++q) {
            seqs.append(id4_seq_md().load_dict(raw, job_seq_offset(q)));
            QList<Record> ss;
            for (int s = 0; s < 5; ++s)
                ss.append(id3_step_md().load_dict(raw, job_step_offset(q, s)));
            steps.append(ss);
        }
        try {
            check(pack_job_block(job, seqs, steps).size() == BLK_JOB_FULL_SIZE);
        } catch (const MemDataError &) {
            // A value the tool sent that its own field cannot hold again
            // (a text that does not fit once decoded) is refused, not packed.
        }
    }
    return 0;
}
