/*
 * Tests Spinner's derived timing and trail fade, its placement over the parent with and without a
 * message, its text and message labels across runs, its timer callback steps and its setters, plus
 * the font cache. A Spinner covers its parent, and it shifts the ring up to make room when a
 * message is shown. main_spinner_opts and create_loading give the main window's overlay setup.
 * overlay_shown returns the texts the overlay currently shows.
 */
#include "core/textlit.h"
#include "qtx/fontset.h"
#include "qtx/spinner.h"
#include "support/overlayshown.h"

#include <QLabel>
#include <QtTest>

#include <numbers>

class TstSpinner : public QObject
{
    Q_OBJECT

private slots:
    void default_and_main_arithmetic()
    {
        QWidget parent;
        parent.resize(640, 480);
        Spinner def(&parent);
        QCOMPARE(def.interval_ms(), 39);
        QCOMPARE(def.tail_threshold(), 12);
        QCOMPARE(def.min_alpha(), std::numbers::pi / 100);
        QCOMPARE(def.line_rect(), QRect(0, -3, 24, 6));
        QVERIFY(def.isHidden());
        QVERIFY(!def.running());

        Spinner *main = create_loading(&parent);
        QCOMPARE(main->interval_ms(), 31);
        QCOMPARE(main->tail_threshold(), 4);
        QCOMPARE(main->min_alpha(), 0.24);
        QCOMPARE(main->line_rect(), QRect(0, -4, 24, 8));
        const SpinnerOpts o = main_spinner_opts();
        // main_spinner_opts is fetched separately to check its radius plus line length against the
        // 120 px ring.
        QCOMPARE(2 * (o.radius + o.line_length), 120); // the ring's diameter
    }

    void line_alpha_data()
    {
        QTest::addColumn<int>("dist");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("expected");
        const double pmin = std::numbers::pi / 100;
        // Within the tail, alpha falls from a by (a - min)/(threshold + 1) per step. For dist 1
        // and threshold 12: 1 - (1 - π/100)/13. Past the tail it is min.
        QTest::newRow("leader keeps its alpha") << 0 << 12 << 1.0 << pmin << 1.0;
        QTest::newRow("first of tail") << 1 << 12 << 1.0 << pmin << 1.0 - (1.0 - pmin) / 13;
        QTest::newRow("last of tail") << 12 << 12 << 1.0 << pmin << 1.0 - 12 * (1.0 - pmin) / 13;
        QTest::newRow("past the tail") << 13 << 12 << 1.0 << pmin << pmin;
        QTest::newRow("main: tail end") << 4 << 4 << 1.0 << 0.24 << 1.0 - 4 * 0.76 / 5;
        QTest::newRow("main: outside") << 5 << 4 << 1.0 << 0.24 << 0.24;
        QTest::newRow("translucent colour") << 0 << 4 << 0.5 << 0.24 << 0.5;
        // With a = 0.1 and min = -1, dist 1 gives 0.1 - 1.1/5 = -0.12, which is clamped to 0.
        QTest::newRow("clamped below")
            << 1 << 4 << 0.1 << -1.0 << 0.0 + std::max(0.0, 0.1 - 1.1 / 5);
        // A minimum of 1.5 beyond the tail comes back as 1.0, so the result stays within 0 to 1.
        QTest::newRow("minimum above one clamps") << 9 << 4 << 1.0 << 1.5 << 1.0;
    }
    void line_alpha()
    {
        QFETCH(int, dist);
        QFETCH(int, threshold);
        QFETCH(double, a);
        QFETCH(double, min);
        QFETCH(double, expected);
        QCOMPARE(Spinner::line_alpha(dist, threshold, a, min), expected);
    }

    void geometry_with_and_without_message()
    {
        QWidget parent;
        parent.resize(800, 600);
        parent.show();
        SpinnerOpts o;
        o.spacing = 8;
        Spinner sp(&parent, o);
        // The spinner takes its parent's whole rect, and with no message the ring sits at the
        // middle.
        QCOMPARE(sp.geometry(), QRect(0, 0, 800, 600));
        QCOMPARE(sp.center(), QPoint(400, 300));
        QCOMPARE(sp.ring_center(), QPoint(400, 300));

        sp.start(QStringLiteral("50%"), QStringLiteral("Exporting"));
        QVERIFY(sp.running());
        QVERIFY(!sp.isHidden());
        QVERIFY(sp.msg_shown());
        const QLabel *msg = sp.msg_label();
        // d is the ring's diameter for these options.
        const int d = 2 * (24 + 24);
        // With a message, the ring moves up by half of spacing plus the label height, so ring and
        // message together stay centred.
        QCOMPARE(sp.ring_center(), QPoint(400, 300 - (8 + msg->height()) / 2));
        // The message is centred horizontally and placed one spacing below the ring's bottom edge.
        QCOMPARE(msg->pos(), QPoint(400 - msg->width() / 2, sp.ring_center().y() + d / 2 + 8));
        const QLabel *text = sp.text_label();
        // The text label is centred on the ring.
        QCOMPARE(text->pos(), sp.ring_center() - QPoint(text->width() / 2, text->height() / 2));

        // The parent's resize re-centres everything while running.
        parent.resize(1000, 400);
        // A parent resize while running resizes the spinner and moves the ring and message with
        // it.
        QCOMPARE(sp.size(), QSize(1000, 400));
        QCOMPARE(sp.center(), QPoint(500, 200));
        QCOMPARE(sp.ring_center(), QPoint(500, 200 - (8 + msg->height()) / 2));
        QCOMPARE(msg->pos().x(), 500 - msg->width() / 2);

        // An empty message hides the label, and the ring returns to the centre.
        sp.set_msg(QString());
        QVERIFY(!sp.msg_shown());
        QCOMPARE(sp.ring_center(), QPoint(500, 200));
    }

