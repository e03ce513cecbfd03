/*
 * Draws each interface icon as vector shapes scaled to the icon's pixel size. drawings() maps a
 * resource name to a lambda that paints in coordinates given as fractions of the width and height,
 * and icon_specs() gives each name its size. draw_icon needs a name in both tables, paints the
 * entry antialiased on a transparent premultiplied image, and returns it converted to straight
 * ARGB32. The helper shapes (chevron, arrow, tray, box, sign, screwdriver, offline, trashcan) are
 * shared by several entries. The colour constants fix each icon's ink for the background it sits
 * on.
 */
#include "icons.h"

#include <QPainter>
#include <QPainterPath>

#include <functional>
#include <map>

namespace {

// Each icon is drawn in the ink of what it sits on. Nearly all of them sit on
// the pages' white push buttons (#fff, #ddd while disabled), on the cream
// tables or on the check-box indicators, and are drawn dark: near-white ink
// there reads as a disabled button when the button works. A disabled icon
// button shows its icon at half opacity (DimIconBtn), dark grey on grey.
const QColor DARK(0x33, 0x33, 0x33);
// The few that sit on the dark pages themselves (the copy dialog's arrow,
// the output page's pin marks) are drawn light.
const QColor INK(0xee, 0xee, 0xee);
// The ink of the shutdown sign and the cross over the dark offline plug.
const QColor RED(0xe0, 0x3a, 0x2a);
// The ink of the offline-lite plug, the grey tool lamp and the outline of the disabled check
// boxes.
const QColor GREY(0x8a, 0x8a, 0x8a);
// The fill of the callup bell and its clapper.
const QColor YELLOW(0xf4, 0xcc, 0x46);
// Green strong enough to stand on white.
const QColor GREEN(0x2e, 0x8b, 0x57);
// The lamp of a tool online, on the dark lamp bar.
const QColor LAMP_GREEN(0x4c, 0xd9, 0x64);

using Draw = std::function<void(QPainter &, double w, double h)>;

// Round caps and joins keep line ends and polyline corners smooth at any width. Callers pass
// widths as fractions of the icon, so w * 0.16 on the 57-pixel back icon is about 9.1 px.
QPen pen(const QColor &c, double width)
{
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// One open polyline from x0 at 18% height to the point x1 at mid height and back to x0 at 82%.
// left swaps the two x values so the point faces left: on the 57x64 back icon, x0 = 38.76 and x1 =
// 17.1.
void chevron(QPainter &p, double w, double h, bool left)
{
    p.setPen(pen(DARK, w * 0.16));
    const double x0 = left ? w * 0.68 : w * 0.32;
    const double x1 = left ? w * 0.30 : w * 0.70;
    p.drawPolyline(QPolygonF{{x0, h * 0.18}, {x1, h * 0.5}, {x0, h * 0.82}});
}

// Draws the shaft at cx from top to bottom, then a head with its tip at bottom when down and at
// top otherwise. back lies head pixels behind the tip, and the two arms end at cx ± head. Worked
// example, arrow_down at 64x64: tip 55.04, back 40.96, arms at x 17.92 and 46.08.
void arrow(QPainter &p, double cx, double top, double bottom, double head, double width,
           const QColor &c, bool down)
{
    p.setPen(pen(c, width));
    p.drawLine(QPointF(cx, top), QPointF(cx, bottom));
    const double tip = down ? bottom : top;
    const double back = down ? tip - head : tip + head;
    p.drawPolyline(QPolygonF{{cx - head, back}, {cx, tip}, {cx + head, back}});
}

// An open U from 62% down to 86% height. The arrows of donwnload and upload reach 66%, so their
// shaft ends inside the tray.
void tray(QPainter &p, double w, double h, const QColor &c)
{
    p.setPen(pen(c, w * 0.07));
    p.drawPolyline(QPolygonF{
        {w * 0.14, h * 0.62}, {w * 0.14, h * 0.86}, {w * 0.86, h * 0.86}, {w * 0.86, h * 0.62}});
}

// A check-box indicator, filled, so that it reads the same on the white,
// grey and dark backgrounds the forms give it: an empty white box, or a
// green one with a white tick. A disabled box is grey, as the disabled
// fields and buttons beside it: light grey when empty, mid grey with a
// light tick when checked.
void box(QPainter &p, double w, double h, bool checked, bool dim = false)
{
    // Four cases: unchecked is white, or 0xcc grey when dim; checked is GREEN, or 0x99 grey when
    // dim.
    const QColor fill = !checked ? QColor(dim ? 0xcc : 0xff, dim ? 0xcc : 0xff, dim ? 0xcc : 0xff)
                        : dim    ? QColor(0x99, 0x99, 0x99)
                                 : GREEN;
    // A dim box gets a GREY outline so it matches the disabled fields beside it.
    p.setPen(pen(dim ? GREY : DARK, w * 0.07));
    p.setBrush(fill);
    // The box is inset 8% on each side so the 7% stroke stays inside the image. On 88x88 the box
    // spans 7.04 to 80.96, and the half stroke of 3.08 still fits.
    p.drawRoundedRect(QRectF(w * 0.08, h * 0.08, w * 0.84, h * 0.84), w * 0.14, h * 0.14);
    if (checked) {
        // The tick is drawn after the filled box so it lies on top of the fill.
        p.setPen(pen(dim ? QColor(0xdd, 0xdd, 0xdd) : QColor(Qt::white), w * 0.11));
        p.drawPolyline(QPolygonF{{w * 0.26, h * 0.52}, {w * 0.44, h * 0.70}, {w * 0.76, h * 0.32}});
    }
}

// A circled plus or minus: expand or collapse a tree.
void sign(QPainter &p, double w, double h, bool plus)
{
    // A circle outline only, with no brush, so whatever is behind the icon shows inside the ring.
    p.setPen(pen(DARK, w * 0.06));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(w * 0.08, h * 0.08, w * 0.84, h * 0.84));
    p.setPen(pen(DARK, w * 0.09));
    // Only plus gets the vertical stroke; both signs share the horizontal stroke below.
    if (plus) p.drawLine(QPointF(w * 0.5, h * 0.28), QPointF(w * 0.5, h * 0.72));
    p.drawLine(QPointF(w * 0.28, h * 0.5), QPointF(w * 0.72, h * 0.5));
}

// A screwdriver standing upright: handle above, shaft and tip below.
void screwdriver(QPainter &p, double w, double h, const QColor &c)
{
    // Filled shapes with no outline: a handle from 4% to 46% height, a shaft to 84%, and a
    // triangular tip to 97%. The corner radius uses w on both axes, so the corners stay round on
    // the 21x31 tool icons.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(w * 0.18, h * 0.04, w * 0.64, h * 0.42), w * 0.2, w * 0.2);
    p.drawRect(QRectF(w * 0.42, h * 0.46, w * 0.16, h * 0.38));
    p.drawPolygon(QPolygonF{{w * 0.42, h * 0.84}, {w * 0.58, h * 0.84}, {w * 0.5, h * 0.97}});
}

// The plug body and prongs are drawn in c. The cable is a cubic curve from the bottom of the body
// down to the lower left. The diagonal cross is drawn last, in its own colour, so it lies over the
// plug.
void offline(QPainter &p, double w, double h, const QColor &c, const QColor &cross)
{
    // A plug with its cable, crossed out.
    p.setPen(pen(c, w * 0.07));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(w * 0.30, h * 0.30, w * 0.40, h * 0.30), w * 0.06, w * 0.06);
    p.drawLine(QPointF(w * 0.40, h * 0.30), QPointF(w * 0.40, h * 0.14));
    p.drawLine(QPointF(w * 0.60, h * 0.30), QPointF(w * 0.60, h * 0.14));
    // The path starts at the bottom centre of the plug body, so the cable leaves the body at its
    // lower edge.
    QPainterPath cable(QPointF(w * 0.5, h * 0.60));
    cable.cubicTo(w * 0.5, h * 0.80, w * 0.25, h * 0.75, w * 0.22, h * 0.92);
    p.drawPath(cable);
    p.setPen(pen(cross, w * 0.09));
    p.drawLine(QPointF(w * 0.14, h * 0.14), QPointF(w * 0.86, h * 0.86));
}

