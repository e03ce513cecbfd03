// The worker-message dispatcher: worker news becomes store state, lamp
// states, journal lines and the facade's typed signals.

#include "shell/mainwin.h"

#include "core/textlit.h"

#include "core/debug.h"
#include "core/lang.h"
#include "shell/roadalarm.h"
#include "shell/toollampbar.h"
#include "store/fasnrec.h"
#include "store/store.h"
#include "workers/dataresync.h"
#include "workers/promptstop.h"

#include <QMetaMethod>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QVariantList>

namespace {

// Requests handed to a function, on the thread that puts them.
class FnSink : public WorkerMsgSink
{
public:
    // The function runs inside put_msg on the caller's thread, so any hop to another thread is the
    // function's own job, as with the one built in on_resync_failed.
    explicit FnSink(std::function<void(const WorkerMsg &)> fn) : m_fn(std::move(fn)) {}
    void put_msg(const WorkerMsg &msg) override { m_fn(msg); }

private:
    std::function<void(const WorkerMsg &)> m_fn;
};

// News that only the pages show.
bool display_only(WorkerMsgId id)
{
    // Every other id, including one added later, counts as road news and is still dispatched while
    // the station stops.
    switch (id) {
    case WorkerMsgId::fasn_curve:
    case WorkerMsgId::fasn_data:
    case WorkerMsgId::seq_onset:
    case WorkerMsgId::synmsg:
    case WorkerMsgId::dr_fasn_data_stored:
        return true;
    default:
        return false;
    }
}

} // namespace

void MainWin::on_worker_post(const WorkerMsg &m)
{
    // Once the station is stopping, what only the pages would show is passed
    // over: nothing of the road waits for it.
    const bool stopping = m_closing || prompt_stop_requested();
    for_each_msg(m, [this, stopping](const WorkerMsg &x) {
        if (stopping && display_only(x.id)) return;
        // Each message has its own guard: one that throws is logged by name, and the rest of the
        // batch still goes.
        try {
            dispatch(x);
        } catch (const std::exception &e) {
            peekerr("on_worker_post", x.name(), "error:", e);
        }
    });
}

