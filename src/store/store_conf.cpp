// The configuration records of the store: the job being configured with its
// sequences and steps, the barcode rules, the Modbus tool maps, the settings
// rows, the login and the function switches. GUI thread.
//
// Every change builds its statements and the new cache contents first, runs
// the statements (one transaction when there are several), reads back what
// the caches need, and only then assigns the caches, so that a failure
// anywhere leaves memory as it was.

#include "store/store_conf_p.h"

#include "core/textlit.h"

#include "core/lang.h"
#include "core/numfmt.h"
#include "db/database.h"
#include "db/dbi.h"
#include "store/storelog.h"

#include <algorithm>

namespace storeconf {

// Reads a column as an integer; a value that does not convert gives 0, as QVariant::toLongLong
// does, so a missing key reads the same as 0.
qint64 ival(const Record &r, const char *key)
{
    return r.value(S(key)).toLongLong();
}

// A key column the caller must give, within its range.
qint64 key_val(const Record &r, const char *key, const ValueRange &rng, const char *what)
{
    // A column that is absent, not an integer, or outside the range throws. For example "abc"
    // leaves ok false, and 0 with a range of 1..99 fails contains().
    const QVariant v = r.value(S(key));
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (!v.isValid() || !ok || !rng.contains(n))
        throw StoreError(
            QStringLiteral("%1 %2 %3 out of range %4..%5")
                .arg(S(what), S(key), value_repr(v), rng.start().toString(), rng.end().toString()));
    return n;
}

// Like key_val, but for a value the caller already has as an integer. The message names the value
// and the bounds of the range.
void check_range(qint64 v, const ValueRange &rng, const char *what)
{
    if (!rng.contains(v))
        throw StoreError(QStringLiteral("%1 %2 out of range %3..%4")
                             .arg(S(what))
                             .arg(v)
                             .arg(rng.start().toString(), rng.end().toString()));
}

void check_index(qsizetype idx, qsizetype size, const char *what)
{
    // The message gives the upper bound as size-1, so with size 0 every index throws and the
    // message reads 0..-1.
    if (idx < 0 || idx >= size)
        throw StoreError(
            QStringLiteral("%1 index %2 out of range 0..%3").arg(S(what)).arg(idx).arg(size - 1));
}

// "<col> in (?,?,...)" with the values bound, after the equalities of `eq`.
SqlWhere where_in(const Record &eq, const QString &col, const QList<qint64> &vals)
{
    // An empty eq starts a bare condition, so the in-list stands alone. Otherwise it is joined to
    // eq's equalities with " and ". For col job_id and vals {3,5} this gives "job_id in (?,?)"
    // with params 3 and 5, and one name entry per value.
    SqlWhere w = eq.isEmpty() ? SqlWhere() : SqlWhere(eq);
    QStringList marks;
    for (qint64 v : vals) {
        marks.append(S("?"));
        w.params.append(v);
        w.names.append(col);
    }
    const QString in = sql_name(col) + S(" in (") + marks.join(QLatin1Char(',')) + S(")");
    w.text = w.text.isEmpty() ? in : w.text + S(" and ") + in;
    return w;
}

Record seq_key(qint64 jid, qint64 qid)
{
    return Record{{S("job_id"), jid}, {S("seq_rec_id"), qid}};
}

Record step_key(qint64 jid, qint64 qid, qint64 pid)
{
    return Record{{S("job_id"), jid}, {S("seq_rec_id"), qid}, {S("step_rec_id"), pid}};
}

qsizetype index_of(const QList<Record> &rows, const char *key, qint64 v)
{
    // Linear search by the key column, not by position. It returns the first match, or -1 when no
    // row has the value.
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (ival(rows[i], key) == v) return i;
    return -1;
}

// The lowest slot of 0..count-1 that no row uses.
std::optional<qint64> free_slot(const QList<Record> &rows, const char *key, int count)
{
    // Slot 0 counts as used by rows whose key does not convert, because ival reads those as 0.
    QSet<qint64> used;
    for (const Record &r : rows)
        used.insert(ival(r, key));
    for (qint64 slot = 0; slot < count; ++slot)
        if (!used.contains(slot)) return slot;
    return std::nullopt;
}

// Sorted, without repeats; each within 0..size-1.
QList<qsizetype> checked_indexes(const QList<qsizetype> &idxs, qsizetype size, const char *what)
{
    // Sorted before unique, because std::unique only drops adjacent repeats. For example {4,1,4}
    // becomes {1,4} before the bounds are checked.
    QList<qsizetype> out = idxs;
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    for (qsizetype i : out)
        check_index(i, size, what);
    return out;
}

bool is_switch_rule(const Record &bc, qint64 jid)
{
    // A rule counts only when it is in switch mode and selects this job. Rules in other modes are
    // left alone by the reordering code.
    return BARCODE_MODES.from_int(ival(bc, "barcode_enable")) == BarcodeMode::BARCODE_MODE_SW &&
           ival(bc, "selected_job") == jid;
}

qint64 seqname_key(qint64 jid, qint64 seqid)
{
    // Packs job and ordinal into one key, which plan_seq_order and delete_job_recs split with /256
    // and %256. For job 3 and ordinal 2 the key is 770, and 770/256=3 and 770%256=2 give them
    // back.
    return jid * 256 + seqid;
}

const Record &empty_record()
{
    // A function-local static, so the references that the curr_conf_* getters return stay valid
    // after they return.
    static const Record empty;
    return empty;
}

} // namespace storeconf

