/*
 * Builds a fresh database per test and points the global store at it, then serves the pages
 * through a facade whose operations all pass through a private run(). Each facade override hands
 * run() a lambda that calls the store, and it emits the page signals only after run() returns
 * true. The facade logs every operation name in `calls`, and exceptions become entries in
 * `errors`. Seeding helpers build rows from the table defaults with the given keys over them, then
 * write them with one batch per call. PageTest fixes the order: language, database, then facade on
 * start, and the reverse on stop.
 */
#pragma once
// What the job page tests share: a configuration database in a temporary
// folder behind the run's store, seeded with jobs, sequences, steps and
// barcode rules, and a facade that runs the configuration operations on the
// store as the main window does (refusing every change while `refuse` is
// set, catching a failed write into an error box) and keeps the boxes the
// pages open so that a test can answer them.

#include "core/lang.h"
#include "core/textlit.h"
#include "db/database.h"
#include "db/dbi.h"
#include "db/sql.h"
#include "qtx/fontset.h"
#include "store/recdefs.h"
#include "store/schemas.h"
#include "store/store.h"
#include "support/fakeappwin.h"
#include "tooldata/units.h"
#include "views/frame/resbundle.h"

#include <QTemporaryDir>

#include <QTest>
#include <sqlite3.h>

#include <functional>
#include <memory>

namespace jobsfix {

// Lets the facade compare store records with the plain int ids the pages pass in.
inline qint64 ival(const Record &r, const char *key)
{
    return r.value(S(key)).toLongLong();
}

// Sets up fonts and icons for page widgets; nothing in this fixture calls it, so each test does
// when it needs widgets.
inline void init_gui()
{
    install_font_stand_ins();
    init_icon_bundle();
}

// The store's configuration database, new for each test.
class ConfDb
{
public:
    // The order matters: the store is given the opened database before its separate write
    // connection is opened on the same file. The unit is fixed to N.m, the job id is reset so
    // nothing carries over from an earlier test, and reload() reads the new, empty tables.
    ConfDb()
    {
        m_db = std::make_unique<Database>(path(), schemas(), cfg_setting_tables());
        m_db->open({}, {});
        store().setup(m_db.get());
        store().wt_dbi = Dbi::open(path(), false, 100);
        store().device.insert(S("unit"), qint64(TOR_UNIT_NM));
        store().appinted_conf_jobid.reset();
        reload();
    }
    // Releases the lock first, then the store's write connection, then clears store().db so the
    // global store keeps no pointer to m_db, which dies with this object.
    ~ConfDb()
    {
        m_lock.reset();
        store().wt_dbi.reset();
        store().db = nullptr;
    }

