/*
 * A timer steps the index of the leading line, and each step repaints the overlay. The paint lays
 * the backdrop, then rotates each line around the ring centre with an opacity taken from its
 * distance behind the leader. start and stop switch visibility, the timer and the parent's enabled
 * state. An event filter on the parent refits the overlay and recentres the ring and labels
 * whenever the parent resizes.
 */
#include "qtx/spinner.h"

#include "core/debug.h"
#include "core/numfmt.h"
#include "qtx/fontset.h"
#include "qtx/wxutils.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

SpinnerOpts main_spinner_opts()
{
    SpinnerOpts o;
    o.lines = 16;
    o.line_length = 24;
    o.line_width = 8;
    o.fade = 24.0;
    o.radius = 36;
    o.rps = 2;
    o.opacity = 24.0;
    o.roundness = 80.0;
    return o;
}

Spinner *create_loading(QWidget *parent)
{
    return new Spinner(parent, main_spinner_opts());
}

int Spinner::step_interval_ms(int lines, double rps)
{
    // The negated test also catches NaN, so zero, negative or NaN inputs give 1000 ms. For
    // example, 16 lines at pi/2 turns per second is about 25.13 steps a second, which gives
    // int(39.79) = 39 ms.
    const double per_second = lines * rps;
    if (!(per_second > 0)) return 1000;
    return std::max(1, static_cast<int>(1000 / per_second));
}

int Spinner::tail_threshold_of(int lines, double fade)
{
    // With the defaults, 16 lines and fade 80 give ceil(15 x 0.8) = 12 tail lines. A single line
    // always gives 0.
    return static_cast<int>(std::ceil((lines - 1) * fade / 100));
}

double Spinner::line_alpha(int dist, int threshold, double a, double min_alpha)
{
    double alpha = a;
    if (dist == 0)
        alpha = a;
    else if (dist > threshold)
        alpha = min_alpha;
    else
        alpha = a - dist * (a - min_alpha) / (threshold + 1);
    return std::clamp(alpha, 0.0, 1.0);
}

// The tail threshold uses the already clamped line count, so a zero or negative `lines` option
// still gives a ring of one line.
Spinner::Spinner(QWidget *parent, const SpinnerOpts &o)
    : QWidget(parent), m_parent(parent), m_disable_parent(o.disable_parent), m_color(o.color),
      m_backdrop(o.backdrop_color), m_lines(std::max(1, o.lines)), m_line_length(o.line_length),
      m_line_width(o.line_width), m_radius(o.radius),
      m_roundness(std::clamp(o.roundness, 0.0, 100.0)), m_min_alpha(o.opacity / 100),
      m_fade(o.fade), m_threshold(tail_threshold_of(m_lines, o.fade)), m_rps(o.rps),
      m_spacing(o.spacing), m_cx_val(o.cx), m_cy_val(o.cy), m_own_text(o.text), m_own_msg(o.msg),
      m_text_label(new QLabel(this)), m_msg_label(new QLabel(this)), m_timer(new QTimer(this)),
      m_timercb(o.timercb)
{
    update_line_rect();
    for (QLabel *label : {m_text_label, m_msg_label}) {
        label->setAlignment(Qt::AlignCenter);
        label->setAttribute(Qt::WA_TranslucentBackground);
        label->setTextFormat(Qt::PlainText);
    }
    // place is false here because fit_to_parent at the end positions both labels once their sizes
    // are known.
    style_label(m_text_label, o.text,
                {o.text_color, o.text_font ? *o.text_font : fontset()[14], false});
    style_label(m_msg_label, o.msg, {o.msg_color, o.msg_font ? *o.msg_font : fontset()[16], false});
    // This must be set before fit_to_parent, because adjust_info_pos shifts the ring up only when
    // a message shows.
    m_msg_shown = !o.msg.isEmpty();

    m_timer->setTimerType(Qt::PreciseTimer);
    update_interval();
    connect(m_timer, &QTimer::timeout, this, &Spinner::step);

    hide();
    if (m_parent) m_parent->installEventFilter(this);
    fit_to_parent();
}

Spinner::~Spinner() = default;

int Spinner::interval_ms() const
{
    return m_timer->interval();
}

QString Spinner::text() const
{
    return m_text_label->text();
}

QString Spinner::msg() const
{
    return m_msg_label->text();
}

void Spinner::start(const QString &text, const QString &msg)
{
    // The overlay is shared by every page: a percentage or a message that an
    // earlier run left (a backup's "100%") does not belong to this one.
    set_text(text.isNull() ? m_own_text : text, LabelStyle{{}, std::nullopt, false});
    // An invalid colour and no font keep the label's current look, and place is false because
    // fit_to_parent below positions everything once.
    set_msg(msg.isNull() ? m_own_msg : msg, LabelStyle{{}, std::nullopt, false});
    fit_to_parent();
    if (m_disable_parent && m_parent) m_parent->setEnabled(false);
    if (!m_timer->isActive()) {
        m_cnt = 0;
        m_timer->start();
    }
    m_running = true;
    // Raising puts the overlay above siblings created after it.
    raise();
    show();
}

void Spinner::stop()
{
    // Re-enabling happens only after a real run, so a stray stop never enables a parent disabled
    // elsewhere.
    if (!m_running) return;
    m_running = false;
    hide();
    if (m_disable_parent && m_parent) m_parent->setEnabled(true);
    m_timer->stop();
}

void Spinner::style_label(QLabel *label, const QString &text, const LabelStyle &style)
{
    label->setText(text.isNull() ? QString() : text);
    if (style.font) label->setFont(*style.font);
    if (style.color.isValid()) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, style.color);
        label->setPalette(pal);
    }
    // Sizing the label to its text is what lets adjust_info_pos centre it by half its width and
    // height.
    label->adjustSize();
}

