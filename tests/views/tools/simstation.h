#pragma once
// A station for the tool management views: a main worker on a temporary
// configuration database, the store's GUI side, and a facade whose tool
// operations go to the store and the main worker as the main window's do
// and whose signals come from the worker's posts. Simulated tools connect to
// its tool port. Boxes are recorded, and question boxes answered (Confirm
// unless the test says otherwise) on the next turn of the event loop, as a
// person would. One per test program (the store is the process's); the
// test thread only.

#include "core/noter.h"
#include "core/textlit.h"
#include "db/database.h"
#include "db/dbi.h"
#include "db/sql.h"
#include "qtx/base/baseloading.h"
#include "store/fasnstat.h"
#include "store/schemas.h"
#include "store/store.h"
#include "support/fakeappwin.h"
#include "support/workers/dispatchharness.h"
#include "toolsim/simclient.h"
#include "workers/mainworker.h"
#include "workers/workermsgqueue.h"
#include "workers/workerstop.h"

#include <QSet>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace simstation {

constexpr int kWait = 20000;

// The busy overlay: what it showed, and whether it runs.
class RecLoading : public BaseLoading
{
public:
    QStringList texts;
    QStringList msgs;
    int starts = 0;
    int stops = 0;
    void start(const QString &text, const QString &msg) override
    {
        m_running = true;
        ++starts;
        texts << text;
        msgs << msg;
    }
    void stop() override
    {
        m_running = false;
        ++stops;
    }
    void set_text(const QString &text) override { texts << text; }
};

struct Box
{
    QString mode; // "info", "alert", "ques"
    QString text;
    QString heading;
};

class SimFacade : public FakeAppWin
{
public:
    MainWorker *main = nullptr;
    RecLoading spinner;
    QList<Box> boxes;
    // Answers of the next question boxes, first first; Confirm when empty.
    QList<int> answers;
    QList<std::pair<QString, int>> procctrls;
    // The next store operations fail as a full disk would.
    bool fail_store = false;

    SimFacade() { set_spinner(&spinner); }

    QStringList box_texts(const QString &mode = QString()) const
    {
        QStringList out;
        for (const Box &b : boxes)
            if (mode.isEmpty() || b.mode == mode) out << b.text;
        return out;
    }

    MsgBox *open_infobox(const QString &msg, const QString &heading, int, MsgResultCb,
                         const MsgBoxOpts &) override
    {
        boxes.append({S("info"), msg, heading});
        return nullptr;
    }
    MsgBox *open_errbox(const QString &msg, const QString &heading, int, MsgResultCb,
                        const MsgBoxOpts &) override
    {
        boxes.append({S("alert"), msg, heading});
        return nullptr;
    }
    MsgBox *open_quesbox(const QString &msg, const QString &heading, MsgResultCb cb,
                         const MsgBoxOpts &) override
    {
        boxes.append({S("ques"), msg, heading});
        const int code = answers.isEmpty() ? MBB_CONFIRM.code : answers.takeFirst();
        QTimer::singleShot(0, this, [cb, code] {
            if (cb) cb(MsgBoxResult{code, code == MBB_CONFIRM.code ? S("confirm") : S("cancel")});
        });
        return nullptr;
    }

