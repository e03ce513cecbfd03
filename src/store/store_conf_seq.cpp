// Sequences and steps of the job being configured: saves, deletions,
// swaps and copies. GUI thread; see store_conf.cpp for the order of writes
// and cache changes.

#include "store/store_conf_p.h"

#include "db/database.h"
#include "db/dbi.h"
#include "store/storelog.h"

using namespace storeconf;

// ---- Sequences -------------------------------------------------------------------------------

bool Store::save_seq_rec(const Record &rec, EditMode editmode, std::optional<qint64> old_seqtype)
{
    const Record row = col_values(S("sequence"), rec);
    // key_val throws unless the row holds both key columns within their ranges, so every later
    // step can rely on jid and qid.
    const qint64 jid = key_val(row, "job_id", RNG_JOB, "sequence");
    const qint64 qid = key_val(row, "seq_rec_id", RNG_SEQ_REC, "sequence");
    const Record key = seq_key(jid, qid);
    // pos points into the cached list only when the job is the one being configured; for any other
    // job it stays -1, and the caches are left untouched.
    const qsizetype pos = m_curr_job == jid ? index_of(m_rec_seqs, "seq_rec_id", qid) : -1;

    // Update and Change take the same path. Only Change can retype the sequence, and the return
    // value tells them apart.
    if (editmode == EditMode::Update || editmode == EditMode::Change) {
        // Ordinals belong to the store: an update never moves a sequence, so
        // a record read before a swap or deletion cannot undo it.
        Record set = row;
        // With the key columns gone, the key lives only in the WHERE clause. Without sequence_id,
        // the UPDATE cannot rewrite the ordinal.
        for (const char *k : {"job_id", "seq_rec_id", "sequence_id"})
            set.remove(S(k));
        // The type falls back in turn to the row, the cached record, old_seqtype, then 0. For
        // example, a Change without sequence_type and without a cached row takes old_seqtype, so
        // retyped stays false.
        const qint64 type =
            set.contains(S("sequence_type"))
                ? ival(set, "sequence_type")
                : (pos >= 0 ? ival(m_rec_seqs[pos], "sequence_type") : old_seqtype.value_or(0));
        // retyped needs a Change with a known former type that differs; to_fasn and from_fasn can
        // then never both be true.
        const bool retyped = editmode == EditMode::Change && old_seqtype && type != *old_seqtype;
        const bool to_fasn = retyped && SEQ_TYPES.from_int(type) == SeqType::SEQ_TYPE_FASN;
        const bool from_fasn =
            retyped && SEQ_TYPES.from_int(*old_seqtype) == SeqType::SEQ_TYPE_FASN;

        QList<SqlStmt> stmts;
        if (!set.isEmpty()) stmts.append(sql_update(S("sequence"), set, SqlWhere(key)));
        Record step;
        // Leaving the FASN type drops every step of the sequence. Entering it adds one default
        // step. Both run in the same batch as the UPDATE.
        if (from_fasn) stmts.append(sql_delete(S("step"), SqlWhere(key)));
        if (to_fasn) {
            // The new step takes the cached ordinal when there is one, otherwise the row's,
            // otherwise 1.
            const QVariant ord = pos >= 0 ? m_rec_seqs[pos].value(S("sequence_id"))
                                          : row.value(S("sequence_id"), qint64(1));
            step = conf_db().get_table_default_rec(
                S("step"),
                Record{{S("job_id"), jid}, {S("seq_rec_id"), qid}, {S("sequence_id"), ord}});
            stmts.append(sql_insert(S("step"), step));
        }
        // The caches below change only after the batch call returns.
        if (!stmts.isEmpty()) gui_dbi().execbatch(stmts);

        // set holds no key or ordinal columns, so the cached row keeps its position.
        if (pos >= 0) m_rec_seqs[pos].update(set);
        // The step list follows a retype only when this sequence is the current one and cached.
        // The new FASN step becomes the current step; leaving FASN leaves no current step.
        if (retyped && m_curr_seq == qid && pos >= 0) {
            m_rec_steps.clear();
            m_curr_step.reset();
            if (to_fasn) {
                m_rec_steps.append(step);
                m_curr_step = ival(step, "step_rec_id");
            }
        }
        // Every Change returns true, whether or not the type changed; Update returns false.
        return editmode == EditMode::Change;
    }

    // An addition: to the job being configured, in the next ordinal.
    if (m_curr_job != jid)
        throw StoreError(QStringLiteral("job %1 is not the job being configured").arg(jid));
    // All three checks run before any write. With 3 cached sequences, the new one must be free in
    // its slot and take ordinal 4.
    if (m_rec_seqs.size() >= MAX_JOB_SEQS)
        throw StoreError(QStringLiteral("a job holds at most %1 sequences").arg(MAX_JOB_SEQS));
    if (pos >= 0) throw StoreError(QStringLiteral("sequence slot %1 is used").arg(qid));
    const qint64 ord = key_val(row, "sequence_id", RNG_SEQ, "sequence");
    if (ord != m_rec_seqs.size() + 1)
        throw StoreError(QStringLiteral("a new sequence takes ordinal %1, not %2")
                             .arg(m_rec_seqs.size() + 1)
                             .arg(ord));

    const Record seq = new_row(S("sequence"), row);
    const bool fasn = SEQ_TYPES.from_int(ival(seq, "sequence_type")) == SeqType::SEQ_TYPE_FASN;
    // The default step is built for every addition but inserted only for a FASN sequence.
    const Record step = conf_db().get_table_default_rec(
        S("step"), Record{{S("job_id"), jid}, {S("seq_rec_id"), qid}, {S("sequence_id"), ord}});
    QList<SqlStmt> stmts{sql_insert(S("sequence"), seq)};
    if (fasn) stmts.append(sql_insert(S("step"), step));
    gui_dbi().execbatch(stmts);

    m_rec_seqs.append(seq);
    // The job's cached seq_cnt is kept equal to the number of cached sequences.
    if (m_rec_jobs.contains(jid)) m_rec_jobs[jid].insert(S("seq_cnt"), qint64(m_rec_seqs.size()));
    // Only a job's first sequence becomes current. The true result tells the caller the selection
    // changed.
    if (m_rec_seqs.size() != 1) return false;
    m_curr_seq = qid;
    m_rec_steps.clear();
    m_curr_step.reset();
    if (fasn) {
        m_rec_steps.append(step);
        m_curr_step = ival(step, "step_rec_id");
    }
    return true;
}

