// The curve widget: chunk decoding into the shared buffers, capacity, curve
// per step, live drawing cadence, axis bounds and labels, right-axis scaling,
// limit lines and downshift marks, in all three languages.

#include "plotfixture.h"

#include "core/lang.h"
#include "views/plot/fasndefs.h"
#include "views/plot/fasnplot.h"
#include "views/plot/infline.h"
#include "views/plot/legend.h"
#include "views/plot/ploterror.h"
#include "views/plot/spotitem.h"
#include "views/plot/textitem.h"

#include <QTest>

namespace {

// Consecutive points of one step with only torque set; torque is packed in ten-thousandths, so
// 10000 decodes as 1 and the y values equal the point numbers in most rows below.
QByteArray tor_points(int step, std::initializer_list<quint32> torques, int first_dsn = 1)
{
    QByteArray out;
    int dsn = first_dsn;
    for (quint32 t : torques)
        out += curve_point(step, dsn++, t, 0, 0, 0);
    return out;
}

// A copy of the span, so QCOMPARE can print both sides.
QList<float> to_list(std::span<const float> s)
{
    return QList<float>(s.begin(), s.end());
}

// Graph keys as floats, to compare with the float lists the tests expect.
QList<float> keys_of(const QCPGraph *g)
{
    QList<float> out;
    for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it)
        out.append(float(it->key));
    return out;
}

QList<float> values_of(const QCPGraph *g)
{
    QList<float> out;
    for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it)
        out.append(float(it->value));
    return out;
}

// Names of the plotter's curves in its order, e.g. L1 then R1 for a step with a right-axis curve.
QStringList curve_names(const FasnPlot &fp)
{
    QStringList out;
    for (const auto &entry : fp.pltr->curves())
        out.append(entry.first);
    return out;
}

QStringList legend_texts(const FasnPlot &fp)
{
    QStringList out;
    const Legend *legend = fp.pltr->legend();
    for (int i = 0; i < legend->itemCount(); ++i)
        out.append(static_cast<QCPPlottableLegendItem *>(legend->item(i))->plottable()->name());
    return out;
}

} // namespace

class TstFasnPlot : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        lang().setup(LANG_EN);
        // The buffers are shared between plots, so they are zeroed before each test to keep one
        // test's points out of the next.
        g_ary0.fill(0);
        g_ary1.fill(0);
    }
    void cleanupTestCase() { lang().setup(LANG_EN); }

    void decode_data();
    void decode();
    void step_curves_join();
    void same_step_continues_and_returning_step_begins_anew();
    void rundown_capacity_data();
    void rundown_capacity();
    void reset_states();
    void torque_is_converted_unrounded();
    void live_cadence();
    void step_colours_data();
    void step_colours();
    void torque_bounds_and_labels_data();
    void torque_bounds_and_labels();
    void yaxis_kinds();
    void right_axis_scaling();
    void bad_axis_kinds_data();
    void bad_axis_kinds();
    void unbound_drops_chunks();
    void laststep_ymark();
    void hlines();
    void fit_covers_the_right_axis_lines();
    void draw_live_draws_what_came();
    void live_curve_starts_in_the_last_frame();
    void labels_in_three_languages();
};