using namespace storeconf;

// ---- Helpers -------------------------------------------------------------------

Record Store::col_values(const QString &table, const Record &rec) const
{
    // Keeps only the keys that are columns of the table, so extra fields such as seq_cnt never
    // reach an insert or update.
    const QStringList cols = conf_db().schema_cols(table);
    Record out;
    for (const auto &[key, val] : rec)
        if (cols.contains(key)) out.insert(key, val);
    return out;
}

Record Store::new_row(const QString &table, const Record &rec) const
{
    return conf_db().get_table_default_rec(table, col_values(table, rec));
}

// Sorts by ordinal, with seq_rec_id breaking ties, so a repeated ordinal still gives a stable
// order. It renumbers only when the ordinals are not exactly 1..n.
QList<Record> Store::read_seqs(qint64 jid)
{
    QList<Record> seqs =
        gui_dbi().fetch(sql_select(S("sequence"), {}, SqlWhere(Record{{S("job_id"), jid}})));
    std::stable_sort(seqs.begin(), seqs.end(), [](const Record &a, const Record &b) {
        const qint64 oa = ival(a, "sequence_id");
        const qint64 ob = ival(b, "sequence_id");
        return oa != ob ? oa < ob : ival(a, "seq_rec_id") < ival(b, "seq_rec_id");
    });
    // An empty list counts as dense. Ordinals 1,3,3 fail at the second row, and 1,2,2 fail at the
    // third.
    bool dense = true;
    for (qsizetype i = 0; i < seqs.size(); ++i)
        dense = dense && ival(seqs[i], "sequence_id") == i + 1;
    if (dense) return seqs;

    // The pages take position = ordinal - 1: a file that was not written by
    // the station gets its ordinals closed up, its rules following them.
    store_peekwarn(QStringLiteral("job %1 sequence ordinals are not 1..%2, renumbered")
                       .arg(jid)
                       .arg(seqs.size()));
    // No ordinals are deleted. Moved ordinals carry their sequences' steps and switch rules along,
    // the statements run before the barcode caches are assigned, and the renumbered rows are
    // returned.
    SeqOrder plan = plan_seq_order(jid, seqs, {});
    gui_dbi().execbatch(plan.stmts);
    apply_seq_order(plan);
    return plan.seqs;
}

