// The facade operations: each checks its right, calls the store, asks the
// main worker when a tool must learn of it, emits the change signals the
// pages listen to and writes its journal line.

#include "shell/mainwin.h"

#include "core/textlit.h"

#include "core/debug.h"
#include "core/hostnet.h"
#include "core/lang.h"
#include "qtx/dimiconbtn.h"
#include "qtx/msgbox.h"
#include "shell/journalfmt.h"
#include "shell/loginbox.h"
#include "shell/peekcon.h"
#include "shell/toollampbar.h"
#include "store/recexport.h"
#include "store/store.h"
#include "views/frame/oprights.h"
#include "views/jobs/copybox.h"
#include "workers/mainworker.h"

#include <QPushButton>
#include <QStatusBar>

namespace {

// What the user is told when a store operation fails: the station's own
// text for that kind of operation, in the user's language. The store's own
// text (English, or the database's) goes to the log only.
QString store_failure_text(QLatin1String op)
{
    // The op name passed to guarded picks the text by prefix: "delete_conf_jobs" or
    // "delete_bc_recs" gives ERR_STORE_DELETE, "change_conf_job" or "change_conf_seq_ordidx" gives
    // ERR_STORE_READ, and anything else, such as "save_job_rec" or "register_tool", falls through
    // to ERR_STORE_SAVE.
    if (op.startsWith(QLatin1String("delete_"))) return fent(S("ERR_STORE_DELETE"));
    if (op.startsWith(QLatin1String("change_conf_"))) return fent(S("ERR_STORE_READ"));
    return fent(S("ERR_STORE_SAVE"));
}

// Runs a store operation; a failure (the store has written nothing) is
// logged and shown, and false is returned.
bool guarded(MainWin *w, const char *op, const std::function<void()> &fn)
{
    // Only std::exception and its subclasses are caught here; anything else thrown by fn leaves
    // this function and reaches the caller. On success nothing is shown or logged, so the caller
    // writes its own journal line.
    try {
        fn();
        return true;
    } catch (const std::exception &e) {
        peekerr(op, "failed:", e);
        // Wide enough for the sentence to read on one or two lines.
        MsgBoxOpts o;
        o.min_width = 420;
        // An error box with no heading, timeout 0 and no result callback; the caller only sees the
        // false return.
        w->open_errbox(store_failure_text(QLatin1String(op)), {}, 0, {}, o);
    }
    return false;
}

// Untranslated English words: these go into journal lines, not onto the screen.
QString upd_or_add(bool update)
{
    return update ? S("Update") : S("Add");
}

// Reads a numeric field as qint64; a value that does not convert to a number reads as 0. Callers
// treat 0 as "no id", as deregister_tool does with tid <= 0.
qint64 int_of(const Record &r, const char *key)
{
    return r.value(S(key)).toLongLong();
}

} // namespace

// Every facade operation calls this first. A refusal is only journaled at warn level and shows no
// box. The caller then returns before touching the store, so nothing changes.
bool MainWin::check_op_right(QStringView op)
{
    const Store &s = store();
    if (op_permitted(op, s.acc)) return true;
    log_event(op_refusal_line(op, s.acc), S("warn"));
    return false;
}

void MainWin::post_main(const WorkerMsg &m)
{
    // Without a main worker the message is dropped without notice, so the operations that call
    // this still write their journal lines.
    if (m_worker) m_worker->put_msg(m);
}

qint64 MainWin::curr_jid() const
{
    // Reads the current configuration job's id from the store each time; with no current job this
    // is 0.
    return int_of(store().curr_conf_job(), "job_id");
}

qint64 MainWin::curr_seqid() const
{
    return int_of(store().curr_conf_seq(), "sequence_id");
}

void MainWin::emit_conf_job_changed()
{
    // The signal carries a fresh read of the store's current record, so listeners see the state
    // after the store call that preceded it.
    emit signal_conf_job_changed(store().curr_conf_job());
}

void MainWin::emit_conf_seq_changed()
{
    emit signal_conf_seq_changed(store().curr_conf_seq());
}

// ---- Boxes, consoles, login ------------------------------------------------------------

MsgBox *MainWin::open_modebox(const QString &mode, const QString &msg, const QString &heading,
                              const QList<MsgBtn> &buttons, int timeout, MsgResultCb resultcb,
                              const MsgBoxOpts &opts)
{
    // The caller's options are copied, and mode and timeout always override theirs. The result
    // callback is replaced only when one is given, so a result_cb already set in opts survives an
    // empty resultcb.
    MsgBoxOpts o = opts;
    o.mode = mode;
    o.timeout = timeout;
    if (resultcb) o.result_cb = std::move(resultcb);
    return open_msgbox(msg, heading, buttons, o);
}

