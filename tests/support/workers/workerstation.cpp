/*
 * The constructor writes the configuration, points the store at the temporary folder and builds
 * the main worker, the resync worker and the harness. start launches both workers and waits for
 * ready. stop tears everything down once, in a fixed order, and the destructor calls it.
 */
#include "support/workers/workerstation.h"

#include "core/textlit.h"
#include "db/database.h"
#include "db/sql.h"
#include "store/fasndb.h"
#include "store/schemas.h"
#include "workers/workerstop.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QtCore/qtestsupport_core.h>

WorkerStation::WorkerStation(Options opts)
{
    {
        // The configuration is written and closed before the main worker is made, because that
        // worker reads it through o.db_path.
        Database conf(conf_path(), schemas(), cfg_setting_tables());
        conf.open();
        conf.execute(sql_update(S("device"), Record{{S("server_port"), qint64(opts.server_port)}},
                                SqlWhere("rowid>0")));
        for (const Record &t : opts.tools)
            conf.execute(sql_insert(S("tool"), conf.get_table_default_rec(S("tool"), t)));
        conf.close();
    }
    // Reads the atomic on every call, so a year the test turns takes effect at the next lookup.
    const auto year_now = [this] { return year.load(); };
    store.fasn_db_dir = dir.path();
    store.curve_dir = dir.filePath(S("graph"));
    store.fasn_db = std::make_unique<FasnDbConn>(store.fasndb_guard, dir.path(), year_now);
    MainWorker::Options o;
    o.db_path = conf_path();
    o.host_ip = S("127.0.0.1");
    o.year_now = year_now;
    o.journal = opts.journal;
    o.log_datasync = opts.log_datasync;
    main = std::make_unique<MainWorker>(
        store, opts.link_log ? opts.link_log : std::make_shared<Logger>(S("t_link")), o);
    main->set_mbus(mbus);
    resync = std::make_unique<DataResyncWorker>(
        store, DataResyncWorker::Options{dir.path(),
                                         [this] {
                                             // A writer_year of 0 follows year: with year 2031, a
                                             // writer_year of 0 gives 2031, while a writer_year of
                                             // 2030 gives 2030.
                                             const int w = writer_year.load();
                                             return w ? w : year.load();
                                         },
                                         opts.log_datasync});
    // Rows go to the writer as in the station.
    main->set_writer(resync->sink());
    // The resync worker serves as the harness's sink for re-sent data, and the harness takes the
    // posts of both workers.
    gui = std::make_unique<DispatchHarness>(store, resync.get());
    gui->attach(main.get());
    gui->attach(resync.get());
}

WorkerStation::~WorkerStation()
{
    stop();
}

bool WorkerStation::start(int wait_ms)
{
    main->start();
    resync->start();
    // Only a count of exactly one ready message passes.
    return QTest::qWaitFor([this] { return gui->count(WorkerMsgId::ready) == 1; }, wait_ms);
}

void WorkerStation::stop()
{
    if (m_stopped) return;
    m_stopped = true;
    // Workers stop first so no more posts arrive. Delivering posted meta-calls then runs their
    // last posts and any queued commit, and flush commits the remaining rows before the pool
    // drains and the files close.
    stop_workers(main.get(), resync.get(), nullptr);
    // The writer's last news.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    gui->flush();
    QThreadPool::globalInstance()->waitForDone();
    store.close_fasn_dbi();
}

QString WorkerStation::conf_path() const
{
    return dir.filePath(S("tavocon.cfg"));
}