QList<Record> Store::read_steps(qint64 jid, qint64 qid)
{
    // The same sort as read_seqs, for steps. Only rows whose step_id is not their position get an
    // update statement, and the cached row is corrected in place.
    QList<Record> steps = gui_dbi().fetch(sql_select(S("step"), {}, SqlWhere(seq_key(jid, qid))));
    std::stable_sort(steps.begin(), steps.end(), [](const Record &a, const Record &b) {
        const qint64 oa = ival(a, "step_id");
        const qint64 ob = ival(b, "step_id");
        return oa != ob ? oa < ob : ival(a, "step_rec_id") < ival(b, "step_rec_id");
    });
    QList<SqlStmt> stmts;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        // For step_ids 2,2,5: the first row becomes 1, the second keeps 2, and the third becomes
        // 3, which makes two updates.
        if (ival(steps[i], "step_id") == i + 1) continue;
        steps[i].insert(S("step_id"), qint64(i + 1));
        stmts.append(sql_update(S("step"), Record{{S("step_id"), qint64(i + 1)}},
                                SqlWhere(step_key(jid, qid, ival(steps[i], "step_rec_id")))));
    }
    if (!stmts.isEmpty()) {
        store_peekwarn(QStringLiteral("job %1 sequence slot %2 step ordinals are not 1..%3, "
                                      "renumbered")
                           .arg(jid)
                           .arg(qid)
                           .arg(steps.size()));
        // The updates run before the rows are returned, so the rows match the table. No cache is
        // touched here.
        gui_dbi().execbatch(stmts);
    }
    return steps;
}

Store::ConfSel Store::read_job_sel(const QMap<qint64, Record> &jobs, std::optional<qint64> jid,
                                   std::optional<qint64> seqid, std::optional<qint64> stepid)
{
    // Reads only and assigns no member, so a throw leaves the selection as it was. With no job
    // given it takes the lowest job id, because QMap iterates in key order.
    ConfSel sel;
    if (!jid) {
        if (jobs.isEmpty()) return sel;
        jid = jobs.firstKey();
    }
    if (!jobs.contains(*jid)) throw StoreError(QStringLiteral("job %1 is not stored").arg(*jid));
    sel.job = jid;
    sel.seqs = read_seqs(*jid);
    std::optional<qsizetype> idx;
    // seqid is a 1-based ordinal; ordinal 1 becomes index 0.
    if (seqid) idx = *seqid - 1;
    read_seq_sel(sel, idx, stepid);
    return sel;
}

void Store::read_seq_sel(ConfSel &sel, std::optional<qsizetype> idx, std::optional<qint64> stepid)
{
    // Clears everything below the job first, so a job without sequences ends with no sequence,
    // steps or step.
    sel.seq.reset();
    sel.steps.clear();
    sel.step.reset();
    if (sel.seqs.isEmpty()) return;
    // An index that is missing or out of range falls back to the first sequence, so a non-empty
    // list always ends with a sequence selected.
    const qsizetype i = idx && *idx >= 0 && *idx < sel.seqs.size() ? *idx : 0;
    const Record &seq = sel.seqs[i];
    sel.seq = ival(seq, "seq_rec_id");
    // Message and delay sequences have no steps.
    if (SEQ_TYPES.from_int(ival(seq, "sequence_type")) == SeqType::SEQ_TYPE_FASN)
        sel.steps = read_steps(*sel.job, *sel.seq);
    if (sel.steps.isEmpty()) return;
    // stepid is a 1-based ordinal; a missing or out-of-range one selects the first step.
    const qsizetype k = stepid && *stepid >= 1 && *stepid <= sel.steps.size() ? *stepid - 1 : 0;
    sel.step = ival(sel.steps[k], "step_rec_id");
}

void Store::apply_sel(ConfSel sel)
{
    // A selection without a job clears the whole current configuration rather than leaving stale
    // sequences and steps.
    if (!sel.job) {
        reset_curr_conf_job();
        return;
    }
    // All five current-selection members are assigned together from one ConfSel.
    m_curr_job = sel.job;
    m_rec_seqs = std::move(sel.seqs);
    m_curr_seq = sel.seq;
    m_rec_steps = std::move(sel.steps);
    m_curr_step = sel.step;
}