MsgBox *MainWin::open_msgbox(const QString &msg, const QString &heading,
                             const QList<MsgBtn> &buttons, const MsgBoxOpts &opts)
{
    // The box is parented to the modal manager when there is one, otherwise to the window. With
    // WA_DeleteOnClose it deletes itself on close, so callers must not use the returned pointer
    // after the box has closed.
    auto *box = m_msgbox_mngr ? new MsgBox(m_msgbox_mngr, msg, heading, buttons, opts)
                              : new MsgBox(this, msg, heading, buttons, opts);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    return box;
}

MsgBox *MainWin::open_infobox(const QString &msg, const QString &heading, int timeout,
                              MsgResultCb resultcb, const MsgBoxOpts &opts)
{
    // The info, error and warning boxes differ only in mode; each has a single OK button.
    return open_modebox(QString(MB_INFO), msg, heading, {MBB_OK}, timeout, std::move(resultcb),
                        opts);
}

MsgBox *MainWin::open_errbox(const QString &msg, const QString &heading, int timeout,
                             MsgResultCb resultcb, const MsgBoxOpts &opts)
{
    return open_modebox(QString(MB_ALERT), msg, heading, {MBB_OK}, timeout, std::move(resultcb),
                        opts);
}

MsgBox *MainWin::open_warnbox(const QString &msg, const QString &heading, int timeout,
                              MsgResultCb resultcb, const MsgBoxOpts &opts)
{
    return open_modebox(QString(MB_WARN), msg, heading, {MBB_OK}, timeout, std::move(resultcb),
                        opts);
}

MsgBox *MainWin::open_quesbox(const QString &msg, const QString &heading, MsgResultCb resultcb,
                              const MsgBoxOpts &opts)
{
    // A question always gets Confirm and Cancel and a timeout of 0. The answer reaches the caller
    // only through resultcb.
    return open_modebox(QString(MB_QUES), msg, heading, {MBB_CONFIRM, MBB_CANCEL}, 0,
                        std::move(resultcb), opts);
}

void MainWin::open_copybox(const QString &work)
{
    // Does nothing when the copy box has not been made.
    if (m_copybox) m_copybox->open(work);
}

void MainWin::status_msg(const QString &msg, int timeout)
{
    // Qt's status bar treats timeout as milliseconds; 0 keeps the message until it is replaced.
    statusBar()->showMessage(msg, timeout);
}

void MainWin::add_debug_vars(const QVariantMap &vars)
{
    // Merges the vars into the debug map: a key that is already there takes the new value, and
    // other keys stay.
    m_debug_vars.insert(vars);
}

void MainWin::login(bool done, const LoginAcc &acc)
{
    // On success the login button shows the account name. Listeners get a pointer to the store's
    // own account, so they read the live account and not a copy.
    if (done) {
        btnLogin->setText(acc.name);
        log_event(S("'%1' login").arg(acc.name));
        emit signal_login_changed(&store().acc);
        return;
    }
    // The login dialog hands over the name tried (quoted and escaped: it was
    // typed); the password never reaches the journal.
    log_event((acc.name.isEmpty() ? acc.toString() : journal_text(acc.name)) + S(" login fail"),
              S("warn"));
    // The failure box is given a small minimum width and uses the plain message box, not an error
    // box.
    MsgBoxOpts o;
    o.min_width = 200;
    open_msgbox(fent(S("LOGIN_FAIL")), {}, {MBB_OK}, o);
}

// ---- Tools ----------------------------------------------------------------------------

RegToolPtr MainWin::register_tool(const ToolConnPtr &conn, int pos)
{
    // The right check, the store call and the lamp update run in that order. If the store throws,
    // no lamp or event follows and an empty pointer is returned.
    if (!check_op_right(u"register_tool")) return {};
    RegToolPtr reg;
    if (!guarded(this, "register_tool", [&] { reg = store().register_tool(conn, pos); })) return {};
    QString sn, name;
    {
        // The serial and the name are read while the store's mutex scope is held. If the store
        // returned no registration, the lamp still gets set with an empty name.
        const auto lock = store().mutex.scope();
        sn = conn->auth().value(S("sn")).toString();
        name = reg ? reg->rec.value(S("tool_name")).toString() : QString();
    }
    m_lampbar->set_reg_lamp(pos, name, 3);
    // pos is zero-based and the event shows it one-based: registering at position 0 is reported as
    // 1.
    post_event(S("EVT_TOOL_REG"), {{S("name"), sn}, {S("val"), pos + 1}}, S("info"));
    return reg;
}

