// The write of a job into a tool's job block, its progress and its end, and
// the autorun test of the chosen block.

#include "views/tools/sajobsetup.h"

#include "core/lang.h"
#include "core/textlit.h"
#include "qtx/base/baseloading.h"
#include "qtx/wxutils.h"
#include "store/dbrec.h"
#include "store/recdefs.h"
#include "store/store.h"
#include "tooldata/mdata.h"
#include "views/frame/appwin.h"
#include "views/tools/autorun.h"
#include "views/tools/satoolsel.h"

SaJobSetup::JobWrite SaJobSetup::make_chunks() const
{
    // Each layout is reused for every record of its kind and reset before each one.
    MemData step_md(ID3_Step_fldd());
    MemData seq_md(ID4_Seq_fldd());
    MemData job_md(ID5_Job_fldd());
    JobWrite w;
    QList<QByteArray> lumps;
    // Each sequence that goes becomes one lump: its record, which carries the step count, followed
    // by each step record.
    for (qsizetype i = 0; i < m_seq_steps.size(); ++i) {
        if (!m_seq_steps[i]) continue;
        const QList<Record> &steps = *m_seq_steps[i];
        seq_md.reset().update(make_seq_fwdat(m_seqs[i], int(steps.size())));
        QByteArray lump = seq_md.dumps();
        for (const Record &step : steps)
            lump += step_md.reset().update(make_step_fwdat(step)).dumps();
        // The head is decoded from the same bytes, so it matches what the block will hold.
        w.head.seqs.append(liseq_md().load_dict(lump));
        lumps.append(lump);
    }
    const int n = int(lumps.size());
    Record bc;
    const int bc_idx = cbxBc->currentIndex();
    if (!m_sel_bcs.isEmpty() && bc_idx >= 0 && bc_idx < m_sel_bcs.size()) {
        bc = m_sel_bcs[bc_idx];
        const bool is_sw =
            bc.value(S("barcode_enable")).toLongLong() == enum_value(BarcodeMode::BARCODE_MODE_SW);
        // A switch-mode barcode selects its sequence by its 1-based place among those that go;
        // other barcodes use slot 1. With m_ass_seqs [2, 5] and selected_seq 5, the slot is 2. The
        // job field becomes the target block.
        const qint64 slot =
            is_sw ? m_ass_seqs.indexOf(bc.value(S("selected_seq")).toLongLong()) + 1 : 1;
        bc.insert(S("selected_job"), qint64(jblk()));
        bc.insert(S("selected_seq"), slot);
    }
    // Seq_Count is the sequence_id of the last sequence that goes: what the
    // tool numbers its sequences up to, not how many go.
    const int last_id = m_ass_seqs.isEmpty() ? 0 : int(m_ass_seqs.last());
    // One bit per sequence that goes: n = 3 gives 0b111 = 7.
    w.job_fwd = make_job_fwdat(m_curr_job, (1 << n) - 1, last_id, bc);
    const QByteArray job_rec = job_md.reset().update(w.job_fwd).dumps();
    w.head.job = lijob_md().load_dict(job_rec);
    // When no sequence goes there are no chunks, and on_write_clicked does nothing.
    if (n > 0) w.chunks = make_job_chunks(job_rec, lumps);
    return w;
}

bool SaJobSetup::onset_flag() const
{
    if (!m_curr_tool_sn) return false;
    Store &st = store();
    const auto lock = st.mutex.scope();
    // Compares the tool's last reported running block with the chosen one, under the store's
    // mutex.
    const auto it = st.seq_onset.constFind(*m_curr_tool_sn);
    return it != st.seq_onset.cend() && it->value(S("job_adr")).toLongLong() == jblk();
}

void SaJobSetup::on_write_clicked()
{
    // Ignored while invalid, without a tool, or while a write is running.
    if (m_invalidity != 0 || !m_curr_tool_sn || m_writing_data) return;
    JobWrite w;
    try {
        w = make_chunks();
    } catch (const TavoError &e) {
        qCritical("sajob: job %lld not packed: %s", m_curr_job.value(S("job_id")).toLongLong(),
                  qUtf8Printable(e.message()));
        appwin()->open_errbox(fent(S("CONFIG_FAIL")), fent(S("ERROR")));
        return;
    }
    if (w.chunks.isEmpty()) return;
    // The chunks, head, serial and block are kept so progress and the end can be matched to this
    // write even if the choice changes.
    appwin()->loading().start(S("0%"), fent(S("CONFIGURING")));
    m_writing_data = w.chunks;
    m_writing_head = w.head;
    m_writing_sn = *m_curr_tool_sn;
    m_writing_jblk = jblk();
    // The block is sent 0-based.
    appwin()->write_sa_job(m_writing_sn, m_writing_jblk - 1, w.chunks, onset_flag());
}

void SaJobSetup::on_sa_job_writing(const QString &sn, int idx)
{
    // Progress from other tools, or after the write ended, is ignored.
    if (!m_writing_data || sn != m_writing_sn) return;
    const qsizetype n = m_writing_data->size();
    BaseLoading &ld = appwin()->loading();
    // idx is the 0-based chunk acknowledged: idx 2 of 4 chunks shows 75%.
    ld.set_text(S("%1%").arg((idx + 1) * 100 / n));
    ld.adjust_info_pos();
    if (idx + 1 < n) return;
    m_writing_data.reset();
    // The cached list info for the block takes the written head, so the page shows the new job
    // without rereading; its labels change only if that block is chosen.
    if (LiJobEnt *e = m_lijobs.entry(sn, m_writing_jblk)) {
        *e = m_writing_head;
        if (m_curr_tool_sn && *m_curr_tool_sn == sn && jblk() == m_writing_jblk) {
            const qint64 jid = e->job.value(S("Job_Id")).toLongLong();
            lbToolJobVal->setText(
                S("No.%1 %2").arg(jid).arg(e->job.value(S("Job_Name")).toString()));
            m_tool_job_st.clear();
            lbToolJobSt->clear();
        }
    }
    // The done message is shown 100 ms later, on a timer tied to this page.
    after_msec(
        100, [this] { show_write_done(true); }, this);
}

void SaJobSetup::show_write_done(bool okay)
{
    sa_show_write_done(appwin(), okay);
}

void SaJobSetup::on_autorun_clicked()
{
    if (!m_curr_tool_sn || !m_autorun) return;
    m_autorun->set_tool(*m_curr_tool_sn, jblk());
    m_autorun->open();
}