void TstFasnPlot::decode_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("step_angle");
    QTest::addColumn<QList<float>>("xs");
    QTest::addColumn<QList<float>>("ys");
    QTest::addColumn<QStringList>("curves");

    const QByteArray angles = curve_point(1, 1, 0, -10, 0, -3) + curve_point(1, 2, 0, -25, 0, -8) +
                              curve_point(1, 3, 0, 70000, 0, 2);
    // At 1 ms spacing x is the point's index, with the origin at index 0 and value 0 ahead of the
    // decoded points.
    QTest::newRow("negative total angles") << angles << D_ANG << false << QList<float>{0, 1, 2, 3}
                                           << QList<float>{0, -10, -25, 70000} << QStringList{"L1"};
    // With step-angle mode the last field of each point is used instead of the total angle.
    QTest::newRow("negative step angles") << angles << D_ANG << true << QList<float>{0, 1, 2, 3}
                                          << QList<float>{0, -3, -8, 2} << QStringList{"L1"};
    // Step 1, point 2, 12.3456 N.m, -10 degrees, 300 rpm, step angle -5.
    const QByteArray golden = QByteArray::fromHex("010200"
                                                  "40e20100"
                                                  "f6ffffff"
                                                  "2c01"
                                                  "fbff");
    // The point number inside the bytes is 2, yet x is 1: x follows the count of decoded points,
    // not the number the tool sent.
    QTest::newRow("golden point, torque") << golden << D_TOR << false << QList<float>{0, 1}
                                          << QList<float>{0, 12.3456f} << QStringList{"L1"};
    QTest::newRow("golden point, speed") << golden << D_RPM << false << QList<float>{0, 1}
                                         << QList<float>{0, 300} << QStringList{"L1"};
    // A new step starts a new curve, named after its first point, here L3.
    QTest::newRow("step change inside a chunk")
        << tor_points(1, {10000, 20000}) + tor_points(2, {30000, 40000}, 3) << D_TOR << false
        << QList<float>{0, 1, 2, 3, 4} << QList<float>{0, 1, 2, 3, 4} << QStringList{"L1", "L3"};
    // A step byte of 0 ends decoding of the chunk, so the 90000 and 50000 torques never appear.
    QTest::newRow("step 0 mid-chunk ends it")
        << tor_points(1, {10000}) + curve_point(0, 2, 90000, 0, 0, 0) + tor_points(1, {50000}, 3)
        << D_TOR << false << QList<float>{0, 1} << QList<float>{0, 1} << QStringList{"L1"};
    // A chunk that starts with step 0 decodes nothing and makes no curve; only the origin stays.
    QTest::newRow("first step byte 0: nothing")
        << curve_point(0, 1, 10000, 0, 0, 0) + tor_points(1, {20000}) << D_TOR << false
        << QList<float>{0} << QList<float>{0} << QStringList{};
    // Seven trailing bytes are less than one 15-byte point and are ignored.
    QTest::newRow("partial point at the end")
        << tor_points(1, {10000}) + QByteArray("\x01\x02\x00\x10\x27\x00\x00", 7) << D_TOR << false
        << QList<float>{0, 1} << QList<float>{0, 1} << QStringList{"L1"};
    QTest::newRow("empty chunk") << QByteArray() << D_TOR << false << QList<float>{0}
                                 << QList<float>{0} << QStringList{};
    // Speed is read unsigned: 65535 stays positive.
    QTest::newRow("largest speed")
        << curve_point(1, 1, 0, 0, 65535, 0) << D_RPM << false << QList<float>{0, 1}
        << QList<float>{0, 65535} << QStringList{"L1"};
}

void TstFasnPlot::decode()
{
    QFETCH(QByteArray, chunk);
    QFETCH(int, kind);
    QFETCH(bool, step_angle);
    QFETCH(QList<float>, xs);
    QFETCH(QList<float>, ys);
    QFETCH(QStringList, curves);

    FasnPlot fp(nullptr);
    fp.set_yaxis(kind);
    fp.set_step_angle_mode(step_angle);
    // Binding the buffers at 1 ms per point must come after the axis and angle settings, since the
    // curves are made from them.
    fp.reset_curve(1);
    fp.update_curve(chunk, true);
    // The silent update only decodes; this call draws the last curve and fixes the data compared
    // below.
    fp.update_last_curve();
    const auto [x, y] = fp.get_xydata();
    QCOMPARE(to_list(x), xs);
    QCOMPARE(to_list(y), ys);
    QCOMPARE(curve_names(fp), curves);
    // dcnt includes the origin, so it equals the number of x values.
    QCOMPARE(fp.dcnt(), int(xs.size()));
}

void TstFasnPlot::step_curves_join()
{
    FasnPlot fp(nullptr);
    fp.reset_curve(1);
    fp.update_curve(tor_points(1, {10000, 20000}) + tor_points(2, {30000, 40000}, 3), true);
    QCPGraph *first = fp.pltr->get_curve("L1");
    QVERIFY(first);
    // The finished step is drawn at the step change, from the origin to its
    // last point.
    QCOMPARE(keys_of(first), (QList<float>{0, 1, 2}));
    QCOMPARE(values_of(first), (QList<float>{0, 1, 2}));
    // Index 2 is the last point of step 1, where the L3 curve begins.
    QCOMPARE(fp.cur_stepidx(), 2);
    fp.update_last_curve();
    QCPGraph *second = fp.pltr->get_curve("L3");
    QCOMPARE(keys_of(second), (QList<float>{2, 3, 4}));
    QCOMPARE(values_of(second), (QList<float>{2, 3, 4}));
}

void TstFasnPlot::same_step_continues_and_returning_step_begins_anew()
{
    FasnPlot fp(nullptr);
    fp.reset_curve(1);
    fp.update_curve(tor_points(1, {1, 2}));
    // A chunk continuing the same step adds to L1 rather than starting a curve.
    fp.update_curve(tor_points(1, {3}, 3));
    QCOMPARE(curve_names(fp), QStringList{"L1"});
    fp.update_curve(tor_points(2, {4}, 4));
    // Returning to step 1 after step 2 starts a third curve, L5, not a continuation of L1, and its
    // legend repeats "step-1".
    fp.update_curve(tor_points(1, {5}, 5));
    QCOMPARE(curve_names(fp), (QStringList{"L1", "L4", "L5"}));
    QCOMPARE(legend_texts(fp), (QStringList{"step-1", "step-2", "step-1"}));
    QCOMPARE(fp.cur_step(), 1);
    // cur_stepidx is the index the running step began from: the point before L5, index 4.
    QCOMPARE(fp.cur_stepidx(), 4);
}

