/*
 * Exercises the widget helpers from wxutils and xdefs on throwaway widgets: size expressions
 * measured against a length, centring one widget in another, ancestor lists and global rectangles,
 * layout purging and its error, tab and combo helpers, text cursor and style refresh, deferred
 * calls on the event loop, and image loading from a settable directory. Tests needing real window
 * positions show the window and wait for exposure first. Deferred effects such as deleteLater or
 * timers are checked with QTRY, and the image directory, a global setting, is put back when its
 * test ends.
 */
#include "core/error.h"
#include "qtx/wxutils.h"
#include "qtx/xdefs.h"
#include "support/logcapture.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QTemporaryDir>
#include <QtTest>

// Each private slot is one test; eval_size_values takes its rows from eval_size_values_data.
class TstWxUtils : public QObject
{
    Q_OBJECT

private slots:
    void eval_size_values_data()
    {
        QTest::addColumn<QVariant>("val");
        QTest::addColumn<QVariant>("def");
        QTest::addColumn<QVariant>("expected");
        // An invalid QVariant stands both for no value and for no default.
        const QVariant none;
        // Percentages are taken of the size 300: 50% is 150 and 33% is 99.
        QTest::newRow("percent") << QVariant(QStringLiteral("50%")) << none << QVariant(150);
        QTest::newRow("percent rounds down")
            << QVariant(QStringLiteral("33%")) << none << QVariant(99);
        QTest::newRow("negative percent floors")
            << QVariant(QStringLiteral("-1%")) << none << QVariant(-3);
        // A real up to 1.0 is a fraction of the size, so 1.0 gives all 300; whole numbers pass
        // unchanged, even above the size.
        QTest::newRow("fraction") << QVariant(0.25) << none << QVariant(75);
        QTest::newRow("fraction 1.0") << QVariant(1.0) << none << QVariant(300);
        QTest::newRow("whole number") << QVariant(40) << none << QVariant(40);
        QTest::newRow("whole number above size") << QVariant(400) << none << QVariant(400);
        // Whatever does not parse as a size falls back to the default, and with no default the
        // result is empty.
        QTest::newRow("real above 1 gives default")
            << QVariant(1.5) << QVariant(150) << QVariant(150);
        QTest::newRow("text without percent")
            << QVariant(QStringLiteral("50")) << QVariant(150) << QVariant(150);
        QTest::newRow("not a number before percent")
            << QVariant(QStringLiteral("x%")) << QVariant(150) << QVariant(150);
        QTest::newRow("none without default") << none << none << none;
    }
    void eval_size_values()
    {
        QFETCH(QVariant, val);
        QFETCH(QVariant, def);
        QFETCH(QVariant, expected);
        const std::optional<int> d = def.isValid() ? std::optional<int>(def.toInt()) : std::nullopt;
        const std::optional<int> got = eval_size(300, val, d);
        // Presence is compared first, so an empty result is never dereferenced.
        QCOMPARE(got.has_value(), expected.isValid());
        if (got) QCOMPARE(*got, expected.toInt());
    }

    void calc_move_xy_centres()
    {
        QWidget win;
        win.setGeometry(0, 0, 1280, 800);
        QWidget wx;
        wx.resize(200, 100);
        // By default wx is centred: (1280 - 200) / 2 = 540 and (800 - 100) / 2 = 350.
        QCOMPARE(calc_move_xy(&wx, &win), QPoint(540, 350));
        // A given point places wx's centre there: 25% of 1280 is 320, minus half of 200 gives 220;
        // y 100 minus half of 100 gives 50.
        QCOMPARE(calc_move_xy(&wx, &win, RelPos{QStringLiteral("25%"), 100}), QPoint(220, 50));
        // A value that is not a size stands for the middle.
        QCOMPARE(calc_move_xy(&wx, &win, RelPos{QStringLiteral("left"), {}}), QPoint(540, 350));
    }

    void ancestry()
    {
        QWidget top;
        QWidget mid(&top);
        QWidget leaf(&mid);
        QVERIFY(get_parents(&top).isEmpty());
        QCOMPARE(get_root_parent(&top), &top);
        // Parents run from nearest to furthest and leave out the widget itself; a top-level widget
        // is its own root.
        QCOMPARE(get_parents(&leaf), (QList<QWidget *>{&mid, &top}));
        QCOMPARE(get_root_parent(&leaf), &top);
    }

