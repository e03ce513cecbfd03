// What the curve graph page decides before it draws: thinning to the plot
// rate, the rate choices, the limit and downshift lines, the tooltip number
// formats and the image file name.

#include "core/textlit.h"

#include "tooldata/datakinds.h"
#include "views/data/graphcurve.h"

#include <QtTest>

namespace {

// n points numbered 0.. in their second byte, step 1.
QByteArray points(int n, int from = 0)
{
    // Each point is 15 bytes: the first is always 1, and the index is stored low byte first in the
    // next two, so index 300 is stored as 44 then 1.
    QByteArray b;
    for (int i = 0; i < n; ++i) {
        QByteArray p(15, '\0');
        p[0] = 1;
        p[1] = char((from + i) & 0xff);
        p[2] = char(((from + i) >> 8) & 0xff);
        b += p;
    }
    return b;
}

// Reads the index back from every whole 15-byte point, in chunk order, so a test can compare which
// points survived.
QList<int> numbers(const QList<QByteArray> &chunks)
{
    QList<int> out;
    // Each chunk is scanned from its own offset 0, so a point split across two chunks, or a tail
    // shorter than 15 bytes, is not counted.
    for (const QByteArray &c : chunks)
        for (qsizetype i = 0; i + 15 <= c.size(); i += 15)
            out << (uchar(c.at(i + 1)) | (uchar(c.at(i + 2)) << 8));
    return out;
}

// Downshift values default to 0; the limitLines rows use a zero downshift speed to mean no
// downshift line.
Record result(qint64 hi_tor, qint64 lo_tor, qint64 hi_ang, qint64 lo_ang, qint64 ds_sp = 0,
              qint64 ds_ang = 0, qint64 ds_tor = 0)
{
    return Record{{S("high_torque"), hi_tor},     {S("low_torque"), lo_tor},
                  {S("high_angle"), hi_ang},      {S("low_angle"), lo_ang},
                  {S("downshift_speed"), ds_sp},  {S("downshift_angle"), ds_ang},
                  {S("downshift_torque"), ds_tor}};
}

CurveAxes axes(int l, int r, bool step_ang = false)
{
    // Raw torque is divided by 10000 for display, so a high torque of 25000 is expected as 2.5 and
    // a downshift torque of 8000 as 0.8; angles pass unscaled, as HI_ANG=900 shows.
    return {l, r, step_ang, [](double v) { return v / 10000.0; }};
}

// Renders lines as "key=value", adding R for a right-axis line; an empty list gives an empty
// string, which the "" rows rely on.
QString lines_text(const QList<CurveLine> &lines)
{
    QStringList out;
    for (const CurveLine &l : lines)
        out << S("%1=%2%3").arg(l.key).arg(l.value).arg(l.right ? S("R") : QString());
    return out.join(QLatin1Char(' '));
}

} // namespace

// Each *_data slot fills rows that the slot of the same name fetches with QFETCH and runs once per
// row.
class TstGraphCurve : public QObject
{
    Q_OBJECT

private slots:
    void thinning_data()
    {
        QTest::addColumn<double>("sr");
        QTest::addColumn<double>("plot_sr");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QList<int>>("kept");
        // The rows follow step = floor(plot_sr / sr), at least 1, and rate = step × sr: here 5 / 2
        // gives step 2 and rate 4.
        QTest::newRow("5 ms on 2 ms: every 2nd at 4 ms")
            << 2.0 << 5.0 << 4.0 << QList<int>{0, 2, 4, 6, 8, 10};
        QTest::newRow("1 ms on 0.5 ms: every 2nd")
            << 0.5 << 1.0 << 1.0 << QList<int>{0, 2, 4, 6, 8, 10};
        // 10 / 0.5 gives step 20, so of 12 points only point 0 is kept.
        QTest::newRow("10 ms on 0.5 ms: every 20th") << 0.5 << 10.0 << 10.0 << QList<int>{0};
        QTest::newRow("plot at the data rate")
            << 2.0 << 2.0 << 2.0 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        // 1 / 5 rounds to step 0, which is raised to 1: every point is kept and the rate stays at
        // the data's 5 ms.
        QTest::newRow("plot finer than the data")
            << 5.0 << 1.0 << 5.0 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        QTest::newRow("10 ms on 4 ms: every 2nd at 8 ms")
            << 4.0 << 10.0 << 8.0 << QList<int>{0, 2, 4, 6, 8, 10};
    }