void TstFasnPlot::rundown_capacity_data()
{
    QTest::addColumn<double>("sr");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("held");

    // Indexes held, the origin included: min(61,000, 61,000 / sr).
    QTest::newRow("0.5 ms, 61,000 points") << 0.5 << 61000 << 61000;
    QTest::newRow("1 ms, 61,000 points") << 1.0 << 61000 << 61000;
    // 60,999 points plus the origin fill all 61,000 indexes.
    QTest::newRow("1 ms, 60,999 points fit") << 1.0 << 60999 << 61000;
    // 61,000 / 2 = 30,500 indexes; the last 500 of the 31,000 points are dropped.
    QTest::newRow("2 ms") << 2.0 << 31000 << 30500;
    // 61,000 / 5 = 12,200 indexes.
    QTest::newRow("5 ms") << 5.0 << 13000 << 12200;
    // 61,000 / 10 = 6,100 indexes, so most of the points are dropped.
    QTest::newRow("10 ms, 61,000 points") << 10.0 << 61000 << 6100;
}

void TstFasnPlot::rundown_capacity()
{
    QFETCH(double, sr);
    QFETCH(int, points);
    QFETCH(int, held);

    FasnPlot fp(nullptr);
    fp.reset_curve(sr);
    // The tool's chunks of at most 73 points, drawn live.
    QByteArray chunk;
    for (int k = 1; k <= points; ++k) {
        // Torque k × 10000 decodes to k, so y at index k equals k, checked at y[1] and y.back().
        chunk += curve_point(1, k & 0xffff, quint32(k) * 10000, 0, 0, 0);
        // 73 × 15 = 1095 bytes: a full chunk is sent, and the rest goes out with the last point.
        if (chunk.size() == 73 * 15 || k == points) {
            fp.update_curve(chunk);
            chunk.clear();
        }
    }
    fp.update_last_curve();
    const auto [x, y] = fp.get_xydata();
    QCOMPARE(fp.dcnt(), held);
    QCOMPARE(int(x.size()), held);
    QCOMPARE(int(y.size()), held);
    // At 2 ms the last held x is (30,500 − 1) × 2 = 60,998.
    QCOMPARE(x.back(), float((held - 1) * sr));
    QCOMPARE(y.back(), float(held - 1));
    QCOMPARE(y[1], 1.0f);
    QCPGraph *curve = fp.pltr->get_curve("L1");
    QCOMPARE(curve->data()->size(), held);
    QCOMPARE(float(curve->data()->at(held - 1)->key), x.back());
}

void TstFasnPlot::reset_states()
{
    FasnPlot fp(nullptr);
    QVERIFY(!fp.bound());
    // A fresh plot is unbound, with 0.5 ms as its spacing until reset_curve sets one.
    QCOMPARE(fp.sr(), 0.5);

    fp.reset_curve(1);
    auto [x0, y0] = fp.get_xydata();
    QCOMPARE(to_list(x0), QList<float>{0});
    QCOMPARE(to_list(y0), QList<float>{0});
    QCOMPARE(int(fp.tm_ary().size()), 61000);

    fp.reset_curve(2);
    QCOMPARE(int(fp.tm_ary().size()), 30500);
    // Times step by the spacing: index 1 is at 2 ms, index 2 at 4 ms, the last at 30,499 × 2 =
    // 60,998.
    QCOMPARE(fp.tm_ary()[1], 2.0f);
    QCOMPARE(fp.tm_ary()[2], 4.0f);
    QCOMPARE(fp.tm_ary().back(), 60998.0f);

    fp.update_curve(tor_points(1, {10000, 20000}), true);
    fp.add_hline("HI_TOR", 1.5, {QColor("#f00"), QColor("#800"), 0.5, 1});
    fp.add_laststep_ymark("DS_TOR", 1);
    // Without an argument the spacing stays 2 ms; curves, marks, lines and legend go, and the
    // count returns to the origin alone.
    fp.reset_curve();
    QCOMPARE(fp.sr(), 2.0);
    QCOMPARE(int(fp.tm_ary().size()), 30500);
    QCOMPARE(fp.dcnt(), 1);
    QCOMPARE(fp.cur_step(), 0);
    QVERIFY(fp.pltr->curves().empty());
    QVERIFY(fp.pltr->markers().empty());
    QVERIFY(fp.pltr->viewitems().empty());
    QCOMPARE(fp.pltr->legend()->itemCount(), 0);
    QVERIFY(!fp.cur_curve());

    fp.reset_curve(0.5);
    QCOMPARE(int(fp.tm_ary().size()), 122000);
    // At 0.5 ms the time array holds 122,000 entries while the plot holds at most 61,000 points.
    QCOMPARE(fp.capacity(), 61000);

    fp.free_darray();
    QVERIFY(!fp.bound());
    // After the buffers are freed there is no data to hand out.
    QCOMPARE(fp.get_xydata().first.size(), size_t(0));
}