// A lid line, a handle above it, a body that narrows toward the bottom, and two slots at 42% and
// 58% width.
void trashcan(QPainter &p, double w, double h)
{
    p.setPen(pen(DARK, w * 0.07));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(w * 0.16, h * 0.24), QPointF(w * 0.84, h * 0.24));
    p.drawLine(QPointF(w * 0.40, h * 0.12), QPointF(w * 0.60, h * 0.12));
    // With NoBrush set just above, drawPolygon strokes the body outline only.
    p.drawPolygon(QPolygonF{
        {w * 0.24, h * 0.30}, {w * 0.76, h * 0.30}, {w * 0.70, h * 0.90}, {w * 0.30, h * 0.90}});
    for (double x : {0.42, 0.58})
        p.drawLine(QPointF(w * x, h * 0.42), QPointF(w * x, h * 0.78));
}

// The table is built once, on the first call. Its keys must match the names in icon_specs, because
// draw_icon needs a name in both.
const std::map<QString, Draw> &drawings()
{
    static const std::map<QString, Draw> table{
        {QStringLiteral("back"), [](QPainter &p, double w, double h) { chevron(p, w, h, true); }},
        {QStringLiteral("next"), [](QPainter &p, double w, double h) { chevron(p, w, h, false); }},
        {QStringLiteral("copy"),
         [](QPainter &p, double w, double h) {
             p.setPen(pen(DARK, w * 0.07));
             p.setBrush(Qt::NoBrush);
             // The back sheet is only an outline, and its corner radius is a fixed 3 px rather
             // than scaled.
             p.drawRoundedRect(QRectF(w * 0.12, h * 0.12, w * 0.5, h * 0.56), 3, 3);
             p.setBrush(DARK);
             // The filled front sheet is drawn second, so it covers the back sheet where the two
             // overlap.
             p.drawRoundedRect(QRectF(w * 0.36, h * 0.32, w * 0.5, h * 0.56), 3, 3);
         }},
        {QStringLiteral("grid"),
         [](QPainter &p, double w, double h) {
             p.setPen(Qt::NoPen);
             p.setBrush(DARK);
             // A 3x3 grid of squares, each 24% wide, stepped 28% apart. On 128x128 the squares
             // start at 12.8, 48.64 and 84.48 and are 30.72 wide, so the last one ends at 115.2.
             for (int r = 0; r < 3; ++r)
                 for (int c = 0; c < 3; ++c)
                     p.drawRoundedRect(
                         QRectF(w * (0.1 + c * 0.28), h * (0.1 + r * 0.28), w * 0.24, h * 0.24),
                         w * 0.03, w * 0.03);
         }},
        {QStringLiteral("plus"), [](QPainter &p, double w, double h) { sign(p, w, h, true); }},
        {QStringLiteral("minus"), [](QPainter &p, double w, double h) { sign(p, w, h, false); }},
        {QStringLiteral("user"),
         [](QPainter &p, double w, double h) {
             p.setPen(Qt::NoPen);
             p.setBrush(DARK);
             p.drawEllipse(QRectF(w * 0.32, h * 0.10, w * 0.36, h * 0.36));
             // The body runs from the lower left, curves over the shoulders to the lower right,
             // and closeSubpath draws the base line back.
             QPainterPath body;
             body.moveTo(w * 0.12, h * 0.92);
             body.cubicTo(w * 0.12, h * 0.52, w * 0.88, h * 0.52, w * 0.88, h * 0.92);
             body.closeSubpath();
             p.drawPath(body);
         }},
        {QStringLiteral("check"), [](QPainter &p, double w, double h) { box(p, w, h, true); }},
        {QStringLiteral("uncheck"), [](QPainter &p, double w, double h) { box(p, w, h, false); }},
        {QStringLiteral("check_dim"),
         [](QPainter &p, double w, double h) { box(p, w, h, true, true); }},
        {QStringLiteral("uncheck_dim"),
         [](QPainter &p, double w, double h) { box(p, w, h, false, true); }},
        {QStringLiteral("close"),
         [](QPainter &p, double w, double h) {
             // Two crossing diagonals, inset 22% from every edge.
             p.setPen(pen(DARK, w * 0.13));
             p.drawLine(QPointF(w * 0.22, h * 0.22), QPointF(w * 0.78, h * 0.78));
             p.drawLine(QPointF(w * 0.78, h * 0.22), QPointF(w * 0.22, h * 0.78));
         }},
        {QStringLiteral("toall"),
         [](QPainter &p, double w, double h) {
             // One source spreading to three targets.
             p.setPen(pen(DARK, h * 0.08));
             // The radii come from h alone, so the dots stay round on the 110x51 icon. Lines from
             // (20%, 50%) fan out to targets at 18%, 50% and 82% height.
             p.setBrush(DARK);
             p.drawEllipse(QPointF(w * 0.14, h * 0.5), h * 0.1, h * 0.1);
             for (double y : {0.18, 0.5, 0.82}) {
                 p.drawLine(QPointF(w * 0.2, h * 0.5), QPointF(w * 0.8, h * y));
                 p.drawEllipse(QPointF(w * 0.86, h * y), h * 0.08, h * 0.08);
             }
         }},
        {QStringLiteral("offline"),
         [](QPainter &p, double w, double h) { offline(p, w, h, DARK, RED); }},
        {QStringLiteral("offline-lite"),
         [](QPainter &p, double w, double h) { offline(p, w, h, GREY, QColor(0xe0, 0x8a, 0x80)); }},
        {QStringLiteral("donwnload"),
         [](QPainter &p, double w, double h) {
             // The tray comes first, then the arrow pointing down into it. upload below uses the
             // same shaft pointing up.
             tray(p, w, h, DARK);
             arrow(p, w * 0.5, h * 0.12, h * 0.66, w * 0.16, w * 0.08, DARK, true);
         }},
        {QStringLiteral("upload"),
         [](QPainter &p, double w, double h) {
             tray(p, w, h, DARK);
             arrow(p, w * 0.5, h * 0.12, h * 0.66, w * 0.16, w * 0.08, DARK, false);
         }},
        {QStringLiteral("callup"),
         [](QPainter &p, double w, double h) {
             // A bell: make the tool answer.
             p.setPen(pen(DARK, w * 0.05));
             // The dark pen outlines the bell and the clapper, and the yellow brush fills both.
             p.setBrush(YELLOW);
             // Two cubic curves meet at the top of the bell, at (50%, 16%). Closing the path draws
             // the bell's rim line.
             QPainterPath bell(QPointF(w * 0.18, h * 0.72));
             bell.cubicTo(w * 0.30, h * 0.60, w * 0.22, h * 0.16, w * 0.5, h * 0.16);
             bell.cubicTo(w * 0.78, h * 0.16, w * 0.70, h * 0.60, w * 0.82, h * 0.72);
             bell.closeSubpath();
             p.drawPath(bell);
             p.drawEllipse(QPointF(w * 0.5, h * 0.80), w * 0.08, w * 0.08);
         }},
        {QStringLiteral("arrow_down"),
         [](QPainter &p, double w, double h) {
             arrow(p, w * 0.5, h * 0.14, h * 0.86, w * 0.22, w * 0.1, DARK, true);
         }},
        {QStringLiteral("arrow_up"),
         [](QPainter &p, double w, double h) {
             arrow(p, w * 0.5, h * 0.14, h * 0.86, w * 0.22, w * 0.1, DARK, false);
         }},
        {QStringLiteral("return"),
         [](QPainter &p, double w, double h) {
             p.setPen(pen(DARK, w * 0.09));
             p.setBrush(Qt::NoBrush);
             // A U-turn: up the right side to 45%, then a half circle from angle 0 (right) over
             // the top to angle 180 (left), then down the left side to 62%. The head below points
             // down at (30%, 64%).
             QPainterPath u(QPointF(w * 0.80, h * 0.80));
             u.lineTo(w * 0.80, h * 0.45);
             u.arcTo(QRectF(w * 0.30, h * 0.20, w * 0.50, h * 0.50), 0, 180);
             u.lineTo(w * 0.30, h * 0.62);
             p.drawPath(u);
             p.drawPolyline(
                 QPolygonF{{w * 0.16, h * 0.48}, {w * 0.30, h * 0.64}, {w * 0.44, h * 0.48}});
         }},
        {QStringLiteral("line-chart"),
         [](QPainter &p, double w, double h) {
             // The axes are drawn first in dark ink, then a rising green line over them.
             p.setPen(pen(DARK, w * 0.06));
             p.drawPolyline(
                 QPolygonF{{w * 0.12, h * 0.12}, {w * 0.12, h * 0.88}, {w * 0.9, h * 0.88}});
             p.setPen(pen(GREEN, w * 0.07));
             p.drawPolyline(QPolygonF{{w * 0.2, h * 0.74},
                                      {w * 0.38, h * 0.48},
                                      {w * 0.54, h * 0.62},
                                      {w * 0.84, h * 0.22}});
         }},
        {QStringLiteral("trashcan"), [](QPainter &p, double w, double h) { trashcan(p, w, h); }},
        {QStringLiteral("square-wave"),
         [](QPainter &p, double w, double h) {
             // Drawn in light INK because this icon sits on a dark page.
             p.setPen(pen(INK, h * 0.1));
             p.drawPolyline(QPolygonF{{w * 0.04, h * 0.8},
                                      {w * 0.25, h * 0.8},
                                      {w * 0.25, h * 0.2},
                                      {w * 0.5, h * 0.2},
                                      {w * 0.5, h * 0.8},
                                      {w * 0.75, h * 0.8},
                                      {w * 0.75, h * 0.2},
                                      {w * 0.96, h * 0.2}});
         }},
        {QStringLiteral("tool_mono_green"),
         [](QPainter &p, double w, double h) { screwdriver(p, w, h, LAMP_GREEN); }},
        {QStringLiteral("tool_mono_grey"),
         [](QPainter &p, double w, double h) { screwdriver(p, w, h, GREY); }},
        {QStringLiteral("write-tool"),
         [](QPainter &p, double w, double h) {
             // An arrow into a screwdriver lying on its side.
             p.setPen(pen(DARK, h * 0.09));
             // The arrow shaft ends at 42% width, and the head points right with its tip at 44%,
             // just short of the handle.
             p.drawLine(QPointF(w * 0.08, h * 0.5), QPointF(w * 0.42, h * 0.5));
             p.drawPolyline(
                 QPolygonF{{w * 0.32, h * 0.3}, {w * 0.44, h * 0.5}, {w * 0.32, h * 0.7}});
             // After translate and rotate(-90), the helper's y axis runs to the right across the
             // image and its x axis runs upward. That is why its width and height are passed
             // swapped. On 100x51 the handle starts near x 53.8 and the tip reaches about 94.7.
             p.save();
             p.translate(w * 0.52, h * 0.92);
             p.rotate(-90);
             screwdriver(p, h * 0.84, w * 0.44, DARK);
             // restore drops the rotation, so the transform stays local to this drawing.
             p.restore();
         }},
        {QStringLiteral("to_down"),
         [](QPainter &p, double w, double h) {
             // Two downward chevrons in light INK, at 22% and 50% height, each 24% of the height
             // deep.
             p.setPen(pen(INK, w * 0.1));
             for (double y : {0.22, 0.5})
                 p.drawPolyline(
                     QPolygonF{{w * 0.22, h * y}, {w * 0.5, h * (y + 0.24)}, {w * 0.78, h * y}});
         }},
        {QStringLiteral("cyc_test"),
         [](QPainter &p, double w, double h) {
             // A circular arrow beside a play mark: run the sequence in a loop.
             p.setPen(pen(DARK, h * 0.09));
             p.setBrush(Qt::NoBrush);
             // Angles are in sixteenths of a degree. The arc starts at 60° and sweeps 280°
             // counterclockwise, leaving an 80° gap at the upper right where the arrowhead sits.
             // Both sides come from h, so it stays a circle on 100x51.
             p.drawArc(QRectF(w * 0.08, h * 0.16, h * 0.68, h * 0.68), 60 * 16, 280 * 16);
             p.drawPolyline(
                 QPolygonF{{w * 0.30, h * 0.06}, {w * 0.38, h * 0.2}, {w * 0.26, h * 0.3}});
             // The play triangle is filled green with no outline.
             p.setPen(Qt::NoPen);
             p.setBrush(GREEN);
             p.drawPolygon(
                 QPolygonF{{w * 0.58, h * 0.2}, {w * 0.92, h * 0.5}, {w * 0.58, h * 0.8}});
         }},
        {QStringLiteral("shutdown"),
         [](QPainter &p, double w, double h) {
             p.setPen(pen(RED, w * 0.11));
             p.setBrush(Qt::NoBrush);
             // The arc starts at 120° and sweeps 300°, ending at 60°. This leaves a 60° gap
             // centred on the top, and the vertical bar drawn next runs through that gap.
             p.drawArc(QRectF(w * 0.16, h * 0.18, w * 0.68, h * 0.68), 120 * 16, 300 * 16);
             p.drawLine(QPointF(w * 0.5, h * 0.1), QPointF(w * 0.5, h * 0.48));
         }},
    };
    return table;
}

} // namespace

