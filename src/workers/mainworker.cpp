#include "workers/mainworker.h"

#include "core/textlit.h"

#include "core/appdefs.h"
#include "core/debug.h"
#include "core/env.h"
#include "core/hostnet.h"
#include "link/pollwait.h"
#include "store/journalreplayer.h"
#include "store/schemas.h"
#include "tooldata/tool_mdata.h"
#include "workers/promptstop.h"

#include <QHash>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <utility>

#include <poll.h>
#include <unistd.h>

namespace {

using Id = WorkerMsgId;

// The requests that come from the GUI and name one tool.
bool gui_tool_request(WorkerMsgId id)
{
    switch (id) {
    case Id::read_tool_rt_info:
    case Id::read_sa_lijobs:
    case Id::read_sa_jobs:
    case Id::switch_sa_job:
    case Id::config_sa_job:
    case Id::write_sa_all:
    case Id::config_tool:
    case Id::config_tool_name:
    case Id::reset_tool_settings:
    case Id::reset_wifi_settings:
    case Id::set_procctrl:
    case Id::close_conn:
        return true;
    default:
        return false;
    }
}

// The requests of the Modbus gateway, each for one command, and the answer
// each one waits for.
WorkerMsgId mbus_answer_of(WorkerMsgId id)
{
    switch (id) {
    case Id::mbus_input_barcode:
        return Id::input_barcode_rsp;
    case Id::mbus_switch_sa_job:
        return Id::sa_job_switched;
    case Id::mbus_config_sa_job:
        return Id::sa_job_writing;
    case Id::mbus_set_procctrl:
        return Id::procctrl_set_done;
    default:
        return Id::none;
    }
}

// A journal that could not be opened is tried again at most this often.
constexpr double kJournalRetrySecs = 1;
// A refusal that lasts is logged again at most this often.
constexpr double kRefusalLogSecs = 60;
// The longest the loop sleeps when nothing wakes it: a close asked of a
// connection from another thread, and room again on the road, are seen
// within this time.
constexpr int kMaxWaitMs = 500;
// Past this share of the road's bound in what is on its way to the year's
// file (a fraction of a second of results at full rate), the tool sockets
// are left unread for a moment so the writer catches up: tools wait a few
// ms longer for their acknowledgements, nothing is refused or sent again.
// At most kHoldSecs at a time, then one pass reads, so a tool's other
// requests never wait longer than that.
constexpr qint64 kRoadSoftShare = 16;
constexpr double kHoldSecs = 0.1;
constexpr int kHoldPollMs = 2;
// What a record is expected to hold on its road before it is taken: a
// current result's job and news, a re-sent record's row.
constexpr qint64 kCurrentRecBytes = 16 * 1024;
constexpr qint64 kResentRecBytes = 4 * 1024;
constexpr qint64 kMiB = 1024 * 1024;

double mono_secs()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The tool's answer byte to a control request: parameter byte 0.
int answer_byte(const CommAnswer &a)
{
    return a.data.isEmpty() ? 0 : int(uint8_t(a.data.at(0)));
}

} // namespace

MainWorker::Options MainWorker::Options::from_env()
{
    Options o;
    const bool have = has_env();
    if (have) o.db_path = env().PATH_DATABASE;
    o.serv = TcpServerOptions::defaults(have && env().ENV_IN_CODING);
    o.dev_behaviour = have && env().ENV_FOR_DEV;
    return o;
}

MainWorker::MainWorker(Store &store, LoggerPtr logr, Options opts)
    : MsgWorker(S("mainworker"), false), m_store(store), m_opts(std::move(opts)),
      m_lane(S("MainNewsLane"))
{
    worker_thread()->setObjectName(S("MainWorkerThread"));
    m_host_ip = m_opts.host_ip ? *m_opts.host_ip : get_host_ip(std::nullopt).value_or(QString());
    m_host = std::make_unique<ToolConnManager>(logr);
    m_serv = std::make_unique<TcpServer>(QList<ConnDumper *>{m_host.get()}, logr, this, m_host_ip,
                                         m_opts.serv);
    // What waits for the GUI counts in the road's bound like everything
    // results hold; merging it keeps it a fraction of that bound, so the
    // road does not wait for the window.
    set_batching([this] { m_lane.wake(); }, &m_store.road_load, true);
}

MainWorker::~MainWorker()
{
    end_batching();
    // The owner stops and waits first; the store must not keep a database
    // that goes with this worker.
    if (m_db && m_store.db == m_db.get()) m_store.db = nullptr;
}

void MainWorker::put_msg(const WorkerMsg &msg)
{
    m_mq.put_msg(msg);
}

ToolConnPtr MainWorker::get_tool_conn(const QString &sn) const
{
    const auto lock = m_store.mutex.scope();
    return m_store.tool_conn_locked(sn);
}

void MainWorker::put_mbus(const WorkerMsg &msg)
{
    if (m_mbus) m_mbus->put_msg(msg);
}

Record MainWorker::auth_copy(const ToolConnSp &conn) const
{
    const auto lock = m_store.mutex.scope();
    return conn->auth();
}

