// The curve graph page. Static: a stored result drawn at its own interval,
// the unit and rate boxes, thinning to the plot rate, the limit and
// downshift lines, step angles, the tooltips, the image file (its name, a
// second save replacing it, a folder that cannot be made), Close, and a
// curve longer than the plot's buffers. Live: no tool, a first and a second
// tool, onsets and results of the current tool and of another, a tool going
// offline and coming back, a tool that left while the page was hidden.
// With TAVO_GRAB_DIR set both pages are written there as pictures in each
// language.

#include "datafixture.h"

#include "core/lang.h"
#include "store/recdefs.h"
#include "tooldata/msgcode.h"
#include "views/data/graphcurve.h"
#include "views/data/graphpage.h"
#include "views/plot/fasnplot.h"
#include "views/plot/hoverspot.h"
#include "views/plot/infline.h"
#include "views/plot/plotwidget.h"
#include "views/plot/xviewbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>
#include <QtTest>

using namespace datafix;
using livefix::LiveFeed;

namespace {

const QString kSn = S("SN0001");

// A stored result as the history list hands it over.
FasnStatPtr stored_stat(double sr, const QByteArray &points, qint64 unit = 1,
                        const Record &over = {})
{
    FasnStat st;
    st.tool_sn = kSn;
    st.tool_text = S("Tool 1");
    st.tor_unit = unit;
    st.curve_sr = sr;
    st.done_curve_rawdata = std::make_shared<CurveChunks>(CurveChunks{points});
    Record d{{S("system_sn"), qint64(7)},
             {S("db_ttag"), S("20300102 03:04:07")},
             {S("job_id"), qint64(3)},
             {S("sequence_id"), qint64(2)},
             {S("step_id"), qint64(1)},
             {S("fasten_status"), qint64(ST_OK)},
             {S("downshift_angle"), qint64(0)},
             {S("downshift_speed"), qint64(0)},
             {S("high_angle"), qint64(900)},
             {S("low_angle"), qint64(100)},
             {S("downshift_torque"), qint64(8000)},
             {S("high_torque"), qint64(25000)},
             {S("low_torque"), qint64(15000)},
             {S("_vscrl_pos"), 12}};
    d.update(over);
    st.fasn_data = d;
    return std::make_shared<const FasnStat>(st);
}

QStringList item_names(const GraphPage &page)
{
    QStringList out;
    for (const auto &[name, vi] : page.fasnplot()->pltr->viewitems())
        out << name;
    return out;
}

QString text_of(QLabel *lb)
{
    return lb->text();
}

} // namespace

class TstGraphPage : public QObject
{
    Q_OBJECT

    QTemporaryDir imgs;

private slots:
    void initTestCase() { livefix::init_gui(); }

    void init()
    {
        lang().setup(LANG_EN);
        livefix::clear_store();
        store().chart_type = 0;
        store().chart_use_step_angle = false;
        store().device.insert(S("datalog_frequency"), qint64(1));
    }

    // ---- static ------------------------------------------------------------------------