Store::SeqOrder Store::plan_seq_order(qint64 jid, const QList<Record> &ordered,
                                      const QSet<qint64> &deleted_ords) const
{
    // Position in the ordered list sets the new ordinal. Only changed rows get statements, one for
    // the sequence row and one for its steps. The barcode and sequence-name caches are copied into
    // the plan, not changed, so the caller assigns them only after the statements have run.
    SeqOrder plan;
    plan.seqs = ordered;
    QSet<qint64> seen;
    for (qsizetype i = 0; i < plan.seqs.size(); ++i) {
        Record &seq = plan.seqs[i];
        const qint64 old = ival(seq, "sequence_id");
        const qint64 now = i + 1;
        // A rule selecting an ordinal two rows share follows the first of them.
        const bool first = !seen.contains(old);
        seen.insert(old);
        if (old == now) continue;
        if (first) plan.moved.insert(old, now);
        seq.insert(S("sequence_id"), now);
        const Record key = seq_key(jid, ival(seq, "seq_rec_id"));
        const Record set{{S("sequence_id"), now}};
        plan.stmts.append(sql_update(S("sequence"), set, SqlWhere(key)));
        plan.stmts.append(sql_update(S("step"), set, SqlWhere(key)));
    }

    const Record rule{{S("barcode_enable"), enum_value(BarcodeMode::BARCODE_MODE_SW)},
                      {S("selected_job"), jid}};
    // Switch rules of this job that select a deleted ordinal are removed, in the same batch and
    // before the moves.
    if (!deleted_ords.isEmpty()) {
        QList<qint64> ords(deleted_ords.begin(), deleted_ords.end());
        std::sort(ords.begin(), ords.end());
        plan.stmts.append(sql_delete(S("barcode"), where_in(rule, S("selected_seq"), ords)));
    }
    if (!plan.moved.isEmpty()) {
        // Two passes through negative ordinals, so that exchanged ordinals
        // never meet: every rule of a moved ordinal moves, cached or not.
        QList<qint64> olds = plan.moved.keys();
        std::sort(olds.begin(), olds.end());
        for (qint64 old : olds) {
            Record eq = rule;
            eq.insert(S("selected_seq"), old);
            plan.stmts.append(sql_update(
                S("barcode"), Record{{S("selected_seq"), -plan.moved.value(old)}}, SqlWhere(eq)));
        }
        SqlWhere neg(rule);
        neg.text += S(" and selected_seq<0");
        plan.stmts.append(
            SqlStmt(S("update barcode set selected_seq=-selected_seq where ") + neg.text,
                    neg.params, neg.names));
    }

    // The new rule cache keeps other rules unchanged, drops rules of deleted ordinals, and
    // rewrites moved ordinals. This mirrors the statements above.
    for (const Record &bc : m_rec_bcs) {
        if (!is_switch_rule(bc, jid)) {
            plan.bcs.append(bc);
            continue;
        }
        const qint64 ord = ival(bc, "selected_seq");
        if (deleted_ords.contains(ord)) continue;
        Record kept = bc;
        if (plan.moved.contains(ord)) kept.insert(S("selected_seq"), plan.moved.value(ord));
        plan.bcs.append(kept);
    }
    // Names of other jobs are kept. For this job, deleted ordinals are dropped and the rest are
    // keyed by their new ordinal, with unmoved ones kept through the default of value().
    for (auto it = m_rec_bc_seqnames.cbegin(); it != m_rec_bc_seqnames.cend(); ++it) {
        const qint64 key = it.key();
        if (key / 256 != jid) {
            plan.seqnames.insert(key, it.value());
            continue;
        }
        const qint64 ord = key % 256;
        if (deleted_ords.contains(ord)) continue;
        plan.seqnames.insert(seqname_key(jid, plan.moved.value(ord, ord)), it.value());
    }
    return plan;
}

void Store::apply_seq_order(SeqOrder &plan)
{
    // Only the barcode caches are assigned here. The reordered sequence list goes back through the
    // plan's seqs to the caller, and the moves empty those plan members.
    m_rec_bcs = std::move(plan.bcs);
    m_rec_bc_seqnames = std::move(plan.seqnames);
}

// ---- Current records ---------------------------------------------------------------

const Record &Store::curr_conf_job() const
{
    // No current job, or a current id missing from the map, gives the shared empty record.
    if (!m_curr_job) return empty_record();
    const auto it = m_rec_jobs.constFind(*m_curr_job);
    return it == m_rec_jobs.cend() ? empty_record() : *it;
}

