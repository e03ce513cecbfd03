/*
 * Tests how the store is brought up for the application window from a configuration database in a
 * temporary folder: a fresh folder, a file with older tables, closing before or after window
 * setup, removal of old curve files, and picking the latest fastening result. Each test gets a
 * fake environment from init, runs main_worker_start to open the database and set the store up,
 * then usually calls setup_for_appwin with a FakeFacade that records job saves and forwards them
 * to the store. cleanup waits for the global thread pool before releasing everything, so
 * background work never outlives the store or the folder.
 */
#include "core/textlit.h"
#include "store/store.h"

#include "core/env.h"
#include "db/database.h"
#include "db/dbi.h"
#include "store/fasndb.h"
#include "store/fasnrec.h"
#include "store/localsess.h"
#include "store/schemas.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <memory>

namespace {

// Reads a column as a 64-bit integer; a missing key yields an invalid QVariant, so the result is
// 0.
qint64 ival(const Record &r, const char *key)
{
    return r.value(S(key)).toLongLong();
}

// The facade as the store sees it: its job save goes to the store and is
// noted, as the journal would note it.
class FakeFacade : public StoreFacade
{
public:
    explicit FakeFacade(Store &st) : m_st(st) {}
    // Records the save before forwarding it, so tests can check what the store asked for; it
    // always reports success.
    bool save_job_rec(const Record &rec, EditMode editmode) override
    {
        saves.append({rec, editmode});
        m_st.save_job_rec(rec, editmode);
        return true;
    }
    // Each save in call order, with its edit mode.
    QList<std::pair<Record, EditMode>> saves;

private:
    Store &m_st;
};

// The configuration tables of an earlier version: no Modbus maps, tool
// specifications or output pins, and the last columns of job, sequence and
// device missing.
Schemas older_schemas()
{
    Schemas out;
    for (const auto &[table, cols] : schemas()) {
        if (table == S("modbus_tool") || table == S("tool_spec") || table == S("output")) continue;
        // The bool from the job/device test converts to 1 or 0, so sequence loses two trailing
        // columns, job and device lose one, and any other table, such as step, keeps all of them.
        const qsizetype drop =
            table == S("sequence") ? 2 : (table == S("job") || table == S("device"));
        TableSchema t;
        // Dropping from the end assumes itemAt walks the columns in their declared order.
        for (qsizetype i = 0; i < cols.size() - drop; ++i)
            t.insert(cols.itemAt(i).first, cols.itemAt(i).second);
        out.insert(table, t);
    }
    return out;
}

} // namespace

class TstStoreGui : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void freshFolder();
    void olderDatabase();
    void closeBeforeSetup();
    void closeKeepsLanguage();
    void oldCurvesCleaned();
    void latestResultByTime();

private:
    // What the main worker does at its start: open (create or bring in line)
    // the configuration database and set the store up from it.
    void main_worker_start();

    // m_app holds a reference to *m_st, so cleanup releases it before the store.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<Store> m_st;
    std::unique_ptr<FakeFacade> m_app;
};

void TstStoreGui::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    EnvInputs in;
    in.platform = S("linux");
    in.cwd = m_dir->filePath(S("work"));
    in.home = m_dir->filePath(S("home"));
    in.program = S("/opt/tavo/tavobench");
    in.program_dir = S("/opt/tavo");
    in.uid = 1000;
    QDir().mkpath(in.cwd);
    set_env(Env::load(in));
    // Guards that every path used below lies inside the temporary folder.
    QVERIFY(env().PATH_DATABASE.startsWith(m_dir->path()));
    m_st = std::make_unique<Store>();
    m_app = std::make_unique<FakeFacade>(*m_st);
}

void TstStoreGui::cleanup()
{
    // Tasks the store started, such as curve cleanup, must finish before the store and folder they
    // touch are released.
    QThreadPool::globalInstance()->waitForDone();
    m_app.reset();
    m_st.reset();
    m_db.reset();
    m_dir.reset();
}

void TstStoreGui::main_worker_start()
{
    m_db = std::make_unique<Database>(env().PATH_DATABASE, schemas(), cfg_setting_tables());
    m_db->open({Database::Preload(S("tool"), SqlWhere("tool_id>=1 and tool_id<=10")),
                Database::Preload(S("modbus_tool")), Database::Preload(S("output")),
                Database::Preload(S("tool_spec"))},
               {S("tool_spec")});
    // The store is set up before delete_tables runs on those same tables.
    m_st->setup(m_db.get());
    m_db->delete_tables({S("tool"), S("modbus_tool"), S("output")});
}

