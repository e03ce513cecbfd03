/*
 * Renders a generator's fixed image set with QPainter and writes it as PNG files under a root
 * folder. A table of glyph painters, keyed by name, draws small vector icons scaled to any box.
 * tab_arts() lists every tab with its stem, glyph key and three labels. draw_tab() combines one
 * glyph and one label into a 120-pixel square per state and language, while draw_logo() and
 * draw_qrcode() make the remaining images. write_dres() drives all of them in a fixed order and
 * stops at the first failure, returning a message, or an empty string when every file was saved.
 */
#include "dres.h"

#include "core/appdefs.h"

#include <QDir>
#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <qrencode.h>

#include <functional>
#include <map>

namespace {

// Side in pixels of every square tab image; draw_tab places the glyph box and the label box by
// absolute coordinates inside this square.
const int TAB_PX = 120;

// Round caps and joins keep short strokes and polyline corners soft, so a drawPoint with this pen
// shows as a round dot instead of a square.
QPen pen(const QColor &c, double width)
{
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

using Glyph = std::function<void(QPainter &, const QRectF &, const QColor &)>;

// Built once, on the first call (a function-local static), and shared by every later draw_tab.
// Each painter draws only in fractions of r, so a glyph scales to any box: for r = (32,10,56,56),
// as draw_tab passes, the house roof peak lands at (32+28, 10+6.72). A key that is not in this
// table draws nothing.
const std::map<QString, Glyph> &glyphs()
{
    static const std::map<QString, Glyph> table{
        {QStringLiteral("house"),
         [](QPainter &p, const QRectF &r, const QColor &c) {
             p.setPen(pen(c, r.width() * 0.08));
             p.setBrush(Qt::NoBrush);
             const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
             p.drawPolyline(QPolygonF{{x + w * 0.1, y + h * 0.5},
                                      {x + w * 0.5, y + h * 0.12},
                                      {x + w * 0.9, y + h * 0.5}});
             p.drawPolyline(QPolygonF{{x + w * 0.22, y + h * 0.42},
                                      {x + w * 0.22, y + h * 0.9},
                                      {x + w * 0.78, y + h * 0.9},
                                      {x + w * 0.78, y + h * 0.42}});
             p.drawRect(QRectF(x + w * 0.42, y + h * 0.62, w * 0.16, h * 0.28));
         }},
        {QStringLiteral("gear"),
         [](QPainter &p, const QRectF &r, const QColor &c) {
             p.setPen(pen(c, r.width() * 0.1));
             p.setBrush(Qt::NoBrush);
             const QPointF o = r.center();
             const double rad = r.width() * 0.26;
             // Eight teeth, 45 degrees apart, each running from the ring at rad out to 1.5 × rad.
             for (int i = 0; i < 8; ++i) {
                 // save/restore undoes the translate and rotate after each tooth; without it the
                 // rotations would add up, giving 0, 45, 135, 270 degrees and so on instead of
                 // even steps.
                 p.save();
                 p.translate(o);
                 p.rotate(i * 45);
                 p.drawLine(QPointF(0, -rad), QPointF(0, -rad * 1.5));
                 p.restore();
             }
             p.drawEllipse(o, rad, rad);
             p.drawEllipse(o, rad * 0.35, rad * 0.35);
         }},
        {QStringLiteral("list"),
         [](QPainter &p, const QRectF &r, const QColor &c) {
             p.setPen(pen(c, r.width() * 0.08));
             // Four rows at 0.18, 0.40, 0.62 and 0.84 of the height, each a dot followed by a
             // line.
             for (int i = 0; i < 4; ++i) {
                 const double y = r.y() + r.height() * (0.18 + i * 0.22);
                 p.drawPoint(QPointF(r.x() + r.width() * 0.14, y));
                 p.drawLine(QPointF(r.x() + r.width() * 0.32, y),
                            QPointF(r.x() + r.width() * 0.9, y));
             }
         }},
        {QStringLiteral("chart"),
         [](QPainter &p, const QRectF &r, const QColor &c) {
             const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
             p.setPen(pen(c, w * 0.07));
             p.drawPolyline(QPolygonF{{x + w * 0.1, y + h * 0.08},
                                      {x + w * 0.1, y + h * 0.9},
                                      {x + w * 0.92, y + h * 0.9}});
             p.drawPolyline(QPolygonF{{x + w * 0.2, y + h * 0.74},
                                      {x + w * 0.4, y + h * 0.4},
                                      {x + w * 0.58, y + h * 0.58},
                                      {x + w * 0.86, y + h * 0.18}});
         }},
        {QStringLiteral("barcode"),
         [](QPainter &p, const QRectF &r, const QColor &c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             // The ten bar widths add up to 0.41 of the box. With nine 0.035 gaps and a 0.1 start,
             // the last bar ends at 0.1 + 0.41 + 0.315 = 0.825 of the width, inside the box.
             const double widths[] = {0.05, 0.02, 0.07, 0.03, 0.02, 0.06, 0.03, 0.05, 0.02, 0.06};
             double x = r.x() + r.width() * 0.1;
             for (int i = 0; i < 10; ++i) {
                 p.drawRect(QRectF(x, r.y() + r.height() * 0.12, r.width() * widths[i],
                                   r.height() * 0.76));
                 // Moves past this bar and a fixed 0.035 gap to where the next bar starts.
                 x += r.width() * (widths[i] + 0.035);
             }
         }},
        {QStringLiteral("info"),
         [](QPainter &p, const QRectF &r, const QColor &c) {
             p.setPen(pen(c, r.width() * 0.08));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(r.adjusted(r.width() * 0.1, r.height() * 0.1, -r.width() * 0.1,
                                      -r.height() * 0.1));
             // A thicker pen for the dot and the stem than for the outer ring.
             p.setPen(pen(c, r.width() * 0.1));
             p.drawPoint(QPointF(r.center().x(), r.y() + r.height() * 0.32));
             p.drawLine(QPointF(r.center().x(), r.y() + r.height() * 0.46),
                        QPointF(r.center().x(), r.y() + r.height() * 0.72));
         }},
        {QStringLiteral("tool"),
         [](QPainter &p, const QRectF &r, const QColor &c) {
             const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawRoundedRect(QRectF(x + w * 0.3, y + h * 0.06, w * 0.4, h * 0.4), w * 0.1,
                               w * 0.1);
             p.drawRect(QRectF(x + w * 0.45, y + h * 0.46, w * 0.1, h * 0.36));
             p.drawPolygon(QPolygonF{{x + w * 0.45, y + h * 0.82},
                                     {x + w * 0.55, y + h * 0.82},
                                     {x + w * 0.5, y + h * 0.95}});
         }},
        {QStringLiteral("plug"),
         [](QPainter &p, const QRectF &r, const QColor &c) {
             const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
             p.setPen(pen(c, w * 0.08));
             p.setBrush(Qt::NoBrush);
             // Corner radius is a fixed 4 pixels, not a fraction of r, so unlike the rest of this
             // glyph it does not scale with the box.
             p.drawRoundedRect(QRectF(x + w * 0.28, y + h * 0.3, w * 0.44, h * 0.3), 4, 4);
             p.drawLine(QPointF(x + w * 0.4, y + h * 0.3), QPointF(x + w * 0.4, y + h * 0.1));
             p.drawLine(QPointF(x + w * 0.6, y + h * 0.3), QPointF(x + w * 0.6, y + h * 0.1));
             p.drawLine(QPointF(x + w * 0.5, y + h * 0.6), QPointF(x + w * 0.5, y + h * 0.92));
         }},
        {QStringLiteral("arrow_out"),
         [](QPainter &p, const QRectF &r, const QColor &c) {
             const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
             p.setPen(pen(c, w * 0.08));
             p.drawPolyline(QPolygonF{{x + w * 0.12, y + h * 0.6},
                                      {x + w * 0.12, y + h * 0.88},
                                      {x + w * 0.88, y + h * 0.88},
                                      {x + w * 0.88, y + h * 0.6}});
             p.drawLine(QPointF(x + w * 0.5, y + h * 0.7), QPointF(x + w * 0.5, y + h * 0.1));
             p.drawPolyline(QPolygonF{{x + w * 0.32, y + h * 0.28},
                                      {x + w * 0.5, y + h * 0.1},
                                      {x + w * 0.68, y + h * 0.28}});
         }},
        {QStringLiteral("key"),
         [](QPainter &p, const QRectF &r, const QColor &c) {
             const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
             p.setPen(pen(c, w * 0.08));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(x + w * 0.3, y + h * 0.5), w * 0.18, h * 0.18);
             p.drawLine(QPointF(x + w * 0.48, y + h * 0.5), QPointF(x + w * 0.9, y + h * 0.5));
             p.drawLine(QPointF(x + w * 0.78, y + h * 0.5), QPointF(x + w * 0.78, y + h * 0.68));
             p.drawLine(QPointF(x + w * 0.66, y + h * 0.5), QPointF(x + w * 0.66, y + h * 0.64));
         }},
        {QStringLiteral("wave"),
         [](QPainter &p, const QRectF &r, const QColor &c) {
             const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
             p.setPen(pen(c, w * 0.07));
             p.drawPolyline(QPolygonF{{x + w * 0.06, y + h * 0.7},
                                      {x + w * 0.28, y + h * 0.7},
                                      {x + w * 0.28, y + h * 0.3},
                                      {x + w * 0.5, y + h * 0.3},
                                      {x + w * 0.5, y + h * 0.7},
                                      {x + w * 0.72, y + h * 0.7},
                                      {x + w * 0.72, y + h * 0.3},
                                      {x + w * 0.94, y + h * 0.3}});
         }},
        {QStringLiteral("clock"),
         [](QPainter &p, const QRectF &r, const QColor &c) {
             p.setPen(pen(c, r.width() * 0.08));
             p.setBrush(Qt::NoBrush);
             const QPointF o = r.center();
             p.drawEllipse(o, r.width() * 0.4, r.height() * 0.4);
             p.drawLine(o, QPointF(o.x(), r.y() + r.height() * 0.24));
             p.drawLine(o, QPointF(r.x() + r.width() * 0.7, o.y()));
         }},
        {QStringLiteral("bubble"),
         [](QPainter &p, const QRectF &r, const QColor &c) {
             const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
             p.setPen(pen(c, w * 0.08));
             p.setBrush(Qt::NoBrush);
             QPainterPath b;
             b.addRoundedRect(QRectF(x + w * 0.1, y + h * 0.12, w * 0.8, h * 0.56), w * 0.12,
                              w * 0.12);
             p.drawPath(b);
             p.drawPolyline(QPolygonF{{x + w * 0.3, y + h * 0.68},
                                      {x + w * 0.24, y + h * 0.9},
                                      {x + w * 0.48, y + h * 0.68}});
         }},
        {QStringLiteral("tree"),
         [](QPainter &p, const QRectF &r, const QColor &c) {
             const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
             p.setPen(pen(c, w * 0.07));
             p.drawLine(QPointF(x + w * 0.2, y + h * 0.15), QPointF(x + w * 0.2, y + h * 0.85));
             // Three branches leave the trunk at 0.35, 0.6 and 0.85 of the height, each ending in
             // a box centred on that height (0.08 above, 0.08 below).
             for (double yy : {0.35, 0.6, 0.85}) {
                 p.drawLine(QPointF(x + w * 0.2, y + h * yy), QPointF(x + w * 0.45, y + h * yy));
                 p.drawRect(QRectF(x + w * 0.5, y + h * (yy - 0.08), w * 0.36, h * 0.16));
             }
             p.drawRect(QRectF(x + w * 0.1, y + h * 0.04, w * 0.2, h * 0.12));
         }},
        {QStringLiteral("pencil"),
         [](QPainter &p, const QRectF &r, const QColor &c) {
             const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
             p.setPen(pen(c, w * 0.07));
             p.setBrush(Qt::NoBrush);
             p.drawPolygon(QPolygonF{{x + w * 0.2, y + h * 0.8},
                                     {x + w * 0.26, y + h * 0.6},
                                     {x + w * 0.7, y + h * 0.16},
                                     {x + w * 0.84, y + h * 0.3},
                                     {x + w * 0.4, y + h * 0.74}});
             p.drawLine(QPointF(x + w * 0.14, y + h * 0.92), QPointF(x + w * 0.86, y + h * 0.92));
         }},
        {QStringLiteral("table"),
         [](QPainter &p, const QRectF &r, const QColor &c) {
             const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
             p.setPen(pen(c, w * 0.06));
             p.setBrush(Qt::NoBrush);
             p.drawRect(QRectF(x + w * 0.1, y + h * 0.15, w * 0.8, h * 0.7));
             p.drawLine(QPointF(x + w * 0.1, y + h * 0.38), QPointF(x + w * 0.9, y + h * 0.38));
             p.drawLine(QPointF(x + w * 0.1, y + h * 0.62), QPointF(x + w * 0.9, y + h * 0.62));
             p.drawLine(QPointF(x + w * 0.4, y + h * 0.15), QPointF(x + w * 0.4, y + h * 0.85));
         }},
        {QStringLiteral("cycle"),
         [](QPainter &p, const QRectF &r, const QColor &c) {
             p.setPen(pen(c, r.width() * 0.08));
             p.setBrush(Qt::NoBrush);
             const QRectF ring = r.adjusted(r.width() * 0.14, r.height() * 0.14, -r.width() * 0.14,
                                            -r.height() * 0.14);
             // Qt arc angles are in sixteenths of a degree: the ring starts at 30 degrees and
             // spans 300, leaving a 60-degree gap where the arrow head is drawn.
             p.drawArc(ring, 30 * 16, 300 * 16);
             // The arrow head is placed near the upper right of the ring, close to where the arc
             // begins, with its two arms drawn as offsets from that tip.
             const QPointF tip(ring.right() - ring.width() * 0.07,
                               ring.top() + ring.height() * 0.25);
             p.drawPolyline(QPolygonF{tip + QPointF(-r.width() * 0.16, -r.height() * 0.02), tip,
                                      tip + QPointF(r.width() * 0.02, -r.height() * 0.16)});
         }},
        {QStringLiteral("switch"),
         [](QPainter &p, const QRectF &r, const QColor &c) {
             const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
             p.setPen(pen(c, w * 0.07));
             p.drawLine(QPointF(x + w * 0.12, y + h * 0.34), QPointF(x + w * 0.84, y + h * 0.34));
             p.drawPolyline(QPolygonF{{x + w * 0.68, y + h * 0.18},
                                      {x + w * 0.86, y + h * 0.34},
                                      {x + w * 0.68, y + h * 0.5}});
             p.drawLine(QPointF(x + w * 0.88, y + h * 0.7), QPointF(x + w * 0.16, y + h * 0.7));
             p.drawPolyline(QPolygonF{{x + w * 0.32, y + h * 0.54},
                                      {x + w * 0.14, y + h * 0.7},
                                      {x + w * 0.32, y + h * 0.86}});
         }},
    };
    return table;
}

// langid 2 selects the first family; every other id, 0 included, selects the second.
QString lang_font(int langid)
{
    return langid == 2 ? QStringLiteral("Noto Sans CJK SC") : QStringLiteral("Noto Sans CJK TC");
}

} // namespace