std::optional<qsizetype> Store::curr_conf_seq_idx() const
{
    if (!m_curr_seq) return std::nullopt;
    // The lookup is by seq_rec_id, so the index follows the sequence after a renumbering.
    const qsizetype i = index_of(m_rec_seqs, "seq_rec_id", *m_curr_seq);
    return i < 0 ? std::nullopt : std::optional<qsizetype>(i);
}

std::optional<qsizetype> Store::curr_conf_step_idx() const
{
    if (!m_curr_step) return std::nullopt;
    const qsizetype i = index_of(m_rec_steps, "step_rec_id", *m_curr_step);
    return i < 0 ? std::nullopt : std::optional<qsizetype>(i);
}

const Record &Store::curr_conf_seq() const
{
    const auto i = curr_conf_seq_idx();
    return i ? m_rec_seqs[*i] : empty_record();
}

const Record &Store::curr_conf_step() const
{
    const auto i = curr_conf_step_idx();
    return i ? m_rec_steps[*i] : empty_record();
}

std::optional<Record> Store::rec_bc(const QString &barcode) const
{
    // Linear scan that returns a copy of the first rule whose barcode text is equal.
    for (const Record &bc : m_rec_bcs)
        if (bc.value(S("barcode")).toString() == barcode) return bc;
    return std::nullopt;
}

// ---- Loading and selection -----------------------------------------------------------

void Store::reset_curr_conf_job()
{
    // Clears only the selection and its sequence and step lists. The job map and barcode caches
    // stay, and curr_conf_seq_tab goes back to -1.
    m_curr_job.reset();
    m_curr_seq.reset();
    m_curr_step.reset();
    m_rec_seqs.clear();
    m_rec_steps.clear();
    curr_conf_seq_tab = -1;
}

void Store::load_rec_jobs()
{
    // The new map and the selection are both built before any member is assigned. The lowest job
    // id is selected.
    QMap<qint64, Record> jobs;
    for (const Record &row : query_jobs_with_seq_cnt())
        jobs.insert(ival(row, "job_id"), row);
    ConfSel sel = read_job_sel(jobs, std::nullopt, std::nullopt, std::nullopt);
    m_rec_jobs = std::move(jobs);
    apply_sel(std::move(sel));
}

void Store::setup_curr_conf_job(std::optional<qint64> jid, std::optional<qint64> seqid,
                                std::optional<qint64> stepid)
{
    // Same as load_rec_seqs: nothing is assigned unless reading the selection succeeds.
    apply_sel(read_job_sel(m_rec_jobs, jid, seqid, stepid));
}

void Store::load_rec_seqs(qint64 jid, std::optional<qint64> seqid, std::optional<qint64> stepid)
{
    apply_sel(read_job_sel(m_rec_jobs, jid, seqid, stepid));
}

void Store::setup_curr_conf_seq_by_ordidx(qint64 jid, std::optional<qsizetype> idx,
                                          std::optional<qint64> stepid)
{
    // The comparison is false when no job is current, so the call then throws. The cached sequence
    // list is reused without reading the table again.
    if (m_curr_job != jid)
        throw StoreError(QStringLiteral("job %1 is not the job being configured").arg(jid));
    ConfSel sel{m_curr_job, m_rec_seqs, {}, {}, {}};
    read_seq_sel(sel, idx, stepid);
    apply_sel(std::move(sel));
}

void Store::load_rec_steps(qint64 jid, qint64 qid, std::optional<qint64> stepid)
{
    // The sequence must be in the cached list of the current job. Only the sequence, steps and
    // step change, and m_rec_seqs is left as it is.
    const qsizetype i = m_curr_job == jid ? index_of(m_rec_seqs, "seq_rec_id", qid) : -1;
    if (i < 0)
        throw StoreError(
            QStringLiteral("sequence slot %1 of job %2 is not being configured").arg(qid).arg(jid));
    QList<Record> steps = read_steps(jid, qid);
    std::optional<qint64> step;
    if (!steps.isEmpty()) {
        const qsizetype k = stepid && *stepid >= 1 && *stepid <= steps.size() ? *stepid - 1 : 0;
        step = ival(steps[k], "step_rec_id");
    }
    m_curr_seq = qid;
    m_rec_steps = std::move(steps);
    m_curr_step = step;
}