void TstStoreGui::freshFolder()
{
    QVERIFY(!QFile::exists(env().PATH_DATABASE));
    main_worker_start();
    // After setup alone the store is not yet ready; setup_for_appwin is what moves it to 1.
    QCOMPARE(m_st->ready, -1);
    m_st->setup_for_appwin(*m_app);

    QCOMPARE(m_st->ready, 1);
    QCOMPARE(m_st->appwin, m_app.get());
    // Job 1 went through the facade, as the program's own creation.
    QCOMPARE(m_app->saves.size(), 1);
    QCOMPARE(m_app->saves[0].second, EditMode::Create);
    QCOMPARE(m_app->saves[0].first,
             m_db->get_table_default_rec(
                 S("job"), Record{{S("job_id"), qint64(1)}, {S("job_name"), S("JOB-1")}}));
    QCOMPARE(m_st->rec_jobs().keys(), QList<qint64>{1});
    QCOMPARE(ival(m_st->curr_conf_job(), "seq_cnt"), 1);
    QCOMPARE(m_st->curr_conf_seq().value(S("sequence_name")).toString(), S("SEQ-1"));
    QCOMPARE(m_st->curr_conf_step().value(S("step_name")).toString(), S("STEP-1"));
    QVERIFY(m_st->rec_bcs().isEmpty());
    QVERIFY(QFile::exists(env().PATH_SESSDB));
    QVERIFY(m_st->sess);
    QCOMPARE(m_st->sess->get(S("app/lang"), S("none")), QVariant(S("none")));
    QVERIFY(m_st->wt_dbi->is_open());
}

void TstStoreGui::olderDatabase()
{
    {
        Database old(env().PATH_DATABASE, older_schemas(), cfg_setting_tables());
        old.open();
        // Jobs are inserted as 5 then 2; the store is expected to list them as {2, 5} and pick job
        // 2 as current.
        for (qint64 jid : {5, 2})
            old.insert(S("job"), old.get_table_default_rec(S("job"), Record{{S("job_id"), jid}}));
        // Job 2's two sequences at ordinals 2 and 5, a rule selecting the second.
        for (qint64 q : {0, 1}) {
            // q=0 gives sequence_id 2 and q=1 gives 5, so the barcode rule's selected_seq of 5
            // points at the second sequence.
            old.insert(S("sequence"), old.get_table_default_rec(
                                          S("sequence"), Record{{S("job_id"), qint64(2)},
                                                                {S("seq_rec_id"), q},
                                                                {S("sequence_id"), q * 3 + 2}}));
            old.insert(S("step"),
                       old.get_table_default_rec(S("step"), Record{{S("job_id"), qint64(2)},
                                                                   {S("seq_rec_id"), q},
                                                                   {S("sequence_id"), q * 3 + 2}}));
        }
        old.insert(S("barcode"),
                   old.get_table_default_rec(
                       S("barcode"),
                       Record{{S("barcode"), S("SW")},
                              {S("barcode_enable"), enum_value(BarcodeMode::BARCODE_MODE_SW)},
                              {S("selected_job"), qint64(2)},
                              {S("selected_seq"), qint64(5)}}));
    }
    // Opening with the full schemas must bring the older file in line and fill the columns it
    // lacks with defaults.
    main_worker_start();
    QVERIFY(!m_db->is_new());
    m_st->setup_for_appwin(*m_app);

    QCOMPARE(m_st->ready, 1);
    QVERIFY(m_app->saves.isEmpty()); // an existing database gets no new job
    QCOMPARE(m_st->rec_jobs().keys(), (QList<qint64>{2, 5}));
    const Record &job = m_st->curr_conf_job();
    QCOMPARE(ival(job, "job_id"), 2);
    QCOMPARE(ival(job, "ok_job_stop"), enum_value(Sw::SW_OFF)); // the column the older file lacked
    QCOMPARE(m_st->rec_seqs().size(), 2);
    QCOMPARE(ival(m_st->rec_seqs()[1], "sequence_id"), 2);
    QCOMPARE(ival(m_st->rec_seqs()[1], "seq_high_angle"), 30600);
    QCOMPARE(m_st->rec_steps().size(), 1);
    // The rule stored 5, yet the test expects 2 after setup, matching the sequence_id read at
    // index 1.
    QCOMPARE(ival(m_st->rec_bcs().value(0), "selected_seq"), 2);
    QCOMPARE(ival(m_st->device, "vorp_server"), enum_value(Sw::SW_ON));
    // The older file has no modbus_tool table, so no Modbus tool ids are expected.
    QVERIFY(m_st->mbus_tool_cids.isEmpty());
}

