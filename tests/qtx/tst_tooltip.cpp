/*
 * Checks the tooltip in two layers: pure geometry helpers (tooltip_frame, the side choosers and
 * the arrow helpers) fed fixed rectangles and a fake screen test, and a live Tooltip bound to a
 * field inside a shown 400 x 300 window whose only screen is that window. The helpers in the
 * anonymous namespace build the callables the side choosers take: one maps a side to the window
 * rectangle tooltip_frame would give, the other says whether a rectangle lies inside one screen.
 * The widget tests drive show, to_hide, relayout and hover events, then compare geometry, opacity,
 * signal counts and the watched ancestor list with values predicted by the same helpers.
 */
#include "qtx/tooltip.h"

#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// With these values tooltip_frame adds 5 px toward the target, and across a horizontal side the
// arrow box is 13 x 7, placed at half the window width minus A minus B.
constexpr int A = 5; // arrow size
constexpr int B = 2; // border width

// A fake screen set: a rectangle fits when one screen holds it wholly.
ScreenFit screens_fit(const QList<QRect> &screens)
{
    // The list is captured by value, so the callable outlives its argument; an empty list makes
    // every rectangle fail, which the tests use for "nothing fits".
    return [screens](const QRect &r) {
        return std::any_of(screens.cbegin(), screens.cend(),
                           [&r](const QRect &s) { return s.contains(r); });
    };
}

SideRect sides_of(QSize body, QRect target)
{
    // Each call rebuilds the frame for the asked side and keeps only its window rectangle, the
    // rectangle the side choosers then test against the screens.
    return [=](int side) { return tooltip_frame(side, body, target, A, B).rect(); };
}

void hover(QWidget *w, QEvent::Type type)
{
    // Local point (2, 2) lies inside every field used here, and (-1, -1) as the old position marks
    // no earlier point; sendEvent delivers the event before hover returns.
    QHoverEvent ev(type, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), QPointF(-1, -1));
    QCoreApplication::sendEvent(w, &ev);
}

} // namespace

// Each private slot is one test, and a slot ending in _data supplies the rows for the slot of the
// same name without it.
class TstTooltip : public QObject
{
    Q_OBJECT

private:
    // A 400 x 300 window with a field in a group; the tooltip sees one screen
    // exactly as large as the window.
    struct Scene
    {
        std::unique_ptr<QWidget> top = std::make_unique<QWidget>();
        QWidget *group = nullptr;
        QWidget *field = nullptr;
        // Declared after top, so it is destroyed first while its target field still exists; group
        // and field are owned by top and have no owner here.
        std::unique_ptr<Tooltip> tip;

        Scene(QRect field_rect, std::optional<int> pl = std::nullopt,
              const QString &text = QStringLiteral("Value out of range"))
        {
            top->setGeometry(0, 0, 400, 300);
            group = new QWidget(top.get());
            group->setGeometry(0, 0, 400, 300);
            field = new QWidget(group);
            field->setGeometry(field_rect);
            field->setAttribute(Qt::WA_Hover);
            top->show();
            if (!QTest::qWaitForWindowExposed(top.get())) qWarning("window not exposed");
            // The tooltip is made only after the window is exposed, so the field's global position
            // is settled before any layout.
            tip = std::make_unique<Tooltip>(field, text, 0, pl);
            const QRect screen = top->geometry();
            // Replaces the real screens with the window's own rectangle, giving the small screen
            // that the side tests rely on.
            tip->set_screen_source([screen] { return QList<QRect>{screen}; });
        }

        // The field's global rectangle, which the tests feed to tooltip_frame to predict where the
        // live window must be.
        QRect target() const { return QRect(field->mapToGlobal(QPoint(0, 0)), field->size()); }