void MainWin::dispatch(const WorkerMsg &m)
{
    using Id = WorkerMsgId;
    Store &s = store();
    switch (m.id) {
    case Id::fasn_curve:
        // Each chunk as it came: the pages draw every third one and the rest
        // when the result ends the curve.
        for (const CurveChunkMsg &c : m.curves) {
            // A time of zero or below goes to the store as no time at all; a null chunk list
            // reaches the page as an empty one.
            const CurveChunksPtr chunks = s.append_curve_rawdata(
                c.conn, c.chunk, c.time > 0 ? std::optional<double>(c.time) : std::nullopt);
            emit signal_fasn_curve_update(c.conn->mid(), c.chunk,
                                          chunks ? *chunks : QList<QByteArray>());
        }
        break;
    case Id::fasn_data:
        // Taken by the main worker, its row on its way: the display's curve
        // ends with it.
        s.turn_fasn_curve(m.conn->mid());
        emit signal_fasn_data_update(m.conn->mid(), m.rec);
        break;
    case Id::fasn_rows:
        store_here(m);
        break;
    case Id::fasn_resent_data:
        // While the resync worker lives and has not failed, the rows go to it as a data request
        // carrying the same conn, data and ticket; otherwise the GUI thread queues them itself.
        if (m_dr_worker && !m_dr_failed)
            m_dr_worker->put_msg(
                {.id = Id::data, .conn = m.conn, .data = m.data, .ticket = m.ticket});
        else
            store_resent_here(m);
        break;
    case Id::seq_onset:
        // A nonzero job_reset renews the tool's info before the pages hear of the new sequence.
        if (m.rec.value(S("job_reset")).toLongLong() != 0) s.renew_fasn_info(m.conn->mid());
        emit signal_seq_onset_update(m.conn->mid(), m.rec);
        break;
    case Id::synmsg: {
        const QString sn = m.conn->mid();
        // A missing or empty barcode puts nothing on the status bar, but the signal below still
        // goes out.
        if (m.barcode && !m.barcode->isEmpty()) {
            QString tool;
            {
                // The lock is held only while repr_name is copied out of the connection's auth
                // record.
                const auto lock = s.mutex.scope();
                tool = m.conn->auth().value(S("repr_name")).toString();
            }
            // The barcode message stays for 10000 ms, ten seconds.
            statusBar()->showMessage(fent(S("SYN_BC"), {{S("tool"), tool}, {S("bc"), *m.barcode}}),
                                     10000);
        }
        // A null SynInfo is swapped for an empty one, so slots never receive a null pointer.
        emit signal_synmsg(sn, m.barcode, m.syn ? m.syn : std::make_shared<const SynInfo>());
        break;
    }
    case Id::tool_name_written:
        emit signal_tool_name_written(m.sn);
        break;
    case Id::tool_conf_written:
        emit signal_tool_conf_written(m.sn);
        break;
    case Id::tool_factory_reset:
        emit signal_tool_factory_reset(m.sn);
        break;
    case Id::tool_wifi_reset:
        emit signal_tool_wifi_reset(m.sn);
        break;
    case Id::sa_job_writing:
        emit signal_sa_job_writing(m.sn, m.index);
        break;
    case Id::sa_jobs_reading:
        emit signal_sa_jobs_reading(m.sn, m.index, m.data);
        break;
    case Id::sa_all_writing:
        emit signal_sa_all_writing(m.sn, m.index);
        break;
    case Id::sa_job_switched:
        emit signal_sa_job_switched(m.sn);
        break;
    case Id::sa_lijobs_read:
        emit signal_sa_lijobs_read(m.sn, m.data);
        break;
    case Id::tool_rt_info_read:
        emit signal_tool_rt_info_read(m.sn, m.data);
        break;
    case Id::tool_conn:
        on_tool_conn(m);
        break;
    case Id::procctrl_set_done:
        emit signal_procctrl_set_done(m.sn, m.action, m.answer);
        break;
    case Id::mbus_procctrl_set_done:
        emit signal_mbus_procctrl_set_done(m.sn, m.action, m.answer);
        break;
    case Id::mbus_set_procctrl:
        emit signal_mbus_set_procctrl(m.sn, m.action);
        break;
    case Id::mbus_switch_sa_job:
        emit signal_mbus_switch_sa_job(m.sn, m.job, m.seq);
        break;
    case Id::tcpserv:
        on_tcpserv(m);
        break;
    case Id::dr_fasn_data_stored:
        // The row as a record only for a page that listens.
        if (isSignalConnected(QMetaMethod::fromSignal(&AppWin::signal_fasn_data_stored)))
            emit signal_fasn_data_stored(fasn_row_record(m.row));
        break;
    case Id::journal_state:
    case Id::store_state:
    case Id::road_slow:
        on_road_state(m);
        break;
    case Id::stopping:
        peek("MainWin: stopping at once");
        close_by_interrupt();
        break;
    case Id::event:
        // An empty level becomes "info". An event whose text starts with the resync worker's
        // objectName and ": " counts as that worker's failure; m_dr_failed makes this happen once.
        post_event(m.text, m.level.isEmpty() ? S("info") : m.level, m.show);
        if (m_dr_worker && !m_dr_failed &&
            m.text.startsWith(m_dr_worker->objectName() + QLatin1String(": ")))
            on_resync_failed(m.text);
        break;
    case Id::ready:
        // A throw from on_ready is logged and shown as an error event rather than reaching
        // on_worker_post's guard.
        try {
            on_ready();
        } catch (const std::exception &e) {
            // The window stays on its start page; closing still works.
            peekerr("MainWin ready error:", e);
            post_event(QString::fromUtf8(e.what()), S("error"), 0);
        }
        break;
    default:
        // Unknown ids are only logged, so a new id lands here until it gets a case.
        peekerr("uknown on_worker_post msg", m.name(), m.text_form());
        break;
    }
}