    void thinning()
    {
        QFETCH(double, sr);
        QFETCH(double, plot_sr);
        QFETCH(double, rate);
        QFETCH(QList<int>, kept);
        // Twelve points in chunks of 5, 5 and 2.
        const QByteArray all = points(12);
        const QList<QByteArray> chunks = {all.left(75), all.mid(75, 75), all.mid(150)};
        const ThinnedCurve t = thin_curve(chunks, sr, plot_sr);
        QCOMPARE(t.rate, rate);
        QCOMPARE(numbers(t.chunks), kept);
        // Without thinning the chunk list comes back unchanged; with thinning the kept points are
        // merged into a single chunk.
        if (plot_sr <= sr)
            QCOMPARE(t.chunks, chunks);
        else
            QCOMPARE(t.chunks.size(), 1);
    }

    void thinningDropsAPartialPoint()
    {
        // Points 0..6 and half a point, split inside a point.
        QByteArray all = points(7) + QByteArray(7, '\x01');
        // 112 bytes split at byte 20 cut point 1 (bytes 15 to 29) across the two chunks, and 7
        // stray bytes trail point 6.
        const QList<QByteArray> chunks = {all.left(20), all.mid(20)};
        const ThinnedCurve t = thin_curve(chunks, 1, 2);
        QCOMPARE(t.rate, 2.0);
        // The stray tail must be dropped, leaving only whole points: 0, 2, 4 and 6 at step 2.
        QCOMPARE(t.chunks.first().size() % 15, 0);
        QCOMPARE(numbers(t.chunks), (QList<int>{0, 2, 4, 6}));
    }

    void rateChoices_data()
    {
        QTest::addColumn<QVariant>("sridx");
        QTest::addColumn<int>("choice");
        // Index 0 (0.5 ms) shares choice 0 with 1 ms, indexes 2 to 4 map to choices 1 to 3, and an
        // out-of-range or null index falls back to 0.
        QTest::newRow("0.5 ms takes 1 ms") << QVariant(qint64(0)) << 0;
        QTest::newRow("1 ms") << QVariant(qint64(1)) << 0;
        QTest::newRow("2 ms") << QVariant(qint64(2)) << 1;
        QTest::newRow("5 ms") << QVariant(qint64(3)) << 2;
        QTest::newRow("10 ms") << QVariant(qint64(4)) << 3;
        QTest::newRow("out of range") << QVariant(qint64(9)) << 0;
        QTest::newRow("none") << QVariant() << 0;
    }

    void rateChoices()
    {
        QFETCH(QVariant, sridx);
        QFETCH(int, choice);
        QCOMPARE(sr_choice_of_index(sridx), choice);
        // sr_choice_of takes a rate in ms: 10 ms gives choice 3, while 4 ms, which is not one of
        // the listed rates, gives 0.
        QCOMPARE(sr_choice_of(4), 0);
        QCOMPARE(sr_choice_of(10), 3);
    }