    RegToolPtr register_tool(const ToolConnPtr &conn, int pos) override
    {
        FakeAppWin::register_tool(conn, pos);
        try {
            return store().register_tool(conn, pos);
        } catch (const TavoError &e) {
            boxes.append({S("alert"), e.message(), QString()});
            return {};
        }
    }
    void deregister_tool(const RegToolPtr &reg) override
    {
        FakeAppWin::deregister_tool(reg);
        store().deregister_tool(reg);
    }
    void swap_tool_reg_pos(int p1, int p2) override
    {
        FakeAppWin::swap_tool_reg_pos(p1, p2);
        store().swap_tool_pos(p1, p2);
    }
    void update_tool_config_by_fwdat(const QString &sn, const Record &rec,
                                     const Record &fwdat) override
    {
        FakeAppWin::update_tool_config_by_fwdat(sn, rec, fwdat);
        store().save_tool_conf_rec(sn, rec, fwdat);
    }
    ToolNameSaved save_tool_name(const QString &sn, const QString &name) override
    {
        FakeAppWin::save_tool_name(sn, name);
        const ToolNameSaved r = store().save_tool_name_rec(sn, name);
        if (r.tool_name)
            main->put_msg({.id = WorkerMsgId::config_tool_name, .sn = sn, .text = *r.tool_name});
        return r;
    }
    bool save_tool_config(const QString &sn, const Record &rec) override
    {
        FakeAppWin::save_tool_config(sn, rec);
        if (!store_guarded([&] {
                const Record fwd = store().save_tool_conf_rec(sn, rec).second;
                main->put_msg({.id = WorkerMsgId::config_tool, .sn = sn, .rec = fwd});
            }))
            return false;
        return true;
    }
    void reset_tool_settings(const QString &sn) override
    {
        FakeAppWin::reset_tool_settings(sn);
        main->put_msg({.id = WorkerMsgId::reset_tool_settings, .sn = sn});
    }
    void reset_wifi_settings(const QString &sn) override
    {
        FakeAppWin::reset_wifi_settings(sn);
        main->put_msg({.id = WorkerMsgId::reset_wifi_settings, .sn = sn});
    }
    bool save_mbus_tool_mapping(const Record &rec, EditMode editmode) override
    {
        FakeAppWin::save_mbus_tool_mapping(rec, editmode);
        return store_guarded(
            [&] { store().save_mbus_tool_rec(rec, editmode == EditMode::Update); });
    }
    bool delete_mbus_tool_mappings(const QList<int> &cids) override
    {
        FakeAppWin::delete_mbus_tool_mappings(cids);
        QList<qint64> ids;
        for (int c : cids)
            ids.append(c);
        return store_guarded([&] { store().delete_mbus_tool_recs(ids); });
    }
    MsgBox *open_msgbox(const QString &msg, const QString &heading, const QList<MsgBtn> &btns,
                        const MsgBoxOpts &o) override
    {
        boxes.append({S("ques"), msg, heading});
        const int code =
            answers.isEmpty() ? (btns.isEmpty() ? 0 : btns.first().code) : answers.takeFirst();
        auto cb = o.result_cb;
        QTimer::singleShot(0, this, [cb, code] {
            if (cb) cb(MsgBoxResult{code, QString()});
        });
        return nullptr;
    }
    // A store operation as the main window guards it: a failure shows the
    // error box and answers false.
    bool store_guarded(const std::function<void()> &fn)
    {
        try {
            if (fail_store) throw StoreError(S("disk full"));
            fn();
            return true;
        } catch (const std::exception &e) {
            boxes.append({S("alert"), QString::fromUtf8(e.what()), QString()});
        }
        return false;
    }
    void set_procctrl(const QString &sn, int action) override
    {
        FakeAppWin::set_procctrl(sn, action);
        procctrls.append({sn, action});
        main->put_msg({.id = WorkerMsgId::set_procctrl, .sn = sn, .action = action});
    }
    void read_sa_jobs(const QString &sn) override
    {
        FakeAppWin::read_sa_jobs(sn);
        main->put_msg({.id = WorkerMsgId::read_sa_jobs, .sn = sn});
    }
    void write_sa_job(const QString &sn, int job_blk, const QList<JobChunk> &chunks,
                      bool onset) override
    {
        FakeAppWin::write_sa_job(sn, job_blk, chunks, onset);
        main->put_msg({.id = WorkerMsgId::config_sa_job,
                       .sn = sn,
                       .job = job_blk,
                       .onset = onset,
                       .chunks = chunks});
    }
    void read_sa_lijobs(const QString &sn) override
    {
        FakeAppWin::read_sa_lijobs(sn);
        main->put_msg({.id = WorkerMsgId::read_sa_lijobs, .sn = sn});
    }
    void switch_sa_job(const QString &sn, int jblk, int qblk) override
    {
        FakeAppWin::switch_sa_job(sn, jblk, qblk);
        main->put_msg({.id = WorkerMsgId::switch_sa_job, .sn = sn, .job = jblk, .seq = qblk});
    }
    void write_sa_all(const QString &sn, const Record &fwd,
                      const QList<QList<JobChunk>> &chunks) override
    {
        FakeAppWin::write_sa_all(sn, fwd, chunks);
        main->put_msg(
            {.id = WorkerMsgId::write_sa_all, .sn = sn, .rec = fwd, .job_chunks = chunks});
    }

    // The tools the window has heard come online and not leave since: the
    // station's news reach the window a little after its store changed.
    QSet<QString> heard_online;

    // The main window's dispatcher, as far as these views hear it.
    void on_post(const WorkerMsg &batch)
    {
        for_each_msg(batch, [this](const WorkerMsg &m) { on_post_one(m); });
    }
    void on_post_one(const WorkerMsg &m)
    {
        const QString sn = m.conn ? m.conn->mid() : m.sn;
        using Id = WorkerMsgId;
        switch (m.id) {
        case Id::tool_conn:
            if (m.state > 0) heard_online.insert(sn);
            if (m.state == 0) heard_online.remove(sn);
            if (m.state >= 0) emit signal_tool_conn_changed(m.state != 0, m.rec);
            break;
        case Id::tool_name_written:
            emit signal_tool_name_written(sn);
            break;
        case Id::tool_conf_written:
            emit signal_tool_conf_written(sn);
            break;
        case Id::tool_factory_reset:
            emit signal_tool_factory_reset(sn);
            break;
        case Id::tool_wifi_reset:
            emit signal_tool_wifi_reset(sn);
            break;
        case Id::synmsg: {
            emit signal_synmsg(sn, m.barcode, m.syn ? m.syn : std::make_shared<const SynInfo>());
            break;
        }
        case Id::procctrl_set_done:
            emit signal_procctrl_set_done(sn, m.action, m.answer);
            break;
        case Id::sa_jobs_reading:
            emit signal_sa_jobs_reading(sn, m.index, m.data);
            break;
        case Id::sa_all_writing:
            emit signal_sa_all_writing(sn, m.index);
            break;
        case Id::sa_job_writing:
            emit signal_sa_job_writing(sn, m.index);
            break;
        case Id::sa_lijobs_read:
            emit signal_sa_lijobs_read(sn, m.data);
            break;
        case Id::sa_job_switched:
            emit signal_sa_job_switched(sn);
            break;
        default:
            break;
        }
    }
};