// ---- start and loop -----------------------------------------------------------

void MainWorker::state_init()
{
    const QString tools = m_opts.dev_behaviour
                              ? S("tool_id>=1 and tool_id<=10")
                              : S("tool_id>=1 and tool_id<=10 and tool_connect_mode=1");
    m_db = std::make_unique<Database>(m_opts.db_path, schemas(), cfg_setting_tables());
    m_db->open({Database::Preload(S("tool"), SqlWhere(tools)),
                Database::Preload(S("modbus_tool"), SqlWhere("conf_id>=1 and conf_id<=32")),
                Database::Preload(S("output"), SqlWhere("output_pin>=1 and output_pin<=11")),
                Database::Preload(S("tool_spec"))},
               {S("tool_spec")});
    m_store.setup(m_db.get());
    m_db->delete_tables({S("tool"), S("modbus_tool"), S("output")});
    m_host->set_inp(m_opts.port ? *m_opts.port
                                : int(m_store.device.value(S("server_port")).toLongLong()));
    // What earlier runs acknowledged and did not store goes in before any
    // tool can send more.
    open_journal();
    serv_open();
    tell_now({.id = Id::ready});
}

void MainWorker::wait_for_wake(int ms)
{
    const int fd = m_mq.wake_fd();
    if (fd < 0) {
        m_mq.wait(ms);
        return;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll_retrying(&p, 1, ms) > 0) drain_wake_fd(fd);
}

void MainWorker::wake_for_stop()
{
    m_mq.wake();
}

void MainWorker::run()
{
    peek("MainWorker mainloop starting", curr_thread());
    // A request, a stop or a prompt stop ends the loop's wait at once.
    m_serv->set_wake_fd(m_mq.wake_fd());
    set_prompt_stop_wake_fd(m_mq.wake_fd());
    // A hold on reading ends as soon as the road has room again.
    m_store.road_load.set_waker([this] { m_mq.wake(); });
    const auto unset = qScopeGuard([this] {
        set_prompt_stop_wake_fd(-1);
        m_store.road_load.set_waker({});
    });
    m_lane.start([this] { return lane_idle(); });
    // What the lane holds goes out before the run ends, however it ends.
    auto lane_end = qScopeGuard([this] { end_lane(); });
    try {
        state_init();
    } catch (...) {
        // The connection belongs to this thread: closed here, not by the owner.
        if (m_db) m_db->close();
        throw;
    }
    while (is_running()) {
        note_prompt_stop();
        road_has_room();
        drop_replayed_files();
        for (const WorkerMsg &msg : m_mq.take_all()) {
            try {
                on_req(msg);
            } catch (const std::exception &e) {
                peekerr("MainWorker on_req error:", e, msg.text_form());
            }
        }
        if (!m_curves_held.isEmpty() && mono_secs() >= m_curves_due) hand_curves(true);
        // The loop sleeps in the pass's poll until a socket, a request (the
        // queue's descriptor is among the polled ones), a prompt stop, the
        // curve chunks held or the server's next timer needs it, and at most
        // kMaxWaitMs.
        int wait = kMaxWaitMs;
        if (!m_curves_held.isEmpty())
            wait = std::clamp(int(std::ceil((m_curves_due - mono_secs()) * 1000.0)), 0, wait);
        // What the loop handed the lane since it last slept goes now, in one
        // wake-up (a lane pausing between runs takes it by itself).
        m_lane.kick();
        const bool hold = input_hold();
        m_serv->hold_input(hold);
        if (hold) wait = std::min(wait, kHoldPollMs);
        if (m_serv->closed()) {
            wait_for_wake(wait);
            continue;
        }
        try {
            m_serv->select(m_serv->wait_ms(wait));
        } catch (const std::exception &e) {
            // The server has closed itself and reported every connection.
            m_port = 0;
            peekerr("MainWorker tcpserv error:", e);
            break;
        }
    }
    serv_close();
    // A replay still trying ends here; what it did not store stays in the
    // journal's files for the next start.
    drop_replayed_files();
    m_replayer.reset();
    lane_end.dismiss();
    end_lane();
    // Flushed now; the store keeps it until the last row is committed.
    if (m_journal) m_journal->sync();
    m_journal.reset();
    m_db->close();
    peek("MainWorker mainloop ended");
}

double MainWorker::posts_due() const
{
    if (batch_out() || !posts_waiting()) return 0;
    return oldest_post() + POST_MS / 1000.0;
}

// ---- the news lane --------------------------------------------------------------

void MainWorker::tell(WorkerMsg msg)
{
    hand_curves(false);
    m_lane.put([this, m = std::move(msg)] { post(m); });
}

void MainWorker::tell_now(WorkerMsg msg)
{
    hand_curves(false);
    m_lane.put([this, m = std::move(msg)] { post_now(m); });
}