    void centre_offsets_data()
    {
        QTest::addColumn<QVariant>("cx");
        QTest::addColumn<QVariant>("cy");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("pixels") << QVariant(100) << QVariant(50) << QPoint(100, 50);
        // A percent string is a share of the parent's size: 25% of 800 = 200, 75% of 600 = 450.
        QTest::newRow("percent") << QVariant(QStringLiteral("25%"))
                                 << QVariant(QStringLiteral("75%")) << QPoint(200, 450);
        // A double is a fraction: 0.5 × 800 = 400, 0.1 × 600 = 60. Any other value centres on that
        // axis.
        QTest::newRow("fraction") << QVariant(0.5) << QVariant(0.1) << QPoint(400, 60);
        QTest::newRow("other means middle")
            << QVariant(QStringLiteral("left")) << QVariant() << QPoint(400, 300);
    }
    void centre_offsets()
    {
        QFETCH(QVariant, cx);
        QFETCH(QVariant, cy);
        QFETCH(QPoint, expected);
        QWidget parent;
        parent.resize(800, 600);
        SpinnerOpts o;
        o.cx = cx;
        o.cy = cy;
        Spinner sp(&parent, o);
        QCOMPARE(sp.center(), expected);
    }

    void texts_across_runs()
    {
        QWidget parent;
        parent.resize(400, 300);
        Spinner sp(&parent);
        sp.start(S("10%"), S("Configuring"));
        sp.stop();
        QVERIFY(!sp.running());
        QVERIFY(sp.isHidden());
        sp.start(); // a run of its own: nothing of the last one
        QCOMPARE(sp.text(), QString());
        QCOMPARE(sp.msg(), QString());
        QVERIFY(!sp.msg_shown());
        sp.set_text(S("42%"));
        QCOMPARE(sp.text(), S("42%"));
        // Setting a text resizes its label to the label's size hint.
        QCOMPARE(sp.text_label()->size(), sp.text_label()->sizeHint());
        sp.set_text(S("7%"), Spinner::LabelStyle{QColor(Qt::red), fontset()[20], true});
        QCOMPARE(sp.text_label()->palette().color(QPalette::WindowText), QColor(Qt::red));
        QCOMPARE(sp.text_label()->font().pointSize(), 20);
        sp.stop();
    }

    // The main window's overlay after a run that left its percentage (as a
    // tool backup or a record export does): each start shows what it is given,
    // or the overlay's own texts for none, whether it was stopped or not.
    void a_start_shows_only_its_texts_data()
    {
        QTest::addColumn<QString>("own_msg"); // the overlay's options
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("msg");
        QTest::addColumn<QStringList>("shown");
        const QString conf = S("Configuring ...");
        QTest::newRow("a message alone")
            << QString() << true << QString() << conf << QStringList{conf};
        // An empty text acts like none: only the message is shown.
        QTest::newRow("an empty text") << QString() << true << S("") << conf << QStringList{conf};
        QTest::newRow("a text alone")
            << QString() << true << S("0%") << QString() << QStringList{S("0%")};
        QTest::newRow("both") << QString() << true << S("0%") << conf << QStringList{S("0%"), conf};
        QTest::newRow("nothing") << QString() << true << QString() << QString() << QStringList();
        // Here the second start comes while the first is still running.
        QTest::newRow("again while running")
            << QString() << false << QString() << conf << QStringList{conf};
        QTest::newRow("the overlay's own message")
            << S("Please wait") << true << QString() << QString() << QStringList{S("Please wait")};
    }
    void a_start_shows_only_its_texts()
    {
        QFETCH(QString, own_msg);
        QFETCH(bool, stopped);
        QFETCH(QString, text);
        QFETCH(QString, msg);
        QFETCH(QStringList, shown);
        QWidget parent;
        parent.resize(800, 600);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        SpinnerOpts o = main_spinner_opts();
        o.msg = own_msg;
        Spinner sp(&parent, o);
        // The first run leaves a percentage that a later start must not keep.
        sp.start(S(""), S("Downloading ..."));
        sp.set_text(S("109%"));
        QCOMPARE(overlay_shown(&sp), (QStringList{S("109%"), S("Downloading ...")}));
        if (stopped) {
            sp.stop();
            QCOMPARE(overlay_shown(&sp), QStringList());
        }

        sp.start(text, msg);
        QCOMPARE(overlay_shown(&sp), shown);
        // The ring makes room below it only for a message it shows.
        const bool with_msg = !msg.isEmpty() || !own_msg.isEmpty();
        QCOMPARE(sp.msg_shown(), with_msg);
        QCOMPARE(sp.ring_center() == sp.center(), !with_msg);
    }