    void limitLines_data()
    {
        QTest::addColumn<Record>("fasn");
        QTest::addColumn<int>("l_axis");
        QTest::addColumn<int>("r_axis");
        QTest::addColumn<bool>("step_ang");
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QString>("ds");
        const Record full = result(25000, 15000, 900, 100);
        QTest::newRow("torque chart") << full << D_TOR << D_NONE << false << "HI_TOR=2.5 LO_TOR=1.5"
                                      << "";
        QTest::newRow("no high torque, no torque lines")
            << result(0, 15000, 900, 100) << D_TOR << D_NONE << false << ""
            << "";
        // A zero low torque still draws its line, whereas a zero high torque drops both torque
        // lines.
        QTest::newRow("low torque 0 still drawn")
            << result(25000, 0, 0, 0) << D_TOR << D_NONE << false << "HI_TOR=2.5 LO_TOR=0"
            << "";
        QTest::newRow("angle chart") << full << D_ANG << D_NONE << false << "HI_ANG=900 LO_ANG=100"
                                     << "";
        QTest::newRow("torque and angle")
            << full << D_TOR << D_ANG << false << "HI_TOR=2.5 LO_TOR=1.5 HI_ANG=900R LO_ANG=100R"
            << "";
        QTest::newRow("step angles: no angle lines")
            << full << D_TOR << D_ANG << true << "HI_TOR=2.5 LO_TOR=1.5"
            << "";
        QTest::newRow("speed chart") << full << D_RPM << D_NONE << false << ""
                                     << "";
        // With a nonzero speed and angle and an angle axis on the right, the downshift line is the
        // angle one, marked R, even though a downshift torque is also set.
        QTest::newRow("downshift angle")
            << result(25000, 15000, 900, 100, 120, 300, 8000) << D_TOR << D_ANG << false
            << "HI_TOR=2.5 LO_TOR=1.5 HI_ANG=900R LO_ANG=100R"
            << "DS_ANG=300R";
        QTest::newRow("downshift angle on a torque chart: none")
            << result(25000, 15000, 900, 100, 120, 300, 8000) << D_TOR << D_NONE << false
            << "HI_TOR=2.5 LO_TOR=1.5"
            << "";
        // With downshift angle 0 and speed 120, the torque line is drawn instead: 8000 / 10000 =
        // 0.8.
        QTest::newRow("downshift torque") << result(25000, 15000, 0, 0, 120, 0, 8000) << D_TOR
                                          << D_NONE << false << "HI_TOR=2.5 LO_TOR=1.5"
                                          << "DS_TOR=0.8";
        QTest::newRow("downshift speed 0: no line")
            << result(25000, 15000, 0, 0, 0, 300, 8000) << D_TOR << D_ANG << false
            << "HI_TOR=2.5 LO_TOR=1.5"
            << "";
        QTest::newRow("downshift angle in step-angle mode")
            << result(0, 0, 0, 0, 120, 300, 8000) << D_ANG << D_NONE << true << ""
            << "";
    }

    void limitLines()
    {
        QFETCH(Record, fasn);
        QFETCH(int, l_axis);
        QFETCH(int, r_axis);
        QFETCH(bool, step_ang);
        QFETCH(QString, lines);
        QFETCH(QString, ds);
        const CurveAxes a = axes(l_axis, r_axis, step_ang);
        QCOMPARE(lines_text(holi_lines(fasn, a)), lines);
        const std::optional<CurveLine> d = ds_line(fasn, a);
        // An empty optional maps to an empty string, so a "" row means ds_line returned nothing.
        QCOMPARE(d ? lines_text({*d}) : QString(), ds);
    }

    void numberFormats_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << "Time: <b>%d</b> ms" << 12.0 << "Time: <b>12</b> ms";
        QTest::newRow("one decimal") << "%.1f ms" << 2.5 << "2.5 ms";
        // The value is formatted printf-style, so 1.23456 with %.3f rounds to 1.235.
        QTest::newRow("three decimals") << "%.3f N.m" << 1.23456 << "1.235 N.m";
        QTest::newRow("percent kept") << "100%% %d" << 7.0 << "100% 7";
        // Only the first conversion is filled; later ones are left verbatim, %% collapses to %,
        // and a lone trailing % is kept as is.
        QTest::newRow("only the first") << "%d and %d" << 3.0 << "3 and %d";
        QTest::newRow("no conversion") << "plain" << 1.0 << "plain";
        QTest::newRow("a stray percent") << "5%" << 1.0 << "5%";
    }

    void numberFormats()
    {
        QFETCH(QString, format);
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(fill_num_format(format, value), text);
    }

    void imageNames()
    {
        // The name is serial, time tag, chart tag and rate joined by underscores, with .png
        // appended.
        QCOMPARE(curve_image_name(S("SN01"), S("20260102030405"), S("TA"), 5),
                 S("SN01_20260102030405_TA_5.png"));
        // Slashes in the serial become underscores, so the name stays a single path component; tag
        // 3 is expected as T followed by θ.
        QCOMPARE(curve_image_name(S("a/../b"), S("20260102030405"), CHART_TYPE_TAGS_SA[3], 1),
                 S("a_.._b_20260102030405_T\u03b8_1.png"));
    }
};

// Runs under QCoreApplication without widgets, since these functions compute values only.
QTEST_GUILESS_MAIN(TstGraphCurve)
#include "tst_graphcurve.moc"