bool Store::delete_seq_rec_by_ordidxs(qint64 jid, const QList<qsizetype> &idxs)
{
    if (m_curr_job != jid)
        throw StoreError(QStringLiteral("job %1 is not the job being configured").arg(jid));
    // dels is sorted, without repeats, and each index lies within the cached list.
    const QList<qsizetype> dels = checked_indexes(idxs, m_rec_seqs.size(), "sequence");
    if (dels.isEmpty()) return false;
    // curr is the current sequence's index. changed is set when the current sequence is among
    // those deleted.
    const auto curr = curr_conf_seq_idx();
    const bool changed = curr && dels.contains(*curr);

    // del_slots keys the DELETEs. ords collects the ordinals that become free, which
    // plan_seq_order gets along with the survivors.
    QList<qint64> del_slots;
    QSet<qint64> ords;
    QList<Record> remaining;
    for (qsizetype i = 0; i < m_rec_seqs.size(); ++i) {
        if (dels.contains(i)) {
            del_slots.append(ival(m_rec_seqs[i], "seq_rec_id"));
            ords.insert(ival(m_rec_seqs[i], "sequence_id"));
        } else {
            remaining.append(m_rec_seqs[i]);
        }
    }
    const Record job{{S("job_id"), jid}};
    // Steps are removed with their sequences in the same batch, followed by the plan's renumbering
    // statements.
    QList<SqlStmt> stmts{sql_delete(S("sequence"), where_in(job, S("seq_rec_id"), del_slots)),
                         sql_delete(S("step"), where_in(job, S("seq_rec_id"), del_slots))};
    SeqOrder plan = plan_seq_order(jid, remaining, ords);
    stmts += plan.stmts;
    gui_dbi().execbatch(stmts);

    // sel starts from the renumbered list, so the caches are only replaced after the batch call
    // returns.
    ConfSel sel{m_curr_job, plan.seqs, m_curr_seq, m_rec_steps, m_curr_step};
    if (changed) {
        // The deleted current sequence is replaced by read_seq_sel, called with neither a sequence
        // nor a step chosen.
        read_seq_sel(sel, std::nullopt, std::nullopt);
    } else if (curr) {
        const qsizetype i = index_of(sel.seqs, "seq_rec_id", *m_curr_seq);
        const QVariant ord = sel.seqs[i].value(S("sequence_id"));
        for (Record &step : sel.steps)
            step.insert(S("sequence_id"), ord);
    }
    // The count is read before sel is moved into apply_sel.
    const qint64 count = sel.seqs.size();
    // The order plan goes in before the selection, then the job's seq_cnt is updated.
    apply_seq_order(plan);
    apply_sel(std::move(sel));
    if (m_rec_jobs.contains(jid)) m_rec_jobs[jid].insert(S("seq_cnt"), count);
    return changed;
}