void MainWin::deregister_tool(const RegToolPtr &reg)
{
    // The right check comes first, so a refused call is journaled even when reg is null. A null
    // reg after a granted right returns without any line.
    if (!check_op_right(u"deregister_tool") || !reg) return;
    Record row;
    if (!guarded(this, "deregister_tool", [&] { row = store().deregister_tool(reg); })) return;
    QString sn;
    qint64 tid = 0;
    {
        const auto lock = store().mutex.scope();
        sn = reg->rec.value(S("tool_sn")).toString();
        tid = int_of(reg->rec, "tool_id");
    }
    // When the registration carries no serial, the serial falls back to the row the store
    // returned.
    if (sn.isEmpty()) sn = row.value(S("tool_sn")).toString();
    // The store has set the row's tool_id to 0: the position is the row's
    // former one, kept in the registration given here.
    if (tid <= 0) tid = int_of(row, "tool_id");
    // tid is a one-based position and lamps are zero-based: tid 3 clears lamp 2. With tid 0 no
    // lamp is cleared, but the event is still posted with val 0.
    if (tid >= 1) m_lampbar->clear_lamp(int(tid - 1));
    post_event(S("EVT_TOOL_UNREG"), {{S("name"), sn}, {S("val"), tid}}, S("info"));
}

void MainWin::swap_tool_reg_pos(int p1, int p2)
{
    if (!check_op_right(u"swap_tool_reg_pos")) return;
    // The lamps move only after the store has swapped, so the lamp bar never shows an order the
    // store refused. Both positions are zero-based and are journaled one-based.
    if (!guarded(this, "swap_tool_reg_pos", [&] { store().swap_tool_pos(p1, p2); })) return;
    m_lampbar->swap_lamps(p1, p2);
    post_event(S("EVT_TOOL_REG_SWAP"), {{S("val1"), p1 + 1}, {S("val2"), p2 + 1}}, S("info"));
}

bool MainWin::save_tool_config(const QString &sn, const Record &rec)
{
    if (!check_op_right(u"save_tool_config")) return false;
    // Only the second record of the store's result, the data to forward, goes to the main worker
    // for the tool. The true return means it was stored, not that the tool has taken it.
    Record fwd;
    if (!guarded(this, "save_tool_config",
                 [&] { fwd = store().save_tool_conf_rec(sn, rec).second; }))
        return false;
    post_main({.id = WorkerMsgId::config_tool, .sn = sn, .rec = fwd});
    post_event(S("EVT_TOOL_CONF_SAVE"), {{S("name"), sn}}, S("info"));
    return true;
}

void MainWin::update_tool_config_by_fwdat(const QString &sn, const Record &rec, const Record &fwdat)
{
    if (!check_op_right(u"update_tool_config_by_fwdat")) return;
    // Stores the record with the tool's forwarded data. Nothing is sent to the main worker and no
    // journal line is written; a failure still shows the error box.
    guarded(this, "update_tool_config_by_fwdat",
            [&] { store().save_tool_conf_rec(sn, rec, fwdat); });
}

ToolNameSaved MainWin::save_tool_name(const QString &sn, const QString &name)
{
    if (!check_op_right(u"save_tool_name")) return {};
    ToolNameSaved r;
    if (!guarded(this, "save_tool_name", [&] { r = store().save_tool_name_rec(sn, name); }))
        return {};
    // The worker is asked to rename the tool only when the store returned a tool_name. The journal
    // shows r.name for a registered tool, otherwise tool_name, or r.name when tool_name is absent.
    if (r.tool_name)
        post_main({.id = WorkerMsgId::config_tool_name, .sn = sn, .text = *r.tool_name});
    post_event(S("EVT_TOOL_NAME_SAVE"),
               {{S("name"), sn}, {S("val"), r.registered ? r.name : r.tool_name.value_or(r.name)}},
               S("info"));
    return r;
}

void MainWin::reset_tool_settings(const QString &sn)
{
    if (!check_op_right(u"reset_tool_settings")) return;
    // The store is not touched; only the main worker acts. The journal line is written as soon as
    // the request is queued, before the tool answers.
    post_main({.id = WorkerMsgId::reset_tool_settings, .sn = sn});
    post_event(S("EVT_TOOL_FACTORY_RESET"), {{S("name"), sn}}, S("info"));
}

void MainWin::reset_wifi_settings(const QString &sn)
{
    if (!check_op_right(u"reset_wifi_settings")) return;
    post_main({.id = WorkerMsgId::reset_wifi_settings, .sn = sn});
    post_event(S("EVT_TOOL_WIFI_RESET"), {{S("name"), sn}}, S("info"));
}

void MainWin::read_tool_rt_info(const QString &sn)
{
    if (!check_op_right(u"read_tool_rt_info")) return;
    // Like close_tool_conn and set_procctrl, this only queues a request for the main worker and
    // writes no journal line.
    post_main({.id = WorkerMsgId::read_tool_rt_info, .sn = sn});
}

