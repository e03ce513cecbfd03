/*
 * Free functions work out the geometry from plain rectangles: which side to use, the frame and
 * arrow placement, and the arrow's pixel rows. Tooltip owns a frameless, input-transparent window.
 * Inside it sit a content widget under an opacity effect, the body and text labels, and the arrow.
 * Tooltip watches its target and the target's ancestors. A hover enter arms the show timer, which
 * leads to fade_in; at the end of the fade the duration timer leads to fade_out, and the end of
 * that fade leads to to_hide. relayout recomputes the whole layout from the target's global
 * rectangle each time it is asked.
 */
#include "qtx/tooltip.h"

#include "core/numfmt.h"
#include "qtx/wxutils.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>

#include <algorithm>
#include <cmath>

QList<int> tooltip_default_fallbacks(int placement)
{
    // Each fixed side falls back to the opposite side first, then to the two cross sides. Auto and
    // unknown values get no fallbacks.
    switch (placement) {
    case TOOLTIP_PL_LEFT:
        return {TOOLTIP_PL_RIGHT, TOOLTIP_PL_BOTTOM, TOOLTIP_PL_TOP};
    case TOOLTIP_PL_TOP:
        return {TOOLTIP_PL_BOTTOM, TOOLTIP_PL_RIGHT, TOOLTIP_PL_LEFT};
    case TOOLTIP_PL_RIGHT:
        return {TOOLTIP_PL_LEFT, TOOLTIP_PL_BOTTOM, TOOLTIP_PL_TOP};
    case TOOLTIP_PL_BOTTOM:
        return {TOOLTIP_PL_TOP, TOOLTIP_PL_RIGHT, TOOLTIP_PL_LEFT};
    default:
        return {};
    }
}

namespace {

int ceil_half_minus(int size, int arrow, int border)
{
    // This offsets the arrow so its middle pixel meets the frame's middle. For width 101, arrow 6
    // and border 1: ceil(50.5 - 7) = 44, and 44 + 6 = 50 = floor(101 / 2).
    return int(std::ceil(size / 2.0 - arrow - border));
}

int floor_half(int v)
{
    // Floor division rounds negative differences down: a body 60 px wider than its target moves 30
    // px left, and 61 px gives 31.
    return int(floordiv(v, 2));
}

} // namespace

TooltipFrame tooltip_frame(int side, QSize body, const QRect &target, int arrow, int border,
                           QPoint offset, Qt::Alignment along)
{
    const int bw = body.width();
    const int bh = body.height();
    const int x = target.x();
    const int y = target.y();
    const int w = target.width();
    const int h = target.height();
    TooltipFrame f;
    // Each side adds the arrow to the frame on its own axis, offsets the body by the arrow for
    // bottom and right, and centres the frame across the target. For TOP with a 100x30 body and
    // target (200, 300, 40, 20), arrow 6: the size is 100x36 and the position is (170, 264).
    switch (side) {
    case TOOLTIP_PL_TOP:
        f.size = QSize(bw, bh + arrow);
        f.body_pos = QPoint(0, 0);
        // The arrow begins on the body's last border row, so its box reaches exactly to the
        // frame's bottom.
        f.arrow_pos = QPoint(ceil_half_minus(f.size.width(), arrow, border), bh - border);
        f.pos = QPoint(x + floor_half(w - f.size.width()), y - f.size.height());
        break;
    case TOOLTIP_PL_BOTTOM:
        f.size = QSize(bw, bh + arrow);
        f.body_pos = QPoint(0, arrow);
        f.arrow_pos = QPoint(ceil_half_minus(f.size.width(), arrow, border), 0);
        f.pos = QPoint(x + floor_half(w - f.size.width()), y + h);
        break;
    case TOOLTIP_PL_LEFT:
        f.size = QSize(bw + arrow, bh);
        f.body_pos = QPoint(0, 0);
        f.arrow_pos = QPoint(bw - border, ceil_half_minus(f.size.height(), arrow, border));
        f.pos = QPoint(x - f.size.width(), y + floor_half(h - f.size.height()));
        break;
    case TOOLTIP_PL_RIGHT:
        f.size = QSize(bw + arrow, bh);
        f.body_pos = QPoint(arrow, 0);
        f.arrow_pos = QPoint(0, ceil_half_minus(f.size.height(), arrow, border));
        f.pos = QPoint(x + w, y + floor_half(h - f.size.height()));
        break;
    default:
        // An unknown side gets the bare body at the target's corner, with no alignment and no
        // offset.
        f.size = body;
        f.pos = target.topLeft();
        return f;
    }
    // Alignment only slides the frame along the edge it sits on. With both flags set, the right or
    // bottom one wins because it is applied last.
    if (side == TOOLTIP_PL_TOP || side == TOOLTIP_PL_BOTTOM) {
        if (along & Qt::AlignLeft) f.pos.setX(x);
        if (along & Qt::AlignRight) f.pos.setX(x + w - f.size.width());
    } else {
        if (along & Qt::AlignTop) f.pos.setY(y);
        if (along & Qt::AlignBottom) f.pos.setY(y + h - f.size.height());
    }
    // The per-side offset is added after centring or alignment.
    f.pos += offset;
    return f;
}

