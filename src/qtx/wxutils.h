#pragma once
// Free functions over widgets shared by the toolkit and the pages: timers on
// the event loop, ancestry and screen geometry, sizes given as pixels or
// fractions, tab and combo-box operations, style refreshes and image loading
// from the station's image folder. GUI thread only.

#include <QComboBox>
#include <QIcon>
#include <QLayout>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QTextEdit>
#include <QTime>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <tuple>

class QLabel;

// ---- Event loop and the standard tooltip ---------------------------------------

// Calls `fn` once after `ms` milliseconds. With a `context` the call is
// dropped when the context object is gone by then.
void after_msec(int ms, std::function<void()> fn, const QObject *context = nullptr);
// Calls `fn` once on the next turn of the event loop.
void next_tick(std::function<void()> fn, const QObject *context = nullptr);
// The current time of day.
QTime get_time();
// The base event filter of `obj`, for filters that pass an event on.
bool qevent_filter(QObject *obj, QObject *watched, QEvent *event);
// Qt's standard tooltip at the screen position `pos`, for `widget`.
void show_tooltip(const QPoint &pos, const QString &text, QWidget *widget = nullptr);
void hide_tooltip();

// ---- Widgets and geometry ---------------------------------------------------------

// The topmost ancestor of `wx` (`wx` itself without a parent).
QWidget *get_root_parent(QWidget *wx);
// The ancestors of `wx`, nearest first.
QList<QWidget *> get_parents(const QWidget *wx);
// (x, y, width, height): the screen position of the top-left corner and the size.
std::tuple<int, int, int, int> get_wx_global_xywh(const QWidget *wx);
QRect get_wx_global_rect(const QWidget *wx);
// True when `rect` lies wholly inside the geometry of one screen.
bool screen_contains(const QRect &rect);

// A size given relative to a reference size: a whole number of pixels (kept
// as it is), a percentage text ("50%": reference x 50 / 100 rounded down) or
// a real not above 1.0 (reference x val, truncated). Anything else gives
// `def`.
std::optional<int> eval_size(int size, const QVariant &val, std::optional<int> def = std::nullopt);

// A point of a window given as two size values; a value that is none or not a
// size stands for the middle, so the default is the centre.
struct RelPos
{
    QVariant x;
    QVariant y;
};
inline const RelPos POS_CENTER{0.5, 0.5};

// The top-left position that puts the centre of `wx` on the point `pos` of
// `win` (by `win`'s geometry).
QPoint calc_move_xy(const QWidget *wx, const QWidget *win, const RelPos &pos = POS_CENTER);

// ---- Layouts, tabs, combo boxes, text edits --------------------------------------

// Takes every item out of `layout` from the front; a widget item's widget is
// scheduled for deletion. An item without a widget throws TavoError when
// `non_wx_err` (it is already out of the layout then) and is dropped otherwise.
void purge_layout(QLayout *layout, bool non_wx_err = true);
// Disables (or enables) the first tab whose page is `wx`; nothing without one.
void disable_tab(QTabWidget *tabs, QWidget *wx, bool disable = true);
// Makes the first tab whose page is `wx` current.
void select_tab(QTabWidget *tabs, QWidget *wx);
// Item i of `wx` gets the text fent(ents[i]), for every i in order.
void fent_wx_items(const std::function<QString(const QString &)> &fent, QComboBox *wx,
                   const QStringList &ents);
// Sets the current index with the widget's signals blocked, then puts the
// earlier blocking state back. Any widget with a currentIndex property.
void set_wx_index_no_signal(QWidget *wx, int idx);
// Enables or disables item `idx` of the model and sets its text colour.
void disable_model_item(QStandardItemModel *model, int idx, bool disabled, const QColor &color);
// Moves the edit's text cursor by `op` and makes it the edit's cursor.
void move_text_cursor(QTextEdit *te, QTextCursor::MoveOperation op);
void move_text_cursor(QPlainTextEdit *te, QTextCursor::MoveOperation op);
// Emits the widget's current-index-changed signal with its current index, so
// that its handlers run again.
void refresh_indexwx(QComboBox *wx);
void refresh_indexwx(QTabWidget *wx);
void refresh_indexwx(QStackedWidget *wx);
template <typename... W> void refresh_indexwxs(W *...wxs)
{
    (refresh_indexwx(wxs), ...);
}
// A new palette (the application default) whose window text is `color`.
void set_label_color(QLabel *lb, const QColor &color);
// Sets the dynamic property and polishes the widget again, so that style
// rules selecting on the property apply at once.
void refresh_style_prop(QWidget *wx, const char *prop, const QVariant &val);

// ---- Images -----------------------------------------------------------------------

// The prefix put in front of every file name load_pixmap loads; at first use
// the toolkit setting imgs_dir.
void set_imgdir(const QString &imgs_dir);
QString imgdir();
// Loads prefix + fname, turned by `ang` degrees when not 0, then scaled
// smoothly to fit `resize` keeping the aspect ratio. A file that cannot be
// loaded gives a null pixmap and one diagnostic line.
QPixmap load_pixmap(const QString &fname, std::optional<QSize> resize = std::nullopt,
                    qreal ang = 0);
