// The plotter: named curves with their legend entries, view items, markers,
// the mouse tracker, lookups and image export.

#include "plotfixture.h"

#include "views/plot/infline.h"
#include "views/plot/ploterror.h"
#include "views/plot/plotter.h"
#include "views/plot/spotitem.h"
#include "views/plot/textitem.h"

#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

class TstPlotter : public QObject, ShownPlot
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void curves_and_legend();
    void view_items();
    void markers();
    void mouse_tracker();
    void lookups();
    void export_image_data();
    void export_image();
    void export_image_failures();
};

void TstPlotter::init()
{
    // Each test gets a fresh shown plot of 640 by 400, the size export_image writes when no size
    // is given.
    make(10, {640, 400});
}

void TstPlotter::cleanup()
{
    drop();
}

void TstPlotter::curves_and_legend()
{
    // A curve added by name alone gets the default pen: blue, width 2.
    QCPGraph *a = pltr->add_curve("a");
    QCOMPARE(a->pen().color(), QColor(0, 0, 255));
    QCOMPARE(a->pen().widthF(), 2.0);
    // The fifth argument is the legend text, so the curve named b shows as step-1 and keeps the
    // circle symbol given.
    pltr->add_curve("b", get_pen(u"#ffa500", 1), mk_symbol(u"o", 5, get_pen(u"w"), Qt::red), {},
                    "step-1");
    // false in place of the legend text keeps this curve out of the legend, so only a and b have
    // entries.
    pltr->add_curve("hidden", get_pen(u"k"), std::nullopt, {}, false);
    QCOMPARE(pltr->legend()->itemCount(), 2);
    QCOMPARE(pltr->get_curve("b")->name(), QStringLiteral("step-1"));
    QCOMPARE(pltr->get_curve("b")->scatterStyle().shape(), QCPScatterStyle::ssCircle);

    // Data of different lengths: the shorter one counts.
    const std::vector<float> x{0, 1, 2}, y{5, 6};
    pltr->update_curve("a", x, y);
    // x has three values and y two, so a ends up with two points.
    QCOMPARE(a->data()->size(), 2);
    QVERIFY_THROWS_EXCEPTION(PlotLookupError, pltr->update_curve("nope", x, y));

    pltr->remove_curve("a");
    QCOMPARE(pltr->legend()->itemCount(), 1);
    QCOMPARE(plot->plottableCount(), 2);
    QVERIFY_THROWS_EXCEPTION(PlotLookupError, pltr->remove_curve("a"));

    // The same name again replaces the curve.
    pltr->add_curve("b");
    QCOMPARE(plot->plottableCount(), 2);
    // Both counts stay 2: the old b is gone, not kept beside the new one.
    QCOMPARE(pltr->curves().size(), size_t(2));

    pltr->remove_curves();
    QCOMPARE(pltr->legend()->itemCount(), 0);
    QCOMPARE(plot->plottableCount(), 0);
    QVERIFY(pltr->curves().empty());
}

void TstPlotter::view_items()
{
    auto *line = new InfLine(plot, 3);
    auto *label = new TextItem(plot, "limit");
    line->set_label(label);
    pltr->add_viewitem("one", line);
    pltr->add_viewitem("two", new InfLine(plot, 4));
    pltr->add_viewitem("three", new TextItem(plot, "x"));
    QCOMPARE(plot->itemCount(), 4);

    // Names not present are ignored; a line goes with its label.
    pltr->remove_viewitems(QStringList{"one", "missing", "three"});
    // Removing one takes its label too and three takes its text, so only two remains.
    QCOMPARE(pltr->viewitems().size(), size_t(1));
    QCOMPARE(pltr->viewitems().front().first, QStringLiteral("two"));
    QCOMPARE(plot->itemCount(), 1);
    // The single-name form throws PlotLookupError for a name already removed, unlike the list
    // form.
    QVERIFY_THROWS_EXCEPTION(PlotLookupError, pltr->remove_viewtem("one"));
    pltr->remove_viewitems();
    QCOMPARE(plot->itemCount(), 0);
}