class Station
{
public:
    QTemporaryDir dir;
    std::unique_ptr<MainWorker> main;
    std::unique_ptr<DispatchHarness> harness;
    SimFacade aw;
    // Runs before the main worker starts (a gateway links itself there).
    std::function<void(MainWorker &)> before_start;

    // Starts the main worker on a fresh configuration database; false when
    // it did not come up.
    bool start()
    {
        if (!dir.isValid()) return false;
        const QString conf_path = dir.filePath(S("tavocon.cfg"));
        {
            Database conf(conf_path, schemas(), cfg_setting_tables());
            conf.open();
            conf.execute(sql_update(S("device"), Record{{S("server_port"), qint64(0)}},
                                    SqlWhere("rowid>0")));
            conf.close();
        }
        qRegisterMetaType<WorkerMsg>();
        Store &st = store();
        MainWorker::Options o;
        o.db_path = conf_path;
        o.host_ip = S("127.0.0.1");
        main = std::make_unique<MainWorker>(st, std::make_shared<Logger>(S("t_link")), o);
        main->set_mbus(std::make_shared<WorkerMsgQueue>());
        harness = std::make_unique<DispatchHarness>(st);
        harness->attach(main.get());
        QObject::connect(main.get(), &MsgWorker::signal_post, &aw, &SimFacade::on_post);
        aw.main = main.get();
        if (before_start) before_start(*main);
        main->start();
        if (!QTest::qWaitFor([&] { return harness->count(WorkerMsgId::ready) == 1; }, kWait))
            return false;
        st.wt_dbi = Dbi::open(conf_path, false, 1000);
        return true;
    }

    void stop()
    {
        if (!main) return;
        stop_workers(main.get(), nullptr, nullptr);
        harness->flush();
        QThreadPool::globalInstance()->waitForDone();
        store().wt_dbi.reset();
        store().set_journal(nullptr);
        main.reset();
    }

    quint16 port() const { return quint16(main->tool_port()); }

    // A simulated tool, connected, online and with its first status report.
    // `prep` changes its memory before the station reads anything of it.
    std::unique_ptr<SimClient> tool(const QString &sn, const QString &name,
                                    const QString &model = S("SIM-T12"), uint8_t ctrl = 1,
                                    const std::function<void(SimMemory &)> &prep = {})
    {
        SimIdentity id;
        id.sn = sn;
        id.name = name;
        id.model = model;
        id.ctrl_mode = ctrl;
        auto sim = std::make_unique<SimClient>(id);
        if (prep) prep(sim->tool().memory());
        sim->connect_to(S("127.0.0.1"), port());
        if (!QTest::qWaitFor([&] { return online(sn); }, kWait)) return nullptr;
        // A first status report, as a tool sends one: the station acts on a
        // tool only once it knows its state.
        sim->send_synmsg(0);
        if (!QTest::qWaitFor(
                [&] {
                    const auto lock = store().mutex.scope();
                    return store().syn_info.contains(sn);
                },
                kWait))
            return nullptr;
        // And the window has heard of it: a page opened now is not told of
        // the tool's coming once more, with what it was then, after the test
        // has changed it.
        if (!QTest::qWaitFor([&] { return aw.heard_online.contains(sn); }, kWait)) return nullptr;
        return sim;
    }

    static bool online(const QString &sn)
    {
        const auto lock = store().mutex.scope();
        return bool(store().tool_conn_locked(sn));
    }

    // Drops every tool and registration the test left.
    void reset(std::initializer_list<SimClient *> sims)
    {
        for (SimClient *s : sims)
            if (s) s->disconnect_from();
        const bool gone = QTest::qWaitFor(
            [] {
                const auto lock = store().mutex.scope();
                return store().tool_conns.isEmpty();
            },
            kWait);
        if (!gone || !QTest::qWaitFor([this] { return aw.heard_online.isEmpty(); }, kWait))
            qWarning("simstation: tools still online after the reset");
        QList<RegToolPtr> regs;
        {
            const auto lock = store().mutex.scope();
            regs = store().reg_tools.values();
        }
        for (const RegToolPtr &r : regs)
            store().deregister_tool(r);
        aw.boxes.clear();
        aw.answers.clear();
        aw.procctrls.clear();
        aw.calls.clear();
        aw.fail_store = false;
    }
};

} // namespace simstation