void MainWin::close_tool_conn(const QString &sn, const QString &reason)
{
    if (!check_op_right(u"close_tool_conn")) return;
    post_main({.id = WorkerMsgId::close_conn, .sn = sn, .text = reason});
}

void MainWin::set_procctrl(const QString &sn, int action)
{
    if (!check_op_right(u"set_procctrl")) return;
    post_main({.id = WorkerMsgId::set_procctrl, .sn = sn, .action = action});
}

// ---- Jobs, sequences, steps --------------------------------------------------------------

void MainWin::change_conf_job(std::optional<int> jid)
{
    if (!check_op_right(u"change_conf_job")) return;
    Store &s = store();
    // Two cases need no store call and emit no signal: there is no current job and none is asked
    // for, or the job asked for is already current (current job 5, jid 5). A nullopt with a
    // current job goes to the store as nullopt.
    const bool has_curr = !s.curr_conf_job().isEmpty();
    if (!has_curr && !jid) return;
    if (has_curr && jid && curr_jid() == *jid) return;
    if (!guarded(this, "change_conf_job",
                 [&] { s.setup_curr_conf_job(jid ? std::optional<qint64>(*jid) : std::nullopt); }))
        return;
    emit_conf_job_changed();
}

bool MainWin::save_job_rec(const Record &rec, EditMode editmode)
{
    // The station's own first job needs no right; any other creation is
    // checked like every save (and refused by the store).
    const bool own_first_job = editmode == EditMode::Create && store().making_first_job();
    // check_op_right is evaluated only when this is not the station's own first job, so creating
    // that job writes no refusal line.
    if (!own_first_job && !check_op_right(u"save_job_rec")) return false;
    bool changed = false;
    if (!guarded(this, "save_job_rec", [&] { changed = store().save_job_rec(rec, editmode); }))
        return false;
    // The changed signal follows only when the store reports a change, while the added signal
    // depends only on the edit mode.
    if (changed) emit_conf_job_changed();
    const bool addition = editmode == EditMode::Add || editmode == EditMode::Create;
    if (addition) emit signal_conf_job_added(rec);
    // Create is journaled as "Create", Add as "Add", and every other mode as "Update".
    const QString act = editmode == EditMode::Create ? S("Create") : upd_or_add(!addition);
    log_event(S("%1 job(%2) rec").arg(act).arg(int_of(rec, "job_id")));
    return true;
}

bool MainWin::delete_conf_jobs(const QList<int> &jids)
{
    if (!check_op_right(u"delete_conf_jobs")) return false;
    // The store takes qint64 ids; the ints are widened one by one in their order.
    QList<qint64> ids;
    for (int j : jids)
        ids.append(j);
    bool changed = false;
    if (!guarded(this, "delete_conf_jobs", [&] { changed = store().delete_job_recs(ids); }))
        return false;
    if (changed) emit_conf_job_changed();
    // The delete line is written after any successful store call, even when the store reported no
    // change.
    log_event(S("Delete job(%1)").arg(journal_ids(jids)));
    return true;
}

bool MainWin::copy_job(int jid, const QString &jobname)
{
    if (!check_op_right(u"copy_job")) return false;
    // The current job is read before the copy, and the journal names it as the source and jid as
    // the target.
    const qint64 org = curr_jid();
    Record rec;
    if (!guarded(this, "copy_job", [&] { rec = store().copy_job(jid, jobname); })) return false;
    emit signal_conf_job_added(rec);
    log_event(S("Copy job(%1) rec to job(%2) %3").arg(org).arg(jid).arg(jobname));
    return true;
}

void MainWin::reset_curr_conf_seq_tab()
{
    // Resets the tab index both in the store and in the listening pages. There is no right check
    // and no journal line.
    store().curr_conf_seq_tab = -1;
    emit signal_set_curr_conf_seq_tab(-1);
}

void MainWin::change_conf_seq_ordidx(std::optional<int> idx)
{
    if (!check_op_right(u"change_conf_seq_ordidx")) return;
    Store &s = store();
    const bool has_curr = !s.curr_conf_seq().isEmpty();
    if (!has_curr && !idx) return;
    // idx is zero-based and is compared with the sequence id minus one: idx 2 while sequence_id is
    // 3 counts as already current, and nothing happens.
    if (has_curr && idx && curr_seqid() == *idx + 1) return;
    if (!guarded(this, "change_conf_seq_ordidx", [&] {
            // The job id is read inside the guarded call, at the moment the store is asked.
            s.setup_curr_conf_seq_by_ordidx(curr_jid(),
                                            idx ? std::optional<qsizetype>(*idx) : std::nullopt);
        }))
        return;
    emit_conf_seq_changed();
}