void TstPlotter::markers()
{
    MarkerSpec spec;
    spec.text = "here";
    spec.affix = new TextItem(plot, "more");
    spec.label_z = 3;
    // Fields left unset in spec give the defaults checked below: an inverted triangle of size 12
    // with a yellow label anchored at (0.5, 1.2).
    Marker &m = pltr->add_marker("m", 2, 7, spec);
    QCOMPARE(m.mark->position->coords(), QPointF(2, 7));
    QCOMPARE(m.mark->style().shape(), QCPScatterStyle::ssTriangleInverted);
    QCOMPARE(m.mark->style().size(), 12.0);
    QCOMPARE(m.label->text(), QStringLiteral("here"));
    QCOMPARE(m.label->anchor(), QPointF(0.5, 1.2));
    QCOMPARE(m.label->color(), QColor(255, 255, 0));
    QCOMPARE(m.affix->position->coords(), QPointF(2, 7));
    // Setting label_z puts the label on a layer apart from the mark.
    QVERIFY(m.label->layer() != m.mark->layer());
    QCOMPARE(plot->itemCount(), 3);

    // The same name again replaces the marker.
    pltr->add_marker("m", 1, 1);
    // Re-adding without a spec leaves two items, the new mark and its label, so all three old
    // items are gone.
    QCOMPARE(plot->itemCount(), 2);
    pltr->remove_marker("m");
    QCOMPARE(plot->itemCount(), 0);
    QVERIFY_THROWS_EXCEPTION(PlotLookupError, pltr->remove_marker("m"));
}

void TstPlotter::mouse_tracker()
{
    XViewBox *vb = plot->vb();
    vb->disable_auto_range(Qt::Horizontal | Qt::Vertical);
    vb->set_x_range(0, 10);
    vb->set_y_range(0, 10);
    plot->replot();
    pltr->attach_mouse_tracker();
    // Attaching twice still leaves one tracker label on the plot.
    pltr->attach_mouse_tracker();
    QCOMPARE(plot->itemCount(), 1);
    TextItem *label = pltr->tracker_label();
    QCOMPARE(label->anchor(), QPointF(1, 1));

    QTest::mouseMove(plot, vb->map_view_to_scene({2.5, 7.25}).toPoint());
    // toPoint rounds to a whole pixel, so the expected values are mapped back from that pixel
    // rather than taken as 2.5 and 7.25.
    const QPointF v = vb->map_scene_to_view(vb->map_view_to_scene({2.5, 7.25}).toPoint());
    QCOMPARE(label->text(),
             QStringLiteral("x=%1, y=%2").arg(v.x(), 0, 'f', 2).arg(v.y(), 0, 'f', 2));
    QCOMPARE(label->position->coords(), v);
    // Outside the view box the text is emptied.
    QTest::mouseMove(plot, QPoint(1, 1));
    QCOMPARE(label->text(), QString());

    pltr->detach_mouse_tracker();
    QCOMPARE(plot->itemCount(), 0);
    // Detaching when nothing is attached is allowed, and attaching again with a custom formatter
    // adds the label back.
    pltr->detach_mouse_tracker();
    pltr->attach_mouse_tracker({0, 0}, 5, [](double x, double) { return QString::number(x); });
    QCOMPARE(plot->itemCount(), 1);
}