    // Lies inside the temporary folder, so the file goes away with the fixture.
    QString path() const { return m_dir.filePath(S("tavocon.cfg")); }
    Database &db() { return *m_db; }
    // Seeding writes through m_db, not the store, so the store's loaded jobs and barcode rules
    // stay as they were until this runs again.
    void reload()
    {
        store().load_rec_jobs();
        store().load_bc_recs();
    }
    // The table's default row with `values` over it, so a test names only the keys it cares about.
    Record row(const char *table, const Record &values) const
    {
        return m_db->get_table_default_rec(S(table), values);
    }
    // A job with nseq fastening sequences of nstep steps each (slots from 0).
    void seed_job(qint64 jid, int nseq = 0, int nstep = 0)
    {
        QList<SqlStmt> batch{sql_insert(
            S("job"), row("job", {{S("job_id"), jid}, {S("job_name"), S("JOB-%1").arg(jid)}}))};
        for (qint64 q = 0; q < nseq; ++q) {
            batch.append(sql_insert(S("sequence"),
                                    row("sequence", {{S("job_id"), jid},
                                                     {S("seq_rec_id"), q},
                                                     {S("sequence_id"), q + 1},
                                                     {S("sequence_name"), S("Q%1").arg(q + 1)}})));
            for (qint64 p = 0; p < nstep; ++p)
                batch.append(step_stmt(jid, q, q + 1, p, p + 1));
        }
        m_db->execbatch(batch);
    }
    // qid is the sequence's seq_rec_id and seqid its sequence_id; keys in `more` override any id
    // or the name.
    SqlStmt step_stmt(qint64 jid, qint64 qid, qint64 seqid, qint64 pid, qint64 stepid,
                      const Record &more = {})
    {
        Record r{{S("job_id"), jid},      {S("seq_rec_id"), qid},
                 {S("step_rec_id"), pid}, {S("sequence_id"), seqid},
                 {S("step_id"), stepid},  {S("step_name"), S("P%1").arg(stepid)}};
        r.update(more);
        return sql_insert(S("step"), row("step", r));
    }
    // Both ends are included: seed_jobs(1, 3) adds JOB-1, JOB-2 and JOB-3 in one batch.
    void seed_jobs(qint64 first, qint64 last)
    {
        QList<SqlStmt> batch;
        for (qint64 jid = first; jid <= last; ++jid)
            batch.append(sql_insert(
                S("job"), row("job", {{S("job_id"), jid}, {S("job_name"), S("JOB-%1").arg(jid)}})));
        m_db->execbatch(batch);
    }
    void exec(const QString &sql) { m_db->execute(SqlStmt(sql)); }
    // Another connection holds the write lock: every write of the store
    // fails after its short busy time-out, as on a locked or failing disk,
    // while reads go on.
    void lock_writes()
    {
        sqlite3 *conn = nullptr;
        QVERIFY(sqlite3_open(path().toUtf8().constData(), &conn) == SQLITE_OK);
        m_lock.reset(conn);
        QVERIFY(sqlite3_exec(conn, "begin immediate", nullptr, nullptr, nullptr) == SQLITE_OK);
    }
    // The Closer rolls back the held transaction and closes the connection, freeing writes again.
    void unlock_writes() { m_lock.reset(); }
    QList<Record> rows(const QString &sql) const { return m_db->fetch(SqlStmt(sql)); }

private:
    // Rolls back before closing, so the held lock ends without committing anything.
    struct Closer
    {
        void operator()(sqlite3 *c) const
        {
            sqlite3_exec(c, "rollback", nullptr, nullptr, nullptr);
            sqlite3_close(c);
        }
    };
    QTemporaryDir m_dir;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<sqlite3, Closer> m_lock;
};

// The facade of the job pages over the store.
class ConfAppWin : public FakeAppWin
{
public:
    // While set, run() stops before the store is touched, so no data changes and no signal
    // follows.
    bool refuse = false;
    QStringList infos, errors, warnings;
    QString last_msg;
    // The result callback of the last question box, taken from its options; answer() consumes it.
    MsgResultCb last_cb;
    // The callbacks of the last information and error boxes.
    MsgResultCb info_cb, err_cb;
    // Each call's arguments are recorded before being passed on to the base class.
    QList<std::pair<int, std::optional<int>>> seq_conf_calls;

    // Answers the last question box.
    void answer(const MsgBtn &btn)
    {
        // Clearing last_cb before the call means a box opened by the callback keeps its own
        // callback, and answering twice with no new box fails the QVERIFY.
        MsgResultCb cb = std::exchange(last_cb, {});
        QVERIFY(cb);
        cb(MsgBoxResult{btn.code, btn.name});
    }

    // No widget is made; the page receives a null box and the test answers through last_cb.
    MsgBox *open_msgbox(const QString &msg, const QString &, const QList<MsgBtn> &,
                        const MsgBoxOpts &opts) override
    {
        calls << S("open_msgbox");
        last_msg = msg;
        last_cb = opts.result_cb;
        return nullptr;
    }
    MsgBox *open_infobox(const QString &msg, const QString &, int, MsgResultCb cb,
                         const MsgBoxOpts &) override
    {
        infos << msg;
        info_cb = std::move(cb);
        return nullptr;
    }
    MsgBox *open_errbox(const QString &msg, const QString &, int, MsgResultCb cb,
                        const MsgBoxOpts &) override
    {
        errors << msg;
        err_cb = std::move(cb);
        return nullptr;
    }
    // Closes a box the way its close button does.
    static void close_box(MsgResultCb &cb)
    {
        MsgResultCb taken = std::exchange(cb, {});
        QVERIFY(taken);
        taken(MsgBoxResult{-1, QStringLiteral("close")});
    }
    MsgBox *open_warnbox(const QString &msg, const QString &, int, MsgResultCb,
                         const MsgBoxOpts &) override
    {
        warnings << msg;
        return nullptr;
    }