    void global_rect()
    {
        QWidget top;
        top.setGeometry(100, 50, 400, 300);
        QWidget child(&top);
        child.setGeometry(10, 20, 30, 40);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        // The child's global corner comes from mapping its place in top, so top must be shown and
        // exposed first.
        const QPoint tl = top.mapToGlobal(QPoint(10, 20));
        QCOMPARE(get_wx_global_rect(&child), QRect(tl, QSize(30, 40)));
        const auto [x, y, w, h] = get_wx_global_xywh(&child);
        QCOMPARE(QRect(x, y, w, h), QRect(tl, QSize(30, 40)));
        // These checks expect a screen at the origin and none to its left.
        QVERIFY(screen_contains(QRect(0, 0, 10, 10)));
        QVERIFY(!screen_contains(QRect(-20, 0, 10, 10)));
    }

    void purge_layout_deletes_widgets()
    {
        QWidget host;
        auto *lay = new QHBoxLayout(&host);
        QPointer<QLabel> a = new QLabel(&host);
        QPointer<QLabel> b = new QLabel(&host);
        lay->addWidget(a);
        lay->addWidget(b);
        // Items leave the layout at once, but the widgets are deleted later, hence QTRY.
        purge_layout(lay);
        QCOMPARE(lay->count(), 0);
        QTRY_VERIFY(a.isNull() && b.isNull());
    }

    void purge_layout_stops_at_non_widget_item()
    {
        QWidget host;
        auto *lay = new QHBoxLayout(&host);
        QPointer<QLabel> a = new QLabel(&host);
        QPointer<QLabel> c = new QLabel(&host);
        lay->addWidget(a);
        lay->addStretch();
        lay->addWidget(c);
        try {
            purge_layout(lay);
            QFAIL("no error");
        } catch (const TavoError &e) {
            QVERIFY(e.message().startsWith(QStringLiteral("purge_layout: ")));
            QVERIFY(e.message().endsWith(QStringLiteral(" 中有非 widget 的 item")));
        }
        // The widget before the stretch and the stretch itself are out.
        QCOMPARE(lay->count(), 1);
        QCOMPARE(lay->itemAt(0)->widget(), c.data());
        QTRY_VERIFY(a.isNull());

        lay->addStretch();
        // With false as second argument the stretch no longer stops it, and every item goes.
        purge_layout(lay, false);
        QCOMPARE(lay->count(), 0);
    }