void MainWorker::hand_curves(bool due)
{
    if (m_curves_held.isEmpty()) return;
    m_lane.put([this, due, curves = std::exchange(m_curves_held, {})] {
        post_held({.id = Id::fasn_curve, .curves = curves});
        // Due: they leave now rather than wait for the posts' own time.
        if (due) flush_posts();
    });
}

int MainWorker::lane_idle()
{
    // What the lane took is on its way to the year's file at once.
    send_rows();
    double due = posts_due();
    if (due > 0 && mono_secs() >= due) {
        flush_posts();
        due = posts_due();
    }
    merge_held_news();
    if (due <= 0) return -1;
    return std::clamp(int(std::ceil((due - mono_secs()) * 1000.0)), 1, kMaxWaitMs);
}

void MainWorker::end_lane()
{
    hand_curves(false);
    m_lane.finish([this] {
        send_rows();
        send_posts_now();
    });
}

void MainWorker::merge_held_news()
{
    if (!batch_out() || held_posts().size() <= MERGE_FROM) return;
    QList<WorkerMsg> &box = held_posts();
    // Per tool, walking from the newest post back: whether a connection
    // change stops the merging, where its latest result is kept, and what of
    // it was seen (0 no result yet, 1 the kept result, 2 older results).
    struct Tool
    {
        bool barrier = false;
        int results = 0;
        bool onset = false;
        bool syn = false;
        qsizetype kept = -1; // index in `out` of the kept result
        // A capped chunk kept, after the latest result and of its curve.
        bool capped[2] = {false, false};
    };
    QHash<QString, Tool> tools;
    QList<WorkerMsg> out;
    out.reserve(box.size());
    for (qsizetype i = box.size() - 1; i >= 0; --i) {
        WorkerMsg &m = box[i];
        const QString sn = m.conn ? m.conn->mid() : m.sn;
        switch (m.id) {
        case Id::tool_conn:
            tools[sn].barrier = true;
            break;
        case Id::fasn_data: {
            Tool &t = tools[sn];
            if (t.barrier) break;
            if (t.results == 0) {
                t.results = 1;
                t.kept = out.size();
                break;
            }
            t.results = 2;
            out[t.kept].count += 1 + m.count;
            continue;
        }
        case Id::seq_onset:
        case Id::synmsg: {
            Tool &t = tools[sn];
            bool &seen = m.id == Id::seq_onset ? t.onset : t.syn;
            if (t.barrier || !seen) {
                seen = true;
                break;
            }
            continue;
        }
        case Id::fasn_curve: {
            QList<CurveChunkMsg> kept;
            for (qsizetype c = m.curves.size() - 1; c >= 0; --c) {
                const CurveChunkMsg &chunk = m.curves.at(c);
                Tool &t = tools[chunk.conn->mid()];
                if (t.barrier) {
                    kept.prepend(chunk);
                    continue;
                }
                if (t.results >= 2) continue;
                // The window draws none of them: the newest says the curve
                // goes on.
                if (chunk.capped && std::exchange(t.capped[t.results], true)) continue;
                kept.prepend(chunk);
            }
            if (kept.isEmpty()) continue;
            m.curves = std::move(kept);
            break;
        }
        default:
            break;
        }
        out.append(std::move(m));
    }
    std::reverse(out.begin(), out.end());
    box = std::move(out);
    recount_held();
}

void MainWorker::send_rows()
{
    if (m_rows.isEmpty()) return;
    WorkerMsg m{.id = Id::fasn_rows, .rows = std::exchange(m_rows, {})};
    if (m_writer)
        m_writer->put_msg(m);
    else
        post(m);
}

void MainWorker::open_journal()
{
    m_journal_folder =
        m_opts.journal_folder.isEmpty() ? m_store.fasn_db_folder() : m_opts.journal_folder;
    if (m_journal_folder.isEmpty()) {
        peekwarn("MainWorker: no data folder: results are acknowledged without a journal");
        return;
    }
    try {
        m_journal = std::make_shared<ResultJournal>(m_journal_folder, m_opts.journal);
    } catch (const std::exception &e) {
        journal_failed(QString::fromUtf8(e.what()));
        return;
    }
    m_store.set_journal(m_journal);
    replay_journal();
}

void MainWorker::replay_journal()
{
    if (!m_journal || m_replayer) return;
    if (m_journal->recovered().isEmpty()) {
        // Earlier runs' files without a whole record: nothing to store.
        m_journal->drop_recovered();
        return;
    }
    // A stop (SIGTERM, or the window's) ends a try between two groups of
    // records, or in a wait for a locked file: the station ends promptly,
    // and the rest waits in the journal for the next start.
    m_replayer = std::make_unique<JournalReplayer>(
        m_journal->recovered(), m_journal->folder(), m_store.fasndb_guard,
        [this] { return state() != RunState::Running || prompt_stop_requested(); },
        [this] { m_mq.wake(); }, JournalReplayer::RETRY_MS, m_opts.log_datasync);
    // At the start the first try runs here, before the tool server opens,
    // so that those results are stored before any tool sends more. A
    // journal opened later (while tools are served), and the tries after
    // a refusal, run on the replayer's thread: the tool link never waits
    // for them.
    const bool starting = m_serv->closed();
    if (starting && m_replayer->try_now()) {
        drop_replayed_files();
        return;
    }
    if (starting && (m_replayer->stopped() || m_replayer->given_up())) {
        drop_replayed_files();
        return;
    }
    m_replayer->retry_later(!starting);
}