    void stop_when_not_running_changes_nothing()
    {
        QWidget parent;
        parent.resize(400, 300);
        SpinnerOpts o;
        // With disable_parent, start disables the parent and stop enables it again, but only for a
        // run this spinner started.
        o.disable_parent = true;
        Spinner sp(&parent, o);
        parent.setEnabled(false); // someone else's choice
        // This stop comes while not running, so it leaves the parent disabled by other code alone.
        sp.stop();
        QVERIFY(!parent.isEnabled());
        QVERIFY(sp.isHidden());
        parent.setEnabled(true);

        sp.start();
        QVERIFY(!parent.isEnabled());
        sp.stop();
        QVERIFY(parent.isEnabled());
    }

    void steps_and_fewer_lines()
    {
        QWidget parent;
        parent.resize(400, 300);
        SpinnerOpts o;
        int calls = 0;
        // The callback runs on each tick after cnt has advanced, so stopping when cnt reaches 12
        // leaves exactly 12 calls.
        o.timercb = [&](Spinner *s) {
            ++calls;
            if (s->cnt() == 12) s->stop();
        };
        Spinner sp(&parent, o);
        sp.start();
        QTRY_VERIFY(!sp.running());
        QCOMPARE(sp.cnt(), 12);
        QCOMPARE(calls, 12);

        sp.set_lines(8); // cnt 12 is not below 8
        QCOMPARE(sp.cnt(), 0);
        QCOMPARE(sp.tail_threshold(), 6);
        QCOMPARE(sp.interval_ms(), 79);
    }

    void wraps_and_a_second_start_keeps_the_turn()
    {
        QWidget parent;
        parent.resize(400, 300);
        SpinnerOpts o;
        o.lines = 3;
        QList<int> seen;
        // With 3 lines, cnt runs 1, 2 and then wraps to 0. The start issued while running changes
        // the text but not the count, which goes on with 0, 1, 2.
        o.timercb = [&](Spinner *s) {
            seen << s->cnt();
            if (s->cnt() == 2 && seen.size() == 2) s->start(QStringLiteral("again"));
            if (seen.size() == 5) s->stop();
        };
        Spinner sp(&parent, o);
        sp.start();
        QTRY_VERIFY(!sp.running());
        QCOMPARE(seen, (QList<int>{1, 2, 0, 1, 2}));
        QCOMPARE(sp.text(), QStringLiteral("again"));
    }

    void setters()
    {
        QWidget parent;
        parent.resize(400, 300);
        Spinner sp(&parent);
        // Two revolutions per second give a 31 ms interval. A 24% trail fade gives a tail of 4,
        // and a 24% minimum opacity gives 0.24.
        sp.set_rps(2);
        QCOMPARE(sp.interval_ms(), 31);
        sp.set_trail_fade_percent(24);
        QCOMPARE(sp.tail_threshold(), 4);
        sp.set_min_trail_opacity(24);
        QCOMPARE(sp.min_alpha(), 0.24);
        // The rect's y is minus half the width rounded up: 6 gives -3, and 7 or 8 give -4.
        sp.set_line_width(7);
        QCOMPARE(sp.line_rect(), QRect(0, -4, 24, 7));
        sp.set_line_length(30);
        QCOMPARE(sp.line_rect(), QRect(0, -4, 30, 7));
        // A line count below one is raised to one.
        sp.set_lines(0); // at least one line
        QCOMPARE(sp.lines(), 1);
    }

    void fontset_keeps_one_font_per_size()
    {
        FontSet &fs = fontset();
        // fontset hands out one cached font per point size, so two lookups of 14 return the same
        // object, and metrics are cached the same way.
        const QFont &f14 = fs[14];
        QCOMPARE(&fs[14], &f14);
        QCOMPARE(f14.pointSize(), 14);
        QCOMPARE(f14.family(), QStringLiteral("Microsoft JhengHei UI"));
        QCOMPARE(&fs.metrics(14), &fs.metrics(14));
        QVERIFY(fs.metrics(16).height() > fs.metrics(8).height());
        // The CJK stand-in renders the three languages.
        QVERIFY(QFontInfo(f14).family().startsWith(QStringLiteral("Noto Sans CJK")));
    }
};

QTEST_MAIN(TstSpinner)
#include "tst_spinner.moc"