int tooltip_auto_side(const QRect &target, const QRect &window, const SideRect &side_rect,
                      const ScreenFit &fits)
{
    // These are the free spans between the target and each edge of its window, measured with
    // QRect's inclusive right and bottom.
    const int left = target.x() - window.left();
    const int right = window.right() - (target.x() + target.width());
    const int top = target.y() - window.top();
    const int bottom = window.bottom() - (target.y() + target.height());
    struct Space
    {
        int side;
        int space;
    };
    // Listed in the order that breaks ties; the sort keeps it for equal space.
    QList<Space> order{{TOOLTIP_PL_BOTTOM, bottom},
                       {TOOLTIP_PL_RIGHT, right},
                       {TOOLTIP_PL_TOP, top},
                       {TOOLTIP_PL_LEFT, left}};
    std::stable_sort(order.begin(), order.end(),
                     [](const Space &a, const Space &b) { return a.space > b.space; });
    // The roomiest side that fits on a screen wins. When none fits, the roomiest side is used
    // anyway.
    for (const Space &s : std::as_const(order))
        if (fits(side_rect(s.side))) return s.side;
    return order.first().side;
}

int tooltip_fallback_side(int side, const QList<int> &fallbacks, const SideRect &side_rect,
                          const ScreenFit &fits)
{
    // The preferred side is kept if it fits. Otherwise the first fitting fallback other than it is
    // used, and when none fits, the preferred side stays.
    if (fits(side_rect(side))) return side;
    for (int fb : fallbacks)
        if (fb != side && fits(side_rect(fb))) return fb;
    return side;
}

QSize tooltip_arrow_size(int side, bool shown, int arrow, int border)
{
    const int e = arrow + border;
    // A hidden arrow is sized 0x0, so nothing of it paints.
    if (!shown) return QSize(0, 0);
    switch (side) {
    case TOOLTIP_PL_TOP:
    case TOOLTIP_PL_BOTTOM:
        // The long side is odd so it has a middle pixel; arrow 6 and border 1 give 13x7 for top or
        // bottom.
        return QSize(2 * e - 1, e);
    case TOOLTIP_PL_LEFT:
    case TOOLTIP_PL_RIGHT:
        return QSize(e, 2 * e - 1);
    default:
        return QSize(0, 0);
    }
}

QList<QLine> tooltip_arrow_lines(int side, int arrow, int border)
{
    // Drawn rows keep y (or x) at least `border`, so the first `border` rows stay empty. They fall
    // on the body's border line, where tooltip_frame places the arrow's edge.
    const int m = arrow + border - 1; // the middle pixel of the arrow's long side
    QList<QLine> lines;
    switch (side) {
    case TOOLTIP_PL_TOP:
        // The tip is one pixel at the far end, and each row nearer the body widens by one pixel on
        // each side, up to 2 x arrow - 1 wide.
        lines << QLine(m, m, m, m);
        for (int i = 1; i < arrow; ++i)
            lines << QLine(m - i, m - i, m + i, m - i);
        break;
    case TOOLTIP_PL_BOTTOM:
        lines << QLine(m, 0, m, 0);
        for (int i = 1; i < arrow; ++i)
            lines << QLine(m - i, i, m + i, i);
        break;
    case TOOLTIP_PL_LEFT:
        lines << QLine(m, m, m, m);
        for (int i = 1; i < arrow; ++i)
            lines << QLine(m - i, m - i, m - i, m + i);
        break;
    case TOOLTIP_PL_RIGHT:
        lines << QLine(0, m, 0, m);
        for (int i = 1; i < arrow; ++i)
            lines << QLine(i, m - i, i, m + i);
        break;
    default:
        break;
    }
    return lines;
}