void MainWorker::drop_replayed_files()
{
    if (!m_replayer) return;
    // A refused log keeps the files for the next start: the GUI is told once.
    if (m_replayer->given_up() && !std::exchange(m_replay_refusal_told, true))
        tell({.id = Id::store_state, .text = m_replayer->refusal(), .state = 2});
    if (!m_replayer->done()) return;
    m_replayer.reset();
    m_journal->drop_recovered();
}

bool MainWorker::note_prompt_stop()
{
    if (!prompt_stop_requested()) return false;
    if (!std::exchange(m_stop_noted, true)) {
        peekwarn("MainWorker: stopping: results are no longer acknowledged");
        tell_now({.id = Id::stopping});
    }
    return true;
}

void MainWorker::journal_failed(const QString &why)
{
    const double t = mono_secs();
    const bool news = why != m_journal_failure;
    if (news || t - m_journal_failure_logged >= kRefusalLogSecs) {
        peekerr("MainWorker: results cannot be kept in the result journal, they are not "
                "acknowledged:",
                why);
        m_journal_failure_logged = t;
    }
    if (news) tell({.id = Id::journal_state, .text = why, .state = 1});
    m_journal_failure = why;
}

bool MainWorker::road_has_room(qint64 more)
{
    const RoadLoad &load = m_store.road_load;
    const qint64 held = load.bytes();
    const qint64 bound = load.bound();
    if (!m_slow) {
        if (held + more <= bound) return true;
        m_slow = true;
        const QString why = QStringLiteral("%1 MiB of results wait to be stored (at most %2 MiB)")
                                .arg(double(held) / double(kMiB), 0, 'f', 1)
                                .arg(double(bound) / double(kMiB), 0, 'f', 1);
        const double t = mono_secs();
        if (t - m_slow_logged >= kRefusalLogSecs) {
            peekwarn("MainWorker: results are acknowledged more slowly:", why);
            m_slow_logged = t;
        }
        tell({.id = Id::road_slow, .text = why, .state = 1});
        return false;
    }
    if (held > bound / 4 * 3) return false;
    m_slow = false;
    peek("MainWorker: results are acknowledged at full speed again");
    tell({.id = Id::road_slow, .state = 0});
    return true;
}

bool MainWorker::input_hold()
{
    RoadLoad &load = m_store.road_load;
    // What waits for the window only is left out: the window takes it by
    // batches, merged while it lags, and holding the tools back would slow
    // their acknowledgements for a page that draws them, not for the year's
    // file. (The bound itself counts it.)
    const qint64 window = load.window_bytes();
    if (m_slow || load.bytes() - window <= load.bound() / kRoadSoftShare) {
        m_hold_since = 0;
        return false;
    }
    const double t = mono_secs();
    if (m_hold_since == 0) {
        m_hold_since = t;
        m_input_holds.fetch_add(1, std::memory_order_relaxed);
    }
    // Woken once the writer or the lane has brought the load down to half
    // the mark, not at the next look: a hold drains the road rather than
    // ending and starting again with every result at the mark.
    const qint64 room_at = load.bound() / kRoadSoftShare / 2 + window;
    if (t - m_hold_since < kHoldSecs && load.wake_at(room_at)) return true;
    m_hold_since = 0;
    return false;
}

void MainWorker::serv_open()
{
    m_serv->open();
    m_port = m_serv->closed() ? 0 : m_serv->listening_port(m_host.get());
}

void MainWorker::serv_close()
{
    m_serv->close();
    m_port = 0;
}

void MainWorker::serv_shutdown()
{
    QList<ToolConnPtr> online;
    {
        const auto lock = m_store.mutex.scope();
        online = m_store.tool_conns;
    }
    for (const ToolConnPtr &c : std::as_const(online))
        if (const auto tc = std::dynamic_pointer_cast<ToolConn>(c); tc && tc->sock.valid())
            m_serv->close_conn_later(tc, S("shutdown"));
    m_serv->select(0);
    serv_close();
}

// ---- requests -----------------------------------------------------------------

ToolConnSp MainWorker::ensure_tool_conn(const WorkerMsg &msg)
{
    auto tc = std::dynamic_pointer_cast<ToolConn>(get_tool_conn(msg.sn));
    if (tc && tc->sock.valid()) return tc;
    // A page waiting for an answer learns of the tool's leaving from its
    // disconnection, the gateway from `tool_disconn`.
    peekwarn("MainWorker", msg.name(), "tool not online:", msg.sn);
    return nullptr;
}