void TstFasnPlot::torque_is_converted_unrounded()
{
    FasnPlotOptions o;
    o.exh_unit = TOR_UNIT_KGFCM;
    FasnPlot fp(nullptr, o);
    // Kgf.cm is 10.2 times N.m: 123456 × 10.2 / 10000 = 125.92512, with no rounding.
    QCOMPARE(fp.tor_conv(123456), 123456 * 10.2 / 10000);
    fp.reset_curve(1);
    fp.update_curve(tor_points(1, {123456}), true);
    QCOMPARE(fp.get_xydata().second[1], 125.92512f);

    fp.set_torque_unit(TOR_UNIT_INLBS);
    QCOMPARE(fp.exh_unit(), TOR_UNIT_INLBS);
    // With shown and source unit both In.lbs, conversion is only the division by 10000.
    QCOMPARE(fp.tor_conv(123456), 12.3456);
    QVERIFY_THROWS_EXCEPTION(UnitError, fp.set_torque_unit(5));
    // A unit of 5 throws, and the unit set before stays.
    QCOMPARE(fp.src_unit(), TOR_UNIT_INLBS);
}

void TstFasnPlot::live_cadence()
{
    FasnPlot fp(nullptr);
    fp.set_yaxis(D_TOR, D_ANG);
    fp.reset_curve(1);
    const auto chunk = [](int first) {
        // Each chunk holds two points with angles 5 and 9 at 1 and 2 N.m.
        return curve_point(1, first, 10000, 5, 0, 0) + curve_point(1, first + 1, 20000, 9, 0, 0);
    };
    fp.update_curve(chunk(1));
    QCOMPARE(curve_names(fp), (QStringList{"L1", "R1"}));
    QCOMPARE(legend_texts(fp), (QStringList{"step-1 (torque)", "step-1 (angle)"}));
    // The first chunk makes the left and right curves of step 1 but draws neither.
    QCOMPARE(fp.cur_curve()->data()->size(), 0);
    QCOMPARE(fp.cur_curve2()->data()->size(), 0);
    QCOMPARE(fp.cur_curve2()->valueAxis(), fp.r_av->axis);

    fp.update_curve(chunk(3));
    // After the second chunk only the left curve is drawn: the origin and four points.
    QCOMPARE(fp.cur_curve()->data()->size(), 5);
    QCOMPARE(fp.cur_curve2()->data()->size(), 0);

    fp.update_curve(chunk(5));
    QCOMPARE(fp.cur_curve()->data()->size(), 5);
    // After the third the right curve is brought up to seven points while the left stays at five.
    QCOMPARE(fp.cur_curve2()->data()->size(), 7);
    // The right curve carries the angles, repeating 5, 9 for each chunk after the origin.
    QCOMPARE(values_of(fp.cur_curve2()), (QList<float>{0, 5, 9, 5, 9, 5, 9}));

    // Silent decoding neither draws nor counts.
    fp.update_curve(chunk(7), true);
    // The silent chunk left the count at three updates.
    QCOMPARE(fp.update_cnt(), 3);
    QCOMPARE(fp.cur_curve()->data()->size(), 5);
    fp.update_last_curve();
    QCOMPARE(fp.cur_curve()->data()->size(), 9);
    // The final draw brings both curves to the origin and all eight points.
    QCOMPARE(fp.cur_curve2()->data()->size(), 9);
}

void TstFasnPlot::step_colours_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QColor>("left");
    QTest::addColumn<QColor>("right");
    QTest::newRow("1") << 1 << QColor(0xffa500) << QColor(0x8930ac);
    QTest::newRow("2") << 2 << QColor(0x87d37c) << QColor(0xd37cc8);
    QTest::newRow("3") << 3 << QColor(0x8db2f5) << QColor(0xf5cf8d);
    QTest::newRow("4") << 4 << QColor(0xbf55ec) << QColor(0xa5ac58);
    QTest::newRow("5") << 5 << QColor(0x4f4788) << QColor(0xe8813f);
    QTest::newRow("6, past the table") << 6 << QColor(0x808080) << QColor(0xb0b0b0);
    // Every step past the fifth shares one grey pair of colours.
    QTest::newRow("255") << 255 << QColor(0x808080) << QColor(0xb0b0b0);
}

void TstFasnPlot::step_colours()
{
    QFETCH(int, step);
    QFETCH(QColor, left);
    QFETCH(QColor, right);
    FasnPlotOptions o;
    o.cw = 2;
    FasnPlot fp(nullptr, o);
    fp.set_yaxis(D_TOR, D_RPM);
    fp.reset_curve(1);
    fp.update_curve(curve_point(step, 1, 10000, 0, 100, 0));
    QCOMPARE(fp.cur_curve()->pen().color(), left);
    QCOMPARE(fp.cur_curve2()->pen().color(), right);
    // The width option cw sets the pen width of the curves.
    QCOMPARE(fp.cur_curve()->pen().widthF(), 2.0);
}