void TstPlotter::lookups()
{
    QCOMPARE(pltr->get_axis("left"), plot->vb()->axis(QCPAxis::atLeft));
    QCOMPARE(pltr->get_axis("bottom"), plot->vb()->axis(QCPAxis::atBottom));
    QVERIFY_THROWS_EXCEPTION(PlotLookupError, pltr->get_axis("side"));
    // Index 1 adds a further right axis; once added, its name resolves like left and bottom.
    AxisView *side = pltr->syncav()->add_axis("side", 1, [](double y) { return y; });
    QCOMPARE(pltr->get_axis("side"), side->axis);
    QCOMPARE(pltr->get_viewbox(), static_cast<ViewBox *>(plot->vb()));
    QCOMPARE(pltr->get_viewbox("side"), side->vb.get());

    pltr->add_curve("main");
    pltr->add_curve("other", get_pen(u"r"), std::nullopt, "side");
    // A curve added without an axis name lands in the main view box; one given side lands in
    // side's.
    QCOMPARE(pltr->get_curve_viewbox("main"), static_cast<ViewBox *>(plot->vb()));
    QCOMPARE(pltr->get_curve_viewbox("other"), side->vb.get());
    QVERIFY_THROWS_EXCEPTION(PlotLookupError, pltr->get_curve_viewbox("none"));

    pltr->set_aixs_label("left", "Force", "N", "k");
    // Name, unit and prefix combine as name (prefix unit), here Force (kN).
    QCOMPARE(pltr->get_axis("left")->label(), QStringLiteral("Force (kN)"));
    pltr->set_aixs_label("side", "Plain");
    QCOMPARE(side->axis->label(), QStringLiteral("Plain"));
}

void TstPlotter::export_image_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QSize>("size");
    QTest::newRow("shown size") << "a.png" << 0 << 0 << QSize(640, 400);
    // The shown plot is 640 by 400, ratio 1.6: width 320 gives height 200, and height 100 gives
    // width 160.
    QTest::newRow("width, height in proportion") << "b.png" << 320 << 0 << QSize(320, 200);
    QTest::newRow("height, width in proportion") << "c.jpg" << 0 << 100 << QSize(160, 100);
    // Given both, 1280 wins and the height follows as 800, ignoring the 50.
    QTest::newRow("both: the width wins") << "d.bmp" << 1280 << 50 << QSize(1280, 800);
}

void TstPlotter::export_image()
{
    QFETCH(QString, name);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QSize, size);
    pltr->add_curve("c");
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    // A zero in the row is passed as nullopt, an absent size.
    QVERIFY(pltr->export_image(path, width ? std::optional(width) : std::nullopt,
                               height ? std::optional(height) : std::nullopt));
    QImageReader reader(path);
    QCOMPARE(reader.size(), size);
    // A file of the same name is replaced.
    QVERIFY(pltr->export_image(path));
    QCOMPARE(QImageReader(path).size(), QSize(640, 400));
}

void TstPlotter::export_image_failures()
{
    QTemporaryDir dir;
    // Each of these fails: a folder that does not exist, a name with no extension and an extension
    // with no known format.
    QVERIFY(!pltr->export_image(dir.filePath("missing/folder/x.png")));
    QVERIFY(!pltr->export_image(dir.filePath("no_extension")));
    QVERIFY(!pltr->export_image(dir.filePath("x.unknownformat")));
    QVERIFY(!QFile::exists(dir.filePath("no_extension")));
    // A link at the name is refused; the file it points to stays as it was.
    const QString target = dir.filePath("target.txt");
    QFile t(target);
    QVERIFY(t.open(QIODevice::WriteOnly));
    t.write("keep");
    t.close();
    QVERIFY(QFile::link(target, dir.filePath("link.png")));
    QVERIFY(!pltr->export_image(dir.filePath("link.png")));
    QVERIFY(t.open(QIODevice::ReadOnly));
    QCOMPARE(t.readAll(), QByteArray("keep"));

    // The owner's exporter gets the width alone when both are given.
    QList<int> got;
    // An exporter set on the plotter gets the path and both sizes, 0 for an absent one; its false
    // result is what export_image returns.
    pltr->exporter = [&](const QString &, int w, int h) {
        got = {w, h};
        return false;
    };
    QVERIFY(!pltr->export_image(dir.filePath("y.png"), 300, 200));
    // 300 and 200 reach it as 300 and 0, the same rule as width winning in export_image_data.
    QCOMPARE(got, (QList<int>{300, 0}));
    QVERIFY(!pltr->export_image(dir.filePath("y.png"), std::nullopt, 200));
    QCOMPARE(got, (QList<int>{0, 200}));
}

QTEST_MAIN(TstPlotter)
#include "tst_plotter.moc"
