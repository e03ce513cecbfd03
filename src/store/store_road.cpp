// The road of a result to its row: taken into the shared live maps by the
// thread that receives it, its row job stored with every job waiting, one
// transaction per year, by the thread that stores rows, the group's curve
// files written before it commits; rows committed and on disk release their
// tickets' records from the result journal.
#include "store/store.h"

#include "core/textlit.h"

#include "core/numfmt.h"
#include "store/curvefile.h"
#include "store/fasnrec.h"
#include "store/resjournal.h"
#include "store/storelog.h"
#include "tooldata/msgcode.h"
#include "tooldata/tool_mdata.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>

namespace {

// What a row job holds besides its values and records: the job itself and
// its curve's list.
constexpr qint64 kJobBytes = qint64(sizeof(FasnRowJob)) + 64;

qint64 curve_bytes(const CurveChunksPtr &curve)
{
    if (!curve) return 0;
    qint64 n = 0;
    for (const QByteArray &c : *curve)
        n += c.size();
    return approx_curve_bytes(curve->size(), n);
}

// A stored row's 60 values: its row id, then the 59 values of its job,
// which is done with them (taken, not copied, when nothing else holds them).
QVariantList stored_row(qint64 system_sn, QVariantList &vals)
{
    QVariantList row;
    row.reserve(vals.size() + 1);
    row.append(QVariant(system_sn));
    if (vals.isDetached())
        for (QVariant &v : vals)
            row.append(std::move(v));
    else
        row.append(vals);
    vals.clear();
    return row;
}

} // namespace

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

RoadTicket Store::road_ticket(quint64 jseq, int count, int year, qint64 bytes)
{
    if (year == 0) year = fasn_db ? fasn_db->current_year() : fasndb_current_year();
    return RoadTicket(road_load, jseq ? journal() : nullptr, jseq, count, year, bytes);
}

std::optional<FasnTaken> Store::take_fasn_result(const ToolConnPtr &conn, Record raw,
                                                 RoadTicket ticket, const CurveChunksPtr &curve)
{
    // Made once: every result looks them up.
    static const QString k_device_id = S("device_id"), k_rate = S("datalog_frequency"),
                         k_status = S("fasten_status"), k_barcode = S("barcode"), k_stamp = S("#");
    const QString sn = conn->mid();
    Record auth;
    qint64 devid = 0;
    QVariant rate;
    {
        const auto lock = mutex.scope();
        auth = conn->auth();
        devid = device.value(k_device_id).toLongLong();
        rate = device.value(k_rate);
    }
    // A record of its own (moved in) is completed in place, not copied.
    std::optional<Record> completed = deco_fasn_data(std::move(raw), auth, devid, k_stamp);
    if (!completed) {
        ticket.release_records();
        return std::nullopt;
    }
    FasnTaken out;
    Record &d = out.fasn;
    d = std::move(*completed);
    d.insert(k_stamp, live_now());
    const qint64 status = d.value(k_status).toLongLong();

    qint64 cid = 0;
    {
        const auto lock = mutex.scope();
        // The map id is looked up under the lock that writes its slot: a
        // remap in between would put this tool's result under another's id.
        cid = mbus_tool_cids.value(sn, 0);
        if (const auto it = syn_info.find(sn); it != syn_info.end()) {
            SynInfo &si = *it;
            si.sp_st = 0;
            si.bs_st = SYN_PHASE_IDLE;
            si.nab_st = SYN_PHASE_IDLE;
            si.cfm_st = SYN_PHASE_IDLE;
            if (si.ns_st == SYN_PHASE_FINISHED) si.ns_st = SYN_PHASE_IDLE;
            const QString bc = d.value(k_barcode).toString();
            if (status == ST_OK_JOB || bc.isEmpty())
                si.bc.reset();
            else
                si.bc = bc;
        }
        fasn_data.insert(sn, d);
        if (cid >= 1 && cid <= MAX_MBUS_TOOLS)
            last_fasndata[std::size_t(cid)] = d;
        else
            cid = 0;
    }
    if (status == ST_READY) {
        ticket.release_records();
        return out;
    }

    FasnRowJob job;
    job.id = m_next_job_id.fetch_add(1, std::memory_order_relaxed);
    job.sn = sn;
    job.sridx = curve && !curve->isEmpty() ? rate : QVariant();
    job.vals = make_fasn_rec_vals(d, job.sridx);
    job.auth = auth;
    job.d = d;
    job.curve = curve;
    job.cid = cid;
    job.ticket = std::move(ticket);
    job.ticket.reweigh(kJobBytes + approx_bytes(job.vals) + approx_bytes(d) + curve_bytes(curve));
    out.job = std::move(job);
    return out;
}