CommCallback MainWorker::to_gui(WorkerMsgId id)
{
    // An answer to a GUI request: the tool's serial and what the answer carries.
    return [this, id](const ToolConnSp &c, const CommAnswer &a, const QVariant &args) {
        WorkerMsg m{.id = id, .sn = c->mid(), .index = args.toInt()};
        if (id == Id::tool_rt_info_read || id == Id::sa_lijobs_read ||
            (id == Id::sa_jobs_reading && args.toInt() >= 0))
            m.data = a.data;
        tell(m);
    };
}

CommCallback MainWorker::to_mbus(WorkerMsgId id, quint64 cmd)
{
    // An answer to a gateway request carries its command's number back.
    return [this, id, cmd](const ToolConnSp &c, const CommAnswer &a, const QVariant &args) {
        WorkerMsg m{.id = id, .conn = c, .sn = c->mid(), .index = args.toInt(), .cmd = cmd};
        if (id == Id::input_barcode_rsp) m.data = a.data;
        put_mbus(m);
    };
}

void MainWorker::on_req(const WorkerMsg &msg)
{
    switch (msg.id) {
    case Id::tcpserv:
        if (msg.text == QLatin1String("change_port")) {
            const int old_port = m_host->inp();
            serv_close();
            m_host->set_inp(msg.port);
            serv_open();
            // The station checked the port before it asked; should another
            // program have taken it since, the old port serves again rather
            // than no port at all.
            if (m_serv->closed() && old_port != msg.port) {
                peekerr("change_port: port", msg.port, "cannot be opened; back to", old_port);
                m_host->set_inp(old_port);
                serv_open();
            }
        } else if (msg.text == QLatin1String("sumup")) {
            m_serv->print_sumup(true);
        } else {
            peekerr("uknown on_req msg", msg.text_form());
        }
        return;
    case Id::serv_shutdown:
        if (!m_serv->closed()) this->serv_shutdown();
        return;
    case Id::serv_startup:
        serv_open();
        return;
    case Id::close_conns:
        for (const QString &sn : msg.sns)
            if (const auto tc = std::dynamic_pointer_cast<ToolConn>(get_tool_conn(sn));
                tc && tc->sock.valid())
                m_serv->close_conn_later(tc, msg.text);
        return;
    default:
        break;
    }

    const WorkerMsgId mbus_answer = mbus_answer_of(msg.id);
    if (!gui_tool_request(msg.id) && mbus_answer == Id::none) {
        peekerr("uknown on_req msg", msg.text_form());
        return;
    }
    const ToolConnSp c = ensure_tool_conn(msg);
    if (!c) return;

    if (mbus_answer != Id::none) {
        // A gateway command replaces the one before it for this tool: what
        // of that one has not gone out is withdrawn, so a client rewriting a
        // command every scan leaves one request queued, not thousands.
        m_host->withdraw_cmds(*c);
        const ToolConnManager::CmdTag tag(*m_host, msg.cmd);
        try {
            queue_tool_req(msg, c);
        } catch (const ToolCommError &) {
            // Logged where it was refused; the gateway must not wait for an
            // answer that will never come.
            put_mbus({.id = mbus_answer,
                      .conn = c,
                      .sn = c->mid(),
                      .state = MBUS_REQ_REFUSED,
                      .cmd = msg.cmd});
        }
        return;
    }
    queue_tool_req(msg, c);
}

void MainWorker::queue_tool_req(const WorkerMsg &msg, const ToolConnSp &c)
{
    switch (msg.id) {
    case Id::read_tool_rt_info:
        c->read_rt_info(to_gui(Id::tool_rt_info_read));
        break;
    case Id::read_sa_lijobs:
        c->read_sa_lijobs(to_gui(Id::sa_lijobs_read));
        break;
    case Id::read_sa_jobs:
        c->read_tool_jobs(to_gui(Id::sa_jobs_reading));
        break;
    case Id::switch_sa_job:
        c->switch_sa_job(msg.job, msg.seq, to_gui(Id::sa_job_switched));
        break;
    case Id::mbus_switch_sa_job:
        c->switch_sa_job(msg.job, msg.seq, to_mbus(Id::sa_job_switched, msg.cmd));
        break;
    case Id::config_sa_job:
        c->write_sa_jobdata(msg.job, msg.chunks, to_gui(Id::sa_job_writing), msg.onset);
        break;
    case Id::mbus_config_sa_job:
        c->write_sa_jobdata(msg.job, msg.chunks, to_mbus(Id::sa_job_writing, msg.cmd), msg.onset);
        break;
    case Id::write_sa_all:
        c->write_tool_all(msg.rec, msg.job_chunks, to_gui(Id::sa_all_writing));
        break;
    case Id::config_tool:
        c->write_tooldata(msg.rec, to_gui(Id::tool_conf_written));
        break;
    case Id::config_tool_name:
        c->write_toolname(msg.text, to_gui(Id::tool_name_written));
        break;
    case Id::reset_tool_settings:
        c->reset_tool_settings(to_gui(Id::tool_factory_reset));
        break;
    case Id::reset_wifi_settings:
        c->reset_wifi_settings(to_gui(Id::tool_wifi_reset));
        break;
    case Id::set_procctrl:
        c->set_procctrl(msg.action,
                        [this](const ToolConnSp &t, const CommAnswer &a, const QVariant &args) {
                            tell({.id = Id::procctrl_set_done,
                                  .sn = t->mid(),
                                  .action = args.toInt(),
                                  .answer = answer_byte(a)});
                        });
        break;
    case Id::mbus_set_procctrl:
        c->set_procctrl(msg.action, [this, cmd = msg.cmd](const ToolConnSp &t, const CommAnswer &a,
                                                          const QVariant &args) {
            // The Modbus worker first: its pending command ends
            // before the GUI hears of it.
            put_mbus({.id = Id::procctrl_set_done,
                      .conn = t,
                      .sn = t->mid(),
                      .action = args.toInt(),
                      .answer = answer_byte(a),
                      .cmd = cmd});
            tell({.id = Id::mbus_procctrl_set_done,
                  .sn = t->mid(),
                  .action = args.toInt(),
                  .answer = answer_byte(a)});
        });
        break;
    case Id::mbus_input_barcode:
        c->input_barcode(msg.data, to_mbus(Id::input_barcode_rsp, msg.cmd));
        break;
    case Id::close_conn:
        m_serv->close_conn_later(c, msg.text);
        break;
    default:
        break;
    }
}

