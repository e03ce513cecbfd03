/*
 * Implements the widget helpers, mostly as thin wrappers over Qt calls. eval_size reads a QVariant
 * by its type, and calc_move_xy builds on it to centre one widget on a point of another. The image
 * functions share one function-local prefix: set_imgdir writes it, while imgdir and load_pixmap
 * read it.
 */
#include "qtx/wxutils.h"

#include "core/debug.h"
#include "core/error.h"
#include "core/numfmt.h"
#include "qtx/base/qtx_conf.h"

#include <QApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QTransform>

#include <algorithm>
#include <climits>
#include <cmath>

void after_msec(int ms, std::function<void()> fn, const QObject *context)
{
    // With a context, Qt drops the call if the context is destroyed first, and runs it in the
    // context's thread.
    if (context)
        QTimer::singleShot(ms, context, std::move(fn));
    else
        QTimer::singleShot(ms, std::move(fn));
}

void next_tick(std::function<void()> fn, const QObject *context)
{
    // A zero-interval single shot fires once control returns to the event loop, never during this
    // call.
    after_msec(0, std::move(fn), context);
}

QTime get_time()
{
    return QTime::currentTime();
}

bool qevent_filter(QObject *obj, QObject *watched, QEvent *event)
{
    // The qualified call skips virtual dispatch, so it reaches QObject's own eventFilter, which
    // returns false.
    return obj->QObject::eventFilter(watched, event);
}

void show_tooltip(const QPoint &pos, const QString &text, QWidget *widget)
{
    QToolTip::showText(pos, text, widget);
}

void hide_tooltip()
{
    QToolTip::hideText();
}

QWidget *get_root_parent(QWidget *wx)
{
    // Keeps climbing past window boundaries; a null wx gives null.
    while (wx && wx->parentWidget())
        wx = wx->parentWidget();
    return wx;
}

QList<QWidget *> get_parents(const QWidget *wx)
{
    QList<QWidget *> parents;
    // Starts at the parent, so wx itself is not listed; a null wx gives an empty list.
    for (QWidget *p = wx ? wx->parentWidget() : nullptr; p; p = p->parentWidget())
        parents << p;
    return parents;
}

std::tuple<int, int, int, int> get_wx_global_xywh(const QWidget *wx)
{
    const QPoint tl = wx->mapToGlobal(QPoint(0, 0));
    return {tl.x(), tl.y(), wx->width(), wx->height()};
}

QRect get_wx_global_rect(const QWidget *wx)
{
    const auto [x, y, w, h] = get_wx_global_xywh(wx);
    return QRect(x, y, w, h);
}

bool screen_contains(const QRect &rect)
{
    const auto screens = QGuiApplication::screens();
    // Each screen is tested alone, so a rectangle straddling two adjacent screens gives false.
    for (const QScreen *s : screens)
        if (s->geometry().contains(rect)) return true;
    return false;
}

namespace {

// A pixel value cut into the int range.
int to_int(double v)
{
    // Clamping first keeps the double-to-int cast defined for huge values.
    return static_cast<int>(std::clamp(v, double(INT_MIN), double(INT_MAX)));
}

} // namespace

std::optional<int> eval_size(int size, const QVariant &val, std::optional<int> def)
{
    // Bool and every unlisted type fall to the default.
    switch (val.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        return val.toInt();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double f = val.toDouble();
        // Negative fractions pass too. Example: size 250 and 0.333 give 83.25, truncated to 83;
        // 1.5 or NaN gives def.
        if (std::isfinite(f) && f <= 1.0) return to_int(std::trunc(size * f));
        return def;
    }
    case QMetaType::QString: {
        const QString s = val.toString();
        if (!s.endsWith(QLatin1Char('%'))) return def;
        bool ok = false;
        // A bare "%" leaves an empty number, which fails to parse and gives def.
        const int pct = QStringView(s).chopped(1).toInt(&ok);
        if (!ok) return def;
        // The 64-bit product avoids int overflow. Example: size 201 and "50%" give floordiv(10050,
        // 100) = 100.
        return to_int(static_cast<double>(floordiv(qint64(size) * pct, 100)));
    }
    default:
        return def;
    }
}

QPoint calc_move_xy(const QWidget *wx, const QWidget *win, const RelPos &pos)
{
    // For a child widget the geometry is relative to its parent; for a top-level one it is in
    // screen coordinates.
    const QRect g = win->geometry();
    const int ox = eval_size(g.width(), pos.x, g.width() / 2).value_or(0);
    const int oy = eval_size(g.height(), pos.y, g.height() / 2).value_or(0);
    // Example: win at (100, 50) sized 400x300, wx 80x40, centre: (100 + 200 - 40, 50 + 150 - 20) =
    // (260, 180).
    return QPoint(g.x() + ox - wx->width() / 2, g.y() + oy - wx->height() / 2);
}