void Store::set_curr_conf_step_by_ordidx(std::optional<qsizetype> idx)
{
    // With no steps the step is cleared; an index that is missing or out of range selects the
    // first step.
    if (m_rec_steps.isEmpty()) {
        m_curr_step.reset();
        return;
    }
    const qsizetype i = idx && *idx >= 0 && *idx < m_rec_steps.size() ? *idx : 0;
    m_curr_step = ival(m_rec_steps[i], "step_rec_id");
}

// ---- New rows -------------------------------------------------------------------------

std::pair<qint64, std::optional<qint64>> Store::get_new_seqid() const
{
    // The ordinal appends at the end, and the slot is the lowest free seq_rec_id below
    // MAX_JOB_SEQS, or nullopt when all are used. Rows with rec ids 0,1,3 give ordinal 4 and slot
    // 2.
    return {m_rec_seqs.size() + 1, free_slot(m_rec_seqs, "seq_rec_id", MAX_JOB_SEQS)};
}

std::pair<qint64, std::optional<qint64>> Store::get_new_stepid() const
{
    return {m_rec_steps.size() + 1, free_slot(m_rec_steps, "step_rec_id", MAX_SEQ_STEPS)};
}

std::optional<Record> Store::get_new_seq(qint64 seqtype) const
{
    // An unknown type throws even when there is no current job or no free slot. Those two cases
    // return nullopt instead.
    if (!SEQ_TYPES.contains(seqtype))
        throw StoreError(QStringLiteral("unknown sequence type %1").arg(seqtype));
    const auto [seqid, slot] = get_new_seqid();
    if (!m_curr_job || !slot) return std::nullopt;
    return conf_db().get_table_default_rec(
        S("sequence"),
        Record{{S("job_id"), *m_curr_job},
               {S("seq_rec_id"), *slot},
               {S("sequence_id"), seqid},
               {S("sequence_name"), def_name(DEF_SEQ_NAME_PATN, seqid)},
               {S("sequence_type"), seqtype},
               {S("sequence_delay"), SEQ_TYPES.from_int(seqtype) == SeqType::SEQ_TYPE_MSG
                                         ? DEF_SEQ_MSG_DELAY
                                         : DEF_SEQ_DELAY}});
}

std::optional<Record> Store::get_new_step() const
{
    const Record &seq = curr_conf_seq();
    const auto [stepid, slot] = get_new_stepid();
    // A step can only be added to a current sequence of the FASN type that has a free step slot.
    if (seq.isEmpty() || SEQ_TYPES.from_int(ival(seq, "sequence_type")) != SeqType::SEQ_TYPE_FASN ||
        !slot)
        return std::nullopt;
    return conf_db().get_table_default_rec(
        S("step"), Record{{S("job_id"), seq.value(S("job_id"))},
                          {S("seq_rec_id"), seq.value(S("seq_rec_id"))},
                          {S("step_rec_id"), *slot},
                          {S("sequence_id"), seq.value(S("sequence_id"))},
                          {S("step_id"), stepid},
                          {S("step_name"), def_name(DEF_STEP_NAME_PATN, stepid)}});
}

// ---- Queries ----------------------------------------------------------------------------

QList<Record> Store::query_jobs_with_seq_cnt(std::optional<qint64> jid) const
{
    // seq_cnt comes from a correlated count, so jobs without sequences report 0. Given jid, the
    // result has at most that one job.
    QString text = S("select job.*,(select count(*) from sequence where "
                     "sequence.job_id=job.job_id) as seq_cnt from job");
    QVariantList params;
    if (jid) {
        text += S(" where job.job_id=?");
        params.append(*jid);
    }
    text += S(" order by job.job_id");
    return gui_dbi().fetch(SqlStmt(text, params));
}

QList<Record> Store::query_ordered_seqs(qint64 jid, const SqlCols &cols) const
{
    SqlStmt st = sql_select(S("sequence"), cols, SqlWhere(Record{{S("job_id"), jid}}));
    st.text += S(" order by sequence_id");
    return gui_dbi().fetch(st);
}

