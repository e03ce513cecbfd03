// What the data pages leave in the log while they are built, filled, shown
// and resized: nothing about sizes their style sheets ask for or pictures
// painted on nothing. The history list with a hundred stored rows, the field
// switches, the curve page of a stored result, the live graph with tools
// that send curves and results, the record export page with a year to
// count, the configuration page, and the tab container around them; each
// resized from nothing up to full screen.

#include "expfixture.h"

#include "core/lang.h"
#include "store/store.h"
#include "support/widgetnoise.h"
#include "tooldata/msgcode.h"
#include "views/data/confdata.h"
#include "views/data/dataexp.h"
#include "views/data/datafields.h"
#include "views/data/datatabs.h"
#include "views/data/graphpage.h"
#include "views/data/histcols.h"
#include "views/data/histlist.h"

#include <QThreadPool>
#include <QtTest>

using namespace datafix;
using namespace expfix;

namespace {

// Every history field switched on.
Record all_fields()
{
    Record r;
    for (const HistField &f : HIST_FIELDS)
        r.insert(S(f.name), qint64(1));
    return r;
}

// A stored result as the history list hands it to the curve page.
FasnStatPtr stored_stat()
{
    FasnStat st;
    st.tool_sn = S("SN0001");
    st.tool_text = S("Tool 1");
    st.tor_unit = 1;
    st.curve_sr = 1;
    st.done_curve_rawdata = std::make_shared<CurveChunks>(CurveChunks{curve_points(200)});
    st.fasn_data = Record{{S("system_sn"), qint64(7)},
                          {S("db_ttag"), S("20300102 03:04:07")},
                          {S("job_id"), qint64(3)},
                          {S("sequence_id"), qint64(2)},
                          {S("step_id"), qint64(1)},
                          {S("fasten_status"), qint64(ST_OK)},
                          {S("high_angle"), qint64(900)},
                          {S("low_angle"), qint64(100)},
                          {S("downshift_torque"), qint64(8000)},
                          {S("high_torque"), qint64(25000)},
                          {S("low_torque"), qint64(15000)}};
    return std::make_shared<const FasnStat>(st);
}

// The station's configuration page with a database of the running version.
void make_conf(const QString &path)
{
    auto db = Dbi::open(path, false);
    db->execute(SqlStmt(S("create table device(db_version text)")));
    db->execute(SqlStmt(S("insert into device values('0.1')")));
    db->close();
}

} // namespace

class TstPageLog : public QObject
{
    Q_OBJECT

    QTemporaryDir m_imgs;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FasnYear> m_year;

private slots:
    void initTestCase() { livefix::init_gui(); }
    void init()
    {
        lang().setup(LANG_EN);
        livefix::clear_store();
        AppWin::finish_event().store(false);
        m_dir = std::make_unique<QTemporaryDir>();
        set_test_env(*m_dir);
        make_conf(env().PATH_DATABASE);
        store().device.insert(S("db_version"), S("0.1"));
        store().datafield = all_fields();
        store().chart_type = 0;
        store().device.insert(S("datalog_frequency"), qint64(1));
        m_year = std::make_unique<FasnYear>();
        m_year->add_many(120, [](int i) { return hist_row(i, i % 10 ? ST_OK : ST_NG); });
        const Record op{{S("admin_account"), S("admin")}, {S("adminpwd"), S("1234")}};
        QVERIFY(store().acc.login(S("admin"), S("1234"), op));
    }
    void cleanup()
    {
        QThreadPool::globalInstance()->waitForDone();
        store().acc.logout();
        m_year.reset();
        m_dir.reset();
        livefix::clear_store();
    }

    void history_list()
    {
        fail_on_widget_noise();
        BoxAppWin aw;
        HistList page(&aw);
        shown_and_resized(page);
    }

    void data_fields()
    {
        fail_on_widget_noise();
        BoxAppWin aw;
        DataFields page(&aw);
        shown_and_resized(page);
    }

    void curve_page()
    {
        fail_on_widget_noise();
        BoxAppWin aw;
        GraphPage page(&aw, true);
        page.img_dir = m_imgs.path();
        page.set_fasnstat(stored_stat());
        shown_and_resized(page);
    }

    void live_graph()
    {
        fail_on_widget_noise();
        BoxAppWin aw;
        livefix::LiveFeed feed(aw);
        GraphPage page(&aw);
        page.img_dir = m_imgs.path();
        shown_and_resized(page);
        const Record auth = livefix::tool_auth(S("SN0001"), 5001);
        livefix::put_online(auth);
        emit aw.signal_tool_conn_changed(true, auth);
        feed.onset(S("SN0001"), livefix::onset_rec(S("J"), S("Q")));
        feed.chunk(S("SN0001"), curve_points(120));
        feed.result(S("SN0001"), livefix::fasn_rec(ST_OK, 0));
        resize_through(page);
    }

    void record_export()
    {
        fail_on_widget_noise();
        fill_year(QDate::currentDate().year(), 20, QDate::currentDate());
        ExpAppWin aw;
        DataExp page(&aw);
        shown_and_resized(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page.querying(), 20000);
        resize_through(page);
    }

    void configuration()
    {
        fail_on_widget_noise();
        ExpAppWin aw;
        ConfData page(&aw);
        shown_and_resized(page);
    }

    void tab_container()
    {
        fail_on_widget_noise();
        ExpAppWin aw;
        DataTabs tabs(
            &aw, [](AppWin *w) -> QWidget * { return new DataExp(w); },
            [](AppWin *w) -> QWidget * { return new ConfData(w); });
        shown_and_resized(tabs);
        for (QWidget *t : {tabs.tabFields, tabs.tabExport, tabs.tabDbConf, tabs.tabHistory}) {
            tabs.select_tabwx(t);
            resize_through(tabs);
        }
        QThreadPool::globalInstance()->waitForDone();
    }
};

QTEST_MAIN(TstPageLog)
#include "tst_pagelog.moc"
