// The GUI side of the store: its connections, opened when the main worker
// reports ready, and their closing at shutdown. GUI thread.

#include "store/store.h"

#include "core/textlit.h"

#include "core/env.h"
#include "db/database.h"
#include "db/dbi.h"
#include "db/sql.h"
#include "store/curvefile.h"
#include "store/fasnrec.h"
#include "store/localsess.h"

#include <algorithm>
#include <exception>
#include <limits>

void Store::setup_for_appwin(StoreFacade &app)
{
    appwin = &app;
    const Database &d = conf_db();
    wt_dbi = Dbi::open(d.path(), false, Dbi::BYSY_TIMEOUT);
    wt_sess_dbi = Dbi::open(env().PATH_SESSDB, std::nullopt, Dbi::BYSY_TIMEOUT);
    sess = std::make_unique<LocalSess>(*wt_sess_dbi);

    if (d.is_new()) create_first_job_rec();
    load_rec_jobs();
    load_bc_recs();
    setup_offline_fasn_info(*sess);

    // The station's latest result, for the Modbus blocks: the stored row of
    // the year with the newest fastening time, or the placeholder when there
    // is none. By time, not by row serial: an old result a tool sent again
    // is stored after newer ones, but is not the latest.
    const QList<QVariantList> last = acquire_fasn_dbi().fetch_list(
        SqlStmt(S("select * from data order by data_time desc, system_sn desc limit 1")));
    const Record latest = make_db_fasndata(last.isEmpty() ? QVariantList() : last.first(),
                                           device.value(S("device_id")).toLongLong());
    {
        const auto lock = mutex.scope();
        last_fasndata[0] = latest;
    }

    const qint64 days = device.value(S("curve_record")).toLongLong();
    if (days != 0)
        start_cleanup_subdir_csvfiles(
            env().DPO_CURVE, int(std::clamp<qint64>(days, 0, std::numeric_limits<int>::max())),
            &StoreFacade::finish_event);
    ready = 1;
}

void Store::create_first_job_rec()
{
    if (!appwin) throw StoreError(QStringLiteral("the store has no application facade"));
    const Record rec = conf_db().get_table_default_rec(
        S("job"),
        Record{{S("job_id"), qint64(1)}, {S("job_name"), def_name(DEF_JOB_NAME_PATN, 1)}});
    m_making_first_job = true;
    try {
        appwin->save_job_rec(rec, EditMode::Create);
    } catch (...) {
        m_making_first_job = false;
        throw;
    }
    m_making_first_job = false;
}

void Store::deinit_by_appwin()
{
    // The connections close whatever happens to the language: they belong to
    // this thread and must not outlive it.
    std::exception_ptr failed;
    if (ready == 1 && sess) {
        try {
            sess->set(S("app/lang"), device.value(S("language")));
        } catch (...) {
            failed = std::current_exception();
        }
    }
    if (wt_dbi) wt_dbi->close();
    if (wt_sess_dbi) wt_sess_dbi->close();
    try {
        close_fasn_dbi();
    } catch (...) {
        if (!failed) failed = std::current_exception();
    }
    if (failed) std::rethrow_exception(failed);
}
