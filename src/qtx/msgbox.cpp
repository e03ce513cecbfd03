/*
 * Builds styled message boxes and the manager that stacks them over an application window. Each
 * MsgBox reads its mode (icon, border and text colours, background, title key) and the shared
 * style record, both filled with defaults on first use. It then builds its style sheets, icon,
 * rich-text label and buttons, shows itself, moves next to its parent and enrolls with its
 * manager. A box ends once, through end(), whether by a button, the timeout or a close; end() runs
 * the result callback, leaves the manager and closes the box. The manager filters application
 * mouse presses while any box is enrolled, and a press into a lower box hides the boxes above it
 * and shows them again on a later event-loop turn.
 */
#include "qtx/msgbox.h"

#include "core/debug.h"
#include "core/lang.h"
#include "core/record.h"
#include "qtx/base/qtx_conf.h"
#include "qtx/baseappwin.h"
#include "qtx/fontset.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <chrono>

// ---- Buttons -------------------------------------------------------------------

const MsgBtn MBB_QUIT{0,
                      QStringLiteral("quit"),
                      QStringLiteral("QUIT"),
                      QStringLiteral("#666666"),
                      QStringLiteral("#bfbfbf"),
                      QStyle::SP_DialogCloseButton};
// CANCEL has the same code 0 as QUIT, so only the name passed to end() tells the two apart.
const MsgBtn MBB_CANCEL{0,
                        QStringLiteral("cancel"),
                        QStringLiteral("CANCEL"),
                        QStringLiteral("#444"),
                        QStringLiteral("#bfbfbf"),
                        QStyle::SP_DialogCancelButton};
const MsgBtn MBB_OK{1,
                    QStringLiteral("ok"),
                    QStringLiteral("OK"),
                    QStringLiteral("#fff"),
                    QStringLiteral("#8db0f2"),
                    QStyle::SP_DialogOkButton};
const MsgBtn MBB_CONFIRM{2,
                         QStringLiteral("confirm"),
                         QStringLiteral("CONFIRM"),
                         QStringLiteral("#fff"),
                         QStringLiteral("#90a0df"),
                         QStyle::SP_DialogApplyButton};
const MsgBtn MBB_DELETE{3,
                        QStringLiteral("delete"),
                        QStringLiteral("DELETE"),
                        QStringLiteral("#fff"),
                        QStringLiteral("#ff4040"),
                        QStyle::SP_DialogDiscardButton};

// A debug description. The icon shows as "SP" and the standard pixmap's number, as the theme name,
// or as "none" when it holds neither.
QString MsgBtn::text() const
{
    QString icon_text = QStringLiteral("none");
    if (const auto *sp = std::get_if<QStyle::StandardPixmap>(&icon))
        icon_text = QStringLiteral("SP%1").arg(int(*sp));
    else if (const auto *name = std::get_if<QString>(&icon))
        icon_text = *name;
    return QStringLiteral("MsgBtn(code=%1, name=%2, ent=%3, bg=%4, fg=%5, icon=%6)")
        .arg(code)
        .arg(name, ent, bg, fg, icon_text);
}

// ---- Modes and style -------------------------------------------------------------

namespace {

QVariantList mode_entry(QMessageBox::Icon icon, const char *border, const char *fg,
                        const char *title_key)
{
    // The five fields come in the order icon, border, fg, bg (always empty here) and title key;
    // msgbox_mode() reads them back by position and insists on exactly five.
    return {int(icon), QString::fromLatin1(border), QString::fromLatin1(fg), QString(),
            QString::fromLatin1(title_key)};
}

qint64 now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString style_text(const char *key)
{
    return msgbox_style().value(QString::fromLatin1(key)).toString();
}

bool use_border()
{
    return msgbox_style().value(QStringLiteral("use_border")).toBool();
}

} // namespace