    void staticAtTheRecordsInterval()
    {
        BoxAppWin aw;
        GraphPage page(&aw, true);
        QVERIFY(page.isHidden());
        page.img_dir = imgs.path();
        page.set_fasnstat(stored_stat(2, curve_points(40), 2));
        page.resize(1218, 736);
        page.show();
        QCOMPARE(text_of(page.lbSysSn), S("  No.7"));
        QCOMPARE(text_of(page.lbDateTime), S("2030-01-02 03:04:07"));
        QCOMPARE(text_of(page.lbToolName), S("Tool 1"));
        QVERIFY(page.cbxTool->isHidden());
        QVERIFY(!page.wxFooter->isHidden());
        QCOMPARE(page.cbxTorUnit->currentIndex(), 2);
        QCOMPARE(page.src_unit(), 2);
        QCOMPARE(page.cbxSr->currentText(), S("2 ms"));
        QCOMPARE(page.sr(), 2.0);
        QCOMPARE(page.eff_rate(), 2.0);
        QCOMPARE(page.fasnplot()->dcnt(), 41);
        QCOMPARE(page.lbJobIdVal->text(), S("3"));
        QCOMPARE(page.lbStMsg->full_text(), S("OK"));
        QVERIFY(page.btnSave->isEnabled());

        // 5 ms on 2 ms data: every 2nd point at 4 ms.
        page.cbxSr->setCurrentIndex(2);
        QCOMPARE(page.eff_rate(), 4.0);
        QCOMPARE(page.fasnplot()->dcnt(), 21);
        QCOMPARE(page.fasnplot()->get_xydata().first[1], 4.0f);
        // The image is named after the rate chosen, and a second save replaces it.
        QCoreApplication::processEvents(); // the plot laid out at its size
        page.on_save_image();
        const QString want = QDir(imgs.path()).filePath(S("Tool 1/SN0001_20300102030407_T_5.png"));
        QCOMPARE(page.last_image(), want);
        QVERIFY(QFileInfo(want).size() > 0);
        QCoreApplication::processEvents(); // the plot laid out at its size
        page.on_save_image();
        QCOMPARE(QDir(imgs.path() + S("/Tool 1")).entryList(QDir::Files).size(), 1);
        QCOMPARE(aw.infos.size(), 2);
        QVERIFY(aw.infos.first().endsWith(S("SN0001_20300102030407_T_5.png\nsaved successfully")));

        // Close goes back to the list with the result map.
        page.btnClose->click();
        QCOMPARE(aw.routes, QStringList{S("histlist")});
        QCOMPARE(aw.route_args.first().value<Record>().value(S("_vscrl_pos")).toInt(), 12);
        QVERIFY(livefix::grab_in_languages(aw, &page, S("graph-static")));
    }

    void halfMillisecondRecord()
    {
        BoxAppWin aw;
        GraphPage page(&aw, true);
        page.set_fasnstat(stored_stat(0.5, curve_points(40)));
        page.show();
        QCOMPARE(page.cbxSr->currentIndex(), 0);
        QCOMPARE(page.eff_rate(), 0.5);
        QCOMPARE(page.fasnplot()->dcnt(), 41);
        QVERIFY(page.hovtip_x().contains(S("%.1f")));
        QCOMPARE(page.hovspot_tooltip_formats(2.5, 1.2345).section(S("<br>"), 0, 0),
                 fent(S("CURVE_TIP_TM"), {{S("vf"), S("2.5")}}));
        // Choosing 1 ms halves the points.
        page.cbxSr->setCurrentIndex(1);
        page.cbxSr->setCurrentIndex(0);
        QCOMPARE(page.eff_rate(), 1.0);
        QCOMPARE(page.fasnplot()->dcnt(), 21);
        QVERIFY(!page.hovtip_x().contains(S("%.1f")));
    }

    void limitLines()
    {
        BoxAppWin aw;
        GraphPage page(&aw, true);
        page.set_fasnstat(
            stored_stat(1, curve_points(30), 1, {{S("downshift_speed"), qint64(50)}}));
        page.show();
        QCOMPARE(item_names(page), QStringList{S("DS_TOR")});
        page.cbHilo->setChecked(true);
        QCOMPARE(item_names(page), (QStringList{S("DS_TOR"), S("HI_TOR"), S("LO_TOR")}));
        const auto *hi =
            qobject_cast<InfLine *>(page.fasnplot()->pltr->viewitems().at(1).second.item);
        QVERIFY(hi);
        QCOMPARE(hi->value(), 2.5);
        // Another unit: the lines follow.
        page.cbxTorUnit->setCurrentIndex(4);
        for (const auto &[name, vi] : page.fasnplot()->pltr->viewitems())
            if (name == QLatin1String("HI_TOR"))
                QVERIFY(qAbs(qobject_cast<InfLine *>(vi.item)->value() - 250.0) < 1e-3);
        // Torque and angle: angle lines on the right; in step-angle mode none.
        page.cbxChart->setCurrentIndex(int(enum_value(ChartType::CHART_TYPE_TOR_ANG)));
        QVERIFY(item_names(page).contains(S("HI_ANG")));
        page.cbStepAng->setChecked(true);
        QVERIFY(!item_names(page).contains(S("HI_ANG")));
        QVERIFY(store().chart_use_step_angle);
        QCOMPARE(store().chart_type, int(enum_value(ChartType::CHART_TYPE_TOR_ANG)));
        page.img_dir = imgs.path();
        QCoreApplication::processEvents(); // the plot laid out at its size
        page.on_save_image();
        QVERIFY2(page.last_image().endsWith(S("_T\u03b8_1.png")), qPrintable(page.last_image()));
        // Unchecked: the limit lines go, the downshift line stays.
        page.cbHilo->setChecked(false);
        QCOMPARE(item_names(page), QStringList{S("DS_TOR")});
    }