// Built once on the first call. In each entry the first string is the stem used in file names, the
// next names a key in glyphs(), and the braced list holds the labels for language ids 0, 1 and 2.
// One glyph may serve several tabs, as gear does for setup, system and setting. A glyph key
// missing from the table would give a tab with a label but no icon, and nothing would report it.
const QList<TabArt> &tab_arts()
{
    // Builds each QString from UTF-8 so the non-ASCII labels are decoded correctly.
    auto u = [](const char *s) { return QString::fromUtf8(s); };
    static const QList<TabArt> arts{
        {u("home"), true, u("house"), {u("Home"), u("首頁"), u("首页")}},
        {u("setup"), true, u("gear"), {u("Setup"), u("設定"), u("设定")}},
        {u("jobseq"), true, u("switch"), {u("Job Switch"), u("工作切換"), u("工作切换")}},
        {u("data"), true, u("table"), {u("Data"), u("資料"), u("数据")}},
        {u("graph"), true, u("chart"), {u("Graph"), u("曲線"), u("曲线")}},
        {u("barcode"), true, u("barcode"), {u("Barcode"), u("條碼"), u("条码")}},
        {u("info"), true, u("info"), {u("Info"), u("資訊"), u("信息")}},
        {u("job"), true, u("list"), {u("Job"), u("工作"), u("工作")}},
        {u("conn"), true, u("plug"), {u("Register"), u("工具註冊"), u("工具注册")}},
        {u("tool"), true, u("tool"), {u("Tool"), u("工具設定"), u("工具设定")}},
        {u("output"), true, u("wave"), {u("Output"), u("輸出"), u("输出")}},
        {u("system"), true, u("gear"), {u("System"), u("系統"), u("系统")}},
        {u("perm"), true, u("key"), {u("Permission"), u("權限"), u("权限")}},
        {u("setting"), true, u("gear"), {u("Settings"), u("系統設定"), u("系统设置")}},
        {u("sysdata"), true, u("table"), {u("Sys Data"), u("系統資料"), u("系统数据")}},
        {u("update"), true, u("arrow_out"), {u("Update"), u("更新"), u("更新")}},
        {u("toolmap"), true, u("plug"), {u("Modbus"), u("Modbus"), u("Modbus")}},
        {u("history"), false, u("list"), {u("History"), u("歷史資料"), u("历史数据")}},
        {u("exdata"), true, u("arrow_out"), {u("Export"), u("資料匯出"), u("数据导出")}},
        {u("eximcfg"), true, u("cycle"), {u("Config"), u("組態"), u("配置")}},
        {u("datafield"), true, u("table"), {u("Fields"), u("資料欄位"), u("数据字段")}},
        {u("tree"), true, u("tree"), {u("Tree"), u("樹狀"), u("树状")}},
        {u("editjob"), false, u("pencil"), {u("Edit Job"), u("編輯工作"), u("编辑工作")}},
        {u("seq"), true, u("list"), {u("Seq."), u("工序"), u("工序")}},
        {u("fasten"), true, u("tool"), {u("Fasten"), u("鎖附"), u("锁附")}},
        {u("delay"), true, u("clock"), {u("Delay"), u("延遲"), u("延迟")}},
        {u("msgseq"), true, u("bubble"), {u("Message"), u("訊息"), u("消息")}},
    };
    return arts;
}