void MainWin::on_resync_failed(const QString &text)
{
    // Set first, so later fasn_resent_data goes straight to store_resent_here and later worker
    // events no longer match the failure test in dispatch.
    m_dr_failed = true;
    peekerr("MainWin: re-sent results are stored by the GUI from now on:", text);
    open_errbox(fent(S("ERR_RESYNC_WORKER"), {{S("err"), text}}), {}, 0, {}, {});
    // What was handed to the worker and never taken, and from now on what
    // the main worker hands it: stored here, in order.
    const QPointer<MainWin> self(this);
    // The sink may be called from the worker's thread, so it queues store_here onto qApp's thread;
    // the QPointer drops requests that arrive after the window is gone.
    const auto here = std::make_shared<FnSink>([self](const WorkerMsg &req) {
        QMetaObject::invokeMethod(
            qApp,
            [self, req] {
                if (self) self->store_here(req);
            },
            Qt::QueuedConnection);
    });
    // Requests the worker never took are stored now, synchronously, so they come before anything
    // the sink queues later and order is kept.
    for (const WorkerMsg &req : m_dr_worker->hand_over(here))
        store_here(req);
}

void MainWin::store_here(const WorkerMsg &m)
{
    // A data request without a conn falls through to the log.
    if (m.id == WorkerMsgId::data && m.conn) {
        store_resent_here(m);
    } else if (m.id == WorkerMsgId::fasn_rows) {
        // The rows are copied into row jobs, and one commit is scheduled for the batch.
        std::vector<FasnRowJob> jobs(m.rows.cbegin(), m.rows.cend());
        store().queue_row_jobs(std::move(jobs));
        schedule_commit();
    } else {
        peekerr("uknown on_req msg", m.text_form());
    }
}

void MainWin::store_resent_here(const WorkerMsg &m)
{
    store().queue_resent_fasn_recs(m.conn, m.data, m.ticket);
    // When queueing leaves nothing waiting, no commit is scheduled.
    if (store().fasn_rows_waiting()) schedule_commit();
}

void MainWin::schedule_commit()
{
    // A retry already waits for its second; the next message after a
    // refused group does not hammer the file.
    if (m_commit_queued || (m_commit_retry && m_commit_retry->isActive())) return;
    m_commit_queued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before committing, so a store made during commit_results can schedule the
            // next commit.
            m_commit_queued = false;
            commit_results();
        },
        Qt::QueuedConnection);
}

FasnCommit MainWin::commit_waiting_rows()
{
    // Each committed row is announced as a record, then the rows are dropped, so the caller gets
    // only the status parts.
    FasnCommit c = store().commit_fasn_recs();
    for (const FasnCommitted &r : c.rows)
        emit signal_fasn_data_stored(fasn_row_record(r.row));
    c.rows.clear();
    return c;
}

void MainWin::commit_results()
{
    const FasnCommit c = commit_waiting_rows();
    // For the run, as the writer's: told however the next commits go.
    if (c.refused) road_alarm().set(RoadAlarm::Stretch::Refused, *c.refused);
    if (const std::optional<QString> &error = c.error) {
        // A failure is logged only when its text changes: three commits failing with the same
        // error give one log line.
        if (*error != m_commit_failure)
            peekerr(QStringLiteral("MainWin: %1 results wait: %2")
                        .arg(store().fasn_rows_waiting())
                        .arg(*error));
        m_commit_failure = *error;
        road_alarm().set(RoadAlarm::Stretch::Store, *error);
        // The retry timer is made on the first failure and reused; single-shot at 1000 ms, it is
        // restarted after every failed attempt. Its timeout calls commit_results directly, and
        // while it runs schedule_commit stays out of the way.
        if (!m_commit_retry) {
            m_commit_retry = new QTimer(this);
            m_commit_retry->setSingleShot(true);
            m_commit_retry->setInterval(1000);
            connect(m_commit_retry, &QTimer::timeout, this, &MainWin::commit_results);
        }
        m_commit_retry->start();
        return;
    }
    // The first success after a failure logs once and clears the Store stretch; a run of successes
    // changes nothing.
    if (!m_commit_failure.isEmpty()) {
        m_commit_failure.clear();
        peek("MainWin: results are stored again");
        road_alarm().set(RoadAlarm::Stretch::Store, std::nullopt);
    }
}