bool MainWin::enable_conf_seq_ordidx(int idx, bool ena)
{
    if (!check_op_right(u"enable_conf_seq_ordidx")) return false;
    if (!guarded(this, "enable_conf_seq_ordidx",
                 [&] { store().set_seq_rec_ena_by_ordidx(idx, ena); }))
        return false;
    // The journal shows the position one-based: idx 0 is logged as seq(1).
    log_event(
        S("%1 job(%2).seq(%3)").arg(ena ? S("Enable") : S("Disable")).arg(curr_jid()).arg(idx + 1));
    return true;
}

std::pair<Record, Record> MainWin::swap_conf_seq_ordidx(int idx0, int idx1)
{
    if (!check_op_right(u"swap_conf_seq_ordidx")) return {};
    std::pair<Record, Record> r;
    // The job id is taken before the swap, so the journal names the job the swap was made in.
    const qint64 jid = curr_jid();
    if (!guarded(this, "swap_conf_seq_ordidx",
                 [&] { r = store().swap_seq_rec_by_ordidx(jid, idx0, idx1); }))
        return {};
    log_event(S("Swap job(%1).seq(%2, %3)").arg(jid).arg(idx0 + 1).arg(idx1 + 1));
    return r;
}

bool MainWin::save_seq_rec(const Record &rec, EditMode editmode, std::optional<int> srctype)
{
    if (!check_op_right(u"save_seq_rec")) return false;
    bool changed = false;
    if (!guarded(this, "save_seq_rec", [&] {
            changed = store().save_seq_rec(
                rec, editmode, srctype ? std::optional<qint64>(*srctype) : std::nullopt);
        }))
        return false;
    if (changed) emit_conf_seq_changed();
    const bool addition = editmode == EditMode::Add || editmode == EditMode::Create;
    // An Add or Create emits the new sequence count of the record's job and the added record.
    // Every other mode emits the modification with its edit mode and source type.
    if (addition) {
        emit signal_conf_seq_cnt_changed(int(int_of(rec, "job_id")),
                                         int(store().rec_seqs().size()));
        emit signal_conf_seq_added(rec);
    } else {
        emit signal_conf_seq_modified(rec, editmode, srctype);
    }
    // Add and Create are journaled as "Add", Change as "Change", and any other mode as "Update".
    const QString act = addition                       ? S("Add")
                        : editmode == EditMode::Change ? S("Change")
                                                       : S("Update");
    log_event(S("%1 job(%2).seq(%3) rec")
                  .arg(act)
                  .arg(int_of(rec, "job_id"))
                  .arg(int_of(rec, "sequence_id")));
    return true;
}

bool MainWin::delete_conf_seq_ordidxs(const QList<int> &idxs)
{
    if (!check_op_right(u"delete_conf_seq_ordidxs")) return false;
    const qint64 jid = curr_jid();
    QList<qsizetype> ids;
    for (int i : idxs)
        ids.append(i);
    bool changed = false;
    if (!guarded(this, "delete_conf_seq_ordidxs",
                 [&] { changed = store().delete_seq_rec_by_ordidxs(jid, ids); }))
        return false;
    if (changed) emit_conf_seq_changed();
    // The count signal follows any successful delete, whether or not the current sequence changed.
    emit signal_conf_seq_cnt_changed(int(jid), int(store().rec_seqs().size()));
    log_event(S("Delete job(%1).seq(%2)").arg(jid).arg(journal_ids(idxs, 1)));
    return true;
}

bool MainWin::copy_seq(int seqid, int qid, const QString &seqname)
{
    if (!check_op_right(u"copy_seq")) return false;
    // The current sequence id before the copy is journaled as the source; seqid is journaled as
    // the target.
    const qint64 org = curr_seqid();
    Record rec;
    if (!guarded(this, "copy_seq", [&] { rec = store().copy_seq(seqid, qid, seqname); }))
        return false;
    emit signal_conf_seq_cnt_changed(int(int_of(rec, "job_id")), int(store().rec_seqs().size()));
    emit signal_conf_seq_added(rec);
    log_event(S("Copy job(%1).seq(%2) rec to seq(%3) %4")
                  .arg(int_of(rec, "job_id"))
                  .arg(org)
                  .arg(seqid)
                  .arg(seqname));
    return true;
}

void MainWin::change_conf_step_ordidx(std::optional<int> idx)
{
    if (!check_op_right(u"change_conf_step_ordidx")) return;
    Store &s = store();
    const bool has_curr = !s.curr_conf_step().isEmpty();
    if (!has_curr && !idx) return;
    // Same test as for sequences: idx 0 matches step_id 1. Unlike jobs and sequences, a step
    // change emits no signal.
    if (has_curr && idx && int_of(s.curr_conf_step(), "step_id") == *idx + 1) return;
    guarded(this, "change_conf_step_ordidx", [&] {
        s.set_curr_conf_step_by_ordidx(idx ? std::optional<qsizetype>(*idx) : std::nullopt);
    });
}