void purge_layout(QLayout *layout, bool non_wx_err)
{
    while (layout->count() > 0) {
        // Taking index 0 each time works because takeAt shifts the rest forward.
        QLayoutItem *item = layout->takeAt(0);
        if (QWidget *wx = item->widget()) {
            peek("purge_layout: delete", wx);
            // The widget lives until the event loop runs; delete item frees only the layout item.
            wx->deleteLater();
            delete item;
            continue;
        }
        // For a nested layout the item is the layout itself. On a throw, the items after this one
        // stay in the layout.
        delete item;
        if (non_wx_err) {
            QString name;
            QDebug(&name).nospace() << layout;
            throw TavoError(QStringLiteral("purge_layout: %1 中有非 widget 的 item").arg(name));
        }
    }
}

namespace {

int tab_of(QTabWidget *tabs, QWidget *wx)
{
    // Linear search by page pointer; -1 makes both callers do nothing.
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i) == wx) return i;
    return -1;
}

} // namespace

void disable_tab(QTabWidget *tabs, QWidget *wx, bool disable)
{
    const int i = tab_of(tabs, wx);
    if (i >= 0) tabs->setTabEnabled(i, !disable);
}

void select_tab(QTabWidget *tabs, QWidget *wx)
{
    const int i = tab_of(tabs, wx);
    if (i >= 0) tabs->setCurrentIndex(i);
}

void fent_wx_items(const std::function<QString(const QString &)> &fent, QComboBox *wx,
                   const QStringList &ents)
{
    // Iterates over ents, so combo items past its length keep their text.
    for (int i = 0; i < ents.size(); ++i)
        wx->setItemText(i, fent(ents.at(i)));
}

void set_wx_index_no_signal(QWidget *wx, int idx)
{
    const QSignalBlocker blocker(wx);
    wx->setProperty("currentIndex", idx);
}

void disable_model_item(QStandardItemModel *model, int idx, bool disabled, const QColor &color)
{
    QStandardItem *item = model->item(idx);
    // An index outside the model gives a null item, and nothing changes.
    if (!item) return;
    item->setEnabled(!disabled);
    item->setForeground(color);
}

void move_text_cursor(QTextEdit *te, QTextCursor::MoveOperation op)
{
    QTextCursor c = te->textCursor();
    // The cursor is a copy, so setting it back is what moves the edit's cursor.
    c.movePosition(op);
    te->setTextCursor(c);
}

void move_text_cursor(QPlainTextEdit *te, QTextCursor::MoveOperation op)
{
    QTextCursor c = te->textCursor();
    c.movePosition(op);
    te->setTextCursor(c);
}

void refresh_indexwx(QComboBox *wx)
{
    // Re-emitting an unchanged index reruns the connected slots.
    emit wx->currentIndexChanged(wx->currentIndex());
}

void refresh_indexwx(QTabWidget *wx)
{
    emit wx->currentChanged(wx->currentIndex());
}

void refresh_indexwx(QStackedWidget *wx)
{
    emit wx->currentChanged(wx->currentIndex());
}

void set_label_color(QLabel *lb, const QColor &color)
{
    // Starting from the application palette discards any palette the label had before.
    QPalette pal = QApplication::palette();
    pal.setColor(QPalette::WindowText, color);
    lb->setPalette(pal);
}

void refresh_style_prop(QWidget *wx, const char *prop, const QVariant &val)
{
    wx->setProperty(prop, val);
    // Unpolish and polish make the style re-read property selectors; update then repaints.
    wx->style()->unpolish(wx);
    wx->style()->polish(wx);
    wx->update();
}

namespace {

QString &imgdir_ref()
{
    // Set once, at the first call of any image function; set_imgdir overwrites it afterwards.
    static QString dir = qtx_conf().imgs_dir;
    return dir;
}

} // namespace

void set_imgdir(const QString &imgs_dir)
{
    imgdir_ref() = imgs_dir;
}

QString imgdir()
{
    return imgdir_ref();
}

QPixmap load_pixmap(const QString &fname, std::optional<QSize> resize, qreal ang)
{
    // Joined without a separator, so the prefix must carry any trailing slash.
    const QString path = imgdir_ref() + fname;
    QPixmap pix(path);
    if (pix.isNull()) {
        peekerr("ERROR null pixmap", path);
        return {};
    }
    // Rotation comes before scaling, so resize bounds the rotated image's larger bounding box.
    if (ang != 0) pix = pix.transformed(QTransform().rotate(ang), Qt::SmoothTransformation);
    if (resize) pix = pix.scaled(*resize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return pix;
}