    // Skips the store and the signal when there is no job and none is asked for, or the asked job
    // is already current; otherwise the signal follows only a successful change.
    void change_conf_job(std::optional<int> jid) override
    {
        Store &s = store();
        const bool has = !s.curr_conf_job().isEmpty();
        if ((!has && !jid) || (has && jid && ival(s.curr_conf_job(), "job_id") == *jid)) return;
        if (run(S("change_conf_job"),
                [&] { s.setup_curr_conf_job(jid ? std::optional<qint64>(*jid) : std::nullopt); }))
            emit signal_conf_job_changed(s.curr_conf_job());
    }
    // The changed signal follows only when the store reports a change, and the added signal
    // follows any mode except Update.
    bool save_job_rec(const Record &rec, EditMode mode) override
    {
        bool changed = false;
        if (!run(S("save_job_rec"), [&] { changed = store().save_job_rec(rec, mode); }))
            return false;
        if (changed) emit signal_conf_job_changed(store().curr_conf_job());
        if (mode != EditMode::Update) emit signal_conf_job_added(rec);
        return true;
    }
    bool delete_conf_jobs(const QList<int> &jids) override
    {
        QList<qint64> ids(jids.begin(), jids.end());
        bool changed = false;
        if (!run(S("delete_conf_jobs"), [&] { changed = store().delete_job_recs(ids); }))
            return false;
        if (changed) emit signal_conf_job_changed(store().curr_conf_job());
        return true;
    }
    bool copy_job(int jid, const QString &name) override
    {
        Record rec;
        if (!run(S("copy_job"), [&] { rec = store().copy_job(jid, name); })) return false;
        emit signal_conf_job_added(rec);
        return true;
    }
    void change_conf_seq_ordidx(std::optional<int> idx) override
    {
        Store &s = store();
        const bool has = !s.curr_conf_seq().isEmpty();
        // idx is a zero-based order index while sequence_id counts from one, so idx 0 matches
        // sequence_id 1.
        if ((!has && !idx) || (has && idx && ival(s.curr_conf_seq(), "sequence_id") == *idx + 1))
            return;
        if (run(S("change_conf_seq_ordidx"), [&] {
                s.setup_curr_conf_seq_by_ordidx(ival(s.curr_conf_job(), "job_id"),
                                                idx ? std::optional<qsizetype>(*idx)
                                                    : std::nullopt);
            }))
            emit signal_conf_seq_changed(s.curr_conf_seq());
    }
    bool enable_conf_seq_ordidx(int idx, bool ena) override
    {
        return run(S("enable_conf_seq_ordidx"),
                   [&] { store().set_seq_rec_ena_by_ordidx(idx, ena); });
    }
    // When refused or failing, this returns a pair of empty records.
    std::pair<Record, Record> swap_conf_seq_ordidx(int a, int b) override
    {
        std::pair<Record, Record> r;
        run(S("swap_conf_seq_ordidx"), [&] {
            r = store().swap_seq_rec_by_ordidx(ival(store().curr_conf_job(), "job_id"), a, b);
        });
        return r;
    }
    bool save_seq_rec(const Record &rec, EditMode mode, std::optional<int> srctype) override
    {
        bool changed = false;
        if (!run(S("save_seq_rec"), [&] {
                changed = store().save_seq_rec(
                    rec, mode, srctype ? std::optional<qint64>(*srctype) : std::nullopt);
            }))
            return false;
        if (changed) emit signal_conf_seq_changed(store().curr_conf_seq());
        // An Add reports the job's new sequence count and the added record; any other mode reports
        // a modification with srctype.
        if (mode == EditMode::Add) {
            emit signal_conf_seq_cnt_changed(int(ival(rec, "job_id")),
                                             int(store().rec_seqs().size()));
            emit signal_conf_seq_added(rec);
        } else {
            emit signal_conf_seq_modified(rec, mode, srctype);
        }
        return true;
    }
    // The count signal follows every successful delete, even when the store reports no change to
    // the current sequence.
    bool delete_conf_seq_ordidxs(const QList<int> &idxs) override
    {
        Store &s = store();
        const qint64 jid = ival(s.curr_conf_job(), "job_id");
        QList<qsizetype> ids(idxs.begin(), idxs.end());
        bool changed = false;
        if (!run(S("delete_conf_seq_ordidxs"),
                 [&] { changed = s.delete_seq_rec_by_ordidxs(jid, ids); }))
            return false;
        if (changed) emit signal_conf_seq_changed(s.curr_conf_seq());
        emit signal_conf_seq_cnt_changed(int(jid), int(s.rec_seqs().size()));
        return true;
    }
    bool copy_seq(int seqid, int qid, const QString &name) override
    {
        Record rec;
        if (!run(S("copy_seq"), [&] { rec = store().copy_seq(seqid, qid, name); })) return false;
        emit signal_conf_seq_cnt_changed(int(ival(rec, "job_id")), int(store().rec_seqs().size()));
        emit signal_conf_seq_added(rec);
        return true;
    }
    // The name lands in `calls` twice, here and again inside run().
    void change_conf_step_ordidx(std::optional<int> idx) override
    {
        calls << S("change_conf_step_ordidx");
        run(S("change_conf_step_ordidx"), [&] {
            store().set_curr_conf_step_by_ordidx(idx ? std::optional<qsizetype>(*idx)
                                                     : std::nullopt);
        });
    }
    // The store's return value is not used; edits_existing(mode) picks modified or added.
    bool save_step_rec(const Record &rec, EditMode mode) override
    {
        if (!run(S("save_step_rec"), [&] { store().save_step_rec(rec, mode); })) return false;
        if (edits_existing(mode))
            emit signal_conf_step_modified(rec);
        else
            emit signal_conf_step_added(rec);
        return true;
    }
    std::pair<Record, Record> swap_conf_step_ordidx(int a, int b) override
    {
        Store &s = store();
        std::pair<Record, Record> r;
        run(S("swap_conf_step_ordidx"), [&] {
            r = s.swap_step_rec_by_ordidx(ival(s.curr_conf_job(), "job_id"),
                                          ival(s.curr_conf_seq(), "seq_rec_id"), a, b);
        });
        return r;
    }
    bool delete_conf_step_ordidxs(const QList<int> &idxs) override
    {
        Store &s = store();
        QList<qsizetype> ids(idxs.begin(), idxs.end());
        return run(S("delete_conf_step_ordidxs"), [&] {
            s.delete_step_rec_by_ordidxs(ival(s.curr_conf_job(), "job_id"),
                                         ival(s.curr_conf_seq(), "seq_rec_id"), ids);
        });
    }
    bool copy_step(int stepid, int pid, const QString &name) override
    {
        Record rec;
        if (!run(S("copy_step"), [&] { rec = store().copy_step(stepid, pid, name); })) return false;
        emit signal_conf_step_added(rec);
        return true;
    }
    bool save_bc_rec(const Record &rec, bool) override
    {
        return run(S("save_bc_rec"), [&] { store().save_bc_rec(rec); });
    }
    bool delete_bc_recs(const QStringList &bcs) override
    {
        return run(S("delete_bc_recs"), [&] { store().delete_bc_recs(bcs); });
    }
    void goto_seq_conf_page(int seqtype, std::optional<int> ordidx) override
    {
        seq_conf_calls.append({seqtype, ordidx});
        FakeAppWin::goto_seq_conf_page(seqtype, ordidx);
    }

private:
    // Logs the operation, plus "refused " and the name when refused. Only exceptions derived from
    // std::exception are caught, their message going to `errors`; others pass on to the caller.
    bool run(const QString &op, const std::function<void()> &fn)
    {
        calls << op;
        if (refuse) {
            calls << S("refused ") + op;
            return false;
        }
        try {
            fn();
            return true;
        } catch (const std::exception &e) {
            errors << QString::fromUtf8(e.what());
        }
        return false;
    }
};

// A test class of a job page: a new database and facade for each test.
class PageTest : public QObject
{
protected:
    std::unique_ptr<ConfDb> m_db;
    std::unique_ptr<ConfAppWin> m_win;

    // The language is set to English for every test, before the database and facade exist.
    void start()
    {
        lang().setup(LANG_EN);
        m_db = std::make_unique<ConfDb>();
        m_win = std::make_unique<ConfAppWin>();
    }
    // The page goes first: it holds the facade.
    template <class Page> void stop(std::unique_ptr<Page> &page)
    {
        page.reset();
        m_win.reset();
        m_db.reset();
    }
};

} // namespace jobsfix