const QVariantMap &msgbox_mode_conf()
{
    // The static initialiser runs once, so backfill_config is called with these defaults only on
    // the first call; later calls just return the config.
    static const bool filled = [] {
        backfill_config(
            qtx_conf().msgbox_mode_conf,
            QVariantMap{
                {QString(MB_NORM), mode_entry(MBICON_NONE, "#d9d9d9", "#ff0000", "MB_NORM")},
                {QString(MB_INFO), mode_entry(MBICON_INFO, "#00ced1", "", "MB_INFO")},
                {QString(MB_WARN), mode_entry(MBICON_WARN, "#ffa500", "#ffb570", "MB_WARN")},
                {QString(MB_ALERT), mode_entry(MBICON_ALERT, "#ff4d4d", "#ffb0b0", "MB_ALERT")},
                {QString(MB_QUES), mode_entry(MBICON_QUES, "#8080ff", "", "MB_QUES")},
            });
        return true;
    }();
    Q_UNUSED(filled);
    return qtx_conf().msgbox_mode_conf;
}

MsgBoxMode msgbox_mode(const QString &name)
{
    const QVariantMap &conf = msgbox_mode_conf();
    QVariantList e = conf.value(name).toList();
    // An unknown name, or an entry without five fields, is logged and falls back to MB_NORM; if
    // that entry is malformed too, the result is a default-built mode.
    if (e.size() != 5) {
        peekerr("MsgBox: unknown mode", name);
        e = conf.value(QString(MB_NORM)).toList();
        if (e.size() != 5) return {};
    }
    const int icon = e.at(0).toInt();
    // An icon number outside NoIcon to Question becomes MBICON_NONE instead of an invalid enum
    // value.
    const bool known_icon = icon >= int(QMessageBox::NoIcon) && icon <= int(QMessageBox::Question);
    return {known_icon ? QMessageBox::Icon(icon) : MBICON_NONE, e.at(1).toString(),
            e.at(2).toString(), e.at(3).toString(), e.at(4).toString()};
}

const Record &msgbox_style()
{
    // As with the modes, the defaults go to backfill_config only on the first call.
    static const bool filled = [] {
        backfill_config(
            qtx_conf().msgbox_style,
            Record{
                {QStringLiteral("use_border"), qtx_conf().stadalone},
                {QStringLiteral("font_family"), qtx_conf().font_family},
                {QStringLiteral("border_width"), QStringLiteral("4px")},
                {QStringLiteral("border_radius"), QStringLiteral("0")},
                {QStringLiteral("padding"), QStringLiteral("60px")},
                {QStringLiteral("font_size"), QStringLiteral("14pt")},
                {QStringLiteral("heading_size"), QStringLiteral("16pt")},
                {QStringLiteral("btn_font_size"), QStringLiteral("14pt")},
                {QStringLiteral("btn_padding"), QStringLiteral("4px 12px")},
                {QStringLiteral("btn_border"), QStringLiteral("4px solid #000000")},
                {QStringLiteral("btn_hover_border"), QStringLiteral("4px solid #f4cc46")},
                {QStringLiteral("btn_pressed_border"), QStringLiteral("4px solid #333")},
                {QStringLiteral("btn_radius"), QStringLiteral("18px")},
                {QStringLiteral("btn_height"), QStringLiteral("24px")},
                {QStringLiteral("btn_icon_size"), 20},
            });
        return true;
    }();
    Q_UNUSED(filled);
    return qtx_conf().msgbox_style;
}

// ---- The icon beside the text ------------------------------------------------------

namespace {

// Painted rather than a label, so that the style rules for the text labels
// (font, minimum width) leave it alone.
class MsgBoxIconWx : public QWidget
{
public:
    explicit MsgBoxIconWx(QWidget *parent) : QWidget(parent) {}

    void set_pixmap(const QPixmap &pix)
    {
        m_pix = pix;
        // deviceIndependentSize divides by the pixel ratio, so a 64-pixel pixmap at ratio 2 lays
        // out as 32 by 32. A null pixmap gives a zero size and a hidden widget, which takes no
        // room in the grid.
        const QSize s = pix.isNull() ? QSize() : pix.deviceIndependentSize().toSize();
        setFixedSize(s.isEmpty() ? QSize(0, 0) : s);
        setVisible(!pix.isNull());
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_pix.isNull()) return;
        QPainter p(this);
        p.drawPixmap(0, 0, m_pix);
    }

private:
    QPixmap m_pix;
};

