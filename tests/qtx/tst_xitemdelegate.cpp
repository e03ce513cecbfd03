/*
 * Tests how XTable's item delegate and its auto-tooltip watcher decide a cell's look and
 * behaviour. Each test builds a shown table through make(). It then reads the delegate's XCellLook
 * for single cells through look(), or hands tooltip events straight to the watcher through
 * tip_at(). Row colours from set_row_text_color, picks from pick_row and the current row from
 * set_currow together decide the look, so the tests change them one at a time and read the look
 * again. Other tests cover cell-widget holders, editors made by the page's create_cell_editor
 * callback, and tooltips shown only for clipped text.
 */
#include "qtx/xitemdelegate.h"
#include "qtx/xtable.h"

#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// make() fills only columns 0 and 1, so every NOTE cell starts without an item; the empty-cell and
// outside-item tests rely on this.
QList<XColumn> columns()
{
    return {
        {.t = "ID", .w = 80, .s = "value"},
        {.t = "NAME", .a = Qt::AlignLeft, .w = 100},
        {.t = "NOTE", .w = 120},
    };
}

} // namespace

class TstXItemDelegate : public QObject
{
    Q_OBJECT

private:
    // init_sorting(0) runs before the rows go in, and the rows get IDs 1 to 3 and names "name 1"
    // to "name 3". The table is shown and exposed so that visualRect and tooltip positions are
    // real; a failed wait only warns, and later geometry checks then fail.
    std::unique_ptr<XTable> make()
    {
        XTableOptions opts;
        opts.auto_tip = true;
        auto t = std::make_unique<XTable>(nullptr, columns(), opts);
        t->init_sorting(0);
        for (int r = 0; r < 3; ++r) {
            t->insert_row();
            t->set_item(r, 0, r + 1);
            t->set_item(r, 1, QStringLiteral("name %1").arg(r + 1));
        }
        t->resize(500, 300);
        t->show();
        if (!QTest::qWaitForWindowExposed(t.get())) qWarning("table not exposed");
        return t;
    }

    // Reads how the cell would be drawn without painting it; the result follows the row's colours,
    // pick and current state at the moment of the call.
    static XCellLook look(const XTable &t, int row, int col)
    {
        return t.delegate()->cell_look(t.model()->index(row, col));
    }

    // Hands the table's tooltip watcher a tooltip event for the middle of the
    // cell; true when it consumed the event.
    static bool tip_at(XTable &t, int row, int col)
    {
        // visualRect is in viewport coordinates, the same system the help event's local position
        // uses.
        const QRect cell = t.visualRect(t.model()->index(row, col));
        return tip_at(t, cell.center());
    }
    static bool tip_at(XTable &t, QPoint pos)
    {
        // The global position is mapped from the viewport so that a shown tooltip appears over the
        // cell.
        QHelpEvent ev(QEvent::ToolTip, pos, t.viewport()->mapToGlobal(pos));
        QObject *watcher = t.tipper();
        // Calling the filter directly, instead of posting the event, exposes whether the watcher
        // consumed it.
        return watcher->eventFilter(t.viewport(), &ev);
    }

private slots:
    void inactive_row_colours_come_and_go()
    {
        auto t = make();
        const XTableStyle style = XTableStyle::current();
        // Unrelated user data goes in first, to show that the row colours are merged into the key
        // item's UserRole map instead of replacing it.
        t->get_item(1)->setData(Qt::UserRole, QVariantMap{{QStringLiteral("rec"), 7}});
        t->set_row_text_color(1, style.inact_fg, style.sel_inact_fg, style.sel_inact_bg);

        // Row 1 is neither current nor picked, so its look takes the row's foreground and has no
        // background; row 0, which has no colours, stays standard.
        XCellLook l = look(*t, 1, 1);
        QVERIFY(!l.standard);
        QCOMPARE(l.fg, QColor("#808080"));
        QVERIFY(!l.bg.isValid());
        QCOMPARE(l.padding, (std::array<int, 4>{11, -2, -8, 0}));
        QVERIFY(look(*t, 0, 1).standard);

        // As the current row, the cell takes the selected-inactive foreground and background.
        t->set_currow(1);
        l = look(*t, 1, 0);
        QCOMPARE(l.fg, QColor("#a0a0a0"));
        QCOMPARE(l.bg, QColor("#f0e0c0"));
        // Other user data stays beside the colours.
        QCOMPARE(t->get_item(1)->data(Qt::UserRole).toMap().value(QStringLiteral("rec")),
                 QVariant(7));

        // An invalid colour clears the row colours: the look is standard again, the map keeps only
        // "rec", and a non-key item has no UserRole at all.
        t->set_row_text_color(1, QColor());
        QVERIFY(look(*t, 1, 0).standard);
        QCOMPARE(t->get_item(1)->data(Qt::UserRole).toMap(),
                 QVariantMap({{QStringLiteral("rec"), 7}}));
        QVERIFY(!t->item(1, 1)->data(Qt::UserRole).isValid());
        // grab() paints off-screen so the delegate's paint path runs with these looks; nothing is
        // checked about the picture.
        t->grab();
    }

