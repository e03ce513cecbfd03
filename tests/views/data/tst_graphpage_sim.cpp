// The live graph page and the history list against a simulated tool through
// the main worker: the tool connects and becomes current, its onset shows
// READY, its result is drawn with its curve and appears at the top of the
// history list, whose curve opens once the curve file is written, and the
// tool's departure leaves the last result on the page. The dispatcher's
// stand-in runs the store's live operations; a second receiver emits the
// facade's signals from what the store then holds, as the dispatcher does.

#include "datafixture.h"

#include "core/lang.h"
#include "qtx/xtable.h"
#include "support/workers/simstation.h"
#include "toolsim/simclient.h"
#include "views/data/graphpage.h"
#include "views/data/histcols.h"
#include "views/data/histlist.h"
#include "views/plot/fasnplot.h"

#include <QThreadPool>
#include <QtTest>

using namespace datafix;

namespace {

using Id = WorkerMsgId;
constexpr int kWait = 20000;
const QString kSn = QStringLiteral("SN0000046");

} // namespace

class TstGraphPageSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<WorkerMsg>();
        lang().setup(LANG_EN);
        livefix::init_gui();
    }

    void liveCurveAndHistoryOfASimulatedTool()
    {
        BoxAppWin aw;
        SimStation station(aw, Record{{S("datalog_frequency"), qint64(1)}}, kYear);
        QVERIFY(station.dir.isValid());
        DispatchHarness &harness = station.harness;
        station.start();
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(Id::ready), 1, kWait);

        GraphPage graph(&aw);
        graph.resize(1218, 736);
        graph.show();
        HistList hist(&aw);
        hist.resize(1218, 720);
        hist.show();
        QVERIFY(!graph.curr_tool_sn());
        QCOMPARE(hist.tbRecs()->row_cnt(), 0);

        SimIdentity id;
        id.sn = kSn;
        id.name = S("T-046");
        id.ctrl_mode = 1;
        SimClient sim(id);
        sim.connect_to(S("127.0.0.1"), station.tool_port());
        QTRY_COMPARE_WITH_TIMEOUT(graph.curr_tool_sn(), std::optional<QString>(kSn), kWait);
        QCOMPARE(graph.lbStMsg->full_text(), S("INIT"));
        QCOMPARE(graph.cbxTool->count(), 1);

        sim.send_onset();
        QTRY_COMPARE_WITH_TIMEOUT(graph.lbStMsg->full_text(), S("READY"), kWait);
        QCOMPARE(graph.fasnplot()->dcnt(), 1);

        sim.send_result(3, 20);
        QTRY_COMPARE_WITH_TIMEOUT(harness.updates.size(), 1, kWait);
        QTRY_VERIFY(!graph.news_due());
        const Record fasn = harness.updates.last();
        QCOMPARE(graph.lbStMsg->full_text(),
                 get_stcode(fasn.value(S("fasten_status")).toLongLong()));
        QCOMPARE(graph.lbJobIdVal->text(), fasn.value(S("job_id")).toString());
        QCOMPARE(graph.fasnplot()->dcnt(), 61);
        QVERIFY(graph.btnSave->isEnabled());

        // The stored row is at the top of the list; its curve opens once the
        // file is written.
        // Rows are committed in groups, a moment after the result's news.
        QTRY_COMPARE_WITH_TIMEOUT(harness.stored_rows.size(), 1, kWait);
        const qint64 dsn = harness.stored_rows.last().at(0).toLongLong();
        QCOMPARE(hist.tbRecs()->row_cnt(), 1);
        QCOMPARE(hist.tbRecs()->get_item_value(0, C_SN).toLongLong(), dsn);
        QVERIFY(hist.crecs().contains(dsn));
        hist.tbRecs()->set_currow(0);
        QThreadPool::globalInstance()->waitForDone();
        hist.btnCurve->click();
        QVERIFY2(aw.errors.isEmpty(), qPrintable(aw.errors.join(S("|"))));
        QCOMPARE(aw.curves.size(), 1);
        qsizetype points = 0;
        for (const QByteArray &c : *aw.curves.first()->done_curve_rawdata)
            points += c.size() / 15;
        QCOMPARE(points, 60);

        // The tool leaves: the last result stays, marked offline.
        sim.disconnect_from();
        QTRY_COMPARE_WITH_TIMEOUT(graph.cbxTool->count(), 0, kWait);
        QCOMPARE(graph.curr_tool_sn(), std::optional<QString>(kSn));
        QCOMPARE(graph.lbStMsg->full_text(),
                 get_stcode(fasn.value(S("fasten_status")).toLongLong()));
        QVERIFY(!graph.lbConnSt->pixmap().isNull());
        QCOMPARE(graph.fasnplot()->dcnt(), 61);
    }
};

QTEST_MAIN(TstGraphPageSim)
#include "tst_graphpage_sim.moc"