QList<Record> Store::query_ordered_seqs_with_step_cnt(qint64 jid, const SqlCols &cols) const
{
    // Appends step_cnt to the caller's columns. The outer condition is qualified with the table
    // name, like the subquery.
    SqlStmt st = sql_select(S("sequence"),
                            SqlCols(cols.text + S(",(select count(*) from step where "
                                                  "step.job_id=sequence.job_id and "
                                                  "step.seq_rec_id=sequence.seq_rec_id) as "
                                                  "step_cnt")),
                            SqlWhere(S("sequence.job_id=?"), {jid}));
    st.text += S(" order by sequence.sequence_id");
    return gui_dbi().fetch(st);
}

QList<Record> Store::query_ordered_steps(qint64 jid, qint64 qid) const
{
    SqlStmt st = sql_select(S("step"), {}, SqlWhere(seq_key(jid, qid)));
    st.text += S(" order by step_id");
    return gui_dbi().fetch(st);
}

QList<Record> Store::query_all_recs(const QString &table, const SqlCols &cols,
                                    const QString &suffix) const
{
    SqlStmt st = sql_select(table, cols);
    // The suffix is appended as raw SQL after a space, for example an order clause.
    if (!suffix.isEmpty()) st.text += QLatin1Char(' ') + suffix;
    return gui_dbi().fetch(st);
}

// ---- Jobs --------------------------------------------------------------------------------

bool Store::save_job_rec(const Record &rec, EditMode editmode)
{
    // The row is filtered to job columns before the key is checked, so the job id must come from a
    // job column.
    const Record row = col_values(S("job"), rec);
    const qint64 jid = key_val(row, "job_id", RNG_JOB, "job");

    if (editmode == EditMode::Update || editmode == EditMode::Change) {
        if (!m_rec_jobs.contains(jid))
            throw StoreError(QStringLiteral("job %1 is not stored").arg(jid));
        // The key is not part of the update. The cache changes only after execute returns, so a
        // failed update leaves the cached job as it was.
        Record set = row;
        set.remove(S("job_id"));
        if (!set.isEmpty())
            gui_dbi().execute(sql_update(S("job"), set, SqlWhere(Record{{S("job_id"), jid}})));
        m_rec_jobs[jid].update(set);
        return false;
    }

    // A creation is the station's own first job and nothing else; every
    // addition is bounded and never replaces a stored job.
    if (editmode == EditMode::Create && !m_making_first_job)
        throw StoreError(QStringLiteral("job %1: only the station creates its first job").arg(jid));
    // Both limits are checked before anything is written, so a full station or a duplicate id adds
    // no rows.
    if (m_rec_jobs.size() >= MAX_APP_JOBS)
        throw StoreError(QStringLiteral("the station holds at most %1 jobs").arg(MAX_APP_JOBS));
    if (m_rec_jobs.contains(jid)) throw StoreError(QStringLiteral("job %1 exists").arg(jid));
    // A new job is stored with one default sequence and one default step, all three in one batch.
    const Record seq = conf_db().get_table_default_rec(S("sequence"), Record{{S("job_id"), jid}});
    const Record step = conf_db().get_table_default_rec(S("step"), Record{{S("job_id"), jid}});
    gui_dbi().execbatch({sql_insert(S("job"), new_row(S("job"), row)),
                         sql_insert(S("sequence"), seq), sql_insert(S("step"), step)});
    // The program's own first job: the caches are loaded right after.
    if (editmode == EditMode::Create) return false;

    const QList<Record> back = query_jobs_with_seq_cnt(jid);
    if (back.isEmpty()) throw StoreError(QStringLiteral("job %1 not found after saving").arg(jid));
    QMap<qint64, Record> jobs = m_rec_jobs;
    jobs.insert(jid, back.first());
    // With a job already current, the new job is only cached and the result is false. true means
    // the selection was set up here.
    if (m_curr_job) {
        m_rec_jobs = std::move(jobs);
        return false;
    }
    ConfSel sel = read_job_sel(jobs, std::nullopt, std::nullopt, std::nullopt);
    m_rec_jobs = std::move(jobs);
    apply_sel(std::move(sel));
    return true;
}