// The list is built once. Its order is the order in which the icons are listed to callers, and the
// sizes are in pixels.
const QList<IconSpec> &icon_specs()
{
    // Icons that are not square stretch with their sizes, because the drawings scale x by w and y
    // by h. The exceptions are shapes sized from one axis only, such as the circles in toall and
    // cyc_test.
    static const QList<IconSpec> specs{
        {QStringLiteral("back"), {57, 64}},           {QStringLiteral("copy"), {50, 50}},
        {QStringLiteral("grid"), {128, 128}},         {QStringLiteral("next"), {57, 64}},
        {QStringLiteral("plus"), {128, 128}},         {QStringLiteral("minus"), {128, 128}},
        {QStringLiteral("user"), {128, 128}},         {QStringLiteral("check"), {88, 88}},
        {QStringLiteral("close"), {48, 48}},          {QStringLiteral("toall"), {110, 51}},
        {QStringLiteral("offline"), {64, 64}},        {QStringLiteral("donwnload"), {128, 128}},
        {QStringLiteral("callup"), {64, 64}},         {QStringLiteral("arrow_down"), {64, 64}},
        {QStringLiteral("return"), {64, 64}},         {QStringLiteral("upload"), {128, 128}},
        {QStringLiteral("line-chart"), {64, 64}},     {QStringLiteral("trashcan"), {50, 50}},
        {QStringLiteral("square-wave"), {64, 36}},    {QStringLiteral("tool_mono_green"), {21, 31}},
        {QStringLiteral("tool_mono_grey"), {21, 31}}, {QStringLiteral("arrow_up"), {64, 64}},
        {QStringLiteral("write-tool"), {100, 51}},    {QStringLiteral("offline-lite"), {64, 64}},
        {QStringLiteral("to_down"), {64, 64}},        {QStringLiteral("uncheck"), {88, 88}},
        {QStringLiteral("cyc_test"), {100, 51}},      {QStringLiteral("shutdown"), {32, 32}},
        {QStringLiteral("check_dim"), {88, 88}},      {QStringLiteral("uncheck_dim"), {88, 88}},
    };
    return specs;
}

QImage draw_icon(const QString &name)
{
    // size stays an invalid QSize when the name is absent from the specs. If a name were listed
    // twice, the later size would win.
    const auto it = drawings().find(name);
    QSize size;
    for (const IconSpec &s : icon_specs())
        if (s.name == name) size = s.size;
    if (it == drawings().end() || !size.isValid()) return {};
    // The constructor leaves the pixels undefined, so the fill to transparent right after is
    // needed. Painting happens in premultiplied form, and the result is converted to straight
    // ARGB32 at the end.
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The integer pixel size is passed as doubles, so every fraction in the drawing scales to it.
    it->second(p, size.width(), size.height());
    // The painter is ended before conversion, so every stroke is finished before the pixels are
    // copied.
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}