        // No delays and short fades, so that conditions come true quickly.
        Tooltip &quick()
        {
            tip->show_delay = 0;
            tip->hide_delay = 0;
            tip->fade_in_ms = 10;
            tip->fade_out_ms = 10;
            return *tip;
        }
    };

private slots:
    void frame_per_side_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<QRect>("target");
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QPoint>("body");
        QTest::addColumn<QPoint>("arrow");
        // For body 100 x 40 and this target, TOP puts the window at x 200 + (80 - 100) / 2 = 190
        // and y 150 - 45 = 105, its height 40 + A; the arrow sits at x 50 - 7 = 43 and y 45 - 7 =
        // 38. BOTTOM starts at 150 + 30 = 180 and moves the body down by A; LEFT and RIGHT do the
        // same across x, with y 150 + (30 - 40) / 2 = 145.
        const QRect t(200, 150, 80, 30);
        QTest::newRow("top") << int(TOOLTIP_PL_TOP) << t << QRect(190, 105, 100, 45) << QPoint(0, 0)
                             << QPoint(43, 38);
        QTest::newRow("bottom") << int(TOOLTIP_PL_BOTTOM) << t << QRect(190, 180, 100, 45)
                                << QPoint(0, 5) << QPoint(43, 0);
        QTest::newRow("left") << int(TOOLTIP_PL_LEFT) << t << QRect(95, 145, 105, 40)
                              << QPoint(0, 0) << QPoint(98, 13);
        QTest::newRow("right") << int(TOOLTIP_PL_RIGHT) << t << QRect(280, 145, 105, 40)
                               << QPoint(5, 0) << QPoint(0, 13);
        // Centring rounds down, also when the target is the narrower.
        QTest::newRow("odd narrow target")
            << int(TOOLTIP_PL_TOP) << QRect(200, 150, 81, 30) << QRect(190, 105, 100, 45)
            << QPoint(0, 0) << QPoint(43, 38);
        // Here (301 - 100) / 2 = 100.5 drops to 100, giving x 300; the odd narrow row needs a true
        // floor, as (81 - 100) / 2 = -9.5 must give -10 to reach x 190, where plain integer
        // division would give -9.
        QTest::newRow("target wider than the tip")
            << int(TOOLTIP_PL_BOTTOM) << QRect(200, 150, 301, 30) << QRect(300, 180, 100, 45)
            << QPoint(0, 5) << QPoint(43, 0);
    }
    void frame_per_side()
    {
        QFETCH(int, side);
        QFETCH(QRect, target);
        QFETCH(QRect, window);
        QFETCH(QPoint, body);
        QFETCH(QPoint, arrow);
        // The body size is fixed at 100 x 40 for every row, matching the window sizes in the
        // table.
        const TooltipFrame f = tooltip_frame(side, QSize(100, 40), target, A, B);
        QCOMPARE(f.rect(), window);
        QCOMPARE(f.body_pos, body);
        QCOMPARE(f.arrow_pos, arrow);
    }

    void frame_offsets_and_odd_widths()
    {
        const QRect t(200, 150, 80, 30);
        // The offset is added to the centred position: (190 + 3, 105 - 4).
        QCOMPARE(tooltip_frame(TOOLTIP_PL_TOP, QSize(100, 40), t, A, B, QPoint(3, -4)).pos,
                 QPoint(193, 101));
        // The arrow's place rounds up.
        QCOMPARE(tooltip_frame(TOOLTIP_PL_TOP, QSize(101, 40), t, A, B).arrow_pos, QPoint(44, 38));
        // Across a vertical side the same rule holds: 41 / 2 - 7 = 13.5 rounds up to 14, just as
        // 101 / 2 - 7 = 43.5 gave 44 above.
        QCOMPARE(tooltip_frame(TOOLTIP_PL_RIGHT, QSize(100, 41), t, A, B).arrow_pos, QPoint(0, 14));
    }

    void frame_flush_with_an_edge_data()
    {
        QTest::addColumn<int>("side");
        // along carries a Qt::Alignment as an int; only a flag running along the tip's side moves
        // it.
        QTest::addColumn<int>("along");
        QTest::addColumn<QPoint>("pos");
        // Target (200, 150) 300 x 60, tip 100 x 40: centred at x 300 or y 160.
        QTest::newRow("bottom, right edge")
            << int(TOOLTIP_PL_BOTTOM) << int(Qt::AlignRight) << QPoint(400, 210);
        // TOP flush left: x is the target's left, 200, and y is 150 - (40 + A) = 105; the BOTTOM
        // flush-right row above gives 200 + 300 - 100 = 400 and 150 + 60 = 210.
        QTest::newRow("top, left edge")
            << int(TOOLTIP_PL_TOP) << int(Qt::AlignLeft) << QPoint(200, 105);
        QTest::newRow("bottom, centred")
            << int(TOOLTIP_PL_BOTTOM) << int(Qt::AlignCenter) << QPoint(300, 210);
        // RIGHT flush with the bottom: x 200 + 300 = 500, y 150 + 60 - 40 = 170.
        QTest::newRow("right, bottom edge")
            << int(TOOLTIP_PL_RIGHT) << int(Qt::AlignBottom) << QPoint(500, 170);
        QTest::newRow("left, top edge")
            << int(TOOLTIP_PL_LEFT) << int(Qt::AlignTop) << QPoint(95, 150);
        // An alignment across the side changes nothing.
        QTest::newRow("bottom, top edge")
            << int(TOOLTIP_PL_BOTTOM) << int(Qt::AlignTop) << QPoint(300, 210);
    }
    void frame_flush_with_an_edge()
    {
        QFETCH(int, side);
        QFETCH(int, along);
        QFETCH(QPoint, pos);
        const QRect t(200, 150, 300, 60);
        // The empty braces pass a default offset, so only the alignment moves the window.
        const TooltipFrame f =
            tooltip_frame(side, QSize(100, 40), t, A, B, {}, Qt::Alignment(along));
        QCOMPARE(f.pos, pos);
        // The arrow keeps its place in the window, pointing into the target.
        QCOMPARE(f.arrow_pos, tooltip_frame(side, QSize(100, 40), t, A, B).arrow_pos);
        // The offset still moves the aligned window.
        QCOMPARE(
            tooltip_frame(side, QSize(100, 40), t, A, B, QPoint(3, -4), Qt::Alignment(along)).pos,
            pos + QPoint(3, -4));
    }

    void automatic_side()
    {
        const QSize body(60, 30);
        // Equal space all round: BOTTOM first.
        const QRect window(0, 0, 301, 301);
        const QRect mid(100, 100, 100, 100);
        // With one screen the size of the window every side fits here, and BOTTOM wins the tie.
        QCOMPARE(tooltip_auto_side(mid, window, sides_of(body, mid), screens_fit({window})),
                 int(TOOLTIP_PL_BOTTOM));
        // Nothing fits: the side with the most space anyway.
        QCOMPARE(tooltip_auto_side(mid, window, sides_of(body, mid), screens_fit({})),
                 int(TOOLTIP_PL_BOTTOM));
        // A target near the window's top has far more room below, so BOTTOM.
        const QRect high(100, 20, 100, 100);
        QCOMPARE(tooltip_auto_side(high, window, sides_of(body, high), screens_fit({})),
                 int(TOOLTIP_PL_BOTTOM));
        // Near the bottom right there are 250 px above but little below or to the right, so TOP
        // beats LEFT's 200.
        const QRect low_right(200, 250, 100, 40);
        QCOMPARE(tooltip_auto_side(low_right, window, sides_of(body, low_right), screens_fit({})),
                 int(TOOLTIP_PL_TOP));
        // Most space on the left, but the screen ends there: the next side.
        const QRect right(230, 100, 30, 30);
        // LEFT's window would start at x 230 - 65 = 165, left of this screen's edge at 200, so it
        // fails and BOTTOM, with the next most space, is chosen.
        const QRect screen(200, 0, 200, 301);
        QCOMPARE(tooltip_auto_side(right, window, sides_of(body, right), screens_fit({screen})),
                 int(TOOLTIP_PL_BOTTOM));
    }

    void fallback_side()
    {
        const QSize body(60, 30);
        // TOP's window would start at y 10 - 35 = -25, above the screen; BOTTOM at y 30 and LEFT
        // at x 100 - 65 = 35 both fit.
        const QRect screen(0, 0, 300, 200);
        const QRect top_edge(100, 10, 50, 20);
        const SideRect rects = sides_of(body, top_edge);
        const ScreenFit fits = screens_fit({screen});
        // TOP would leave the screen: the first fallback that fits.
        QCOMPARE(tooltip_fallback_side(TOOLTIP_PL_TOP, tooltip_default_fallbacks(TOOLTIP_PL_TOP),
                                       rects, fits),
                 int(TOOLTIP_PL_BOTTOM));
        // A given list is walked in order; TOP inside it still fails, so LEFT is the first that
        // fits.
        QCOMPARE(
            tooltip_fallback_side(TOOLTIP_PL_TOP, {TOOLTIP_PL_TOP, TOOLTIP_PL_LEFT}, rects, fits),
            int(TOOLTIP_PL_LEFT));
        // A side that fits stays, although its fallbacks fit too.
        QCOMPARE(tooltip_fallback_side(TOOLTIP_PL_RIGHT,
                                       tooltip_default_fallbacks(TOOLTIP_PL_RIGHT), rects, fits),
                 int(TOOLTIP_PL_RIGHT));
        // None fits: the given side.
        QCOMPARE(tooltip_fallback_side(TOOLTIP_PL_TOP, tooltip_default_fallbacks(TOOLTIP_PL_TOP),
                                       rects, screens_fit({})),
                 int(TOOLTIP_PL_TOP));
    }

    void default_fallbacks()
    {
        using L = QList<int>;
        // Each side tries its opposite first, then the two across it: TOP and BOTTOM try RIGHT
        // before LEFT, LEFT and RIGHT try BOTTOM before TOP.
        QCOMPARE(tooltip_default_fallbacks(TOOLTIP_PL_LEFT),
                 L({TOOLTIP_PL_RIGHT, TOOLTIP_PL_BOTTOM, TOOLTIP_PL_TOP}));
        QCOMPARE(tooltip_default_fallbacks(TOOLTIP_PL_TOP),
                 L({TOOLTIP_PL_BOTTOM, TOOLTIP_PL_RIGHT, TOOLTIP_PL_LEFT}));
        QCOMPARE(tooltip_default_fallbacks(TOOLTIP_PL_RIGHT),
                 L({TOOLTIP_PL_LEFT, TOOLTIP_PL_BOTTOM, TOOLTIP_PL_TOP}));
        QCOMPARE(tooltip_default_fallbacks(TOOLTIP_PL_BOTTOM),
                 L({TOOLTIP_PL_TOP, TOOLTIP_PL_RIGHT, TOOLTIP_PL_LEFT}));
        // AUTO has no fixed side and so no fallbacks.
        QVERIFY(tooltip_default_fallbacks(TOOLTIP_PL_AUTO).isEmpty());
    }

    void arrow_shape()
    {
        // The box is 13 wide and 7 high across a horizontal side, turned for LEFT and RIGHT, and
        // empty without an arrow or for AUTO.
        QCOMPARE(tooltip_arrow_size(TOOLTIP_PL_TOP, true, A, B), QSize(13, 7));
        QCOMPARE(tooltip_arrow_size(TOOLTIP_PL_BOTTOM, true, A, B), QSize(13, 7));
        QCOMPARE(tooltip_arrow_size(TOOLTIP_PL_LEFT, true, A, B), QSize(7, 13));
        QCOMPARE(tooltip_arrow_size(TOOLTIP_PL_RIGHT, true, A, B), QSize(7, 13));
        QCOMPARE(tooltip_arrow_size(TOOLTIP_PL_TOP, false, A, B), QSize(0, 0));
        QCOMPARE(tooltip_arrow_size(TOOLTIP_PL_AUTO, true, A, B), QSize(0, 0));
        // TOP's five lines narrow downward to a single point at (6, 6), one per unit of A, the
        // widest spanning x 2 to 10.
        QCOMPARE(tooltip_arrow_lines(TOOLTIP_PL_TOP, A, B),
                 QList<QLine>({QLine(6, 6, 6, 6), QLine(5, 5, 7, 5), QLine(4, 4, 8, 4),
                               QLine(3, 3, 9, 3), QLine(2, 2, 10, 2)}));
        // RIGHT's widest line is vertical, at x 4 from y 2 to y 10.
        QCOMPARE(tooltip_arrow_lines(TOOLTIP_PL_RIGHT, A, B).last(), QLine(4, 2, 4, 10));
        // Every side must draw exactly A lines, each end inside its arrow box.
        for (int side : {TOOLTIP_PL_TOP, TOOLTIP_PL_BOTTOM, TOOLTIP_PL_LEFT, TOOLTIP_PL_RIGHT}) {
            const QRect area(QPoint(0, 0), tooltip_arrow_size(side, true, A, B));
            const QList<QLine> lines = tooltip_arrow_lines(side, A, B);
            QCOMPARE(lines.size(), A);
            for (const QLine &l : lines)
                QVERIFY(area.contains(l.p1()) && area.contains(l.p2()));
        }
    }

    void layout_on_a_small_screen()
    {
        // Most space on the left, and the tip fits there.
        Scene s(QRect(250, 125, 100, 50));
        Tooltip &tip = *s.tip;
        // show lays the tip out at once, so its geometry is read without waiting for the fade.
        tip.show();
        // The field at (250, 125), 100 x 50, leaves 250 px on the left, 50 on the right and 125
        // above and below, so LEFT.
        QCOMPARE(tip.actual_placement(), std::optional<int>(TOOLTIP_PL_LEFT));
        const QRect text = QFontMetrics(tip.label()->font()).boundingRect(tip.text());
        // The label takes exactly the text's bounding size, padded 12 px left and right and 8 px
        // top and bottom.
        QCOMPARE(tip.label()->geometry(), QRect(12, 8, text.width(), text.height()));
        const QSize body(12 + text.width() + 12, 8 + text.height() + 8);
        QCOMPARE(tip.body()->size(), body);
        // The live window must match the pure helper for the same body and target.
        const TooltipFrame f = tooltip_frame(TOOLTIP_PL_LEFT, body, s.target(), A, B);
        QCOMPARE(tip.window()->geometry(), f.rect());
        QCOMPARE(tip.arrow()->geometry(), QRect(f.arrow_pos, QSize(7, 13)));
        QCOMPARE(tip.body()->pos(), f.body_pos);
        // The border width in the body's style sheet equals B.
        QCOMPARE(tip.body()->styleSheet(),
                 QStringLiteral("background:#b13254;border-radius:13px;border:2px solid #b1f30e;"));
        QCOMPARE(tip.label()->styleSheet(), QStringLiteral("border:none;color:#efe2e5"));
        QVERIFY(tip.label()->font().bold());
        QCOMPARE(tip.label()->font().pointSize(), 12);
        // Hidden before the Scene goes, so the test ends with no tip on screen.
        tip.to_hide();
    }

    void target_wider_than_the_tip()
    {
        // A short text under a 320 px field, so the window is narrower than its target.
        Scene s(QRect(40, 200, 320, 30), TOOLTIP_PL_BOTTOM, QStringLiteral("Too long"));
        Tooltip &tip = *s.tip;
        tip.show();
        QCOMPARE(tip.actual_placement(), std::optional<int>(TOOLTIP_PL_BOTTOM));
        const QSize win = tip.window()->size();
        QVERIFY(win.width() < 320);
        const QRect t = s.target();
        // Centred under the field: its left plus half the width difference, at the field's bottom.
        QCOMPARE(tip.window()->pos(),
                 QPoint(t.x() + (t.width() - win.width()) / 2, t.y() + t.height()));
        // The arrow stands in the middle, pointing up at the field.
        QCOMPARE(tip.arrow()->pos(), QPoint(int(std::ceil(win.width() / 2.0 - A - B)), 0));
        QCOMPARE(tip.arrow()->size(), QSize(13, 7));
        tip.to_hide();
    }

    void given_side_falls_back_on_a_small_screen()
    {
        // A field at the window's top edge: TOP would leave the screen.
        Scene s(QRect(150, 0, 100, 30), TOOLTIP_PL_TOP);
        s.tip->show();
        QCOMPARE(s.tip->actual_placement(), std::optional<int>(TOOLTIP_PL_BOTTOM));
        // Lying inside the window's geometry means lying inside the only screen.
        QVERIFY(s.top->geometry().contains(s.tip->window()->geometry()));
        s.tip->to_hide();
    }

    void long_text_wraps_to_the_narrowest_body()
    {
        QString text;
        // Three hundred words, far more than one line of the body can hold.
        for (int i = 0; i < 300; ++i)
            text += QStringLiteral("word%1 ").arg(i);
        Scene s(QRect(150, 125, 100, 50), std::nullopt, text.trimmed());
        Tooltip &tip = *s.tip;
        // relayout computes the layout without showing the window.
        tip.relayout();
        QLabel *label = tip.label();
        QVERIFY(label->wordWrap());
        QVERIFY(tip.body()->width() <= TOOLTIP_BODY_MAX_SIZE);
        const int tw = label->width();
        const int th = label->height();
        // The label's width is the narrowest for its height: one pixel less would need more lines.
        QCOMPARE(label->heightForWidth(tw), th);
        QVERIFY(label->heightForWidth(tw - 1) > th);
        QCOMPARE(tip.body()->size(), QSize(12 + tw + 12, 8 + th + 8));
        // Nothing fits on the small screen: the side with the most space.
        QCOMPARE(tip.actual_placement(), std::optional<int>(TOOLTIP_PL_LEFT));
    }

    void hover_shows_and_hides()
    {
        Scene s(QRect(150, 125, 100, 50));
        Tooltip &tip = s.quick();
        QSignalSpy shown(&tip, &Tooltip::signal_shown);
        QSignalSpy hidden(&tip, &Tooltip::signal_hidden);
        bool allowed = false;
        // While the check returns false, a hover enter must not show the tip.
        tip.set_hover_enter_show_check([&allowed] { return allowed; });

        hover(s.field, QEvent::HoverEnter);
        // Two passes of the event queue give a zero-delay show the chance to run before the count
        // is checked.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(shown.count(), 0);
        QVERIFY(!tip.window()->isVisible());

        allowed = true;
        // A disabled field blocks showing even when the check allows it.
        s.field->setEnabled(false);
        hover(s.field, QEvent::HoverEnter);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(shown.count(), 0);

        s.field->setEnabled(true);
        hover(s.field, QEvent::HoverEnter);
        // QTRY waits out the 10 ms fade; opacity reaching 1.0 marks its end.
        QTRY_COMPARE(shown.count(), 1);
        QTRY_COMPARE(tip.curr_opacity(), 1.0);
        QVERIFY(tip.window()->isVisible());

        hover(s.field, QEvent::HoverLeave);
        // After leave, signal_hidden fires and the window is hidden with opacity back at 0.
        QTRY_COMPARE(hidden.count(), 1);
        QVERIFY(!tip.window()->isVisible());
        QCOMPARE(tip.curr_opacity(), 0.0);
    }

    void show_again_and_duration()
    {
        Scene s(QRect(150, 125, 100, 50));
        Tooltip &tip = s.quick();
        QSignalSpy shown(&tip, &Tooltip::signal_shown);
        QSignalSpy hidden(&tip, &Tooltip::signal_hidden);
        tip.show();
        QTRY_COMPARE(tip.curr_opacity(), 1.0);
        // Shown again while fully visible: back at full opacity, no new signal.
        tip.show();
        QVERIFY(tip.window()->isVisible());
        QCOMPARE(tip.curr_opacity(), 1.0);
        QCOMPARE(shown.count(), 1);

        // With a duration the tip hides itself 30 ms after showing, emitting no further shown
        // signal.
        tip.duration = 30;
        tip.show();
        QTRY_COMPARE(hidden.count(), 1);
        QVERIFY(!tip.window()->isVisible());
        QCOMPARE(shown.count(), 1);

        // After a full hide a new show emits signal_shown at once, and to_hide hides and emits
        // synchronously rather than after the fade.
        tip.show();
        QCOMPARE(shown.count(), 2);
        tip.to_hide();
        QCOMPARE(hidden.count(), 2);
        QVERIFY(!tip.window()->isVisible());
    }

    void follows_its_ancestors()
    {
        Scene s(QRect(150, 125, 100, 50));
        Tooltip &tip = *s.tip;
        // The watched list runs from the field up through each ancestor to the top window.
        QCOMPARE(tip.watched_widgets(), QList<QWidget *>({s.field, s.group, s.top.get()}));
        tip.show();
        const QPoint before = tip.window()->pos();
        s.group->move(10, 20);
        // Moving an ancestor moves the tip by the same amount before any event loop runs.
        QCOMPARE(tip.window()->pos(), before + QPoint(10, 20));

        QWidget other(s.top.get());
        s.field->setParent(&other);
        QCOMPARE(tip.watched_widgets(), QList<QWidget *>({s.field, &other, s.top.get()}));
        // other is a local whose destruction would delete the field, so the field goes back under
        // group before the test ends.
        s.field->setParent(s.group);
        tip.to_hide();
    }

    void deleted_target_leaves_no_target()
    {
        Scene s(QRect(150, 125, 100, 50));
        Tooltip &tip = s.quick();
        QSignalSpy hidden(&tip, &Tooltip::signal_hidden);
        tip.show();
        QTRY_COMPARE(tip.curr_opacity(), 1.0);
        // deleteLater needs the event loop, hence the QTRY checks that follow.
        s.field->deleteLater();
        // Once the field is gone the tip has no target, hides, and stops watching every widget.
        QTRY_VERIFY(!tip.target());
        QTRY_COMPARE(hidden.count(), 1);
        QCOMPARE(tip.watched_widgets(), QList<QWidget *>());
        // Without a target the layout does nothing.
        const QRect geo = tip.window()->geometry();
        // true asks for a relayout, which without a target leaves the window where it was.
        tip.set_text(QStringLiteral("other"), true);
        QCOMPARE(tip.window()->geometry(), geo);
    }

    void texts_and_arrow_switch()
    {
        Scene s(QRect(150, 0, 100, 30), TOOLTIP_PL_BOTTOM);
        Tooltip &tip = *s.tip;
        // A null string is stored as an empty one, not as null.
        tip.set_text(QString());
        QVERIFY(!tip.text().isNull());
        QVERIFY(tip.text().isEmpty());
        tip.set_text(QStringLiteral("<b>5 &lt; 6</b>"), true);
        // Markup is shown as plain text rather than parsed.
        QCOMPARE(tip.label()->textFormat(), Qt::PlainText);
        // With show_arrow off, relayout gives the arrow no size and the body fills the window from
        // the origin.
        tip.show_arrow = false;
        tip.relayout();
        QCOMPARE(tip.arrow()->size(), QSize(0, 0));
        QCOMPARE(tip.window()->height(), tip.body()->height());
        QCOMPARE(tip.body()->pos(), QPoint(0, 0));
    }
};

QTEST_MAIN(TstTooltip)
#include "tst_tooltip.moc"