void TstFasnPlot::torque_bounds_and_labels_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("bound");
    QTest::addColumn<QString>("label");
    QTest::newRow("Kgf.m") << TOR_UNIT_KGFM << 3.06 << "Torque (Kgf.m)";
    QTest::newRow("N.m") << TOR_UNIT_NM << 30.0 << "Torque (N.m)";
    QTest::newRow("Kgf.cm") << TOR_UNIT_KGFCM << 306.0 << "Torque (Kgf.cm)";
    QTest::newRow("In.lbs") << TOR_UNIT_INLBS << 265.62 << "Torque (In.lbs)";
    QTest::newRow("cN.m") << TOR_UNIT_CNM << 3000.0 << "Torque (cN.m)";
}

void TstFasnPlot::torque_bounds_and_labels()
{
    QFETCH(int, unit);
    QFETCH(double, bound);
    QFETCH(QString, label);
    // The table is indexed by unit, giving the torque bound of each.
    QCOMPARE(TOR_Y_MAXMIN[size_t(unit)], bound);

    FasnPlot fp(nullptr);
    // The tool's torque is N.m; the second argument is the unit shown.
    fp.set_torque_unit(TOR_UNIT_NM, unit);
    QCOMPARE(*fp.vb->limits().y_max, bound);
    QCOMPARE(*fp.vb->limits().y_min, -bound);
    QCOMPARE(fp.pltr->get_axis("left")->label(), label);
    fp.vb->set_y_range(-1e6, 1e6);
    QCOMPARE(fp.vb->y_range().lower, -bound);
    // A wider range is clamped to ±bound.
    QCOMPARE(fp.vb->y_range().upper, bound);

    // Torque on the right axis takes the label there.
    fp.set_yaxis(D_ANG, D_TOR);
    fp.set_torque_unit(unit);
    QCOMPARE(fp.pltr->get_axis("right")->label(), label);
    // The left axis, now angle, takes the angle label.
    QCOMPARE(fp.pltr->get_axis("left")->label(), QStringLiteral("Angle º"));
}

void TstFasnPlot::yaxis_kinds()
{
    FasnPlot fp(nullptr);
    // The right axis is hidden until a second kind is set.
    QVERIFY(!fp.r_av->axis->visible());
    QCOMPARE(fp.pltr->get_axis("bottom")->label(), QStringLiteral("Time (ms)"));

    fp.set_yaxis(D_ANG);
    QCOMPARE(*fp.vb->limits().y_max, 64000.0);
    QCOMPARE(fp.pltr->get_axis("left")->label(), QStringLiteral("Angle º"));
    fp.set_step_angle_mode(true);
    QCOMPARE(fp.pltr->get_axis("left")->label(), QStringLiteral("Step Angle º"));

    fp.set_yaxis(D_RPM);
    QCOMPARE(*fp.vb->limits().y_min, -3600.0);
    QCOMPARE(fp.pltr->get_axis("left")->label(), QStringLiteral("Speed (rpm)"));
    // With one kind the right label is cleared.
    QCOMPARE(fp.pltr->get_axis("right")->label(), QString());

    fp.set_yaxis(D_TOR, D_RPM);
    QVERIFY(fp.r_av->axis->visible());
    QCOMPARE(*fp.vb->limits().y_max, 30.0);
    QCOMPARE(fp.pltr->get_axis("right")->label(), QStringLiteral("Speed (rpm)"));
    // The right axis has a much wider limit than the left torque bound of 30.
    QCOMPARE(*fp.r_av->vb->limits().y_max, 1e9);

    fp.set_yaxis(D_TOR);
    // Dropping the second kind hides the right axis again.
    QVERIFY(!fp.r_av->axis->visible());
}

void TstFasnPlot::right_axis_scaling()
{
    FasnPlot fp(nullptr);
    fp.set_yaxis(D_TOR, D_ANG);
    fp.reset_curve(1);
    // Before any rescale the right axis shows ten thousand times the left.
    fp.vb->set_y_range(-1, 10);
    // Before any rescale the factor is 10000: 10 × 10000 = 100,000.
    QCOMPARE(fp.r_av->vb->y_range().upper, 100000.0);

    // All zero up to dcnt: the factor is 1.
    fp.update_last_curve();
    QCOMPARE(fp.r_av->vb->y_range().lower, -1.0);
    QCOMPARE(fp.r_av->vb->y_range().upper, 10.0);

    fp.update_curve(curve_point(1, 1, 20000, 120, 0, 0) + curve_point(1, 2, 50000, 200, 0, 0) +
                    curve_point(1, 3, 40000, -30, 0, 0));
    fp.update_last_curve();
    // Highest left 5, highest right 200: the right range is 40 times the left.
    QCOMPARE(fp.r_av->range_trans(1), 40.0);
    // -1 × 40 = -40 and 10 × 40 = 400.
    QCOMPARE(fp.r_av->vb->y_range().lower, -40.0);
    QCOMPARE(fp.r_av->vb->y_range().upper, 400.0);
    // The right axis follows later changes of the left range.
    fp.vb->set_y_range(0, 2);
    // The new upper bound 2 × 40 = 80.
    QCOMPARE(fp.r_av->vb->y_range().upper, 80.0);
}