TooltipArrow::TooltipArrow(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void TooltipArrow::set_shape(int side, int arrow, int border, const QColor &color)
{
    m_side = side;
    m_arrow = arrow;
    m_border = border;
    m_color = color;
    update();
}

void TooltipArrow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(QPen(m_color, 1));
    const QList<QLine> lines = tooltip_arrow_lines(m_side, m_arrow, m_border);
    for (const QLine &line : lines) {
        // The tip row has zero length and is drawn as a point.
        if (line.p1() == line.p2())
            p.drawPoint(line.p1());
        else
            p.drawLine(line);
    }
}

Tooltip::Tooltip(QWidget *target, const QString &text, int duration, std::optional<int> pl,
                 std::optional<QList<int>> fallback_pls)
    : duration(duration), m_target(target), m_text(text)
{
    m_placement = pl.value_or(TOOLTIP_PL_AUTO);
    m_fallbacks = fallback_pls ? *fallback_pls : tooltip_default_fallbacks(m_placement);
    text_font = QFont(QStringLiteral("Microsoft JhengHei UI"), 12);
    text_font.setBold(true);

    // The window has no parent, so the destructor deletes it. Being transparent for input, it
    // never takes the pointer from the target, which would otherwise end the hover.
    m_win =
        new QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput);
    m_win->setAttribute(Qt::WA_TranslucentBackground);
    m_win->setFocusPolicy(Qt::NoFocus);
    m_content = new QWidget(m_win);
    m_effect = new QGraphicsOpacityEffect(m_content);
    // The content starts fully transparent, so the first fade-in starts from zero.
    m_effect->setOpacity(0.0);
    m_content->setGraphicsEffect(m_effect);
    m_body = new QLabel(m_content);
    m_label = new QLabel(m_body);
    // Error texts can carry what a user typed: never read them as markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setText(m_text);
    m_arrow = new TooltipArrow(m_content);
    // The arrow stays empty until relayout sizes it, and it is raised above the body it overlaps.
    m_arrow->resize(0, 0);
    m_arrow->raise();

    m_fade_in = new QPropertyAnimation(m_effect, "opacity", this);
    m_fade_out = new QPropertyAnimation(m_effect, "opacity", this);
    // Tracking the animated value lets a fade that interrupts another start from the opacity
    // reached, not from the end.
    for (QPropertyAnimation *anim : {m_fade_in, m_fade_out})
        connect(anim, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &v) { m_curr_opacity = v.toDouble(); });
    connect(m_fade_in, &QAbstractAnimation::finished, this, [this] {
        // A duration of 0 keeps the tooltip up until something hides it.
        if (this->duration != 0) m_duration_timer.start(this->duration);
    });
    connect(m_fade_out, &QAbstractAnimation::finished, this, &Tooltip::to_hide);

    for (QTimer *timer : {&m_show_timer, &m_hide_timer, &m_duration_timer})
        timer->setSingleShot(true);
    connect(&m_show_timer, &QTimer::timeout, this, &Tooltip::fade_in);
    connect(&m_hide_timer, &QTimer::timeout, this, &Tooltip::fade_out);
    connect(&m_duration_timer, &QTimer::timeout, this, &Tooltip::fade_out);

    apply_style();
    watch_target();
}

Tooltip::~Tooltip()
{
    // Both animations drive the effect owned through the window, so they are stopped before the
    // window goes.
    m_fade_in->stop();
    m_fade_out->stop();
    unwatch();
    delete m_win;
}