std::pair<Record, Record> MainWin::swap_conf_step_ordidx(int idx0, int idx1)
{
    if (!check_op_right(u"swap_conf_step_ordidx")) return {};
    std::pair<Record, Record> r;
    const qint64 jid = curr_jid();
    // The store is given the sequence's record id (seq_rec_id), while the journal shows its
    // sequence id (sequence_id).
    const qint64 qid = int_of(store().curr_conf_seq(), "seq_rec_id");
    const qint64 seqid = curr_seqid();
    if (!guarded(this, "swap_conf_step_ordidx",
                 [&] { r = store().swap_step_rec_by_ordidx(jid, qid, idx0, idx1); }))
        return {};
    log_event(
        S("Swap job(%1).seq(%2).step(%3, %4)").arg(jid).arg(seqid).arg(idx0 + 1).arg(idx1 + 1));
    return r;
}

bool MainWin::save_step_rec(const Record &rec, EditMode editmode)
{
    if (!check_op_right(u"save_step_rec")) return false;
    const qint64 seqid = curr_seqid();
    if (!guarded(this, "save_step_rec", [&] { store().save_step_rec(rec, editmode); }))
        return false;
    // Update and Change emit a modification; Add and Create emit an addition, and the journal word
    // follows the same split.
    const bool update = editmode == EditMode::Update || editmode == EditMode::Change;
    if (update)
        emit signal_conf_step_modified(rec);
    else
        emit signal_conf_step_added(rec);
    log_event(S("%1 job(%2).seq(%3).step(%4) rec")
                  .arg(upd_or_add(update))
                  .arg(int_of(rec, "job_id"))
                  .arg(seqid)
                  .arg(int_of(rec, "step_id")));
    return true;
}

bool MainWin::delete_conf_step_ordidxs(const QList<int> &idxs)
{
    if (!check_op_right(u"delete_conf_step_ordidxs")) return false;
    // Job, record id and sequence id are read before the delete, so the journal names the sequence
    // the steps were removed from. Indices are journaled one-based.
    const qint64 jid = curr_jid();
    const qint64 qid = int_of(store().curr_conf_seq(), "seq_rec_id");
    const qint64 seqid = curr_seqid();
    QList<qsizetype> ids;
    for (int i : idxs)
        ids.append(i);
    if (!guarded(this, "delete_conf_step_ordidxs",
                 [&] { store().delete_step_rec_by_ordidxs(jid, qid, ids); }))
        return false;
    log_event(S("Delete job(%1).seq(%2).step(%3)").arg(jid).arg(seqid).arg(journal_ids(idxs, 1)));
    return true;
}

bool MainWin::copy_step(int stepid, int pid, const QString &stepname)
{
    if (!check_op_right(u"copy_step")) return false;
    // The current step's id before the copy is journaled as the source.
    const qint64 org = int_of(store().curr_conf_step(), "step_id");
    const qint64 seqid = curr_seqid();
    Record rec;
    if (!guarded(this, "copy_step", [&] { rec = store().copy_step(stepid, pid, stepname); }))
        return false;
    emit signal_conf_step_added(rec);
    log_event(S("Copy job(%1).seq(%2).step(%3) rec to step(%4) %5")
                  .arg(int_of(rec, "job_id"))
                  .arg(seqid)
                  .arg(org)
                  .arg(stepid)
                  .arg(stepname));
    return true;
}

// ---- Barcodes and Modbus tool maps ----------------------------------------------------------

bool MainWin::save_bc_rec(const Record &rec, bool editmode)
{
    if (!check_op_right(u"save_bc_rec")) return false;
    // The store gets only the record; editmode only picks the journal word.
    if (!guarded(this, "save_bc_rec", [&] { store().save_bc_rec(rec); })) return false;
    // Barcode texts come from scanners and tools: quoted and escaped, so a
    // quote or a line break cannot forge a journal line.
    log_event(S("%1 barcode(%2) rec")
                  .arg(upd_or_add(editmode), journal_text(rec.value(S("barcode")).toString())));
    return true;
}

bool MainWin::delete_bc_recs(const QStringList &bcs)
{
    if (!check_op_right(u"delete_bc_recs")) return false;
    QList<qint64> rowids;
    if (!guarded(this, "delete_bc_recs", [&] { rowids = store().delete_bc_recs(bcs); }))
        return false;
    // The header counts the rowids the store returned, and each rowid is paired with the barcode
    // at the same index up to the shorter list: 3 barcodes with 2 rowids give 2 detail lines.
    QString line = S("Delete barcode %1 rec(s):").arg(rowids.size());
    for (qsizetype i = 0; i < rowids.size() && i < bcs.size(); ++i)
        line += S("\nrowid=%1 barcode=%2").arg(rowids.at(i)).arg(journal_text(bcs.at(i)));
    log_event(line);
    return true;
}