void TstFasnPlot::bad_axis_kinds_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<QString>("error");
    QTest::newRow("left none") << D_NONE << D_NONE << "incorrect l_axis(0)";
    QTest::newRow("left 3") << 3 << D_NONE << "incorrect l_axis(3)";
    QTest::newRow("right 8") << D_TOR << 8 << "incorrect r_axis(8)";
}

void TstFasnPlot::bad_axis_kinds()
{
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(QString, error);
    FasnPlot fp(nullptr);
    // The bad kinds are accepted here; the error only comes with reset_curve.
    fp.set_yaxis(left, right);
    try {
        fp.reset_curve(1);
        QFAIL("no error");
    } catch (const PlotError &e) {
        QCOMPARE(e.message(), error);
    }
}

void TstFasnPlot::unbound_drops_chunks()
{
    FasnPlot fp(nullptr);
    fp.update_curve(tor_points(1, {10000}));
    // Unbound, the chunk is dropped and only the origin is counted.
    QCOMPARE(fp.dcnt(), 1);
    QVERIFY(fp.pltr->curves().empty());
    fp.add_laststep_ymark("DS_TOR", 0);
    QVERIFY(fp.pltr->markers().empty());
    // Drawing an unbound plot must not throw.
    fp.update_last_curve();

    fp.reset_curve(1);
    fp.update_curve(tor_points(1, {10000}));
    fp.free_darray();
    fp.update_curve(tor_points(1, {20000}));
    // Freeing does not reset the count; the chunk after it is dropped, so the count stays at the
    // origin and the one point.
    QCOMPARE(fp.dcnt(), 2);
}

void TstFasnPlot::laststep_ymark()
{
    FasnPlot fp(nullptr);
    fp.set_yaxis(D_TOR, D_ANG);
    fp.reset_curve(2);
    // Step 2 starts from index 2 at torque 2; its torques then run 3, 5, 7 at 2 ms per index.
    fp.update_curve(tor_points(1, {10000, 20000}) + curve_point(2, 3, 30000, 10, 0, 0) +
                    curve_point(2, 4, 50000, 20, 0, 0) + curve_point(2, 5, 70000, 30, 0, 0));
    // The running step's values, from the last point of the step before.
    fp.add_laststep_ymark("DS_TOR", 4.5);
    QCOMPARE(fp.pltr->markers().size(), size_t(1));
    const Marker m = fp.pltr->markers().front().second;
    QCOMPARE(fp.pltr->markers().front().first, QStringLiteral("DS_TOR"));
    // 4.5 lies between 3 at index 3 and 5 at index 4, so the mark sits on index 4: x = 4 × 2 = 8,
    // y = 5.
    QCOMPARE(m.mark->position->coords(), QPointF(8, 5));
    QCOMPARE(m.label->text(), QStringLiteral("\u2192"));
    QCOMPARE(m.affix->text(), QStringLiteral("Downshift Torque"));
    QCOMPARE(m.affix->anchor(), QPointF(1.2, 0.5));
    QCOMPARE(m.vb, fp.vb);

    fp.add_laststep_ymark("DS_ANG", 15, true);
    const Marker a = fp.pltr->markers().back().second;
    QCOMPARE(a.vb, fp.r_av->vb.get());
    // On the right, the step's angles run 0, 10, 20, 30; 15 is first reached at index 4, giving
    // (8, 20).
    QCOMPARE(a.mark->position->coords(), QPointF(8, 20));
    // A right-axis affix sits slightly further out than a left one.
    QCOMPARE(a.affix->anchor(), QPointF(1.22, 0.5));

    fp.add_laststep_ymark("DS_TOR", 9);
    // A mark with a name already used replaces it, so there are still two.
    QCOMPARE(fp.pltr->markers().size(), size_t(2));

    lang().setup(LANG_ZH_TW);
    fp.retranslate();
    QCOMPARE(m.affix->text(), QStringLiteral("降速點扭力"));
    // The affix anchor follows the text's language as well as its words.
    QCOMPARE(m.affix->anchor(), QPointF(1.32, 0.5));
}