    void picked_colours_win_over_row_colours()
    {
        auto t = make();
        // Row colours are set first, so the pick colours that follow visibly win over them.
        t->set_row_text_color(0, QColor("#808080"), QColor("#a0a0a0"), QColor("#f0e0c0"));
        t->pick_row(0);
        XCellLook l = look(*t, 0, 1);
        QCOMPARE(l.fg, QColor("#fff"));
        QCOMPARE(l.bg, QColor("#404080"));
        QCOMPARE(l.padding, (std::array<int, 4>{11, 0, -8, 0}));
        // Being current as well as picked changes both pick colours again.
        t->set_currow(0);
        l = look(*t, 0, 1);
        QCOMPARE(l.fg, QColor("#ff0"));
        QCOMPARE(l.bg, QColor("#404078"));
        // A row may bring its own picked text colours.
        t->set_row_text_color(0, QColor("#808080"), {}, {}, QColor("#00f"), QColor("#0f0"));
        QCOMPARE(look(*t, 0, 1).fg, QColor("#0f0"));
        t->set_currow(-1);
        QCOMPARE(look(*t, 0, 1).fg, QColor("#00f"));
        // After unpicking, the row's own foreground returns with no background.
        t->unpick_row(0);
        l = look(*t, 0, 1);
        QCOMPARE(l.fg, QColor("#808080"));
        QVERIFY(!l.bg.isValid());
        t->grab();
    }

    void picked_empty_cell_gets_the_background_only()
    {
        auto t = make();
        t->pick_row(2);
        QVERIFY(!t->item(2, 2));
        // Setting an empty string creates an item, and even without text its look keeps the pick
        // background.
        t->set_item(2, 2, QString());
        const XCellLook l = look(*t, 2, 2);
        QVERIFY(!l.standard);
        QCOMPARE(l.bg, QColor("#404080"));
        t->grab();
    }

    void foreground_alone_is_standard_on_the_current_row()
    {
        auto t = make();
        // A foreground-only colour is also written into each item's foreground brush, so the look
        // differs from standard only while the row is not current.
        t->set_row_text_color(2, QColor("#123456"));
        QCOMPARE(t->item(2, 0)->foreground().color(), QColor("#123456"));
        QCOMPARE(look(*t, 2, 0).fg, QColor("#123456"));
        t->set_currow(2);
        QVERIFY(look(*t, 2, 0).standard);
        // Removing the colours leaves the foreground.
        t->set_row_text_color(2, QColor());
        QCOMPARE(t->item(2, 0)->foreground().color(), QColor("#123456"));
        // An item made later in the row has no colours.
        t->set_row_text_color(1, QColor("#123456"));
        t->set_item(1, 2, QStringLiteral("late"));
        QVERIFY(!t->item(1, 2)->data(Qt::UserRole).isValid());
    }

    void cell_widgets_hide_inside_their_holder()
    {
        auto t = make();
        // The cell gets a translucent holder widget whose layout has exactly the given margins.
        QHBoxLayout *lay = t->set_cell_layout(0, 2, QMargins(1, 2, 3, 4));
        QCOMPARE(lay->contentsMargins(), QMargins(1, 2, 3, 4));
        auto *a = new QPushButton(QStringLiteral("a"));
        auto *b = new QPushButton(QStringLiteral("b"));
        lay->addWidget(a);
        lay->addWidget(b);
        QWidget *holder = t->cellWidget(0, 2);
        QVERIFY(holder->testAttribute(Qt::WA_TranslucentBackground));
        // QTRY is needed because children become visible only after events are processed.
        QTRY_VERIFY(a->isVisible());

        // Only the widgets inside the holder are hidden; the holder stays visible, and a resize
        // that lays out the cell widgets again must not show them.
        t->show_cell_layout_wxs(0, 2, false);
        QVERIFY(!a->isVisible());
        QVERIFY(!b->isVisible());
        t->resize(520, 320);
        QTRY_COMPARE(t->width(), 520);
        QVERIFY(holder->isVisible());
        QVERIFY(!a->isVisible());
        t->show_cell_layout_wxs(0, 2, true);
        QVERIFY(a->isVisible());
        // Nothing happens for a cell without a widget.
        t->show_cell_layout_wxs(1, 2, false);

        // A new widget in the cell destroys the old one.
        QPointer<QWidget> old = holder;
        // The template form returns the requested layout type; the old holder is polled through
        // QPointer because it may be destroyed only after events run.
        QVBoxLayout *vlay = t->set_cell_layout<QVBoxLayout>(0, 2);
        QVERIFY(vlay);
        QTRY_VERIFY(old.isNull());
    }

