#pragma once
// The worker that owns the tool link. On its own thread it opens its
// connection to the configuration database, fills the store with what the
// tool link needs, opens the result journal and stores what it kept of
// earlier runs, opens the tool server and posts `ready`; then it loops:
// serve every queued request, make one server pass, again. A pass sleeps in
// poll() until a socket, a queued request, a prompt stop or the server's
// next timer needs it, so an idle station does not wake for nothing. Every
// fastening record a tool sends is appended to the result journal and on
// disk before it is acknowledged (the records of all the frames one pass
// receives in one write and one flush), and gets its RoadTicket there: the
// year it belongs to and what it counts on the road travel with it to its
// commit. When the journal cannot take it (once it was refused a flush:
// for the rest of the run), once a prompt stop was asked
// (SIGTERM), or while the results held on their road are past the store's
// bound (road_load: then until they are down to three quarters of it), the
// frame is neither posted nor acknowledged, and the tool keeps it to send
// again. Before that bound, once what is on its way to the year's file
// (the load less the news that waits for the window only) passes a
// sixteenth of it, the tool sockets are left unread for at most 0.1 s at a
// time: the tools wait a little longer for their acknowledgements and the
// backlog stays a fraction of a second.
// It turns the requests of the GUI and of the Modbus worker into
// requests to a tool, implements the tool connection manager's hooks, and
// reports what tools send and answer: to the GUI through signal_post, and,
// for the Modbus worker's own requests and for every disconnection,
// straight into the Modbus worker's queue.
//
// Once a frame is answered, what follows from it runs on the worker's news
// lane (NewsLane, a thread of its own), so that the next frame never waits
// behind it: what tools send is taken into the store's shared live maps
// there, in the order it came (results, onsets, status flags), so the
// gateway never lags the window; the window hears of it afterwards. Every
// post to the GUI leaves from the lane too, in the order the worker made it.
// A tool that goes offline waits for the lane to take what it sent before
// what it left in the live maps is taken. Until the lane has taken them,
// frames count on the store's road (road_load) as the journal's check
// counted them; so do the curve chunks held for a result's curve file, and
// the posts waiting for the window. Each result's row job (with the curve chunks that came
// since the tool's previous result, for its curve file) goes straight to
// the row writer (the data-resync worker) after each run of the lane, and so
// do re-sent records: the road from acknowledgement to the year's file never
// waits for the window. Without a writer both are posted to the GUI.
// Posts to the GUI are batched (MsgWorker): a batch leaves at most every
// POST_MS, and only once the GUI has taken the one before. While the GUI has
// not taken it, and more than MERGE_FROM posts wait, what the pages would
// only show is merged down to what they need (merge_held_news): the latest
// result, onset and status flags of each tool and the curve chunks of that
// result and after it. Nothing of a result's row, nor any other news, is
// ever merged away.
//
// While frames keep coming the lane takes what came at most every
// NewsLane::PACE, waking by itself: a result costs the worker no wake-up of
// the lane, and the lane's work does not land on the worker's CPU between an
// acknowledgement and the tool's next frame.
//
// Threads: construct, set_mbus, set_writer, start, stop and wait from the
// owner's (GUI) thread; put_msg, get_tool_conn, get_tcpserv_ip and
// tool_port from any thread; the hooks and everything else run on the
// worker's thread, but for what it hands its news lane. signal_post carries the typed WorkerMsg; it
// reaches a receiver on another thread queued, in the order posted.
//
// The worker is not auto-destroyed: the store keeps a pointer to its
// configuration database, so the owner deletes it only after the run, once
// nothing uses the store's schema services any more.

#include "db/database.h"
#include "link/tcpserv.h"
#include "link/tool_ccmd.h"
#include "link/tool_hooks.h"
#include "store/fasndb.h"
#include "store/resjournal.h"
#include "store/store.h"
#include "workers/msgworker.h"
#include "workers/newslane.h"
#include "workers/workermsg.h"
#include "workers/workermsgqueue.h"

#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

class JournalReplayer;