void TstFasnPlot::hlines()
{
    FasnPlot fp(nullptr);
    fp.set_yaxis(D_TOR, D_ANG);
    InfLine *hi =
        fp.add_hline("HI_TOR", 7.5, {QColor("#f00"), QColor("#800"), 0.3, 5}, false, "hi_line");
    // true puts the line on the right axis's view.
    InfLine *ang = fp.add_hline("HI_ANG", 900, {QColor("#0f0"), QColor("#080"), 0.7, 5}, true);
    QCOMPARE(fp.pltr->viewitems().size(), size_t(2));
    QCOMPARE(hi->objectName(), QStringLiteral("hi_line"));
    QCOMPARE(hi->value(), 7.5);
    QCOMPARE(hi->pen().color(), QColor("#f00"));
    QCOMPARE(hi->label()->text(), QStringLiteral("High Torque"));
    QCOMPARE(hi->label()->fill().color(), QColor("#800"));
    QCOMPARE(hi->label()->anchor(), QPointF(0.5, 0.5));
    // The label sits at the style's x fraction 0.3, at the line's value.
    QCOMPARE(hi->label()->position->coords(), QPointF(0.3, 7.5));
    QVERIFY(hi->label()->line_drag());
    QCOMPARE(fp.pltr->viewitems().front().second.vb, fp.vb);
    QCOMPARE(fp.pltr->viewitems().back().second.vb, fp.r_av->vb.get());
    QCOMPARE(ang->positions().front()->valueAxis(), fp.r_av->axis);

    // A name with no line, LO_TOR, is passed over.
    fp.pltr->remove_viewitems(QStringList{"HI_TOR", "LO_TOR"});
    QCOMPARE(fp.pltr->viewitems().size(), size_t(1));
    QCOMPARE(fp.pltr->viewitems().front().first, QStringLiteral("HI_ANG"));
}

// The right axis shows the left range scaled (angle against torque): a fit,
// once or by a double-click, brings the limit lines of both axes into view,
// the right one's high angle far above the highest angle drawn included.
void TstFasnPlot::fit_covers_the_right_axis_lines()
{
    QWidget window;
    window.resize(640, 400);
    auto *fp = new FasnPlot(&window);
    fp->resize(640, 400);
    // Autoranging takes limit lines into account along with curves.
    fp->vb->auto_range_item_types = ItemKinds(ItemKind::Curve) | ItemKind::HLine;
    fp->set_yaxis(D_TOR, D_ANG);
    fp->reset_curve(1);
    fp->update_curve(curve_point(1, 1, 10000, 300, 0, 0) + curve_point(1, 2, 20000, 1000, 0, 0) +
                         curve_point(1, 3, 15000, 900, 0, 0),
                     true);
    fp->update_last_curve();
    // Highest left 2, highest right 1000: the factor is 500.
    QCOMPARE(fp->r_av->range_trans(1), 500.0);
    fp->add_hline("HI_TOR", 2.5, {QColor("#0a08"), QColor("#080"), 0.92, -2});
    fp->add_hline("LO_TOR", 1.0, {QColor("#0a08"), QColor("#080"), 0.92, -2});
    fp->add_hline("HI_ANG", 1472, {QColor("#44c8"), QColor("#448"), 0.82, -2}, true);
    fp->add_hline("LO_ANG", 100, {QColor("#44c8"), QColor("#448"), 0.82, -2}, true);
    const auto in_view = [&] {
        const QCPRange left = fp->vb->y_range();
        const QCPRange right = fp->r_av->vb->y_range();
        return left.contains(2.5) && left.contains(1.0) && left.contains(0) &&
               right.contains(1472) && right.contains(100) && right.contains(1000);
    };
    fp->auto_range();
    QVERIFY2(in_view(), qPrintable(QStringLiteral("right %1..%2")
                                       .arg(fp->r_av->vb->y_range().lower)
                                       .arg(fp->r_av->vb->y_range().upper)));
    // Off the lines, then a double-click in the plot fits again.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    fp->vb->set_y_range(0.5, 1.5);
    QVERIFY(!in_view());
    // An immediate replot lays the scene out, so the centre used for the double-click is where the
    // plot is drawn.
    fp->plot_widget()->replot(QCustomPlot::rpImmediateRefresh);
    QTest::mouseDClick(fp->plot_widget(), Qt::LeftButton, {},
                       fp->vb->scene_rect().center().toPoint());
    QVERIFY(in_view());
}