// The style's pixmap for an icon kind; none for MBICON_NONE.
QPixmap icon_pixmap(QMessageBox::Icon kind, QWidget *wx)
{
    QStyle::StandardPixmap sp;
    switch (kind) {
    case QMessageBox::Information:
        sp = QStyle::SP_MessageBoxInformation;
        break;
    case QMessageBox::Warning:
        sp = QStyle::SP_MessageBoxWarning;
        break;
    case QMessageBox::Critical:
        sp = QStyle::SP_MessageBoxCritical;
        break;
    case QMessageBox::Question:
        sp = QStyle::SP_MessageBoxQuestion;
        break;
    default:
        return {};
    }
    QStyle *style = wx->style();
    const int px = style->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, wx);
    // The size comes from the style's message-box icon metric, and the pixmap is rendered at the
    // widget's pixel ratio.
    return style->standardIcon(sp, nullptr, wx).pixmap(QSize(px, px), wx->devicePixelRatio());
}

} // namespace

// ---- MsgBox ------------------------------------------------------------------------

QString MsgBox::style_sheet(const MsgBoxMode &mode, const QString &background, int min_width)
{
    // With the defaults, border use on and the MB_WARN mode, the border part reads "border:4px
    // solid #ffa500;border-radius:0;". Empty background and fg values add no rule.
    QString css = QStringLiteral("MsgBox{");
    if (!background.isEmpty()) css += QStringLiteral("background:%1;").arg(background);
    if (!mode.fg.isEmpty()) css += QStringLiteral("color:%1;").arg(mode.fg);
    if (use_border())
        css += QStringLiteral("border:%1 solid %2;border-radius:%3;")
                   .arg(style_text("border_width"), mode.border, style_text("border_radius"));
    css += QStringLiteral("padding:%1;}QLabel{font-family:%2;font-size:%3;")
               .arg(style_text("padding"), style_text("font_family"), style_text("font_size"));
    // A colour in the box's own rule does not reach its labels, and the
    // application window's sheet gives every widget a text colour of its
    // own: the mode's colour is the labels' rule, which the box's sheet
    // makes win over any sheet of the windows around it.
    if (!mode.fg.isEmpty()) css += QStringLiteral("color:%1;").arg(mode.fg);
    // The minimum width goes into the QLabel rule, so it widens the text label, not the box
    // itself.
    if (min_width > 0) css += QStringLiteral("min-width:%1px;").arg(min_width);
    css += QLatin1Char('}');
    return css;
}

QString MsgBox::button_style_sheet(const MsgBtn &btn)
{
    QString css = QStringLiteral("QPushButton{");
    if (!btn.fg.isEmpty()) css += QStringLiteral("color:%1;").arg(btn.fg);
    if (!btn.bg.isEmpty()) css += QStringLiteral("background:%1;").arg(btn.bg);
    const QString height = style_text("btn_height");
    // The height is used for both height and min-height.
    css += QStringLiteral("height:%1;min-height:%1;font-size:%2;padding:%3;border:%4;"
                          "border-radius:%5;}")
               .arg(height, style_text("btn_font_size"), style_text("btn_padding"),
                    style_text("btn_border"), style_text("btn_radius"));
    css += QStringLiteral("QPushButton:hover{border:%1}QPushButton:pressed{border:%2}")
               .arg(style_text("btn_hover_border"), style_text("btn_pressed_border"));
    return css;
}

QString MsgBox::paragraph(const QString &message, const QString &align)
{
    QString body = message;
    // Only newlines are converted. The rest of the message is rich text, so any markup in it is
    // interpreted.
    body.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    const QString open =
        align.isEmpty() ? QStringLiteral("<p>") : QStringLiteral("<p align=\"%1\">").arg(align);
    return open + body + QStringLiteral("</p>");
}