// ---- hooks ----------------------------------------------------------------------

void MainWorker::post_serv_conn_limit_reached(const QString &cid, int limit, qint64 refused)
{
    // At most one report a second under a flood; it counts the refusals since
    // the last one.
    tell({.id = Id::tcpserv, .text = cid, .value = qint64(limit), .state = -1, .count = refused});
}

void MainWorker::post_serv_same_tool_conn(const QString &sn, const QString &old_cid)
{
    tell({.id = Id::tcpserv, .sn = sn, .text = old_cid, .state = -2});
}

std::optional<QString> MainWorker::verify_tool_conn(const ToolConnSp &, const Record &)
{
    return std::nullopt;
}

void MainWorker::keep_fasn_frames(std::span<FasnFrameKeep> frames)
{
    for (FasnFrameKeep &f : frames) {
        f.kept = false;
        f.token = 0;
    }
    // Every kept frame of a pass is handed on in that pass: what is left
    // here is not (its records stay in the journal for the next start).
    m_tickets.clear();
    if (note_prompt_stop()) return;
    qint64 more = 0;
    for (const FasnFrameKeep &f : frames)
        more += f.cur * kCurrentRecBytes + f.nres * kResentRecBytes;
    if (!road_has_room(more)) return;
    // The year each result belongs to is decided here, when it is received.
    const int year = m_opts.year_now();
    if (m_journal_folder.isEmpty()) {
        for (FasnFrameKeep &f : frames)
            issue_ticket(f, 0, year);
        return;
    }
    if (!m_journal) {
        const double t = mono_secs();
        if (t >= m_journal_retry) {
            m_journal_retry = t + kJournalRetrySecs;
            open_journal();
        }
        if (!m_journal) return;
    }
    // All the frames of a pass in one write; when the journal refuses them
    // together, each frame is tried alone, so that those it can take are
    // acknowledged and the others are not.
    if (!journal_frames(frames, year) && frames.size() > 1)
        for (FasnFrameKeep &f : frames)
            journal_frames(std::span<FasnFrameKeep>(&f, 1), year);
    const auto kept = [](const FasnFrameKeep &f) { return f.kept; };
    // What a tool is told was received is on disk first: one flush for the
    // whole pass, before any acknowledgement leaves.
    if (std::any_of(frames.begin(), frames.end(), kept) && !m_journal->flush()) {
        for (FasnFrameKeep &f : frames)
            f.kept = false;
        // Not acknowledged: the tools send them again. What the refused
        // flush covered is never taken for on disk: the records stay in the
        // journal, stored at the next start if they reached the disk (a row
        // stored twice is passed over).
        m_tickets.clear();
        journal_taken(false);
        return;
    }
    journal_taken(std::all_of(frames.begin(), frames.end(), kept));
}

void MainWorker::let_go_fasn_frames(std::span<FasnFrameKeep>)
{
    // Every ticket held is of the pass's frames: none is acknowledged, and
    // their records would hold their journal file for the rest of the run.
    for (auto &[token, ticket] : m_tickets)
        ticket.release_records();
    m_tickets.clear();
}

void MainWorker::issue_ticket(FasnFrameKeep &f, quint64 jseq, int year)
{
    f.kept = true;
    f.token = ++m_last_token;
    m_tickets.emplace_back(
        f.token, m_store.road_ticket(jseq, f.cur + f.nres, year,
                                     f.cur * kCurrentRecBytes + f.nres * kResentRecBytes));
}

RoadTicket MainWorker::take_ticket(quint64 token, int cur, int nres)
{
    for (auto it = m_tickets.begin(); it != m_tickets.end(); ++it)
        if (it->first == token) {
            RoadTicket t = std::move(it->second);
            m_tickets.erase(it);
            return t;
        }
    return m_store.road_ticket(0, cur + nres, m_opts.year_now(),
                               cur * kCurrentRecBytes + nres * kResentRecBytes);
}