// Chunks decoded silently as they come, drawn by the page at its own pace:
// each drawing adds what came since the last one, a drawing with nothing new
// changes nothing, and the view grows ahead of the live curve.
void TstFasnPlot::draw_live_draws_what_came()
{
    FasnPlot fp(nullptr);
    fp.reset_curve(1);
    fp.update_curve(tor_points(1, {10000, 20000}), true);
    fp.update_curve(tor_points(1, {30000}, 3), true);
    // Silent decoding leaves the curve empty until draw_live.
    QCOMPARE(fp.cur_curve()->data()->size(), 0);
    fp.draw_live();
    QCOMPARE(values_of(fp.cur_curve()), (QList<float>{0, 1, 2, 3}));
    // A live draw leaves room ahead of the curve.
    QVERIFY(fp.vb->grow_ahead() > 0);
    fp.draw_live();
    // Nothing new came, so the curve keeps its four points.
    QCOMPARE(fp.cur_curve()->data()->size(), 4);
    fp.update_curve(tor_points(1, {40000}, 4), true);
    fp.draw_live();
    QCOMPARE(values_of(fp.cur_curve()), (QList<float>{0, 1, 2, 3, 4}));
    fp.update_last_curve();
    // The final draw takes the room ahead away.
    QCOMPARE(fp.vb->grow_ahead(), 0.0);
    QCOMPARE(fp.cur_curve()->data()->size(), 5);
}

// A live curve starts in the frame the one before it ended in, kept while
// it fits there (the whole plot is not drawn again for each step of a
// growth), and grows out of it with every point drawn; a plot that showed no
// curve fits the first points.
void TstFasnPlot::live_curve_starts_in_the_last_frame()
{
    QWidget window;
    window.resize(640, 400);
    auto *fp = new FasnPlot(&window);
    fp->resize(640, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto redraw = [fp] { fp->plot_widget()->replot(QCustomPlot::rpImmediateRefresh); };
    // Torque 1000 × k decodes to k / 10, so point 120 sits at 12.0.
    const auto rundown = [](int first, int count) {
        QByteArray out;
        for (int k = first; k < first + count; ++k)
            out += curve_point(1, k, quint32(1000 * k), 0, 0, 0);
        return out;
    };
    fp->reset_curve(1);
    fp->update_curve(rundown(1, 10), true);
    fp->draw_live();
    redraw();
    // Ten points at 1 ms need only a small frame.
    QVERIFY2(fp->vb->x_range().upper < 20, qPrintable(QString::number(fp->vb->x_range().upper)));
    fp->update_curve(rundown(11, 90), true);
    fp->update_last_curve();
    redraw();
    const QCPRange x = fp->vb->x_range();
    const QCPRange y = fp->vb->y_range();
    // A hundred points fit closely, up to 100 ms.
    QVERIFY(x.contains(100) && x.upper < 105);

    fp->reset_curve(1);
    fp->update_curve(rundown(1, 10), true);
    fp->draw_live();
    redraw();
    QCOMPARE(fp->vb->x_range(), x);
    // The new curve starts in the frame the last one ended in.
    QCOMPARE(fp->vb->y_range(), y);
    fp->update_curve(rundown(11, 50), true);
    fp->draw_live();
    redraw();
    QCOMPARE(fp->vb->x_range(), x);
    // The origin and 60 points still fit, so the frame stays.
    QCOMPARE(fp->cur_curve()->dataCount(), 61);
    // Out of the frame: it grows, with room ahead, every point in it.
    fp->update_curve(rundown(61, 60), true);
    fp->draw_live();
    redraw();
    // Past the frame the x range grows beyond 120 ms by more than a tenth.
    QVERIFY(fp->vb->x_range().upper > 120 * 1.1);
    QVERIFY(fp->vb->y_range().contains(12.0));
    // The origin and all 120 points are drawn.
    QCOMPARE(fp->cur_curve()->dataCount(), 121);
    QCOMPARE(keys_of(fp->cur_curve()).last(), 120.0f);
}

void TstFasnPlot::labels_in_three_languages()
{
    struct Expect
    {
        int lang;
        QString time, torque, line;
    };
    const QList<Expect> expected = {
        {LANG_EN, "Time (ms)", "Torque (N.m)", "Low Torque"},
        {LANG_ZH_TW, "時間 (ms)", "扭力 (牛頓-公尺)", "扭力下限"},
        {LANG_ZH_CN, "时间 (ms)", "扭力 (牛顿-米)", "扭力下限"},
    };
    FasnPlot fp(nullptr);
    InfLine *lo = fp.add_hline("LO_TOR", 1, {QColor("#f00"), QColor("#800"), 0.5, 0});
    for (const Expect &e : expected) {
        lang().setup(e.lang);
        fp.retranslate();
        QCOMPARE(fp.pltr->get_axis("bottom")->label(), e.time);
        QCOMPARE(fp.pltr->get_axis("left")->label(), e.torque);
        QCOMPARE(lo->label()->text(), e.line);
    }
    // Only the y axes: the time label keeps its language.
    lang().setup(LANG_EN);
    // true retranslates only the y axes, so the time label keeps the Simplified Chinese of the
    // loop's last pass.
    fp.retranslate(true);
    QCOMPARE(fp.pltr->get_axis("left")->label(), QStringLiteral("Torque (N.m)"));
    QCOMPARE(fp.pltr->get_axis("bottom")->label(), QStringLiteral("时间 (ms)"));
}

QTEST_MAIN(TstFasnPlot)
#include "tst_fasnplot.moc"