void Tooltip::apply_style()
{
    // QColor::name() gives #rrggbb, so any alpha in these colours is dropped from the sheet.
    m_body->setStyleSheet(QStringLiteral("background:%1;border-radius:%2px;border:%3px solid %4;")
                              .arg(bg_color.name())
                              .arg(border_radius)
                              .arg(border_width)
                              .arg(border_color.name()));
    m_label->setStyleSheet(QStringLiteral("border:none;color:%1").arg(fg_color.name()));
    m_label->setFont(text_font);
    m_label->setAlignment(text_align);
    m_arrow->update();
}

void Tooltip::set_text(const QString &text, bool refresh)
{
    // A null text is stored as empty.
    m_text = text.isNull() ? QString(QLatin1String("")) : text;
    m_label->setText(m_text);
    if (refresh) relayout();
}

void Tooltip::set_hover_enter_show_check(std::function<bool()> check)
{
    m_hover_check = std::move(check);
}

void Tooltip::set_screen_source(ScreenSource source)
{
    m_screens = std::move(source);
}

QList<QWidget *> Tooltip::watched_widgets() const
{
    QList<QWidget *> list;
    for (const QPointer<QWidget> &w : m_watched)
        if (w) list << w.data();
    return list;
}

bool Tooltip::fits_on_screen(const QRect &rect) const
{
    // Without a screen source, screen_contains decides. With one, the frame must lie wholly inside
    // a single listed rectangle.
    if (!m_screens) return screen_contains(rect);
    const QList<QRect> screens = m_screens();
    return std::any_of(screens.cbegin(), screens.cend(),
                       [&rect](const QRect &s) { return s.contains(rect); });
}

void Tooltip::relayout()
{
    // With the target gone, the last layout stays.
    if (!m_target) return;
    const int l = margins.left();
    const int t = margins.top();
    const int r = margins.right();
    const int b = margins.bottom();
    m_label->setMaximumSize(TOOLTIP_BODY_MAX_SIZE - l - r, TOOLTIP_BODY_MAX_SIZE - t - b);
    const QRect text_rect = QFontMetrics(m_label->font()).boundingRect(m_text);
    int tw = text_rect.width();
    int th = text_rect.height();
    // Wrapping starts only when the unwrapped one-line width plus margins passes max_width.
    if (l + tw + r > max_width) {
        m_label->setWordWrap(true);
        tw = std::max(1, max_width - l - r);
        th = m_label->heightForWidth(tw);
        // The narrowest width that keeps this height; a wrapped text only
        // grows taller as its width shrinks, so the widths that keep it form
        // one range ending at tw.
        int lo = 1;
        int hi = tw;
        // For example, if the text takes three lines at 200 px and still three at 170, but four at
        // 169, then tw becomes 170.
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (m_label->heightForWidth(mid) == th)
                hi = mid;
            else
                lo = mid + 1;
        }
        tw = hi;
    }
    const QSize body(l + tw + r, t + th + b);

    // Without an arrow, every frame is worked out with a zero arrow, so the body touches the
    // target.
    const int arrow = show_arrow ? arrow_size : 0;
    const QRect target = get_wx_global_rect(m_target);
    // The side choosers test each side's complete frame rectangle, offsets and alignment included.
    const SideRect side_rect = [&](int side) {
        return tooltip_frame(side, body, target, arrow, border_width, offsets[size_t(side)], along)
            .rect();
    };
    const ScreenFit fits = [this](const QRect &rect) { return fits_on_screen(rect); };
    int side = m_placement;
    // Auto measures space inside the target's window. A fixed side uses fallbacks only when the
    // list is not empty; with an empty list it stays even off screen.
    if (side == TOOLTIP_PL_AUTO)
        side = tooltip_auto_side(target, m_target->window()->geometry(), side_rect, fits);
    else if (!m_fallbacks.isEmpty())
        side = tooltip_fallback_side(side, m_fallbacks, side_rect, fits);
    m_actual = side;

    const TooltipFrame f =
        tooltip_frame(side, body, target, arrow, border_width, offsets[size_t(side)], along);
    m_arrow->setFixedSize(tooltip_arrow_size(side, show_arrow, arrow_size, border_width));
    // With no border, the arrow takes the body's colour so it reads as part of the body.
    m_arrow->set_shape(side, arrow_size, border_width, border_width == 0 ? bg_color : border_color);
    m_label->setGeometry(l, t, tw, th);
    m_body->setGeometry(QRect(f.body_pos, body));
    m_arrow->move(f.arrow_pos);
    m_content->setGeometry(QRect(QPoint(0, 0), f.size));
    // The window is exactly the frame and moves to its global position.
    m_win->setFixedSize(f.size);
    m_win->move(f.pos);
}