// state "on" paints a rounded backdrop and switches the ink to dark, "dis" dims the ink, and any
// other state, "off" included, keeps the default light ink on a transparent ground.
QImage draw_tab(const TabArt &art, const QString &state, int langid)
{
    // Painting is done in premultiplied format. The converted copy is returned only after p.end(),
    // so the painter has finished with img first.
    QImage img(TAB_PX, TAB_PX, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QColor ink(0xdd, 0xdd, 0xdd);
    if (state == QLatin1String("on")) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xf4, 0xcc, 0x46));
        // The 4-pixel inset and the 14-pixel radius keep the rounded backdrop clear of the image
        // edges.
        p.drawRoundedRect(QRectF(4, 4, TAB_PX - 8, TAB_PX - 8), 14, 14);
        ink = QColor(0x11, 0x11, 0x11);
    } else if (state == QLatin1String("dis")) {
        ink = QColor(0x55, 0x55, 0x55);
    }
    const auto g = glyphs().find(art.glyph);
    // The 56-pixel glyph box starts at x = 32, which centres it in the 120-pixel tab (32 + 56 +
    // 32). The label box below it begins at y = 70.
    if (g != glyphs().end()) g->second(p, QRectF(32, 10, 56, 56), ink);
    // Clamping guards only the label index; lang_font still receives the raw langid, so an id
    // outside 0..2 picks the second font family.
    const QString label = art.labels[qBound(0, langid, 2)];
    QFont font(lang_font(langid));
    font.setBold(true);
    // A label longer than eight characters drops from 19 to 15 pixels, and word wrap inside the
    // 112×44 box lets it break onto a second line. "Permission" (10 characters) gets 15 pixels,
    // while "Home" gets 19.
    font.setPixelSize(label.size() > 8 ? 15 : 19);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(4, 70, TAB_PX - 8, 44),
               Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap, label);
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