// The manager's application window becomes the parent; a null manager gives a box without one.
MsgBox::MsgBox(WindowModalManager *mngr, const QString &message, const QString &heading,
               const QList<MsgBtn> &buttons, const MsgBoxOpts &opts)
    : QDialog(mngr ? mngr->appwin() : nullptr), m_mngr(mngr)
{
    build(mngr ? mngr->appwin() : nullptr, message, heading, buttons, opts);
}

MsgBox::MsgBox(QWidget *appwin, const QString &message, const QString &heading,
               const QList<MsgBtn> &buttons, const MsgBoxOpts &opts)
    : QDialog(appwin)
{
    build(appwin, message, heading, buttons, opts);
}

MsgBox::~MsgBox()
{
    // This covers a box that is destroyed without end(); disenroll() ignores boxes that are not on
    // its stack, so calling it twice does no harm.
    if (m_mngr) m_mngr->disenroll(this);
}

void MsgBox::build(QWidget *parent, const QString &message, const QString &heading,
                   const QList<MsgBtn> &buttons, const MsgBoxOpts &opts)
{
    install_font_stand_ins();
    if (const auto *name = std::get_if<QString>(&opts.mode))
        m_mode = msgbox_mode(*name);
    else
        m_mode = std::get<MsgBoxMode>(opts.mode);
    m_use_border = use_border();
    m_result_cb = opts.result_cb;
    m_timing_cb = opts.timing_cb;
    m_align = opts.align;
    m_heading_align = opts.heading_align;

    setAttribute(Qt::WA_DeleteOnClose);
    // In the border form the box is a frameless tool-tip window with no title bar, so set_text()
    // puts the heading into the label instead of the window title.
    if (m_use_border) setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    if (parent) setWindowModality(Qt::WindowModal);

    auto *icon = new MsgBoxIconWx(this);
    m_icon = icon;
    // The icon option is either automatic (the mode's icon), an explicit icon kind, or a pixmap
    // used as given.
    if (std::holds_alternative<MsgIconAuto>(opts.icon))
        icon->set_pixmap(icon_pixmap(m_mode.icon, this));
    else if (const auto *kind = std::get_if<QMessageBox::Icon>(&opts.icon))
        icon->set_pixmap(icon_pixmap(*kind, this));
    else
        icon->set_pixmap(std::get<QPixmap>(opts.icon));

    const QString background =
        opts.background == QLatin1String("auto") ? m_mode.bg : opts.background;
    setStyleSheet(style_sheet(m_mode, background, opts.min_width));

    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::RichText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    set_text(message, heading);

    auto *grid = new QGridLayout(this);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(16);
    grid->addWidget(m_icon, 0, 0, Qt::AlignTop);
    grid->addWidget(m_text, 0, 1);
    grid->setColumnStretch(1, 1);

    if (!buttons.isEmpty()) {
        auto *box = new QDialogButtonBox(this);
        box->setCenterButtons(
            style()->styleHint(QStyle::SH_MessageBox_CenterButtons, nullptr, this));
        const int icon_px = msgbox_style().value(QStringLiteral("btn_icon_size")).toInt();
        for (const MsgBtn &b : buttons) {
            auto *button = new QPushButton(fent(b.ent), box);
            if (!opts.no_btn_icons) {
                QIcon ic;
                if (const auto *sp = std::get_if<QStyle::StandardPixmap>(&b.icon))
                    ic = style()->standardIcon(*sp, nullptr, button);
                else if (const auto *theme = std::get_if<QString>(&b.icon))
                    ic = QIcon::fromTheme(*theme);
                if (!ic.isNull()) {
                    button->setIcon(ic);
                    button->setIconSize(QSize(icon_px, icon_px));
                }
            }
            button->setStyleSheet(button_style_sheet(b));
            // Every button gets ActionRole, so none of them emits the button box's accepted or
            // rejected; each one reports only through its own clicked connection.
            box->addButton(button, QDialogButtonBox::ActionRole);
            m_btns.insert(button, b);
            m_buttons << button;
            // Each lambda captures its button's code and name; end() ignores every click after the
            // first.
            connect(button, &QPushButton::clicked, this,
                    [this, code = b.code, name = b.name] { end(code, name); });
        }
        grid->addWidget(box, 1, 0, 1, 2);
    }

    // Showing comes first, so the box has its size before it is placed and, in most cases, a
    // window handle when enroll() looks for one.
    show();
    if (parent) move(calc_move_xy(this, parent, opts.pos));

    // With an interval and a timing callback, the timer fires every interval: a timeout of 5000
    // and an interval of 1000 give ticks at about 1000, 2000 and so on. Without either, it fires
    // once, at 5000.
    if (opts.timeout > 0) {
        m_start_ms = now_ms();
        m_stop_ms = m_start_ms + opts.timeout;
        m_timer = new QTimer(this);
        m_timer->setTimerType(Qt::PreciseTimer);
        const bool ticking = opts.interval > 0 && m_timing_cb;
        m_timer->setInterval(ticking ? opts.interval : opts.timeout);
        connect(m_timer, &QTimer::timeout, this, &MsgBox::on_timer);
        m_timer->start();
    }

    if (m_mngr) m_mngr->enroll(this);
}