void Store::turn_fasn_curve(const QString &sn)
{
    CurveRec &cr = curve_recs[sn];
    cr.done = cr.running ? cr.running : std::make_shared<CurveChunks>();
    cr.running = std::make_shared<CurveChunks>();
}

std::optional<FasnSaved> Store::queue_fasn_recs(const ToolConnPtr &conn, const Record &d,
                                                RoadTicket ticket)
{
    const QString sn = conn->mid();
    const auto it = curve_recs.constFind(sn);
    const CurveChunksPtr curve =
        it != curve_recs.cend() && it->running ? it->running : std::make_shared<CurveChunks>();
    // Received now, by the window's clock, when nothing was issued for it.
    if (!ticket) ticket = road_ticket();
    std::optional<FasnTaken> taken = take_fasn_result(conn, d, std::move(ticket), curve);
    if (!taken) return std::nullopt;
    turn_fasn_curve(sn);
    if (!taken->job) return FasnSaved{taken->fasn, {}};
    m_waiting.push_back(std::move(*taken->job));
    return FasnSaved{taken->fasn, {}, true};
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

std::vector<FasnRowJob> Store::take_resent_rows(const ToolConnPtr &conn, const QByteArray &records,
                                                RoadTicket ticket)
{
    static const QString k_device_id = S("device_id");
    Record auth;
    qint64 devid = 0;
    {
        const auto lock = mutex.scope();
        auth = conn->auth();
        devid = device.value(k_device_id).toLongLong();
    }
    const qsizetype n = (records.size() + BLK_FASN_DATA_SIZE - 1) / BLK_FASN_DATA_SIZE;
    std::vector<FasnRowJob> jobs;
    jobs.reserve(std::size_t(n));
    const qint64 share = n > 0 ? ticket.bytes() / n : 0;
    int i = 0;
    for (qsizetype off = 0; off < records.size(); off += BLK_FASN_DATA_SIZE, ++i) {
        // Each record's share of the count; the last takes what division
        // left over.
        RoadTicket mine = ticket.take_front(1, i + 1 == n ? ticket.bytes() : share);
        if (records.size() - off < BLK_FASN_DATA_SIZE) {
            store_peekerr(QStringLiteral("%1 re-sent record at %2 has %3 of %4 bytes")
                              .arg(conn->mid())
                              .arg(off)
                              .arg(records.size() - off)
                              .arg(BLK_FASN_DATA_SIZE));
            mine.release_records();
            continue;
        }
        std::optional<QVariantList> vals =
            fasn_row_vals(fasn_data_md().load_dict(records, off), auth, devid);
        if (!vals) {
            // Never to be stored: it leaves the journal at once.
            mine.release_records();
            continue;
        }
        FasnRowJob job;
        job.id = m_next_job_id.fetch_add(1, std::memory_order_relaxed);
        job.sn = conn->mid();
        job.vals = std::move(*vals);
        job.resent = true;
        job.ticket = std::move(mine);
        jobs.push_back(std::move(job));
    }
    return jobs;
}

void Store::queue_resent_fasn_recs(const ToolConnPtr &conn, const QByteArray &records,
                                   RoadTicket ticket)
{
    // Received now, by the window's clock, when nothing was issued for them.
    if (!ticket)
        ticket =
            road_ticket(0, int((records.size() + BLK_FASN_DATA_SIZE - 1) / BLK_FASN_DATA_SIZE));
    queue_row_jobs(take_resent_rows(conn, records, std::move(ticket)));
}

void Store::queue_row_jobs(std::vector<FasnRowJob> jobs)
{
    if (m_waiting.empty()) {
        m_waiting = std::move(jobs);
        return;
    }
    m_waiting.reserve(m_waiting.size() + jobs.size());
    for (FasnRowJob &j : jobs)
        m_waiting.push_back(std::move(j));
}

FasnCommit Store::commit_fasn_recs()
{
    return store_row_jobs(
        [this](int year) -> Dbi & { return acquire_fasn_dbi(year); }, m_waiting, true, nullptr,
        [this](int year, QString *why) { return fasn_db && fasn_db->flush_log(year, why); });
}

void Store::drop_waiting_rows()
{
    // Their tickets go with their records unreleased: they stay in the journal.
    m_waiting.clear();
}

FasnCommit Store::store_row_jobs(const std::function<Dbi &(int year)> &dbi_of,
                                 std::vector<FasnRowJob> &jobs, bool with_records,
                                 std::vector<RoadTicket> *release_later,
                                 const std::function<bool(int year, QString *why)> &flush_log)
{
    FasnCommit out;
    while (!jobs.empty()) {
        // The jobs of the first job's year, in their order; the rest wait
        // for their own files. Apart from the turn of a year, that is all.
        const int year = jobs.front().ticket.year();
        std::vector<FasnRowJob> mine, rest;
        const bool one_year = std::all_of(jobs.begin(), jobs.end(), [year](const FasnRowJob &j) {
            return j.ticket.year() == year;
        });
        if (one_year) {
            mine.swap(jobs);
        } else {
            for (FasnRowJob &j : jobs)
                (j.ticket.year() == year ? mine : rest).push_back(std::move(j));
            jobs.clear();
        }
        FasnCommit c;
        try {
            c = store_year_jobs(dbi_of(year), mine, with_records, release_later, flush_log);
        } catch (const std::exception &e) {
            // The year's file cannot be opened: its rows wait for the next try.
            c.error = QString::fromUtf8(e.what());
        }
        out.rows += std::move(c.rows);
        if (c.refused) out.refused = c.refused;
        if (c.error) {
            out.error = c.error;
            for (FasnRowJob &j : rest)
                mine.push_back(std::move(j));
            jobs.swap(mine);
            return out;
        }
        jobs.swap(rest);
    }
    return out;
}

FasnCommit Store::store_year_jobs(Dbi &dbi, std::vector<FasnRowJob> &jobs, bool with_records,
                                  std::vector<RoadTicket> *release_later,
                                  const std::function<bool(int year, QString *why)> &flush_log)
{
    static const QString k_device_name = S("device_name"), k_system_sn = S("system_sn"),
                         k_stamp = S("#");
    FasnCommit out;
    if (jobs.empty()) return out;
    const std::size_t n = jobs.size();
    QList<FasnGroupRow> rows;
    rows.reserve(qsizetype(n));
    for (const FasnRowJob &j : jobs)
        rows.append({j.vals, j.resent});
    QString devname;
    {
        const auto lock = mutex.scope();
        devname = device.value(k_device_name).toString();
    }

    // Curve files need the row ids: written once every row is in, before
    // the commit, side by side on the pool. None is flushed on its own (a
    // disk flush per result is what the group avoids): the commit's flush
    // takes them to disk with it where the file system writes data before
    // the names that point to it (ext4's default), the kernel's writeback
    // otherwise. The death of the process loses none of them.
    const auto write_curves = [&](const QList<FasnInsert> &ins) {
        QList<CurveFileJob> files;
        for (qsizetype i = 0; i < ins.size(); ++i) {
            const FasnRowJob &j = jobs[std::size_t(i)];
            if (ins.at(i).outcome != FasnInsert::Stored || j.resent || !j.curve ||
                j.curve->isEmpty())
                continue;
            Record d = j.d;
            d.insert(k_system_sn, ins.at(i).system_sn);
            auto file = make_curve_file_job(curve_folder(), j.auth, d, *j.curve, devname, j.sridx);
            if (!file) {
                store_peekerr(QStringLiteral("%1 curve file: rate index %2 out of range")
                                  .arg(j.sn, j.sridx.toString()));
                continue;
            }
            file->sync = false;
            files.append(std::move(*file));
        }
        if (files.isEmpty()) return;
        // One file is written here: the pool would start a thread for each
        // of its places to find the one job taken, at every result.
        if (files.size() == 1) {
            export_curve_data(files.constFirst());
            return;
        }
        QtConcurrent::blockingMap(files, [](const CurveFileJob &f) { export_curve_data(f); });
    };

    QList<FasnInsert> ins;
    try {
        ins = insert_fasn_group(dbi, rows, write_curves);
    } catch (const std::exception &e) {
        // Nothing of the group is stored: every row waits for the next try.
        out.error = QString::fromUtf8(e.what());
        return out;
    }
    rows.clear();

    out.rows.reserve(qsizetype(n));
    // Each stored result as the live maps got it: an entry still sharing it
    // takes the completed record whole, rather than a copy of its own made
    // to add the row id. A result's record is completed (a copy with its
    // row id) only where it is wanted: for the caller, the station's latest
    // stored result and the entries that still share it.
    std::vector<Record> taken(n);
    const auto completed = [&](std::size_t i) -> const Record & {
        FasnRowJob &j = jobs[i];
        // Given once: a copy handed out since shares it, and a second
        // insert would copy the record again.
        const QVariant sn = ins.at(qsizetype(i)).system_sn;
        if (j.d.value(k_system_sn) != sn) j.d.insert(k_system_sn, sn);
        return j.d;
    };
    std::optional<std::size_t> latest;
    for (std::size_t i = 0; i < n; ++i) {
        FasnRowJob &j = jobs[i];
        const FasnInsert &r = ins.at(qsizetype(i));
        if (j.resent) {
            if (r.outcome == FasnInsert::Stored) {
                QVariantList row = stored_row(r.system_sn, j.vals);
                store_peek(S("save_resent_fasn_rec ") + values_repr(row));
                out.rows.append({j.id, true, Record(), std::move(row)});
            } else if (r.outcome == FasnInsert::AlreadyStored) {
                store_peekwarn(S("save_resent_fasn_rec 出現相同 data_sn: ") + values_repr(j.vals));
            } else {
                store_peekerr(S("save_resent_fasn_rec error: ") + r.error + QLatin1Char(' ') +
                              values_repr(j.vals));
            }
            continue;
        }
        if (r.outcome != FasnInsert::Stored) {
            store_peekerr(QStringLiteral("%1 save_fasn_recs error: %2").arg(j.sn, r.error));
            continue;
        }
        taken[i] = j.d;
        latest = i;
        out.rows.append(
            {j.id, false, with_records ? completed(i) : Record(), stored_row(r.system_sn, j.vals)});
    }

    // Only this result's own entries get its row id: a later result of the
    // tool may already have taken its place. One lock for the group.
    {
        const auto lock = mutex.scope();
        for (std::size_t i = 0; i < n; ++i) {
            const FasnRowJob &j = jobs[i];
            if (j.resent || ins.at(qsizetype(i)).outcome != FasnInsert::Stored) continue;
            const QVariant stamp = taken[i].value(k_stamp);
            const auto same = [&stamp](const Record &x) {
                return !x.isEmpty() && x.value(k_stamp) == stamp;
            };
            const qint64 system_sn = ins.at(qsizetype(i)).system_sn;
            const auto complete = [&](Record &x) {
                if (!x.isEmpty() && x.isSharedWith(taken[i]))
                    x = completed(i);
                else if (same(x))
                    x.insert(k_system_sn, system_sn);
            };
            if (const auto it = fasn_data.find(j.sn); it != fasn_data.end()) complete(*it);
            if (j.cid >= 1 && j.cid <= MAX_MBUS_TOOLS) complete(last_fasndata[std::size_t(j.cid)]);
        }
        if (latest) last_fasndata[0] = completed(*latest);
    }
    // Stored, or refused for good: their records leave the journal once the
    // commit is on disk. A commit here syncs its log as it returns, but one
    // that found rows already stored wrote nothing for them (a writer's
    // commit, maybe not on disk yet), and a sync that succeeds tells nothing
    // of a log whose flush the disk refused to another holder. So the log is
    // flushed through the descriptor held since the connection opened (on a
    // log synced a moment ago, a flush with nothing to write); refused, the
    // records stay in the journal. Freed here, by the thread that stores
    // them, and so off the road.
    bool on_disk = true;
    if (!release_later && flush_log) {
        QString why;
        on_disk = flush_log(jobs.front().ticket.year(), &why);
        if (!on_disk) {
            store_peekerr(QStringLiteral("%1: the log is not flushed, the records of its rows "
                                         "stay in the result journal: %2")
                              .arg(dbi.path(), why));
            out.refused = why;
        }
    }
    for (FasnRowJob &j : jobs) {
        if (!release_later) {
            if (on_disk) j.ticket.release_records();
            continue;
        }
        j.ticket.reweigh(0);
        release_later->push_back(std::move(j.ticket));
    }
    jobs.clear();
    return out;
}