// A fixed 256-pixel image that does not depend on language or state; its colours and coordinates
// are absolute pixels, not fractions.
QImage draw_logo()
{
    const int px = 256;
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1b, 0x1b, 0x1b));
    p.drawRoundedRect(QRectF(8, 8, px - 16, px - 16), 40, 40);
    // A screwdriver bit over a turning arc.
    p.setPen(QPen(QColor(0xf4, 0xcc, 0x46), 16, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // The arc starts at 200 degrees and sweeps 230, given in sixteenths of a degree as QPainter
    // expects.
    p.drawArc(QRectF(48, 48, 160, 160), 200 * 16, 230 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xee, 0xee, 0xee));
    // The bit is three filled parts stacked on x = 128: a rounded head from y 40 to 136, a shaft
    // from 136 to 188, and a tip ending at 214.
    p.drawRoundedRect(QRectF(104, 40, 48, 96), 14, 14);
    p.drawRect(QRectF(120, 136, 16, 52));
    p.drawPolygon(QPolygonF{{120, 188}, {136, 188}, {128, 214}});
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

// Callers may pass only the text, as write_dres does, so module_px takes its value from the
// declaration in dres.h.
QImage draw_qrcode(const QByteArray &text, int module_px)
{
    // Version 0 lets libqrencode pick the smallest symbol that holds the data at medium error
    // correction. On failure it returns null, and this function then returns a null QImage, which
    // write_dres's save rejects.
    QRcode *code = QRcode_encodeData(int(text.size()),
                                     reinterpret_cast<const unsigned char *>(text.constData()), 0,
                                     QR_ECLEVEL_M);
    if (!code) return {};
    const int quiet = 4;
    // A quiet zone of four modules on every side: a 25-module symbol at 4 pixels per module gives
    // (25 + 8) × 4 = 132 pixels per side.
    const int side = (code->width + 2 * quiet) * module_px;
    QImage img(side, side, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // Bit 0 of each libqrencode data byte marks a dark module; the higher bits carry other flags,
    // so the mask is needed. Each dark module becomes a module_px square shifted by the quiet
    // zone.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                p.drawRect((x + quiet) * module_px, (y + quiet) * module_px, module_px, module_px);
    p.end();
    // The painter has already ended and the pixels are in img, so the libqrencode result can be
    // freed here. The early return above never reaches this call because code is null there.
    QRcode_free(code);
    return img;
}

// Returns an empty string on success, otherwise a message about the first failure; files saved
// before that failure are left on disk. When written is non-null, the path of each saved file,
// relative to root, is appended to it in save order.
QString write_dres(const QString &root, QStringList *written)
{
    const QDir dir(root);
    // Both subfolders must exist before any save, because QImage::save does not create missing
    // directories.
    for (const char *sub : {"imgs", "qrcode"})
        if (!dir.mkpath(QLatin1String(sub)))
            return QStringLiteral("cannot create %1/%2").arg(root, QLatin1String(sub));
    // Rejecting a null image here also covers a draw_qrcode that could not encode its text.
    auto save = [&](const QImage &img, const QString &rel) -> bool {
        const QString path = dir.filePath(rel);
        if (img.isNull() || !img.save(path, "PNG")) return false;
        if (written) written->append(rel);
        return true;
    };
    // Every tab gets "on" and "off", and a "dis" image as well when has_disabled is set, each in
    // three languages. With the 27 entries in tab_arts, two of which have the flag false, that
    // makes 25 × 9 + 2 × 6 = 237 tab images.
    for (const TabArt &art : tab_arts()) {
        QStringList states{QStringLiteral("on"), QStringLiteral("off")};
        if (art.has_disabled) states.append(QStringLiteral("dis"));
        for (int langid = 0; langid < 3; ++langid)
            for (const QString &state : states)
                if (!save(draw_tab(art, state, langid),
                          QStringLiteral("imgs/%1%2-%3.png").arg(art.stem, state).arg(langid)))
                    return QStringLiteral("cannot write the %1 %2 image").arg(art.stem, state);
    }
    if (!save(draw_logo(), QStringLiteral("imgs/logo.png")))
        return QStringLiteral("cannot write the logo");
    for (int langid = 0; langid < 3; ++langid) {
        // Both VENDOR_CONFIG arrays are read at index 0, 1 and 2, one QR code per language id.
        // Each URL is encoded as raw bytes and saved under the matching file name in qrcode/.
        const QByteArray url(VENDOR_CONFIG.vendor_qrcode_urls[langid]);
        const QString name = QString::fromUtf8(VENDOR_CONFIG.vendor_qrcode_srcs[langid]);
        if (!save(draw_qrcode(url), QStringLiteral("qrcode/") + name))
            return QStringLiteral("cannot write the code %1").arg(name);
    }
    return {};
}
