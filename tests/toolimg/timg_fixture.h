#pragma once
// Builders shared by the tool image tests: a connected tool's record, its
// job blocks and whole image files, and a way to reseal a changed file so
// that only the change under test is wrong.

#include "store/dbrec.h"
#include "store/fwcheck.h"
#include "tooldata/mdata.h"
#include "tooldata/tool_mdata.h"
#include "toolimg/qovdata.h"
#include "toolimg/timg_file.h"
#include "toolimg/tool_img.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace fixture {

// The station's record definitions, as the tool register tab hands them in.
inline TimgRecordRules rules()
{
    return {make_seq_chk_rec, make_step_chk_rec, check_tool_fwdat};
}

// The ID1 block of a tool at the codec's defaults, with `changes` over it.
inline Record id1(const Record &changes = {})
{
    Record r = MemData(ID1_Tool_fldd()).dict();
    r.update(changes);
    return r;
}

// A connected tool of 60..700 rpm and 120..1200 cN.m with a master downshift
// speed of 10 %.
inline Record auth(const QString &sn = QStringLiteral("TS-0001"),
                   const QString &model = QStringLiteral("TM-12"))
{
    const Record sys{{"Min_RPM", qint64(60)},
                     {"Max_RPM", qint64(700)},
                     {"Min_Torque", qint64(120)},
                     {"Max_Torque", qint64(1200)}};
    return Record{{"fwv", qint64(1013)},
                  {"fwv_sa", qint64(7)},
                  {"model", model},
                  {"sn", sn},
                  {"sys", QVariant::fromValue(sys)},
                  {"tool", QVariant::fromValue(id1({{"Global_DS_RPM_Percent", qint64(10)}}))}};
}

// A tool sequence with `nstep` steps at the step defaults with `step`
// written over each.
struct SeqSpec
{
    int nstep = 1;
    Record seq;
    Record step;
};

inline QByteArray job_block(const QList<SeqSpec> &seqs, const Record &job = {})
{
    Record j{{"Seq_En", (qint64(1) << seqs.size()) - 1}, {"Seq_Count", qint64(seqs.size())}};
    j.update(job);
    QList<Record> sq;
    QList<QList<Record>> st;
    for (qsizetype q = 0; q < seqs.size(); ++q) {
        Record s{{"Step_En", (qint64(1) << seqs[q].nstep) - 1}, {"Sequence_Id", qint64(q + 1)}};
        s.update(seqs[q].seq);
        sq.append(s);
        QList<Record> steps;
        for (int p = 0; p < seqs[q].nstep; ++p) {
            Record r{{"Step_Name", QStringLiteral("STEP-%1").arg(p + 1)}};
            r.update(seqs[q].step);
            steps.append(r);
        }
        st.append(steps);
    }
    return pack_job_block(j, sq, st);
}

// 28 blocks: block 1 with two sequences (1 and 2 steps), the rest unused.
inline QList<QByteArray> jobs()
{
    QList<QByteArray> out;
    out.append(job_block({{1, {}, {}}, {2, {}, {}}}, {{"Job_Name", "JOB-1"}}));
    for (int k = 1; k < SA_JOBS; ++k)
        out.append(job_block({}));
    return out;
}

inline QByteArray image(const Record &id1_changes = {}, QList<QByteArray> blocks = jobs())
{
    return make_toolimg(make_timg_spec(auth()), id1(id1_changes), blocks);
}

// A new header over the file's body, so its checksum holds again.
inline QByteArray reseal(const QByteArray &file, qint64 salt = timg_salt(QStringLiteral("TS-0001")))
{
    const QByteArray body = file.sliced(QOVD_HEAD_SIZE);
    return make_qovd_head(qovd_byte_sum(body), DEFAULT_ALGO, salt) + body;
}

} // namespace fixture