void Store::set_seq_rec_ena_by_ordidx(qsizetype idx, bool ena)
{
    // No job check runs here: the row is addressed by the key columns of the cached record at idx.
    check_index(idx, m_rec_seqs.size(), "sequence");
    const Record &seq = m_rec_seqs[idx];
    const Record set{{S("sequence_enable"), enum_value(ena ? Sw::SW_ON : Sw::SW_OFF)}};
    gui_dbi().execute(sql_update(S("sequence"), set,
                                 SqlWhere(seq_key(ival(seq, "job_id"), ival(seq, "seq_rec_id")))));
    m_rec_seqs[idx].update(set);
}

std::pair<Record, Record> Store::swap_seq_rec_by_ordidx(qint64 jid, qsizetype idx0, qsizetype idx1)
{
    if (m_curr_job != jid)
        throw StoreError(QStringLiteral("job %1 is not the job being configured").arg(jid));
    check_index(idx0, m_rec_seqs.size(), "sequence");
    check_index(idx1, m_rec_seqs.size(), "sequence");
    // The swap is planned on a copy with no freed ordinals. When idx0 equals idx1 the plan may
    // hold no statements, and then nothing is executed.
    QList<Record> ordered = m_rec_seqs;
    ordered.swapItemsAt(idx0, idx1);
    SeqOrder plan = plan_seq_order(jid, ordered, {});
    if (!plan.stmts.isEmpty()) gui_dbi().execbatch(plan.stmts);

    QList<Record> steps = m_rec_steps;
    // Only when the current sequence is one of the two swapped do its cached steps need its new
    // sequence_id.
    if (const auto curr = m_curr_seq) {
        const qsizetype i = index_of(plan.seqs, "seq_rec_id", *curr);
        if (i == idx0 || i == idx1)
            for (Record &step : steps)
                step.insert(S("sequence_id"), plan.seqs[i].value(S("sequence_id")));
    }
    m_rec_seqs = plan.seqs;
    m_rec_steps = std::move(steps);
    apply_seq_order(plan);
    // After the swap, m_rec_seqs[idx1] is the record that was at idx0. The pair therefore gives
    // the first and the second chosen record, each with its new ordinal.
    return {m_rec_seqs[idx1], m_rec_seqs[idx0]};
}

Record Store::copy_seq(qint64 seqid, qint64 qid, const QString &seqname)
{
    // The copy is always made from the current sequence, so m_rec_steps holds that source's steps.
    const Record &src = curr_conf_seq();
    if (src.isEmpty()) throw StoreError(QStringLiteral("no sequence to copy"));
    check_range(qid, RNG_SEQ_REC, "sequence slot");
    if (m_rec_seqs.size() >= MAX_JOB_SEQS)
        throw StoreError(QStringLiteral("a job holds at most %1 sequences").arg(MAX_JOB_SEQS));
    if (index_of(m_rec_seqs, "seq_rec_id", qid) >= 0)
        throw StoreError(QStringLiteral("sequence slot %1 is used").arg(qid));
    // As for an addition, the copy takes the next ordinal: with 5 sequences, seqid must be 6.
    if (seqid != m_rec_seqs.size() + 1)
        throw StoreError(QStringLiteral("a new sequence takes ordinal %1, not %2")
                             .arg(m_rec_seqs.size() + 1)
                             .arg(seqid));
    const qint64 jid = ival(src, "job_id");

    Record seq = col_values(S("sequence"), src);
    seq.insert(S("seq_rec_id"), qid);
    seq.insert(S("sequence_id"), seqid);
    seq.insert(S("sequence_name"), seqname);
    QList<SqlStmt> stmts{sql_insert(S("sequence"), seq)};
    // Steps are copied only for a FASN source. They keep their step slots and step ordinals and
    // move to the new slot and ordinal.
    if (SEQ_TYPES.from_int(ival(src, "sequence_type")) == SeqType::SEQ_TYPE_FASN) {
        for (const Record &step : m_rec_steps) {
            Record copy = col_values(S("step"), step);
            copy.insert(S("seq_rec_id"), qid);
            copy.insert(S("sequence_id"), seqid);
            stmts.append(sql_insert(S("step"), copy));
        }
    }
    gui_dbi().execbatch(stmts);

    // The copy is appended but not made current, and the step caches stay with the source.
    m_rec_seqs.append(seq);
    if (m_rec_jobs.contains(jid)) m_rec_jobs[jid].insert(S("seq_cnt"), qint64(m_rec_seqs.size()));
    return seq;
}