class MainWorker : public MsgWorker, public ToolConnHooks, public WorkerMsgSink
{
public:
    struct Options
    {
        // The configuration database; empty: the environment's.
        QString db_path;
        // The station's address for the server's log and connection ids; none:
        // looked up (no address fails the construction).
        std::optional<QString> host_ip;
        // The tool server's port; none: the device setting server_port.
        std::optional<int> port;
        TcpServerOptions serv;
        // Registered tools in standalone mode are loaded too.
        bool dev_behaviour = false;
        // The result journal's folder; empty: the store's folder of the
        // yearly files. With neither, nothing is journalled.
        QString journal_folder;
        ResultJournal::Options journal;
        // How the replay of earlier runs' records flushes a year's log (0,
        // or -1 with errno): fdatasync when unset.
        FasnDataSync log_datasync;
        // The calendar year now: the file a journalled record belongs in.
        std::function<int()> year_now = fasndb_current_year;

        // The environment's paths, server timers and behaviour.
        static Options from_env();
    };

    // How long posts wait for others to leave with them: the GUI wakes at
    // most this often for this worker's news (the live curve is drawn every
    // third chunk, 30 ms at a tool's fastest pace).
    static constexpr int POST_MS = 30;
    static constexpr int CURVE_POST_MS = POST_MS;
    // Posts waiting for a GUI that has not taken the previous batch, past
    // which the pages' news are merged.
    static constexpr int MERGE_FROM = 64;

    // Throws ServerHostError ("cannot get server host ip") when the station
    // has no address: the station cannot run without a network.
    explicit MainWorker(Store &store, LoggerPtr logr = nullptr, Options opts = Options::from_env());
    ~MainWorker() override;

    // Where the tool's answers to Modbus requests and the news of every
    // disconnection go; set before start.
    void set_mbus(std::shared_ptr<WorkerMsgSink> mbus) { m_mbus = std::move(mbus); }
    const std::shared_ptr<WorkerMsgSink> &mbus() const { return m_mbus; }
    // Where the row jobs of results (fasn_rows) and re-sent records (data)
    // go: the row writer's queue; set before start. None: posted to the GUI.
    void set_writer(std::shared_ptr<WorkerMsgSink> writer) { m_writer = std::move(writer); }

    // Queues a request; any thread.
    void put_msg(const WorkerMsg &msg) override;
    // The connection of an online tool, or null; any thread (under the store's
    // mutex). A connection found here is reported as `tool_disconn` to the
    // Modbus worker when it closes.
    ToolConnPtr get_tool_conn(const QString &sn) const;
    QString get_tcpserv_ip() const { return m_host_ip; }
    // The port the tool server listens on, 0 while it is closed.
    int tool_port() const { return m_port.load(); }
    // How many times the tool sockets were left unread for the writer to
    // catch up (input_hold), since the start; any thread.
    qint64 input_holds() const { return m_input_holds.load(std::memory_order_relaxed); }