    // Torque and angle: the right axis is the left one scaled by the curves'
    // highest values, and the high angle limit lies far above the highest
    // angle drawn; the fit made at the drawing and a double-click both bring
    // every limit line into view.
    void highAngleLineInView()
    {
        store().chart_type = int(enum_value(ChartType::CHART_TYPE_TOR_ANG));
        BoxAppWin aw;
        GraphPage page(&aw, true);
        page.set_fasnstat(stored_stat(1, curve_points(30), 1,
                                      {{S("high_torque"), qint64(4000)},
                                       {S("low_torque"), qint64(1000)},
                                       {S("high_angle"), qint64(1472)},
                                       {S("low_angle"), qint64(100)}}));
        page.resize(1218, 736);
        page.show();
        page.cbHilo->setChecked(true);
        QCOMPARE(item_names(page),
                 (QStringList{S("HI_TOR"), S("LO_TOR"), S("HI_ANG"), S("LO_ANG")}));
        FasnPlot *fp = page.fasnplot();
        const auto in_view = [fp] {
            const QCPRange l = fp->vb->y_range();
            const QCPRange r = fp->r_av->vb->y_range();
            return l.contains(0.4) && l.contains(0.1) && r.contains(1472) && r.contains(100);
        };
        QVERIFY2(in_view(), qPrintable(S("right axis %1 to %2")
                                           .arg(fp->r_av->vb->y_range().lower)
                                           .arg(fp->r_av->vb->y_range().upper)));
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        fp->vb->set_y_range(0, 0.2);
        QVERIFY(!in_view());
        fp->plot_widget()->replot(QCustomPlot::rpImmediateRefresh);
        QTest::mouseDClick(fp->plot_widget(), Qt::LeftButton, {},
                           fp->vb->scene_rect().center().toPoint());
        QVERIFY(in_view());
    }

    void firstShowAtAnAngleChart()
    {
        store().chart_type = int(enum_value(ChartType::CHART_TYPE_ANG));
        BoxAppWin aw;
        GraphPage page(&aw, true);
        page.set_fasnstat(stored_stat(1, curve_points(10)));
        page.show();
        QCOMPARE(page.cbxChart->currentIndex(), int(enum_value(ChartType::CHART_TYPE_ANG)));
        QCOMPARE(page.hovtip_y0(), fent(S("CURVE_TIP_ANG")));
        QVERIFY(page.hovtip_y1().isEmpty());
        const QString tip = page.hovspot_tooltip_formats(12, 300);
        QVERIFY2(tip.contains(S(">12</b> ms<br>")), qPrintable(tip));
        QVERIFY2(tip.contains(S(">300</b>")), qPrintable(tip));
        // A torque chart shows the unit's decimals and name.
        page.cbxChart->setCurrentIndex(int(enum_value(ChartType::CHART_TYPE_TOR_RPM)));
        QVERIFY(page.hovspot_tooltip_formats(1, 1.5).contains(S(">1.500</b> N.m")));
        QVERIFY(page.hovspot2_tooltip_formats(1, 300).contains(S(">300</b> rpm")));
    }