void MsgBox::set_text(const QString &message, const QString &heading)
{
    // A null string keeps the earlier text, while an empty but non-null string clears it.
    if (!message.isNull()) m_message = message;
    if (!heading.isNull()) m_heading = heading;
    const QString para = paragraph(m_message, m_align);
    if (m_use_border) {
        QString head;
        if (!m_heading.isEmpty()) {
            const QString open = m_heading_align.isEmpty()
                                     ? QStringLiteral("<p>")
                                     : QStringLiteral("<p align=\"%1\">").arg(m_heading_align);
            head = open +
                   QStringLiteral("<span style=\"font-size:%1;font-weight:bold;\">%2</span></p>")
                       .arg(style_text("heading_size"), m_heading);
        }
        m_text->setText(head + para);
        return;
    }
    QString title = m_heading;
    // The title falls back from the heading to the mode's title key passed through fent, and then
    // to a single space.
    if (title.isEmpty()) title = fent(m_mode.title_key);
    if (title.isEmpty()) title = QStringLiteral(" ");
    setWindowTitle(title);
    m_text->setText(para);
}

bool MsgBox::timer_active() const
{
    return m_timer && m_timer->isActive();
}

void MsgBox::on_timer()
{
    if (m_ended) return;
    if (m_timing_cb) {
        try {
            m_timing_cb(this, now_ms(), m_start_ms);
        } catch (const std::exception &e) {
            peekerr("MsgBox: timing callback failed:", e);
        }
        // The callback may have ended the box, for example by a call that reaches end(); the
        // timeout check then must not run.
        if (m_ended) return;
    }
    const qint64 now = now_ms();
    if (now >= m_stop_ms) {
        end(MBR_TIMEOUT, QStringLiteral("timeout"));
        return;
    }
    // A timer that fired a little early must not cost a whole extra period.
    const qint64 left = m_stop_ms - now;
    // For example, with an interval of 1000 and 300 ms left, the timer is restarted at 300, so the
    // box ends close to its stop time.
    if (left < m_timer->interval()) m_timer->start(int(left));
}

void MsgBox::end(int code, const QString &name)
{
    if (m_ended) return;
    // The flag is set first, so a callback that leads back into end() returns at once.
    m_ended = true;
    if (m_timer) m_timer->stop();
    if (m_result_cb) {
        try {
            m_result_cb(MsgBoxResult{code, name});
        } catch (const std::exception &e) {
            peekerr("MsgBox: result callback failed:", e);
        }
    }
    if (m_mngr) m_mngr->disenroll(this);
    setResult(code);
    emit finished(code);
    // When end() came from closeEvent, the close is already under way and close() is not called
    // again.
    if (!m_closing) close();
}