bool MainWin::delete_mbus_tool_mappings(const QList<int> &cids)
{
    if (!check_op_right(u"delete_mbus_tool_mappings")) return false;
    QList<qint64> ids;
    for (int c : cids)
        ids.append(c);
    if (!guarded(this, "delete_mbus_tool_mappings", [&] { store().delete_mbus_tool_recs(ids); }))
        return false;
    log_event(S("Delete modbus tool mapping(%1)").arg(journal_ids(cids)));
    return true;
}

bool MainWin::save_mbus_tool_mapping(const Record &rec, EditMode editmode)
{
    if (!check_op_right(u"save_mbus_tool_mapping")) return false;
    // Update and Change ask the store to update the mapping; every other mode adds one.
    const bool update = editmode == EditMode::Update || editmode == EditMode::Change;
    if (!guarded(this, "save_mbus_tool_mapping", [&] { store().save_mbus_tool_rec(rec, update); }))
        return false;
    log_event(
        S("%1 modbus tool mapping(%2) rec").arg(upd_or_add(update)).arg(int_of(rec, "conf_id")));
    return true;
}

// ---- Standalone jobs ----------------------------------------------------------------------------

void MainWin::write_sa_job(const QString &sn, int job_blk, const QList<JobChunk> &chunks,
                           bool seq_onset)
{
    // Only queued for the main worker, with nothing stored. The journal's job id is the
    // configuration page's current job, not a value passed in.
    if (!check_op_right(u"write_sa_job")) return;
    post_main({.id = WorkerMsgId::config_sa_job,
               .sn = sn,
               .job = job_blk,
               .onset = seq_onset,
               .chunks = chunks});
    log_event(S("Write standalone job(%1) settings to tool \"%2\" block %3")
                  .arg(curr_jid())
                  .arg(sn)
                  .arg(job_blk));
}

void MainWin::write_sa_all(const QString &sn, const Record &tool_fwd,
                           const QList<QList<JobChunk>> &job_chunks)
{
    // The tool's forwarded record and every job's chunks go to the main worker in one message.
    if (!check_op_right(u"write_sa_all")) return;
    post_main(
        {.id = WorkerMsgId::write_sa_all, .sn = sn, .rec = tool_fwd, .job_chunks = job_chunks});
    log_event(S("Write tool \"%1\" tool / jobs settings").arg(sn));
}

void MainWin::read_sa_jobs(const QString &sn)
{
    if (!check_op_right(u"read_sa_jobs")) return;
    post_main({.id = WorkerMsgId::read_sa_jobs, .sn = sn});
    log_event(S("Read tool \"%1\" jobs settings").arg(sn));
}

void MainWin::read_sa_lijobs(const QString &sn)
{
    if (!check_op_right(u"read_sa_lijobs")) return;
    // Unlike read_sa_jobs, this read writes no journal line.
    post_main({.id = WorkerMsgId::read_sa_lijobs, .sn = sn});
}

void MainWin::switch_sa_job(const QString &sn, int jblk, int qblk)
{
    if (!check_op_right(u"switch_sa_job")) return;
    post_main({.id = WorkerMsgId::switch_sa_job, .sn = sn, .job = jblk, .seq = qblk});
    log_event(
        S("Switch tool \"%1\" job to job-block(%2) seq-block(%3)").arg(sn).arg(jblk).arg(qblk));
}

// ---- Settings and accounts ----------------------------------------------------------------------

bool MainWin::update_sys_settings(const Record &rec)
{
    if (!check_op_right(u"update_sys_settings")) return false;
    Store &s = store();
    // A missing server_port reads as 0. The port counts as moving only when the record contains
    // the key and its value differs from the stored one, so new_port is used only then.
    const qint64 old_port = int_of(s.device, "server_port");
    const bool port_moves =
        rec.contains(S("server_port")) && int_of(rec, "server_port") != old_port;
    const int new_port = int(int_of(rec, "server_port"));
    // A port the tool server could not open would leave every tool without
    // a server: it is refused before anything changes, and the old port
    // keeps serving.
    if (port_moves) {
        // A non-empty reason means the new port cannot be opened. The box names the new and the
        // old port, and nothing is stored.
        if (const std::optional<QString> why = tcp_port_unusable(new_port)) {
            peekerr("update_sys_settings: port", new_port, "cannot be opened:", *why);
            MsgBoxOpts o;
            o.min_width = 420;
            open_errbox(fent(S("ERR_PORT_UNUSABLE"), {{S("val"), new_port}, {S("old"), old_port}}),
                        {}, 0, {}, o);
            return false;
        }
    }
    // Stored first: a failed write leaves the language and the port as
    // they were.
    if (!guarded(this, "update_sys_settings", [&] { s.update_device_rec(rec); })) return false;
    // The language is changed only when the record carries it.
    if (rec.contains(S("language"))) change_lang(int(int_of(rec, "language")), true);
    // The main worker is asked to move the tool server only after the store has taken the new
    // port.
    if (port_moves)
        post_main({.id = WorkerMsgId::tcpserv, .text = S("change_port"), .port = new_port});
    emit signal_sys_settings_changed();
    // The journal line comes after the settings-changed signal and holds the record through
    // journal_rec_text.
    log_event(S("System settings changed: %1").arg(journal_rec_text(rec)));
    return true;
}