RoadAlarm &MainWin::road_alarm()
{
    // Made on first use, so the alarm exists only once some stretch is set.
    if (!m_road_alarm) m_road_alarm = new RoadAlarm(*this, statusBar());
    return *m_road_alarm;
}

void MainWin::on_road_state(const WorkerMsg &m)
{
    // store_state keeps the ResyncStore default. State zero clears the stretch, any other state
    // sets it with the text: store_state with state 2 sets Refused, state 1 sets ResyncStore, and
    // journal_state with state 2 still sets Journal, because the id is tested first.
    RoadAlarm::Stretch s = RoadAlarm::Stretch::ResyncStore;
    if (m.id == WorkerMsgId::journal_state)
        s = RoadAlarm::Stretch::Journal;
    else if (m.id == WorkerMsgId::road_slow)
        s = RoadAlarm::Stretch::Slow;
    else if (m.state == 2)
        // A refused log (the writer's, or a replay's that gave up) holds for
        // the run: it has a stretch, and words, of its own.
        s = RoadAlarm::Stretch::Refused;
    road_alarm().set(s, m.state ? std::optional<QString>(m.text) : std::nullopt);
}

void MainWin::on_tool_conn(const WorkerMsg &m)
{
    Store &s = store();
    QString key, level = S("info");
    GlosValues vals;
    // A negative state means a refused connection; the text picks the event, and an unknown text
    // falls back to the connection-limit one.
    if (m.state < 0) {
        static const QHash<QString, QString> keys{{S("sn"), S("EVT_TOOL_SAME_SN")},
                                                  {S("ip"), S("EVT_TOOL_SAME_IP")},
                                                  {S("max"), S("EVT_TOOL_CONN_LIMIT")}};
        key = keys.value(m.text, S("EVT_TOOL_CONN_LIMIT"));
        vals = {{S("name"), m.sn}, {S("val"), m.value}};
    } else {
        // State 2 is a registered tool flagged as a warning, 1 a connection, and any other state a
        // disconnection.
        key = m.state == 2   ? S("EVT_TOOL_REG_BUT_SA")
              : m.state == 1 ? S("EVT_TOOL_CONN")
                             : S("EVT_TOOL_DISCONN");
        if (m.state == 2) level = S("warn");
        const QString sn = m.rec.value(S("sn")).toString();
        vals = {{S("name"), sn}, {S("val"), m.rec.value(S("ip"))}};
        if (m.reg) {
            qint64 tid = 0;
            {
                // tool_id is read under the store's lock and only copied out.
                const auto lock = s.mutex.scope();
                tid = m.reg->rec.value(S("tool_id")).toLongLong();
            }
            // tool_id 1 lights lamp 0, and so on up to MAX_REG_TOOLS; zero or an id out of range
            // leaves the lamps alone.
            if (tid >= 1 && tid <= MAX_REG_TOOLS)
                m_lampbar->set_lamp_state(int(tid - 1), s.check_reg_tool_state(m.reg));
        }
        // Without a connection, the record's sn stands as the key.
        const QString mid = m.conn ? m.conn->mid() : sn;
        // On state zero the tool's info is kept with what was left, or with an empty LiveLeft; any
        // other state renews it.
        if (m.state == 0)
            s.preserve_fasn_info(mid, m.rec, m.left ? *m.left : LiveLeft());
        else
            s.renew_fasn_info(mid);
        emit signal_tool_conn_changed(m.state != 0, m.rec);
    }
    post_event(key, vals, level);
}

void MainWin::on_tcpserv(const WorkerMsg &m)
{
    // Only states -1 and -2 post an event; all others pass silently.
    if (m.state == -1)
        post_event(S("EVT_CONN_LIMIT"), {{S("name"), m.text}, {S("val"), m.value}}, S("warn"));
    else if (m.state == -2)
        post_event(S("EVT_TOOL_SAME_SN_CLOSE_OLD"), {{S("name"), m.sn}, {S("val"), m.text}},
                   S("warn"));
}