bool MainWorker::journal_frames(std::span<FasnFrameKeep> frames, int year)
{
    std::vector<JournalRec> &metas = m_jmetas;
    std::vector<JournalFrame> &jframes = m_jframes;
    metas.assign(frames.size(), JournalRec());
    jframes.clear();
    // The curve's rate goes with a tool's first current result after curve
    // points.
    std::vector<quint64> &with_current = m_jcurrent;
    with_current.clear();
    // Made once: every pass looks them up.
    static const QString k_device_id = S("device_id"), k_rate = S("datalog_frequency");
    std::vector<QByteArrayView> &tools = m_jtools;
    tools.resize(frames.size());
    {
        const auto lock = m_store.mutex.scope();
        const qint64 device_id = m_store.device.value(k_device_id).toLongLong();
        for (size_t i = 0; i < frames.size(); ++i) {
            const FasnFrameKeep &f = frames[i];
            JournalRec &m = metas[i];
            const quint64 id = f.conn->conn_id();
            // The tool's serial, model and shown name, as UTF-8 made once
            // per connection and again after a change of its record.
            tools[i] = m_jtool_texts.text(id, f.conn->auth());
            m.device_id = device_id;
            if (f.cur > 0 &&
                std::find(with_current.begin(), with_current.end(), id) == with_current.end()) {
                if (has_curve(id)) m.sridx = m_store.device.value(k_rate);
                with_current.push_back(id);
            }
        }
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        metas[i].year = year;
        const FasnFrameKeep &f = frames[i];
        jframes.push_back({&metas[i], f.current, f.cur, f.resent, f.nres, tools[i]});
    }
    const std::optional<quint64> first =
        m_journal->append_frames(jframes.data(), qsizetype(jframes.size()));
    if (!first) return false;
    quint64 seq = *first;
    for (FasnFrameKeep &f : frames) {
        issue_ticket(f, seq, year);
        seq += quint64(f.cur + f.nres);
    }
    return true;
}

void MainWorker::journal_taken(bool taken)
{
    if (!taken) {
        journal_failed(m_journal->error());
        return;
    }
    if (!m_journal_failure.isEmpty()) {
        m_journal_failure.clear();
        peek("MainWorker: results are kept in the result journal again");
        tell({.id = Id::journal_state, .state = 0});
    }
}

ToolConnAccept MainWorker::add_tool_conn(const ToolConnSp &conn)
{
    const ToolConnAdded r = m_store.add_tool_conn(conn);
    if (!r.accepted) {
        tell({.id = Id::tool_conn,
              .sn = conn->mid(),
              .text = r.reason,
              .value = r.value,
              .state = -1});
        const QString err = r.reason == QLatin1String("max")
                                ? S("已達最大的起子連線數(%1)").arg(r.value.toLongLong())
                                : S("相同的 %1(%2) 工具連線").arg(r.reason, r.value.toString());
        return {err, std::nullopt};
    }
    tell({.id = Id::tool_conn,
          .conn = conn,
          .sn = conn->mid(),
          .state = r.switched_to_ctrl ? 2 : 1,
          .rec = auth_copy(conn),
          .reg = r.reg});
    ToolConnAccept a;
    if (r.reg) a.settings = r.settings;
    return a;
}

void MainWorker::remove_tool_conn(const ToolConnSp &conn)
{
    m_jtool_texts.forget(conn->conn_id());
    m_curve_holds.erase(conn->conn_id());
    // A connection that never came online was never reported.
    if (!conn->online) return;
    // What the tool sent before it left is taken into the live maps first:
    // what it left there is then whole, and a result the lane takes later
    // finds it still registered.
    m_lane.fence();
    const RegToolPtr reg = m_store.remove_tool_conn(conn);
    // What it left in the live maps goes with the news, for its snapshot.
    LiveLeft left = m_store.take_live_left(conn->mid());
    tell({.id = Id::tool_conn,
          .conn = conn,
          .sn = conn->mid(),
          .state = 0,
          .rec = auth_copy(conn),
          .reg = reg,
          .left = std::move(left)});
    put_mbus({.id = Id::tool_disconn, .conn = conn, .sn = conn->mid()});
}

CurveChunksPtr MainWorker::take_curve(quint64 conn_id)
{
    const auto it = m_curve_holds.find(conn_id);
    if (it == m_curve_holds.end()) return nullptr;
    CurveChunksPtr chunks = std::move(it->second.chunks);
    m_curve_holds.erase(it);
    return chunks;
}

bool MainWorker::has_curve(quint64 conn_id) const
{
    const auto it = m_curve_holds.find(conn_id);
    return it != m_curve_holds.end() && it->second.chunks && !it->second.chunks->isEmpty();
}

void MainWorker::post_fasn_data(const ToolConnSp &conn, const Record &fasn)
{
    post_fasn_frame(conn, {fasn}, {}, 0);
}

void MainWorker::post_fasn_resent_data(const ToolConnSp &conn, const QByteArray &records)
{
    post_fasn_frame(conn, {}, records, 0);
}

