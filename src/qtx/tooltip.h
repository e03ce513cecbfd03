#pragma once
// A fading tooltip window with an arrow, standing on one side of its target
// widget. It follows the target when the target or an ancestor moves,
// resizes, shows or hides, shows on hover (when the owner's check allows) or
// on demand, and can hide by itself after a set time. GUI thread only.

#include <QColor>
#include <QFont>
#include <QLine>
#include <QList>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;

// The side of its target on which a tooltip stands.
enum TooltipPlacement : int {
    TOOLTIP_PL_AUTO = 0,
    TOOLTIP_PL_LEFT = 1,
    TOOLTIP_PL_TOP = 2,
    TOOLTIP_PL_RIGHT = 3,
    TOOLTIP_PL_BOTTOM = 4,
};

// Greatest width and height of a tooltip body, in pixels.
inline constexpr int TOOLTIP_BODY_MAX_SIZE = 2048;

// The sides tried, in order, when a given side does not fit on a screen.
QList<int> tooltip_default_fallbacks(int placement);

// Where a tooltip of body size `body` stands on `side` of a target whose
// screen rectangle is `target`: window size and screen position, and the
// places of body and arrow inside the window.
struct TooltipFrame
{
    QSize size;
    QPoint body_pos;
    QPoint arrow_pos;
    QPoint pos;
    QRect rect() const { return QRect(pos, size); }
};
// Along the target's side the window is centred on it, or, with `along`
// AlignLeft or AlignRight (TOP and BOTTOM) or AlignTop or AlignBottom (LEFT
// and RIGHT), flush with that edge of the target.
TooltipFrame tooltip_frame(int side, QSize body, const QRect &target, int arrow, int border,
                           QPoint offset = {}, Qt::Alignment along = Qt::AlignCenter);

// True when the rectangle lies wholly inside one screen.
using ScreenFit = std::function<bool(const QRect &)>;
// The window rectangle a side would take.
using SideRect = std::function<QRect(int side)>;

// Sides by free space around the target inside its top-level window `window`
// (most first; ties BOTTOM, RIGHT, TOP, LEFT); the first that fits on a
// screen, else the one with the most space.
int tooltip_auto_side(const QRect &target, const QRect &window, const SideRect &side_rect,
                      const ScreenFit &fits);
// The given side when it fits, else the first fallback that fits, else the
// given side.
int tooltip_fallback_side(int side, const QList<int> &fallbacks, const SideRect &side_rect,
                          const ScreenFit &fits);

// The arrow widget's size, and the pixels it paints: an apex and arrow - 1
// lines (each as a line, the apex as a line of one point).
QSize tooltip_arrow_size(int side, bool shown, int arrow, int border);
QList<QLine> tooltip_arrow_lines(int side, int arrow, int border);

class TooltipArrow : public QWidget
{
    Q_OBJECT

public:
    explicit TooltipArrow(QWidget *parent);
    void set_shape(int side, int arrow, int border, const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_side = TOOLTIP_PL_AUTO;
    int m_arrow = 0;
    int m_border = 0;
    QColor m_color;
};

class Tooltip : public QObject
{
    Q_OBJECT

public:
    // The screens' geometries; the default asks the running application.
    using ScreenSource = std::function<QList<QRect>()>;

    // Built hidden. No placement means automatic; no fallbacks means the
    // default fallbacks of the placement.
    explicit Tooltip(QWidget *target = nullptr, const QString &text = QString(), int duration = 0,
                     std::optional<int> pl = std::nullopt,
                     std::optional<QList<int>> fallback_pls = std::nullopt);
    ~Tooltip() override;

    // A null text counts as the empty text; with refresh the layout runs now.
    void set_text(const QString &text, bool refresh = false);
    // Stops the duration, hides a visible window at once, lays out; then
    // either waits the show delay or fades in now.
    void show(bool delay = false);
    // Waits the hide delay, or fades out now.
    void hide(bool delay = false);
    // Hidden at once from any state.
    void to_hide();
    // Asked at every hover entry: false keeps the tooltip from showing.
    void set_hover_enter_show_check(std::function<bool()> check);
    void set_screen_source(ScreenSource source);
    // Applies changed colours, border, font and alignment to the widgets.
    void apply_style();
    // Runs the layout (nothing without a target).
    void relayout();

    QWidget *target() const { return m_target; }
    const QString &text() const { return m_text; }
    int placement() const { return m_placement; }
    const QList<int> &fallback_placements() const { return m_fallbacks; }
    // The side of the last layout.
    std::optional<int> actual_placement() const { return m_actual; }
    double curr_opacity() const { return m_curr_opacity; }
    QList<QWidget *> watched_widgets() const;

    QWidget *window() const { return m_win; }
    QLabel *body() const { return m_body; }
    QLabel *label() const { return m_label; }
    TooltipArrow *arrow() const { return m_arrow; }

    // Milliseconds from the end of a fade-in to the automatic fade-out; 0: none.
    int duration = 0;
    // Settings; colours, border, font and alignment take effect through
    // apply_style().
    QFont text_font;
    int border_radius = 13;
    int border_width = 2;
    bool show_arrow = true;
    int arrow_size = 5;
    QColor bg_color{0xB1, 0x32, 0x54};
    QColor fg_color{0xEF, 0xE2, 0xE5};
    QColor border_color{0xb1, 0xf3, 0x0e};
    QMargins margins{12, 8, 12, 8};
    Qt::Alignment text_align = Qt::AlignCenter;
    // Offset of the window on each side, indexed by placement.
    std::array<QPoint, 5> offsets{};
    // Where the window stands along its side of the target (tooltip_frame).
    Qt::Alignment along = Qt::AlignCenter;
    int show_delay = 50;
    int hide_delay = 50;
    int fade_in_ms = 150;
    int fade_out_ms = 150;
    bool show_on_disabled = false;
    int max_width = TOOLTIP_BODY_MAX_SIZE;

signals:
    void signal_shown();
    void signal_hidden();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fade_in();
    void fade_out();
    void watch_target();
    void unwatch();
    bool fits_on_screen(const QRect &rect) const;

    QPointer<QWidget> m_target;
    QString m_text;
    int m_placement = TOOLTIP_PL_AUTO;
    QList<int> m_fallbacks;
    std::optional<int> m_actual;
    double m_curr_opacity = 0.0;
    QList<QPointer<QWidget>> m_watched;
    std::function<bool()> m_hover_check;
    ScreenSource m_screens;

    QWidget *m_win = nullptr;
    QWidget *m_content = nullptr;
    QLabel *m_body = nullptr;
    QLabel *m_label = nullptr;
    TooltipArrow *m_arrow = nullptr;
    QGraphicsOpacityEffect *m_effect = nullptr;
    QPropertyAnimation *m_fade_in = nullptr;
    QPropertyAnimation *m_fade_out = nullptr;
    QTimer m_show_timer;
    QTimer m_hide_timer;
    QTimer m_duration_timer;
};