void Tooltip::show(bool delay)
{
    m_duration_timer.stop();
    // Hiding before relayout makes a repeated show come up at the target's current geometry.
    if (m_win->isVisible()) m_win->hide();
    relayout();
    if (delay) {
        m_hide_timer.stop();
        // A delayed show cancels a pending delayed hide, and hide(true) likewise cancels a pending
        // show.
        m_show_timer.start(show_delay);
    } else {
        fade_in();
    }
}

void Tooltip::hide(bool delay)
{
    if (delay) {
        m_show_timer.stop();
        m_hide_timer.start(hide_delay);
    } else {
        fade_out();
    }
}

void Tooltip::fade_in()
{
    // One way at a time: a fade-in ends any pending or running fade-out.
    m_show_timer.stop();
    m_hide_timer.stop();
    m_fade_out->stop();
    m_fade_in->stop();
    // signal_shown fires only when starting from opacity 0, so reviving a fading tooltip does not
    // announce it again.
    if (m_curr_opacity == 0.0) emit signal_shown();
    m_fade_in->setDuration(fade_in_ms);
    m_fade_in->setStartValue(m_curr_opacity);
    m_fade_in->setEndValue(1.0);
    // The window must be visible before the fade starts, or the animation would run unseen.
    m_win->show();
    m_fade_in->start();
}

void Tooltip::fade_out()
{
    m_show_timer.stop();
    m_hide_timer.stop();
    // Fading out also cancels the pending end of the display time and starts from the opacity
    // reached.
    m_duration_timer.stop();
    m_fade_in->stop();
    m_fade_out->stop();
    m_fade_out->setDuration(fade_out_ms);
    m_fade_out->setStartValue(m_curr_opacity);
    m_fade_out->setEndValue(0.0);
    m_fade_out->start();
}

void Tooltip::to_hide()
{
    m_show_timer.stop();
    m_hide_timer.stop();
    m_duration_timer.stop();
    m_fade_in->stop();
    m_fade_out->stop();
    // This runs only once a fade-out finishes, so the window disappears after reaching opacity 0.
    m_win->hide();
    emit signal_hidden();
}

void Tooltip::watch_target()
{
    // Clearing first makes the watched list hold only the current chain after a reparent.
    unwatch();
    if (!m_target) return;
    // The ancestors are watched because moving or resizing any of them shifts the target's global
    // rectangle.
    QList<QWidget *> widgets = get_parents(m_target);
    widgets.prepend(m_target);
    for (QWidget *w : std::as_const(widgets)) {
        w->installEventFilter(this);
        m_watched << QPointer<QWidget>(w);
    }
}

void Tooltip::unwatch()
{
    for (const QPointer<QWidget> &w : std::as_const(m_watched))
        if (w) w->removeEventFilter(this);
    m_watched.clear();
}

bool Tooltip::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
        // Only the target's own hover counts. A disabled target needs show_on_disabled, and the
        // optional check can still veto the show.
        if (watched == m_target && (m_target->isEnabled() || show_on_disabled) &&
            (!m_hover_check || m_hover_check()))
            show(true);
        break;
    case QEvent::HoverLeave:
        if (watched == m_target) hide(true);
        break;
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Resize:
        // Any geometry or visibility change in the chain relayouts, even while the tooltip is
        // hidden.
        relayout();
        break;
    case QEvent::ParentChange:
        watch_target();
        break;
    case QEvent::DeferredDelete:
        // Clearing the target makes relayout return early and makes watch_target only unwatch. An
        // ancestor's deletion rebuilds the chain and fades out too.
        if (watched == m_target) m_target = nullptr;
        watch_target();
        fade_out();
        break;
    default:
        break;
    }
    // The filter never consumes events, so the watched widgets still receive them.
    return false;
}