    void cell_editor_comes_from_the_page()
    {
        auto t = make();
        QStyleOptionViewItem opt;
        const QModelIndex index = t->model()->index(0, 1);
        // With no create_cell_editor set, the delegate makes no editor.
        QVERIFY(!t->delegate()->createEditor(t->viewport(), opt, index));
        XItemDelegate *seen = nullptr;
        t->create_cell_editor = [&seen](XItemDelegate *d, QWidget *parent,
                                        const QStyleOptionViewItem &, const QModelIndex &) {
            seen = d;
            return new QLineEdit(parent);
        };
        XTableItem *it = t->get_item(0, 1);
        it->setFlags(it->flags() | Qt::ItemIsEditable);
        t->setEditTriggers(QAbstractItemView::DoubleClicked);
        // editItem opens the editor under the viewport, where findChild then finds it.
        t->editItem(it);
        QCOMPARE(seen, t->delegate());
        auto *edit = t->viewport()->findChild<QLineEdit *>();
        QVERIFY(edit);
        edit->setText(QStringLiteral("renamed"));
        // setModelData is called directly; the item keeps its value apart from its shown text.
        t->delegate()->setModelData(edit, t->model(), index);
        // The text changes; the value waits for the page.
        QCOMPARE(it->text(), QStringLiteral("renamed"));
        QCOMPARE(it->value(), QVariant(QStringLiteral("name 1")));
    }

    void tooltip_only_for_clipped_text()
    {
        auto t = make();
        XTableAutoTooltip *tip = t->tipper();
        QVERIFY(tip);
        // side_width starts at 19, and the metrics stay unset until a test supplies them.
        QCOMPARE(tip->side_width, 19);
        QVERIFY(!tip->font_metrics);
        tip->font_metrics = QFontMetrics(t->font());
        const int advance = tip->font_metrics->horizontalAdvance(QStringLiteral("name 1"));
        const int cell = t->visualItemRect(t->item(0, 1)).width();

        // With side_width exactly cell minus advance, the text just fits, so the event is consumed
        // with no tooltip and the remembered item becomes XItemId(0). For example, a cell of 100
        // and an advance of 40 fit at 60 but clip at 61.
        tip->side_width = cell - advance;
        QVERIFY(tip_at(*t, 0, 1));
        QVERIFY(!QToolTip::isVisible());
        QCOMPARE(tip->last_tip_item(), XItemId(0));

        tip->side_width = cell - advance + 1;
        QVERIFY(tip_at(*t, 0, 1));
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("name 1"));
        QCOMPARE(tip->last_tip_item(), t->get_item(0, 1)->uid());

        // The next clipped cell replaces it.
        QVERIFY(tip_at(*t, 1, 1));
        QCOMPARE(QToolTip::text(), QStringLiteral("name 2"));
        QCOMPARE(tip->last_tip_item(), t->get_item(1, 1)->uid());
        // Hiding the tooltip stops it from leaking into later tests.
        QToolTip::hideText();
    }

    void tooltip_outside_items()
    {
        auto t = make();
        // An empty cell consumes the event and shows nothing.
        QVERIFY(tip_at(*t, 0, 2));
        QVERIFY(!QToolTip::isVisible());
        // Below the last row the event goes on.
        const QRect last = t->visualRect(t->model()->index(2, 0));
        // A point 30 pixels below the last row hits no item, so the filter returns false and the
        // event goes on.
        QVERIFY(!tip_at(*t, QPoint(last.center().x(), last.bottom() + 30)));
    }
};

// QTEST_MAIN creates the application that widgets need and runs each private slot as a test.
QTEST_MAIN(TstXItemDelegate)
#include "tst_xitemdelegate.moc"