void TstStoreGui::closeBeforeSetup()
{
    main_worker_start();
    // Closing without setup_for_appwin must not create the session database and leaves no
    // configuration handle.
    m_st->deinit_by_appwin();
    QVERIFY(!QFile::exists(env().PATH_SESSDB));
    QVERIFY(!m_st->wt_dbi);
}

void TstStoreGui::closeKeepsLanguage()
{
    main_worker_start();
    m_st->setup_for_appwin(*m_app);
    m_st->set_device_lang(enum_value(RecLang::LANG_ZHCN));
    m_st->deinit_by_appwin();
    // After window setup, closing keeps the handles but closes them.
    QVERIFY(!m_st->wt_dbi->is_open());
    QVERIFY(!m_st->wt_sess_dbi->is_open());

    // The language chosen must survive closing in two places: the session store key and the device
    // table.
    const std::unique_ptr<Dbi> dbi = Dbi::open(env().PATH_SESSDB);
    QCOMPARE(LocalSess(*dbi).get(S("app/lang")), QVariant(enum_value(RecLang::LANG_ZHCN)));
    const std::unique_ptr<Dbi> conf = Dbi::open(env().PATH_DATABASE);
    QCOMPARE(conf->fetchone_col0(SqlStmt(S("select language from device"))),
             std::optional<QVariant>(enum_value(RecLang::LANG_ZHCN)));
}

void TstStoreGui::oldCurvesCleaned()
{
    const QString folder = env().DPO_CURVE + S("/T1");
    QVERIFY(QDir().mkpath(folder));
    const auto write = [&](const char *name, int days_old) {
        QFile f(folder + S("/") + S(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        // The file is reopened because setFileTime needs it open; this backdates old.csv by three
        // days.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addDays(-days_old),
                              QFileDevice::FileModificationTime));
    };
    write("old.csv", 3);
    write("new.csv", 0);
    main_worker_start();
    // Curve recording is switched on, then database and store are set up again so the store sees
    // the new device value.
    m_db->execute(SqlStmt(S("update device set curve_record=1")));
    m_db->setup({});
    m_st->setup(m_db.get());

    m_st->setup_for_appwin(*m_app);
    // The old file is removed in the background, so this polls for up to 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(folder + S("/old.csv")), 20000);
    // Waiting for the pool ensures the cleanup has fully finished before checking that the recent
    // file was kept.
    QThreadPool::globalInstance()->waitForDone();
    QVERIFY(QFile::exists(folder + S("/new.csv")));
}

// The latest result is the newest by fastening time: an old result a tool
// sent again, stored last, does not take its place.
void TstStoreGui::latestResultByTime()
{
    main_worker_start();
    {
        Dbi &dbi = m_st->acquire_fasn_dbi();
        const QList<std::pair<qint64, const char *>> rows{
            {7, "20300101 10:00:00"}, {8, "20300101 10:00:01"}, {3, "20291231 23:59:59"}};
        for (const auto &[data_sn, time] : rows) {
            Record rec = empty_mbus_fasndata(1);
            rec.insert(S("tool_sn"), S("T1"));
            rec.insert(S("data_sn"), data_sn);
            rec.insert(S("db_ttag"), S(time));
            QCOMPARE(insert_fasn_row(dbi, make_fasn_rec_vals(rec)).outcome, FasnInsert::Stored);
        }
        // The handle is closed so setup_for_appwin reads the rows from the file itself.
        m_st->close_fasn_dbi();
    }
    m_st->setup_for_appwin(*m_app);
    // Expected 8, the newest by db_ttag, not 3, the row stored last.
    QCOMPARE(ival(m_st->last_fasndata[0], "data_sn"), 8);
    QCOMPARE(m_st->last_fasndata[0].value(S("tool_sn")).toString(), S("T1"));
}

QTEST_GUILESS_MAIN(TstStoreGui)
#include "tst_store_gui.moc"