    // ---- hooks of the tool connection manager (worker's thread) ----
    void post_serv_conn_limit_reached(const QString &cid, int limit, qint64 refused) override;
    void post_serv_same_tool_conn(const QString &sn, const QString &old_cid) override;
    std::optional<QString> verify_tool_conn(const ToolConnSp &conn, const Record &auth) override;
    // Appends the records of all the frames to the result journal in one
    // write and flushes it: a frame is kept (and so acknowledged) only once
    // its records are on disk. Each kept frame gets its RoadTicket, found
    // again by its token when the frame is handed on. A refused flush keeps
    // nothing, and the pass's records stay in the journal.
    void keep_fasn_frames(std::span<FasnFrameKeep> frames) override;
    // The pass's frames are not acknowledged after all: their records leave
    // the journal (the tools send them again).
    void let_go_fasn_frames(std::span<FasnFrameKeep> frames) override;
    ToolConnAccept add_tool_conn(const ToolConnSp &conn) override;
    void remove_tool_conn(const ToolConnSp &conn) override;
    void post_fasn_data(const ToolConnSp &conn, const Record &fasn) override;
    void post_fasn_resent_data(const ToolConnSp &conn, const QByteArray &records) override;
    void post_fasn_frame(const ToolConnSp &conn, const QList<Record> &current,
                         const QByteArray &resent, quint64 token) override;
    // The frame's curve is taken now; its records are decoded, taken, posted
    // and logged on the lane.
    void hand_fasn_frame(FasnFrameNews news) override;
    void post_fasn_curve(const ToolConnSp &conn, const QByteArray &chunk) override;
    void post_seq_onset(const ToolConnSp &conn, const Record &onset) override;
    void post_synmsg(const ToolConnSp &conn, uint32_t flags,
                     const std::optional<QString> &barcode) override;

protected:
    void run() override;
    void wake_for_stop() override;

private:
    void state_init();
    void on_req(const WorkerMsg &msg);
    // The request's tool connection when it is online, else null (logged).
    ToolConnSp ensure_tool_conn(const WorkerMsg &msg);
    // Queues the tool requests of one GUI or gateway request; ToolCommError
    // when the link refuses them.
    void queue_tool_req(const WorkerMsg &msg, const ToolConnSp &c);
    // The callbacks that report a tool's answer to the GUI, or to the
    // gateway with the command's number.
    CommCallback to_gui(WorkerMsgId id);
    CommCallback to_mbus(WorkerMsgId id, quint64 cmd);
    void serv_shutdown();
    void serv_open();
    // Sleeps until the request queue's descriptor wakes it, at most `ms`.
    void wait_for_wake(int ms);
    void serv_close();
    void put_mbus(const WorkerMsg &msg);
    Record auth_copy(const ToolConnSp &conn) const;
    // The result journal: opened, what earlier runs left stored.
    void open_journal();
    // Stores what earlier runs left in the journal: the first try at the
    // start here, the others on the replayer's thread.
    void replay_journal();
    // Once the replayer has stored everything (and flushed each year's
    // log), the earlier runs' files are deleted; once it has given up (a
    // refused log), the GUI is told, and they stay.
    void drop_replayed_files();
    void journal_failed(const QString &why);
    // Journals the frames' records in one write: true and each frame kept
    // with its token and ticket, or false and none kept.
    bool journal_frames(std::span<FasnFrameKeep> frames, int year);
    // Issues the ticket of a kept frame whose records are `count` from
    // `jseq` (0: not journalled) and sets its token.
    void issue_ticket(FasnFrameKeep &f, quint64 jseq, int year);
    // The ticket issued for a kept frame's token (taken out), or one issued
    // now for a frame that came another way.
    RoadTicket take_ticket(quint64 token, int cur, int nres);
    // Reports a journal write's outcome: a refusal, or the end of one.
    void journal_taken(bool taken);
    // A prompt stop was asked: the GUI is told once; true from then on.
    bool note_prompt_stop();
    // Whether frames holding `more` bytes more may be taken: false while the
    // results held on their road are past the store's bound, and until they
    // are down to three quarters of it (told to the GUI, logged at most once
    // a minute).
    bool road_has_room(qint64 more = 0);
    // True while the tool sockets are to be left unread so the writer
    // catches up: once what is on its way to the year's file passes a
    // sixteenth of the road's bound, for at most 0.1 s at a time (then one
    // pass reads); never while acknowledgements are slowed.
    bool input_hold();
    // The row jobs the lane made go to the writer (the lane's thread).
    void send_rows();
    // Posts `msg` from the lane, after what was handed it before; the curve
    // chunks held go first.
    void tell(WorkerMsg msg);
    // As tell, and the posts waiting leave with it at once.
    void tell_now(WorkerMsg msg);
    // Hands the lane the curve chunks held, to post in one message; `due`:
    // they leave at once.
    void hand_curves(bool due);
    // The lane's timed work: the rows to the writer, the posts when due,
    // their merging; how long it may sleep.
    int lane_idle();
    // Everything handed to the lane is done and posted; the lane ends.
    void end_lane();
    // Hands the lane a frame of `cur` current records (and re-sent ones)
    // with its ticket: `take` runs there with the curve its first current
    // record takes.
    template <class Take>
    void hand_frame(const ToolConnSp &conn, int cur, RoadTicket ticket, Take take);
    // The lane's part of a frame: its current records taken into the live
    // maps and posted (the first with `curve`), each with its share of the
    // frame's ticket, its rows and re-sent records on their way to the writer.
    void take_frame(const ToolConnSp &conn, QList<Record> current, const QByteArray &resent,
                    RoadTicket ticket, const CurveChunksPtr &curve);
    // The chunks a tool sent since its previous result, for that result's
    // curve file; taken (and emptied) by the result.
    CurveChunksPtr take_curve(quint64 conn_id);
    bool has_curve(quint64 conn_id) const;
    // When the posts waiting are due (monotonic seconds; the lane's thread);
    // 0 for none (nothing waits, or a batch out: its taking wakes the lane).
    double posts_due() const;
    // The lane's thread. While a batch is out and more than MERGE_FROM posts wait: each tool's
    // results, onsets and status flags but the latest, the curve chunks
    // before its latest result's own, and of the chunks past the points a
    // curve is drawn with all but the newest of each curve, are dropped from
    // what waits (never across the tool's connection or disconnection); the
    // latest result counts those dropped before it (`count`). What is left
    // is counted in the road load again.
    void merge_held_news();