// ---- Steps -----------------------------------------------------------------------------------

bool Store::save_step_rec(const Record &rec, EditMode editmode)
{
    const Record row = col_values(S("step"), rec);
    const qint64 jid = key_val(row, "job_id", RNG_JOB, "step");
    const qint64 qid = key_val(row, "seq_rec_id", RNG_SEQ_REC, "step");
    const qint64 pid = key_val(row, "step_rec_id", RNG_STEP_REC, "step");
    const Record key = step_key(jid, qid, pid);
    // cached means m_rec_steps mirrors this sequence, so the list and the current step may be
    // touched.
    const bool cached = m_curr_job == jid && m_curr_seq == qid;
    const bool update = editmode == EditMode::Update || editmode == EditMode::Change;

    Record resets; // columns turned off in the sequence's other steps
    // At most one step per sequence keeps a threshold mode. Turning it on for this step turns it
    // off in the others.
    if (row.contains(S("threshold_mode")) &&
        THRES_MODES.from_int(ival(row, "threshold_mode")) != ThresMode::THRES_MODE_OFF)
        resets.insert(S("threshold_mode"), enum_value(ThresMode::THRES_MODE_OFF));

    QList<SqlStmt> stmts;
    Record set;
    Record added;
    if (update) {
        set = row;
        for (const char *k : {"job_id", "seq_rec_id", "step_rec_id", "sequence_id", "step_id"})
            set.remove(S(k));
        if (!set.isEmpty()) stmts.append(sql_update(S("step"), set, SqlWhere(key)));
    } else {
        qint64 count = 0;
        // The step count comes from the cache when it mirrors this sequence. Otherwise it comes
        // from a count(*) query, and a missing value counts as 0.
        if (cached) {
            count = m_rec_steps.size();
            if (index_of(m_rec_steps, "step_rec_id", pid) >= 0)
                throw StoreError(QStringLiteral("step slot %1 is used").arg(pid));
        } else {
            count = gui_dbi()
                        .fetchone_col0(
                            sql_select(S("step"), S("count(*)"), SqlWhere(seq_key(jid, qid))))
                        .value_or(QVariant(qint64(0)))
                        .toLongLong();
        }
        if (count >= MAX_SEQ_STEPS)
            throw StoreError(
                QStringLiteral("a sequence holds at most %1 steps").arg(MAX_SEQ_STEPS));
        added = new_row(S("step"), row);
        stmts.append(sql_insert(S("step"), added));
        // Only a single-step sequence keeps a step downshift.
        if (count > 0) resets.insert(S("downshift_mode"), enum_value(DsMode::DS_MODE_OFF));
    }
    if (!resets.isEmpty()) {
        // others matches every step of the same sequence except the one being saved.
        SqlWhere others(seq_key(jid, qid));
        others.text += S(" and step_rec_id<>?");
        others.params.append(pid);
        others.names.append(S("step_rec_id"));
        stmts.append(sql_update(S("step"), resets, others));
    }
    if (!stmts.isEmpty()) gui_dbi().execbatch(stmts);
    // For a sequence that isn't cached, only the database changes and the result is false.
    if (!cached) return false;

    bool changed = false;
    if (update) {
        const qsizetype i = index_of(m_rec_steps, "step_rec_id", pid);
        if (i >= 0) m_rec_steps[i].update(set);
    } else {
        m_rec_steps.append(added);
        // A sequence's first step becomes current, which the true result reports.
        if (m_rec_steps.size() == 1) {
            m_curr_step = pid;
            changed = true;
        }
    }
    // The same resets are applied to the cached other steps, so the cache matches the database.
    if (!resets.isEmpty())
        for (Record &step : m_rec_steps)
            if (ival(step, "step_rec_id") != pid) step.update(resets);
    return changed;
}