bool Store::delete_job_recs(const QList<qint64> &jids)
{
    // An empty list does nothing, and the guard also keeps every in-list below non-empty.
    if (jids.isEmpty()) return false;
    const Record none;
    // One batch removes the jobs, their sequences and steps, and every rule that selects them,
    // whatever the rule's mode. The caches are filtered the same way below.
    gui_dbi().execbatch({sql_delete(S("job"), where_in(none, S("job_id"), jids)),
                         sql_delete(S("sequence"), where_in(none, S("job_id"), jids)),
                         sql_delete(S("step"), where_in(none, S("job_id"), jids)),
                         sql_delete(S("barcode"), where_in(none, S("selected_job"), jids))});

    QMap<qint64, Record> jobs = m_rec_jobs;
    for (qint64 jid : jids)
        jobs.remove(jid);
    QList<Record> bcs;
    for (const Record &bc : m_rec_bcs)
        if (!jids.contains(ival(bc, "selected_job"))) bcs.append(bc);
    QHash<qint64, QString> names;
    for (auto it = m_rec_bc_seqnames.cbegin(); it != m_rec_bc_seqnames.cend(); ++it)
        if (!jids.contains(it.key() / 256)) names.insert(it.key(), it.value());
    // The selection is read again only when the current job is deleted. It then goes to the lowest
    // remaining job, or is cleared when none remain.
    const bool changed = m_curr_job && jids.contains(*m_curr_job);
    ConfSel sel;
    if (changed) sel = read_job_sel(jobs, std::nullopt, std::nullopt, std::nullopt);

    m_rec_jobs = std::move(jobs);
    m_rec_bcs = std::move(bcs);
    m_rec_bc_seqnames = std::move(names);
    if (changed) apply_sel(std::move(sel));
    return changed;
}

Record Store::copy_job(qint64 jid, const QString &jobname)
{
    // The source is always the current job; jid is the id of the copy.
    const Record &src = curr_conf_job();
    if (src.isEmpty()) throw StoreError(QStringLiteral("no job to copy"));
    if (m_rec_jobs.size() >= MAX_APP_JOBS)
        throw StoreError(QStringLiteral("the station holds at most %1 jobs").arg(MAX_APP_JOBS));
    check_range(jid, RNG_JOB, "job");
    if (m_rec_jobs.contains(jid)) throw StoreError(QStringLiteral("job %1 exists").arg(jid));
    const qint64 old_jid = ival(src, "job_id");

    Record job = col_values(S("job"), src);
    job.insert(S("job_id"), jid);
    job.insert(S("job_name"), jobname);
    QList<SqlStmt> stmts{sql_insert(S("job"), job)};
    // Sequences come from the cached list and keep their seq_rec_id and ordinals. Steps are read
    // from the table and copied only for FASN sequences.
    QSet<qint64> fasn_slots;
    for (const Record &seq : m_rec_seqs) {
        Record copy = col_values(S("sequence"), seq);
        copy.insert(S("job_id"), jid);
        stmts.append(sql_insert(S("sequence"), copy));
        if (SEQ_TYPES.from_int(ival(seq, "sequence_type")) == SeqType::SEQ_TYPE_FASN)
            fasn_slots.insert(ival(seq, "seq_rec_id"));
    }
    SqlStmt steps_st = sql_select(S("step"), {}, SqlWhere(Record{{S("job_id"), old_jid}}));
    steps_st.text += S(" order by seq_rec_id,step_id");
    for (const Record &step : gui_dbi().fetch(steps_st)) {
        if (!fasn_slots.contains(ival(step, "seq_rec_id"))) continue;
        Record copy = col_values(S("step"), step);
        copy.insert(S("job_id"), jid);
        stmts.append(sql_insert(S("step"), copy));
    }
    gui_dbi().execbatch(stmts);

    // The copy has the source's number of sequences, so seq_cnt is taken from the source and not
    // queried again. The selection does not change.
    job.insert(S("seq_cnt"), src.value(S("seq_cnt")));
    m_rec_jobs.insert(jid, job);
    return job;
}