void Spinner::set_text(const QString &text, const LabelStyle &style)
{
    style_label(m_text_label, text, style);
    if (style.place) adjust_info_pos();
}

void Spinner::set_msg(const QString &msg, const LabelStyle &style)
{
    style_label(m_msg_label, msg, style);
    // The flag is read from the label, so a null or empty message hides it and the ring moves back
    // to the centre.
    m_msg_shown = !m_msg_label->text().isEmpty();
    m_msg_label->setVisible(m_msg_shown);
    if (style.place) adjust_info_pos();
}

void Spinner::adjust_info_pos()
{
    // d is the ring's outer diameter. With the main options, d is 120; spacing 8 and a 20 px
    // message give a block of 148, so the ring rises floordiv(28, 2) = 14 and the message top sits
    // at cy + 54.
    const int d = 2 * (m_radius + m_line_length);
    if (m_msg_shown) {
        const int block = d + m_spacing + m_msg_label->height();
        m_spin_cx = m_cx;
        m_spin_cy = m_cy - floordiv(block - d, 2);
        m_msg_label->move(m_cx - floordiv(m_msg_label->width(), 2),
                          m_spin_cy + floordiv(d, 2) + m_spacing);
    } else {
        m_spin_cx = m_cx;
        m_spin_cy = m_cy;
    }
    m_text_label->move(m_spin_cx - floordiv(m_text_label->width(), 2),
                       m_spin_cy - floordiv(m_text_label->height(), 2));
    update();
}

void Spinner::fit_to_parent()
{
    if (!m_parent) return;
    // The overlay always covers the whole parent from its origin, and the centre is worked out
    // again against the new size.
    setGeometry(0, 0, m_parent->width(), m_parent->height());
    m_cx = eval_size(width(), m_cx_val, width() / 2).value_or(0);
    m_cy = eval_size(height(), m_cy_val, height() / 2).value_or(0);
    adjust_info_pos();
}

bool Spinner::eventFilter(QObject *watched, QEvent *event)
{
    // Only the parent's resizes are handled, and the base call lets every event go on.
    if (watched == m_parent && event->type() == QEvent::Resize) fit_to_parent();
    return QWidget::eventFilter(watched, event);
}

void Spinner::step()
{
    // The leader wraps from the last line back to 0; with 16 lines, 15 steps to 0.
    m_cnt = m_cnt >= m_lines - 1 ? 0 : m_cnt + 1;
    if (m_timercb) {
        // A throwing callback is reported through peekerr, and the step still repaints, so the
        // ring keeps turning.
        try {
            m_timercb(this);
        } catch (const std::exception &e) {
            peekerr("Spinner: step callback failed:", e);
        }
    }
    update();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.fillRect(rect(), m_backdrop);

    const double a = m_color.alphaF();
    for (int i = 0; i < m_lines; ++i) {
        p.save();
        p.translate(m_spin_cx, m_spin_cy);
        // Each line points outward at its own angle, and because the rectangle starts at x 0 after
        // the shift, it spans from radius to radius + length.
        p.rotate(360.0 * i / m_lines);
        p.translate(m_radius, 0);
        QColor c = m_color;
        c.setAlphaF(line_alpha(static_cast<int>(floormod(m_cnt - i, m_lines)), m_threshold, a,
                               m_min_alpha));
        p.setBrush(c);
        // With RelativeSize the roundness is a percentage of half each side, so 100 gives fully
        // rounded ends.
        p.drawRoundedRect(m_line_rect, m_roundness, m_roundness, Qt::RelativeSize);
        p.restore();
    }
}

void Spinner::update_line_rect()
{
    // The line is centred on the radial axis with floor division. Width 8 spans y -4..3, and width
    // 7 spans -4..2.
    m_line_rect =
        QRect(0, static_cast<int>(floordiv(-m_line_width, 2)), m_line_length, m_line_width);
}

void Spinner::update_interval()
{
    m_timer->setInterval(step_interval_ms(m_lines, m_rps));
}

void Spinner::set_color(const QColor &color, const QColor &backdrop)
{
    if (color.isValid()) m_color = color;
    if (backdrop.isValid()) m_backdrop = backdrop;
    update();
}

void Spinner::set_roundness(double roundness)
{
    m_roundness = std::clamp(roundness, 0.0, 100.0);
    update();
}

void Spinner::set_min_trail_opacity(double opacity)
{
    // The percentage is not clamped here; line_alpha clamps every result to 0..1.
    m_min_alpha = opacity / 100;
    update();
}

void Spinner::set_trail_fade_percent(double fade)
{
    m_fade = fade;
    m_threshold = tail_threshold_of(m_lines, m_fade);
    update();
}

void Spinner::set_rps(double rps)
{
    m_rps = rps;
    update_interval();
}

void Spinner::set_lines(int lines)
{
    m_lines = std::max(1, lines);
    // Shrinking the ring could leave the leader past the last line.
    if (m_cnt >= m_lines) m_cnt = 0;
    // Both the tail and the step period depend on the line count.
    m_threshold = tail_threshold_of(m_lines, m_fade);
    update_interval();
    update();
}

void Spinner::set_line_length(int length)
{
    m_line_length = length;
    update_line_rect();
    // Length changes the ring's diameter, so the labels move; adjust_info_pos also repaints. Width
    // does not enter the diameter, so set_line_width only repaints.
    adjust_info_pos();
}

void Spinner::set_line_width(int width)
{
    m_line_width = width;
    update_line_rect();
    update();
}

void Spinner::set_inner_radius(int radius)
{
    m_radius = radius;
    // The inner radius is part of the diameter, so the ring and labels are placed again.
    adjust_info_pos();
}