bool Store::delete_step_rec_by_ordidxs(qint64 jid, qint64 qid, const QList<qsizetype> &idxs)
{
    if (m_curr_job != jid || m_curr_seq != qid)
        throw StoreError(
            QStringLiteral("sequence slot %1 of job %2 is not being configured").arg(qid).arg(jid));
    // dels is sorted and without repeats, with each index inside the cached step list.
    const QList<qsizetype> dels = checked_indexes(idxs, m_rec_steps.size(), "step");
    if (dels.isEmpty()) return false;
    const auto curr = curr_conf_step_idx();
    const bool changed = curr && dels.contains(*curr);

    QList<qint64> del_slots;
    QList<Record> remaining;
    for (qsizetype i = 0; i < m_rec_steps.size(); ++i) {
        if (dels.contains(i))
            del_slots.append(ival(m_rec_steps[i], "step_rec_id"));
        else
            remaining.append(m_rec_steps[i]);
    }
    QList<SqlStmt> stmts{
        sql_delete(S("step"), where_in(seq_key(jid, qid), S("step_rec_id"), del_slots))};
    // The survivors are renumbered 1..n, writing only rows whose step_id changed. With step_ids
    // 1,2,3 and index 0 deleted, both survivors move: 2 becomes 1 and 3 becomes 2.
    for (qsizetype i = 0; i < remaining.size(); ++i) {
        if (ival(remaining[i], "step_id") == i + 1) continue;
        remaining[i].insert(S("step_id"), qint64(i + 1));
        stmts.append(sql_update(S("step"), Record{{S("step_id"), qint64(i + 1)}},
                                SqlWhere(step_key(jid, qid, ival(remaining[i], "step_rec_id")))));
    }
    gui_dbi().execbatch(stmts);

    m_rec_steps = std::move(remaining);
    // When the current step was deleted, the selection is cleared through
    // set_curr_conf_step_by_ordidx.
    if (changed) set_curr_conf_step_by_ordidx(std::nullopt);
    return changed;
}

std::pair<Record, Record> Store::swap_step_rec_by_ordidx(qint64 jid, qint64 qid, qsizetype idx0,
                                                         qsizetype idx1)
{
    if (m_curr_job != jid || m_curr_seq != qid)
        throw StoreError(
            QStringLiteral("sequence slot %1 of job %2 is not being configured").arg(qid).arg(jid));
    check_index(idx0, m_rec_steps.size(), "step");
    check_index(idx1, m_rec_steps.size(), "step");
    QList<Record> steps = m_rec_steps;
    steps.swapItemsAt(idx0, idx1);
    QList<SqlStmt> stmts;
    // An index swapped with itself still gets one update, so its downshift is turned off too.
    const QList<qsizetype> moved =
        idx0 == idx1 ? QList<qsizetype>{idx0} : QList<qsizetype>{idx0, idx1};
    for (qsizetype i : moved) {
        // Each moved step takes the ordinal of its new index. Its downshift is turned off as well.
        const Record set{{S("step_id"), qint64(i + 1)},
                         {S("downshift_mode"), enum_value(DsMode::DS_MODE_OFF)}};
        steps[i].update(set);
        stmts.append(sql_update(S("step"), set,
                                SqlWhere(step_key(jid, qid, ival(steps[i], "step_rec_id")))));
    }
    gui_dbi().execbatch(stmts);
    m_rec_steps = std::move(steps);
    // As for sequences, the pair gives the record first chosen and then the second, each now with
    // its new step_id.
    return {m_rec_steps[idx1], m_rec_steps[idx0]};
}

Record Store::copy_step(qint64 stepid, qint64 pid, const QString &stepname)
{
    Record step = curr_conf_step();
    if (step.isEmpty()) throw StoreError(QStringLiteral("no step to copy"));
    step.insert(S("step_id"), stepid);
    step.insert(S("step_rec_id"), pid);
    step.insert(S("step_name"), stepname);
    // Turning the threshold off in the copy keeps save_step_rec from resetting the source step's
    // threshold.
    step.insert(S("threshold_mode"), enum_value(ThresMode::THRES_MODE_OFF));
    check_range(pid, RNG_STEP_REC, "step slot");
    if (stepid != m_rec_steps.size() + 1)
        throw StoreError(QStringLiteral("a new step takes ordinal %1, not %2")
                             .arg(m_rec_steps.size() + 1)
                             .arg(stepid));
    // The current step exists, so the list isn't empty and the addition can't become the first
    // step. A true result is reported as an error, not thrown. The addition also turns off
    // downshift in the other steps.
    if (save_step_rec(step, EditMode::Add))
        store_peekerr(QStringLiteral("copy_step changed the current step"));
    // save_step_rec appended the copy last to the cached list.
    return m_rec_steps.last();
}