    void imageFolderThatCannotBeMade()
    {
        BoxAppWin aw;
        GraphPage page(&aw, true);
        QFile blocker(imgs.filePath(S("not-a-folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        page.img_dir = blocker.fileName();
        page.set_fasnstat(stored_stat(1, curve_points(10)));
        page.show();
        QCoreApplication::processEvents(); // the plot laid out at its size
        page.on_save_image();
        QCOMPARE(aw.errors, QStringList{S("Image save failed")});
        QCOMPARE(aw.error_heads, QStringList{fent(S("ERROR"))});
        QVERIFY(aw.infos.isEmpty());
    }

    void curveLongerThanTheBuffers()
    {
        // 61,500 whole points and half a point at 1 ms.
        QByteArray points = curve_points(61500);
        points += QByteArray(7, '\x01');
        BoxAppWin aw;
        GraphPage page(&aw, true);
        page.set_fasnstat(stored_stat(1, points));
        page.show();
        QCOMPARE(page.fasnplot()->dcnt(), page.fasnplot()->capacity());
        QCOMPARE(page.fasnplot()->capacity(), 61000);
        QCOMPARE(page.fasnplot()->get_xydata().first.size(), size_t(61000));
    }

    void noSnapshot()
    {
        BoxAppWin aw;
        GraphPage page(&aw, true);
        page.show();
        QVERIFY(!page.btnSave->isEnabled());
        QCOMPARE(page.lbStMsg->full_text(), QString());
        QCoreApplication::processEvents(); // the plot laid out at its size
        page.on_save_image();
        QVERIFY(aw.infos.isEmpty() && aw.errors.isEmpty());
    }

    // ---- live --------------------------------------------------------------------------

    void liveWithoutTools()
    {
        BoxAppWin aw;
        GraphPage page(&aw);
        page.resize(1218, 736);
        page.show();
        QCOMPARE(page.cbxTool->currentIndex(), -1);
        QCOMPARE(page.cbxTool->placeholderText(), S("No Connected Tools"));
        QCOMPARE(page.cbxTool->styleSheet(), S("QComboBox{color:#888;background:#fff;}"));
        QVERIFY(page.lbConnSt->pixmap().isNull());
        QCOMPARE(page.lbJobIdVal->text(), S("-"));
        QCOMPARE(page.lbStMsg->full_text(), QString());
        QVERIFY(!page.btnSave->isEnabled());
        QVERIFY(page.lbSysSn->isHidden());
        QVERIFY(page.wxFooter->isHidden());
        QCOMPARE(store().grid_tools[GRID_TILE_SLOTS], QString());
        QVERIFY(aw.debug_vars.contains(S("graph")));
    }

    void liveFollowsItsTool()
    {
        BoxAppWin aw;
        LiveFeed feed(aw);
        livefix::ToolOpts o;
        o.sample_rate = 2;
        const Record a1 = livefix::tool_auth(kSn, 5001, o);
        const Record a2 = livefix::tool_auth(S("SN0002"), 5002);
        GraphPage page(&aw);
        page.img_dir = imgs.path();
        page.resize(1218, 736);
        page.show();

        // The first tool becomes current at once; a second is only listed.
        livefix::put_online(a1);
        emit aw.signal_tool_conn_changed(true, a1);
        QCOMPARE(page.curr_tool_sn(), std::optional<QString>(kSn));
        QCOMPARE(page.cbxTool->currentText(), S("Tool SN0001 (127.0.0.1:5001)"));
        QCOMPARE(page.lbStMsg->full_text(), S("INIT"));
        QCOMPARE(page.sr(), 2.0);
        livefix::put_online(a2);
        emit aw.signal_tool_conn_changed(true, a2);
        QCOMPARE(page.curr_tool_sn(), std::optional<QString>(kSn));
        QCOMPARE(page.tool_sns(), (QStringList{kSn, S("SN0002")}));
        emit aw.signal_tool_conn_changed(true, a2);
        QCOMPARE(page.tool_sns().size(), 2);

        // Onset: READY with its numbers; results of another tool change nothing.
        feed.onset(kSn, livefix::onset_rec(S("J"), S("Q")));
        QCOMPARE(page.lbStMsg->full_text(), S("READY"));
        QCOMPARE(page.lbSeqIdVal->text(), S("2"));
        feed.chunk(S("SN0002"), curve_points(10));
        feed.result(S("SN0002"), livefix::fasn_rec(ST_NG, 5));
        QCOMPARE(page.lbStMsg->full_text(), S("READY"));
        QVERIFY(!page.btnSave->isEnabled());

        // A result with its chunks: drawn once, at the tool's interval.
        feed.chunk(kSn, curve_points(50));
        feed.chunk(kSn, curve_points(30));
        QCOMPARE(page.fasnplot()->dcnt(), 1);
        Record r = livefix::fasn_rec(ST_OK, 0);
        r.insert(S("tool_name"), S("Tool SN0001"));
        r.insert(S("file_ttag"), S("20300102030405"));
        feed.result(kSn, r);
        QTRY_VERIFY(!page.news_due());
        QCOMPARE(page.lbStMsg->full_text(), S("OK"));
        QCOMPARE(page.fasnplot()->dcnt(), 81);
        QCOMPARE(page.eff_rate(), 2.0);
        QVERIFY(page.btnSave->isEnabled());
        // An onset while a result is shown keeps the result's numbers.
        feed.onset(kSn, livefix::onset_rec(S("J"), S("Q")));
        QCOMPARE(page.lbStMsg->full_text(), S("OK"));
        QVERIFY(livefix::grab_in_languages(aw, &page, S("graph-live")));

        // The tool goes offline: grey, offline icon, result and curve stay.
        livefix::take_offline(kSn);
        emit aw.signal_tool_conn_changed(false, a1);
        QCOMPARE(page.cbxTool->currentIndex(), -1);
        QCOMPARE(page.cbxTool->placeholderText(), S("Tool SN0001 (127.0.0.1:5001)"));
        QCOMPARE(page.cbxTool->styleSheet(), S("QComboBox{color:#444;background:#aaa;}"));
        QVERIFY(!page.lbConnSt->pixmap().isNull());
        QCOMPARE(page.tool_sns(), QStringList{S("SN0002")});
        QCOMPARE(page.lbStMsg->full_text(), S("OK"));
        QCOMPARE(page.fasnplot()->dcnt(), 81);
        QCoreApplication::processEvents(); // the plot laid out at its size
        page.on_save_image();
        QVERIFY(page.last_image().endsWith(S("Tool SN0001/SN0001_20300102030405_T_1.png")));
        emit aw.signal_tool_conn_changed(false, a1);

        // Back again: chosen, INIT, empty plot.
        livefix::put_online(a1);
        emit aw.signal_tool_conn_changed(true, a1);
        QCOMPARE(page.cbxTool->currentText(), S("Tool SN0001 (127.0.0.1:5001)"));
        QCOMPARE(page.lbStMsg->full_text(), S("INIT"));
        QVERIFY(!page.btnSave->isEnabled());
        QVERIFY(page.lbConnSt->pixmap().isNull());

        // A READY result without chunks clears the plot.
        feed.onset(kSn, livefix::onset_rec(S("J"), S("Q")));
        feed.result(kSn, livefix::fasn_rec(ST_READY, 0));
        QTRY_VERIFY(!page.news_due());
        QCOMPARE(page.lbStMsg->full_text(), S("READY"));
        QVERIFY(!page.btnSave->isEnabled());

        // Choosing the other tool.
        page.cbxTool->setCurrentIndex(0);
        QCOMPARE(page.curr_tool_sn(), std::optional<QString>(S("SN0002")));
        QCOMPARE(page.lbStMsg->full_text(), S("INIT"));
    }

    // A burst of results of the tool followed: the page draws none of them
    // while the burst lasts, then the last one with its curve.
    void liveBurstDrawsTheNewest()
    {
        BoxAppWin aw;
        LiveFeed feed(aw);
        livefix::put_online(livefix::tool_auth(kSn, 5001));
        GraphPage page(&aw);
        page.show();
        feed.onset(kSn, livefix::onset_rec(S("J"), S("Q")));
        for (int r = 1; r <= 200; ++r) {
            feed.chunk(kSn, curve_points(r % 40 + 1));
            feed.result(kSn, livefix::fasn_rec(r % 2 ? ST_OK : ST_NG, r % 2 ? 0 : 5));
        }
        QCOMPARE(page.lbStMsg->full_text(), S("READY"));
        QCOMPARE(page.fasnplot()->dcnt(), 1);
        QTRY_VERIFY(!page.news_due());
        QCOMPARE(page.lbStMsg->full_text(), S("NG"));
        QCOMPARE(page.fasnplot()->dcnt(), 1 + 200 % 40 + 1);
        QVERIFY(page.btnSave->isEnabled());
    }

    void liveToolLeftWhileHidden()
    {
        BoxAppWin aw;
        LiveFeed feed(aw);
        const Record a1 = livefix::tool_auth(kSn, 5001);
        livefix::put_online(a1);
        GraphPage page(&aw);
        page.show();
        feed.onset(kSn, livefix::onset_rec(S("J"), S("Q")));
        feed.chunk(kSn, curve_points(20));
        feed.result(kSn, livefix::fasn_rec(ST_NG, 5));
        QTRY_VERIFY(!page.news_due());
        QCOMPARE(page.fasnplot()->dcnt(), 21);
        page.hide();
        QCOMPARE(page.fasnplot()->dcnt(), 1);
        livefix::take_offline(kSn);
        page.show();
        QCOMPARE(page.curr_tool_sn(), std::optional<QString>(kSn));
        QCOMPARE(page.cbxTool->currentIndex(), -1);
        QCOMPARE(page.lbStMsg->full_text(), S("NG"));
        QCOMPARE(page.fasnplot()->dcnt(), 21);
        QVERIFY(!page.lbConnSt->pixmap().isNull());
    }

    void liveStartsAtTheDevicesRate()
    {
        store().device.insert(S("datalog_frequency"), qint64(0));
        BoxAppWin aw;
        LiveFeed feed(aw);
        livefix::ToolOpts o;
        o.sample_rate = 0;
        const Record a1 = livefix::tool_auth(kSn, 5001, o);
        livefix::put_online(a1);
        GraphPage page(&aw);
        page.show();
        QCOMPARE(page.cbxSr->currentText(), S("1 ms"));
        feed.onset(kSn, livefix::onset_rec(S("J"), S("Q")));
        feed.chunk(kSn, curve_points(40));
        feed.result(kSn, livefix::fasn_rec(ST_OK, 0));
        QTRY_VERIFY(!page.news_due());
        QCOMPARE(page.sr(), 0.5);
        QCOMPARE(page.eff_rate(), 1.0);
        QCOMPARE(page.fasnplot()->dcnt(), 21);
    }

    void languageChange()
    {
        BoxAppWin aw;
        GraphPage page(&aw, true);
        page.set_fasnstat(stored_stat(1, curve_points(10)));
        page.show();
        lang().setup(LANG_ZH_CN);
        emit aw.signal_lang_changed();
        QCOMPARE(page.btnSave->text(), fent(S("SAVE_IMG")));
        QCOMPARE(page.cbxChart->itemText(3), fent(S("CHART_TYPE_TOR_ANG")));
        QCOMPARE(page.cbxTorUnit->itemText(1), fent(S("TOR_UNIT_NM")));
        QCOMPARE(page.hovtip_x(), fent(S("CURVE_TIP_TM"), {{S("vf"), S("%d")}}));
        QVERIFY(!page.hovspot()->tooltip->visible());
        lang().setup(LANG_EN);
    }
};

QTEST_MAIN(TstGraphPage)
#include "tst_graphpage.moc"
