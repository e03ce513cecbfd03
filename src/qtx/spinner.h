#pragma once
// The busy overlay: covers its parent with a translucent backdrop and draws a
// turning ring of lines, each fading behind the leading one, with a short
// text in the ring's centre and a message below the ring. GUI thread only.

#include "qtx/base/baseloading.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <numbers>
#include <optional>

class QLabel;
class QTimer;
class Spinner;

struct SpinnerOpts
{
    bool disable_parent = false;      // disable the parent while running
    QColor color = QColor(Qt::white); // its own alpha is the leading line's
    QColor backdrop_color = QColor(0, 0, 0, 160);
    int lines = 16;
    int line_length = 24;              // pixels
    int line_width = 6;                // pixels
    int radius = 24;                   // inner radius, pixels
    double fade = 80.0;                // tail length, percent of the other lines
    double opacity = std::numbers::pi; // lines outside the tail, percent
    double rps = std::numbers::pi / 2; // turns per second
    double roundness = 100.0;          // percent, 0..100
    QString text;                      // centre text
    QColor text_color = QColor(Qt::white);
    std::optional<QFont> text_font; // 14 pt of fontset() when none
    QString msg;                    // message below the ring
    QColor msg_color = QColor(Qt::white);
    std::optional<QFont> msg_font; // 16 pt of fontset() when none
    int spacing = 8;               // pixels between ring and message
    // Centre in the parent: integer pixels, a percentage text or a fraction
    // up to 1.0; anything else means the middle.
    QVariant cx = QStringLiteral("50%");
    QVariant cy = QStringLiteral("50%");
    std::function<void(Spinner *)> timercb; // called at every step
};

// The main window's spinner: a ring 120 pixels across, a step every 31 ms and
// a tail of 4 lines, the other lines at opacity 0.24.
SpinnerOpts main_spinner_opts();

class Spinner : public QWidget, public BaseLoading
{
    Q_OBJECT

public:
    // A label's look for set_text and set_msg: an invalid colour or no font
    // keeps the label's current one.
    struct LabelStyle
    {
        QColor color;
        std::optional<QFont> font;
        bool place = true;
    };

    explicit Spinner(QWidget *parent, const SpinnerOpts &opts = {});
    ~Spinner() override;

    // Shows the texts given and no others: a null text shows the overlay's
    // own (the options' `text` and `msg`, none for the main window's), an
    // empty one nothing; what an earlier run or set_text left never shows
    // again. A second start while running changes the texts but does not
    // restart the turn.
    void start(const QString &text = {}, const QString &msg = {}) override;
    void stop() override;
    // A null text counts as the empty text.
    void set_text(const QString &text) override { set_text(text, LabelStyle{}); }
    void set_text(const QString &text, const LabelStyle &style);
    void set_msg(const QString &msg) override { set_msg(msg, LabelStyle{}); }
    void set_msg(const QString &msg, const LabelStyle &style);
    void adjust_info_pos() override;

    // An invalid colour leaves that one as it is.
    void set_color(const QColor &color, const QColor &backdrop = {});
    void set_roundness(double roundness);
    void set_min_trail_opacity(double opacity);
    void set_trail_fade_percent(double fade);
    void set_rps(double rps);
    void set_lines(int lines);
    void set_line_length(int length);
    void set_line_width(int width);
    void set_inner_radius(int radius);

    int cnt() const { return m_cnt; }
    int lines() const { return m_lines; }
    int interval_ms() const;
    int tail_threshold() const { return m_threshold; }
    double min_alpha() const { return m_min_alpha; }
    QPoint center() const { return {m_cx, m_cy}; }
    QPoint ring_center() const { return {m_spin_cx, m_spin_cy}; }
    QRect line_rect() const { return m_line_rect; }
    QString text() const;
    QString msg() const;
    const QLabel *text_label() const { return m_text_label; }
    const QLabel *msg_label() const { return m_msg_label; }
    bool msg_shown() const { return m_msg_shown; }

    // The ring's step period: int(1000 / (lines x turns per second)) ms.
    static int step_interval_ms(int lines, double rps);
    // Lines in the fading tail: ceil((lines - 1) x fade / 100).
    static int tail_threshold_of(int lines, double fade);
    // Opacity of the line `dist` steps behind the leading one, for a colour of
    // opacity `a`: `a` for the leader, `min_alpha` past the tail, a straight
    // fall in between; clamped to 0..1.
    static double line_alpha(int dist, int threshold, double a, double min_alpha);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void step();
    void fit_to_parent();
    void update_line_rect();
    void update_interval();
    void style_label(QLabel *label, const QString &text, const LabelStyle &style);

    QWidget *m_parent;
    bool m_disable_parent;
    QColor m_color;
    QColor m_backdrop;
    int m_lines;
    int m_line_length;
    int m_line_width;
    int m_radius;
    double m_roundness;
    double m_min_alpha;
    double m_fade;
    int m_threshold;
    double m_rps;
    int m_spacing;
    QVariant m_cx_val;
    QVariant m_cy_val;
    int m_cx = 0;
    int m_cy = 0;
    int m_spin_cx = 0;
    int m_spin_cy = 0;
    QRect m_line_rect;
    int m_cnt = 0;
    bool m_msg_shown = false;
    QString m_own_text; // what a start without a text shows
    QString m_own_msg;
    QLabel *m_text_label;
    QLabel *m_msg_label;
    QTimer *m_timer;
    std::function<void(Spinner *)> m_timercb;
};

// The main window's spinner over `parent`.
Spinner *create_loading(QWidget *parent);