template <class Take>
void MainWorker::hand_frame(const ToolConnSp &conn, int cur, RoadTicket ticket, Take take)
{
    // The first current record takes the curve that came since the tool's
    // previous result. Until the lane has taken them, the records count on
    // the road as their ticket was issued.
    CurveChunksPtr curve = cur > 0 ? take_curve(conn->conn_id()) : nullptr;
    hand_curves(false);
    m_lane.put([take = std::move(take), curve = std::move(curve), ticket = std::move(ticket)] {
        take(curve, ticket);
    });
}

void MainWorker::post_fasn_frame(const ToolConnSp &conn, const QList<Record> &current,
                                 const QByteArray &resent, quint64 token)
{
    const int cur = int(current.size()), nres = int(resent.size() / BLK_FASN_DATA_SIZE);
    hand_frame(conn, cur, take_ticket(token, cur, nres),
               [this, conn, current, resent](const CurveChunksPtr &curve, RoadTicket ticket) {
                   take_frame(conn, current, resent, std::move(ticket), curve);
               });
}

void MainWorker::hand_fasn_frame(FasnFrameNews news)
{
    const ToolConnSp conn = news.conn;
    const int cur = news.cur, nres = news.resent;
    hand_frame(conn, cur, take_ticket(news.token, cur, nres),
               [this, n = std::move(news)](const CurveChunksPtr &curve, RoadTicket ticket) {
                   deliver_fasn_frame(n, [&](QList<Record> &current, const QByteArray &resent) {
                       take_frame(n.conn, std::move(current), resent, std::move(ticket), curve);
                   });
               });
}

void MainWorker::take_frame(const ToolConnSp &conn, QList<Record> current, const QByteArray &resent,
                            RoadTicket ticket, const CurveChunksPtr &curve)
{
    // The records of a frame are taken in the order they were journalled,
    // each with its share of the frame's ticket: the current ones into the
    // live maps, their rows to the writer.
    for (qsizetype r = 0; r < current.size(); ++r) {
        RoadTicket mine = ticket.take_front(1, kCurrentRecBytes);
        const quint64 jseq = mine.jseq();
        std::optional<FasnTaken> taken = m_store.take_fasn_result(
            conn, std::move(current[r]), std::move(mine), r == 0 ? curve : nullptr);
        // Dropped (invalid date stamp): no news.
        if (!taken) continue;
        if (taken->job) m_rows.append(std::move(*taken->job));
        post({.id = Id::fasn_data,
              .conn = conn,
              .sn = conn->mid(),
              .rec = std::move(taken->fasn),
              .jseq = jseq});
    }
    if (resent.isEmpty()) return;
    if (!m_writer) {
        post({.id = Id::fasn_resent_data,
              .conn = conn,
              .sn = conn->mid(),
              .data = resent,
              .ticket = std::move(ticket)});
        return;
    }
    // After the rows of the results before them.
    send_rows();
    m_writer->put_msg({.id = Id::data, .conn = conn, .data = resent, .ticket = std::move(ticket)});
}

void MainWorker::post_fasn_curve(const ToolConnSp &conn, const QByteArray &chunk)
{
    const double now = m_store.live_now();
    // Kept for the curve file of the tool's next result, as far as the curve
    // widget draws one: a rundown that never ends is bounded.
    CurveHold &h = m_curve_holds[conn->conn_id()];
    if (!h.chunks) {
        h.chunks = std::make_shared<CurveChunks>();
        h.count = RoadTicket(m_store.road_load, nullptr, 0, 0, 0, 0);
    }
    const bool drawn = h.bytes + chunk.size() <= qsizetype(MAX_CURVE_POINTS) * BLK_FASN_CURVE_SIZE;
    if (drawn) {
        h.chunks->append(chunk);
        h.bytes += chunk.size();
        h.count.reweigh(approx_curve_bytes(h.chunks->size(), h.bytes));
    }
    if (m_curves_held.isEmpty()) m_curves_due = mono_secs() + CURVE_POST_MS / 1000.0;
    m_curves_held.append({conn, chunk, now, !drawn});
}

void MainWorker::post_seq_onset(const ToolConnSp &conn, const Record &onset)
{
    hand_curves(false);
    m_lane.put([this, conn, onset] {
        Record taken = m_store.take_seq_onset(conn->mid(), onset);
        post({.id = Id::seq_onset, .conn = conn, .sn = conn->mid(), .rec = std::move(taken)});
    });
}

void MainWorker::post_synmsg(const ToolConnSp &conn, uint32_t flags,
                             const std::optional<QString> &barcode)
{
    hand_curves(false);
    m_lane.put([this, conn, flags, barcode] {
        auto syn =
            std::make_shared<const SynInfo>(m_store.update_synmsg(conn->mid(), flags, barcode));
        post({.id = Id::synmsg,
              .conn = conn,
              .sn = conn->mid(),
              .flags = flags,
              .barcode = barcode,
              .syn = std::move(syn)});
    });
}