void MsgBox::closeEvent(QCloseEvent *event)
{
    if (!m_ended) {
        m_closing = true;
        // A close that did not come through end(), such as the window's close button or reject(),
        // still ends the box, with MBR_CLOSE.
        end(MBR_CLOSE, QStringLiteral("close"));
        m_closing = false;
    }
    event->accept();
}

void MsgBox::reject()
{
    // Escape and other rejects go through close(), and so through closeEvent and end(), not
    // QDialog's plain hide.
    close();
}

// ---- WindowModalManager ------------------------------------------------------------

WindowModalManager::WindowModalManager(BaseAppWin *appwin, bool disable_non_topmost)
    : QObject(appwin), m_appwin(appwin), m_disable_non_topmost(disable_non_topmost)
{
    // The queued connection makes reshow() run after the current mouse press has been handled.
    connect(this, &WindowModalManager::signal_reshow, this, &WindowModalManager::reshow,
            Qt::QueuedConnection);
}

WindowModalManager::~WindowModalManager()
{
    if (m_filtering) app()->removeEventFilter(this);
}

// Falls back to qApp when there is no window or the window has no application.
QApplication *WindowModalManager::app() const
{
    QApplication *app = m_appwin ? m_appwin->app() : nullptr;
    return app ? app : qApp;
}

void WindowModalManager::enroll(MsgBox *box)
{
    // A box already on the stack is not added twice. The first box installs the application-wide
    // filter; with disable_non_topmost, the box below a new one is disabled.
    if (m_stack.contains(box)) return;
    if (QWindow *win = box->windowHandle()) {
        m_box_win.insert(box, win);
        m_win_box.insert(win, box);
    }
    if (m_stack.isEmpty()) {
        app()->installEventFilter(this);
        m_filtering = true;
    } else if (m_disable_non_topmost) {
        m_stack.last()->setEnabled(false);
    }
    m_stack << box;
}

void WindowModalManager::disenroll(MsgBox *box)
{
    if (!m_stack.contains(box)) return;
    if (QWindow *win = m_box_win.take(box)) m_win_box.remove(win);
    m_stack.removeAll(box);
    // Removing the last box drops the filter; otherwise the new top box is enabled again.
    if (m_stack.isEmpty()) {
        app()->removeEventFilter(this);
        m_filtering = false;
    } else if (m_disable_non_topmost) {
        m_stack.last()->setEnabled(true);
    }
}

MsgBox *WindowModalManager::box_of(QObject *watched) const
{
    // QWindow events are matched through the handle map. Widget events are matched through their
    // top-level window, which also finds a box that had no handle when it enrolled.
    if (watched->isWindowType()) return m_win_box.value(static_cast<QWindow *>(watched));
    if (watched->isWidgetType()) {
        auto *box = qobject_cast<MsgBox *>(static_cast<QWidget *>(watched)->window());
        if (box && m_stack.contains(box)) return box;
    }
    return nullptr;
}

bool WindowModalManager::eventFilter(QObject *watched, QEvent *event)
{
    // Only mouse presses count, and only while two or more boxes are stacked.
    if (event->type() != QEvent::MouseButtonPress || m_stack.size() < 2)
        return QObject::eventFilter(watched, event);
    MsgBox *box = box_of(watched);
    if (!box) return QObject::eventFilter(watched, event);
    const int index = m_stack.indexOf(box);
    if (index < 0 || index == m_stack.size() - 1) return QObject::eventFilter(watched, event);
    // For example, with a stack of A, B and C, a press on A hides B and C, swallows the press, and
    // reshow(1) later shows and raises B and then C and activates C.
    for (int i = index + 1; i < m_stack.size(); ++i)
        m_stack.at(i)->hide();
    emit signal_reshow(index + 1);
    return true;
}

void WindowModalManager::reshow(int index)
{
    for (int i = qMax(0, index); i < m_stack.size(); ++i) {
        MsgBox *box = m_stack.at(i);
        box->show();
        box->raise();
    }
    if (!m_stack.isEmpty()) m_stack.last()->activateWindow();
}