bool MainWin::update_acs_pwds(const Record &rec)
{
    if (!check_op_right(u"update_acs_pwds")) return false;
    // Stores the operator record like update_user_pwd does; only the journal wording differs.
    if (!guarded(this, "update_acs_pwds", [&] { store().update_operator_rec(rec); })) return false;
    log_event(S("System access passwords updated: %1").arg(journal_rec_text(rec)));
    return true;
}

bool MainWin::update_user_pwd(int no, const Record &rec)
{
    if (!check_op_right(u"update_user_pwd")) return false;
    if (!guarded(this, "update_user_pwd", [&] { store().update_operator_rec(rec); })) return false;
    log_event(S("%1 password updated: %2").arg(journal_role(no), journal_rec_text(rec)));
    return true;
}

bool MainWin::update_user_perm(int no, const Record &rec)
{
    if (!check_op_right(u"update_user_perm")) return false;
    Store &s = store();
    if (!guarded(this, "update_user_perm", [&] { s.update_operator_rec(rec); })) return false;
    // When the edited operator is the account logged in, the store refreshes that account, and the
    // button and listeners get its new name and rights at once.
    if (s.logined && s.acc.no == no) {
        s.acc_update();
        btnLogin->setText(s.acc.name);
        emit signal_login_changed(&s.acc);
    }
    log_event(S("%1 permissions updated: %2").arg(journal_role(no), journal_rec_text(rec)));
    return true;
}

bool MainWin::update_datafields(const Record &fields)
{
    if (!check_op_right(u"update_datafields")) return false;
    if (!guarded(this, "update_datafields", [&] { store().update_datafields(fields); }))
        return false;
    log_event(S("Datafield changed: %1").arg(journal_rec_text(fields)));
    return true;
}

// ---- Exports
// ---------------------------------------------------------------------------------------

void MainWin::export_fasn_recs(TaskReply<QString> reply, const QDate &sd, const QDate &ed,
                               const QString &fmt, std::function<void(qint64, qint64)> progress)
{
    // A refused export reports through the reply's failed callback, when one is set, besides the
    // journal's refusal line. Progress is never called.
    if (!check_op_right(u"export_fasn_recs")) {
        if (reply.failed)
            reply.failed(TaskError{S("Refused export_fasn_recs: no data_expimp right"), {}});
        return;
    }
    // The start line is written before the export runs, and report_fasn_recs_export writes the
    // completion line. The export is handed finish_event, so a stop can end it at its next check.
    log_event(S("Export fastening data recs from %1 to %2 with %3 format ...")
                  .arg(sd.toString(Qt::ISODate), ed.toString(Qt::ISODate), fmt));
    ::export_fasn_recs(std::move(reply), sd, ed, fmt, std::move(progress),
                       &StoreFacade::finish_event);
}

void MainWin::report_fasn_recs_export(const QDate &sd, const QDate &ed, const QString &fmt,
                                      qint64 cnt)
{
    // The report checks the right again: when it is refused, no completion line is written.
    if (!check_op_right(u"report_fasn_recs_export")) return;
    log_event(
        S("Export fastening data recs from %1 to %2 with %3 format done, total %4 recs")
            .arg(sd.toString(Qt::ISODate), ed.toString(Qt::ISODate), fmt, journal_count(cnt)));
}

void MainWin::report_app_conf_export(const QString &path, const std::optional<QString> &err)
{
    if (!check_op_right(u"report_app_conf_export")) return;
    QString line = S("Export app config '%1'").arg(path);
    // A present err is appended after " failed: "; without err the line records a success.
    if (err) line += S(" failed: ") + *err;
    log_event(line);
}

void MainWin::report_app_conf_imoprt(const QString &path, const std::optional<QString> &err)
{
    if (!check_op_right(u"report_app_conf_imoprt")) return;
    QString line = S("Import app config '%1'").arg(path);
    if (err) line += S(" failed: ") + *err;
    log_event(line);
}

void MainWin::report_app_conf_reset(const std::optional<QString> &err)
{
    if (!check_op_right(u"report_app_conf_reset")) return;
    QString line = S("Reset app config");
    if (err) line += S(" failed: ") + *err;
    log_event(line);
}