    void tabs()
    {
        QTabWidget tabs;
        auto *p0 = new QWidget;
        auto *p1 = new QWidget;
        tabs.addTab(p0, QStringLiteral("a"));
        tabs.addTab(p1, QStringLiteral("b"));
        // Tabs are found by their page widget, not by index.
        disable_tab(&tabs, p1);
        QVERIFY(!tabs.isTabEnabled(1));
        disable_tab(&tabs, p1, false);
        QVERIFY(tabs.isTabEnabled(1));
        QWidget stranger;
        disable_tab(&tabs, &stranger); // no tab holds it: nothing
        QVERIFY(tabs.isTabEnabled(0) && tabs.isTabEnabled(1));
        select_tab(&tabs, p1);
        QCOMPARE(tabs.currentIndex(), 1);
        QSignalSpy spy(&tabs, &QTabWidget::currentChanged);
        // refresh_indexwxs emits currentChanged once more for the present index.
        refresh_indexwxs(&tabs);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 1);
    }

    void combo_helpers()
    {
        QComboBox cbx;
        cbx.addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        // Keys are mapped through the function and replace the texts of the first items only; the
        // third keeps its own.
        fent_wx_items([](const QString &k) { return k.toLower(); }, &cbx,
                      {QStringLiteral("X"), QStringLiteral("Y")});
        QCOMPARE(cbx.itemText(0), QStringLiteral("x"));
        QCOMPARE(cbx.itemText(1), QStringLiteral("y"));
        QCOMPARE(cbx.itemText(2), QStringLiteral("c"));

        QSignalSpy spy(&cbx, &QComboBox::currentIndexChanged);
        // Signals stay blocked while the index changes, and the blocking state that was there
        // before is restored afterward.
        set_wx_index_no_signal(&cbx, 2);
        QCOMPARE(cbx.currentIndex(), 2);
        QCOMPARE(spy.size(), 0);
        QVERIFY(!cbx.signalsBlocked());
        cbx.blockSignals(true);
        set_wx_index_no_signal(&cbx, 1);
        QVERIFY(cbx.signalsBlocked()); // the earlier state is put back
        cbx.blockSignals(false);

        // Index 1, set with signals blocked, is now announced once.
        refresh_indexwxs(&cbx);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 1);

        auto *model = qobject_cast<QStandardItemModel *>(cbx.model());
        // QComboBox's default model is a QStandardItemModel, so the cast reaches its items.
        disable_model_item(model, 1, true, QColor(Qt::gray));
        QVERIFY(!model->item(1)->isEnabled());
        QCOMPARE(model->item(1)->foreground().color(), QColor(Qt::gray));
        disable_model_item(model, 1, false, QColor(Qt::black));
        QVERIFY(model->item(1)->isEnabled());
        disable_model_item(model, 9, true, QColor(Qt::gray)); // no such item: nothing
    }

    void text_cursor_and_style()
    {
        QPlainTextEdit te(QStringLiteral("hello"));
        move_text_cursor(&te, QTEXTCURS_MOVE_END);
        // The end lies after the five characters of "hello".
        QCOMPARE(te.textCursor().position(), 5);
        move_text_cursor(&te, QTEXTCURS_MOVE_START);
        QCOMPARE(te.textCursor().position(), 0);

        QLabel lb;
        lb.setStyleSheet(QStringLiteral("QLabel[state=\"bad\"]{color:#ff0000}"));
        // The helper sets the property and re-applies the style so the selector matches; the red
        // palette shows both happened.
        refresh_style_prop(&lb, "state", QStringLiteral("bad"));
        QCOMPARE(lb.property("state").toString(), QStringLiteral("bad"));
        QCOMPARE(lb.palette().color(QPalette::WindowText), QColor(Qt::red));

        QLabel plain;
        set_label_color(&plain, QColor(Qt::blue));
        QCOMPARE(plain.palette().color(QPalette::WindowText), QColor(Qt::blue));
    }

    void event_loop_calls()
    {
        int ticks = 0;
        next_tick([&] { ++ticks; });
        after_msec(1, [&] { ++ticks; });
        // Both calls only queue work; nothing runs before the event loop does.
        QCOMPARE(ticks, 0);
        QTRY_COMPARE(ticks, 2);

        int dropped = 0;
        auto *ctx = new QObject;
        // With a context object, deleting it before the timer fires drops the call.
        after_msec(
            0, [&] { ++dropped; }, ctx);
        delete ctx;
        bool later = false;
        next_tick([&] { later = true; }); // zero timers run in the order they were made
        // Once later has run, the earlier zero timer's turn has passed, so dropped staying 0 shows
        // the call was cancelled.
        QTRY_VERIFY(later);
        QCOMPARE(dropped, 0);
    }

    void load_pixmap_turns_and_scales()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QImage img(100, 50, QImage::Format_ARGB32);
        img.fill(Qt::red);
        QVERIFY(img.save(dir.filePath(QStringLiteral("wide.png"))));
        const QString old = imgdir();
        // Points image loading at the temporary directory; the old value is kept and restored at
        // the end.
        set_imgdir(dir.path() + QLatin1Char('/'));

        const QPixmap plain = load_pixmap(QStringLiteral("wide.png"));
        QCOMPARE(plain.size(), QSize(100, 50));
        // Turned by 90 degrees the 100 x 50 image is 50 x 100, and fitting that into 60 x 60 with
        // its shape kept gives 30 x 60.
        const QPixmap turned = load_pixmap(QStringLiteral("wide.png"), QSize(60, 60), 90);
        QCOMPARE(turned.size(), QSize(30, 60));

        LogCapture cap;
        // A missing file yields a null pixmap and exactly one error line, which names the file.
        QVERIFY(load_pixmap(QStringLiteral("missing.png")).isNull());
        QCOMPARE(cap.count(QStringLiteral("ERROR null pixmap")), 1);
        QVERIFY(cap.all().contains(QStringLiteral("missing.png")));
        set_imgdir(old);
    }
};

QTEST_MAIN(TstWxUtils)
#include "tst_wxutils.moc"