    Store &m_store;
    Options m_opts;
    QString m_host_ip;
    WorkerMsgQueue m_mq;
    std::unique_ptr<ToolConnManager> m_host;
    std::unique_ptr<TcpServer> m_serv;
    std::unique_ptr<Database> m_db;
    std::shared_ptr<WorkerMsgSink> m_mbus;
    std::atomic<int> m_port{0};
    QString m_journal_folder;
    std::shared_ptr<ResultJournal> m_journal;
    // While earlier runs' records wait for their files.
    std::unique_ptr<JournalReplayer> m_replayer;
    bool m_replay_refusal_told = false;
    double m_journal_retry = 0;
    // Why the journal refuses records, empty while it takes them.
    QString m_journal_failure;
    double m_journal_failure_logged = -1e9;
    bool m_stop_noted = false;
    // The tickets of the frames the pass kept, by token, until each frame
    // is handed on (in the same pass).
    std::vector<std::pair<quint64, RoadTicket>> m_tickets;
    quint64 m_last_token = 0;
    // journal_frames' lists, whose room is kept from one pass to the next.
    std::vector<JournalRec> m_jmetas;
    std::vector<JournalFrame> m_jframes;
    std::vector<quint64> m_jcurrent;
    std::vector<QByteArrayView> m_jtools;
    // The journal texts of each connected tool's names.
    JournalToolTexts m_jtool_texts;
    // The curve chunks of each connection since its tool's last result, and
    // their bytes (at most the longest curve drawn: the rest is dropped),
    // counted on the road until a result takes them into its job.
    struct CurveHold
    {
        CurveChunksPtr chunks;
        qsizetype bytes = 0;
        RoadTicket count;
    };
    std::unordered_map<quint64, CurveHold> m_curve_holds;
    std::shared_ptr<WorkerMsgSink> m_writer;
    // Row jobs of the lane's run, for the writer (the lane's thread).
    QList<FasnRowJob> m_rows;
    // Acknowledgements slowed for the road's bound; when it was last logged.
    bool m_slow = false;
    double m_slow_logged = -1e9;
    // Since when (mono_secs) the sockets are left unread; 0: they are read.
    double m_hold_since = 0;
    std::atomic<qint64> m_input_holds{0};
    // Curve chunks of every tool not handed to the lane yet, and when they
    // are due (mono_secs): the lane and the GUI wake once for all that came
    // meanwhile.
    QList<CurveChunkMsg> m_curves_held;
    double m_curves_due = 0;
    // Last member: its thread ends before the members its tasks use go.
    NewsLane m_lane;
};
