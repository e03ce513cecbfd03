#pragma once
// A station without its window, for the view tests against simulated tools:
// a configuration file in a temporary folder (the device row listening on a
// free port, with the test's own overrides), the store's yearly results and
// curve files in that folder, the main worker, the dispatcher's stand-in and
// the relay of its news to the facade's signals. It stops the workers and
// gives the store its folders back when it goes. Header only, for the view
// tests, which link the frame; its literals do not use the text helper, as
// some tests including it still carry their own. The GUI thread only.

#include "db/database.h"
#include "db/sql.h"
#include "store/fasndb.h"
#include "store/schemas.h"
#include "store/store.h"
#include "support/workers/dispatchharness.h"
#include "support/workers/signalrelay.h"
#include "workers/mainworker.h"
#include "workers/workerstop.h"

#include <QMutexLocker>
#include <QTemporaryDir>
#include <QThreadPool>

#include <memory>

class SimStation
{
public:
    SimStation(AppWin &aw, const Record &device = {}, int year = 2030)
        : st(store()), harness(st), relay(st, harness, aw)
    {
        const QString conf_path = dir.filePath(QStringLiteral("tavocon.cfg"));
        {
            Record row{{QStringLiteral("server_port"), qint64(0)}};
            for (const auto &[key, value] : device)
                row.insert(key, value);
            Database conf(conf_path, schemas(), cfg_setting_tables());
            conf.open();
            conf.execute(sql_update(QStringLiteral("device"), row, SqlWhere("rowid>0")));
            conf.close();
        }
        {
            // A year set up by an earlier station lies in another folder.
            QMutexLocker lock(&st.fasndb_guard.fasndb_synced_mutex);
            st.fasndb_guard.fasndb_synced.clear();
        }
        st.fasn_db_dir = dir.path();
        st.curve_dir = dir.filePath(QStringLiteral("graph"));
        st.fasn_db =
            std::make_unique<FasnDbConn>(st.fasndb_guard, dir.path(), [year] { return year; });

        MainWorker::Options o;
        o.db_path = conf_path;
        o.host_ip = QStringLiteral("127.0.0.1");
        main =
            std::make_unique<MainWorker>(st, std::make_shared<Logger>(QStringLiteral("t_link")), o);
        main->set_mbus(std::make_shared<WorkerMsgQueue>());
        harness.attach(main.get());
        relay.attach();
    }

    ~SimStation()
    {
        stop_workers(main.get(), nullptr, nullptr);
        harness.flush();
        QThreadPool::globalInstance()->waitForDone();
        st.close_fasn_dbi();
        st.fasn_db.reset();
        st.fasn_db_dir.clear();
        st.curve_dir.clear();
        st.set_journal(nullptr);
    }

    SimStation(const SimStation &) = delete;
    SimStation &operator=(const SimStation &) = delete;

    // Starts the main worker; wait for `harness.count(WorkerMsgId::ready)`.
    void start() { main->start(); }
    quint16 tool_port() const { return quint16(main->tool_port()); }

    QTemporaryDir dir;
    Store &st;
    DispatchHarness harness;
    SignalRelay relay;
    std::unique_ptr<MainWorker> main;
};
