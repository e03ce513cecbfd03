// The last stretch of a result's road on the GUI thread: rows wait until the
// GUI comes to write, then every waiting row goes into the year's file in
// one transaction, the group's curve files written before it commits;
// committed rows leave the result journal.
#include "store/store.h"

#include "core/textlit.h"

#include "core/numfmt.h"
#include "store/curvefile.h"
#include "store/fasnrec.h"
#include "store/resjournal.h"
#include "store/storelog.h"
#include "tooldata/tool_mdata.h"

#include <QtConcurrent/QtConcurrentMap>

void Store::set_journal(std::shared_ptr<ResultJournal> journal)
{
    const auto lock = mutex.scope();
    m_journal = std::move(journal);
}

std::shared_ptr<ResultJournal> Store::journal()
{
    const auto lock = mutex.scope();
    return m_journal;
}

void Store::settle_journal(quint64 jseq, int count)
{
    if (jseq == 0 || count <= 0) return;
    if (const auto j = journal()) j->settle(jseq, count);
}

std::optional<FasnSaved> Store::save_fasn_recs(const ToolConnPtr &conn, const Record &d)
{
    std::optional<FasnSaved> saved = queue_fasn_recs(conn, d);
    if (!saved || !saved->pending) return saved;
    const quint64 id = m_waiting.back().id;
    const FasnCommit c = commit_fasn_recs();
    saved->pending = false;
    for (const FasnCommitted &r : c.rows)
        if (r.id == id) return FasnSaved{r.fasn, r.row};
    return saved;
}

void Store::queue_resent_fasn_recs(const ToolConnPtr &conn, const QByteArray &records, quint64 jseq)
{
    Record auth;
    {
        const auto lock = mutex.scope();
        auth = conn->auth();
    }
    const qint64 devid = device.value(S("device_id")).toLongLong();
    int i = 0;
    for (qsizetype off = 0; off < records.size(); off += BLK_FASN_DATA_SIZE, ++i) {
        const quint64 seq = jseq ? jseq + quint64(i) : 0;
        if (records.size() - off < BLK_FASN_DATA_SIZE) {
            store_peekerr(QStringLiteral("%1 re-sent record at %2 has %3 of %4 bytes")
                              .arg(conn->mid())
                              .arg(off)
                              .arg(records.size() - off)
                              .arg(BLK_FASN_DATA_SIZE));
            settle_journal(seq);
            continue;
        }
        std::optional<QVariantList> vals =
            fasn_row_vals(fasn_data_md().load_dict(records, off), auth, devid);
        if (!vals) {
            settle_journal(seq);
            continue;
        }
        WaitingRow w;
        w.id = m_next_waiting_id++;
        w.sn = conn->mid();
        w.vals = std::move(*vals);
        w.resent = true;
        w.jseq = seq;
        m_waiting.push_back(std::move(w));
    }
}

FasnCommit Store::commit_fasn_recs()
{
    FasnCommit out;
    if (m_waiting.empty()) return out;
    const std::size_t n = m_waiting.size();
    QList<FasnGroupRow> rows;
    rows.reserve(qsizetype(n));
    for (const WaitingRow &w : m_waiting)
        rows.append({w.vals, w.resent});

    // Curve files need the row ids: written once every row is in, before
    // the commit, side by side on the pool. None is flushed on its own (a
    // disk flush per result is what the group avoids): the commit's flush
    // takes them to disk with it where the file system writes data before
    // the names that point to it (ext4's default), the kernel's writeback
    // otherwise. The death of the process loses none of them.
    const auto write_curves = [this](const QList<FasnInsert> &ins) {
        QList<CurveFileJob> jobs;
        const QString devname = device.value(S("device_name")).toString();
        for (qsizetype i = 0; i < ins.size(); ++i) {
            const WaitingRow &w = m_waiting[std::size_t(i)];
            if (ins.at(i).outcome != FasnInsert::Stored || w.resent || !w.curve ||
                w.curve->isEmpty())
                continue;
            Record d = w.d;
            d.insert(S("system_sn"), ins.at(i).system_sn);
            auto job = make_curve_file_job(curve_folder(), w.auth, d, *w.curve, devname, w.sridx);
            if (!job) {
                store_peekerr(QStringLiteral("%1 curve file: rate index %2 out of range")
                                  .arg(w.sn, w.sridx.toString()));
                continue;
            }
            job->sync = false;
            jobs.append(std::move(*job));
        }
        if (jobs.isEmpty()) return;
        QtConcurrent::blockingMap(jobs, [](const CurveFileJob &job) { export_curve_data(job); });
    };

    QList<FasnInsert> ins;
    try {
        ins = insert_fasn_group(acquire_fasn_dbi(), rows, write_curves);
    } catch (const std::exception &e) {
        // Nothing of the group is stored: every row waits for the next try.
        out.error = QString::fromUtf8(e.what());
        return out;
    }

    for (std::size_t i = 0; i < n; ++i) {
        WaitingRow &w = m_waiting[i];
        const FasnInsert &r = ins.at(qsizetype(i));
        if (w.resent) {
            if (r.outcome == FasnInsert::Stored) {
                QVariantList row{r.system_sn};
                row.append(w.vals);
                store_peek(S("save_resent_fasn_rec ") + values_repr(row));
                out.rows.append({w.id, true, Record(), row});
            } else if (r.outcome == FasnInsert::AlreadyStored) {
                store_peekwarn(S("save_resent_fasn_rec 出現相同 data_sn:") + values_repr(w.vals));
            } else {
                store_peekerr(S("save_resent_fasn_rec error: ") + r.error + QLatin1Char(' ') +
                              values_repr(w.vals));
            }
            continue;
        }
        if (r.outcome != FasnInsert::Stored) {
            store_peekerr(QStringLiteral("%1 save_fasn_recs error: %2").arg(w.sn, r.error));
            continue;
        }
        const double stamp = w.d.value(S("#")).toDouble();
        const auto same = [stamp](const Record &x) {
            return !x.isEmpty() && x.value(S("#")).toDouble() == stamp;
        };
        w.d.insert(S("system_sn"), r.system_sn);
        QVariantList row{r.system_sn};
        row.append(w.vals);
        {
            const auto lock = mutex.scope();
            // Only this result's own entries: a later result of the tool may
            // already have taken its place.
            if (const auto it = fasn_data.find(w.sn); it != fasn_data.end() && same(*it))
                it->insert(S("system_sn"), r.system_sn);
            if (w.cid >= 1 && w.cid <= MAX_MBUS_TOOLS && same(last_fasndata[std::size_t(w.cid)]))
                last_fasndata[std::size_t(w.cid)].insert(S("system_sn"), r.system_sn);
            last_fasndata[0] = w.d;
        }
        out.rows.append({w.id, false, w.d, row});
    }
    if (const auto j = journal())
        for (const WaitingRow &w : m_waiting)
            j->settle(w.jseq);
    m_waiting.clear();
    return out;
}
