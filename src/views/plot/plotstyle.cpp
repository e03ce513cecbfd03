/*
 * Turns short colour and symbol codes into Qt colours, cosmetic pens and QCustomPlot scatter
 * styles, throwing PlotError for any code it cannot read. The two default colours live in
 * file-level globals; the setters change what later getter calls return.
 */
#include "views/plot/plotstyle.h"

#include "views/plot/ploterror.h"

#include <array>

namespace {

QColor g_foreground(0x66, 0x66, 0x66);
QColor g_background(0xff, 0xff, 0xff);

// Gives the value of one hex digit in either case, or -1 for any other character, which mk_color
// turns into a PlotError.
int hexval(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// Never returns, so the paths in mk_color that call it need no return value after the call.
[[noreturn]] void bad_color(QStringView code)
{
    throw PlotError(QStringLiteral("invalid colour code '%1'").arg(code));
}

} // namespace

QColor mk_color(QStringView code)
{
    // A one-character code is read only as a letter; any other single character throws, so "#"
    // alone never reaches the hex path.
    if (code.size() == 1) {
        switch (code.front().unicode()) {
        case 'b':
            return QColor(0, 0, 255);
        case 'g':
            return QColor(0, 255, 0);
        case 'r':
            return QColor(255, 0, 0);
        case 'c':
            return QColor(0, 255, 255);
        case 'm':
            return QColor(255, 0, 255);
        case 'y':
            return QColor(255, 255, 0);
        case 'k':
            return QColor(0, 0, 0);
        case 'w':
            return QColor(255, 255, 255);
        default:
            bad_color(code);
        }
    }
    if (!code.startsWith(u'#')) bad_color(code);
    const QStringView hex = code.sliced(1);
    std::array<int, 8> d{};
    // At most eight digits are checked here; a longer code, or "#" with nothing after it, fails at
    // the length switch below.
    for (qsizetype i = 0; i < hex.size() && i < qsizetype(d.size()); ++i) {
        d[size_t(i)] = hexval(hex[i]);
        if (d[size_t(i)] < 0) bad_color(code);
    }
    // For example, "#f80c" gives digits 15, 8, 0, 12, which become channels 255, 136, 0 and alpha
    // 204.
    switch (hex.size()) {
    case 3:
    case 4: {
        // One digit per channel stands for that digit twice (#f80 = #ff8800).
        const int a = hex.size() == 4 ? d[3] * 17 : 255;
        return QColor(d[0] * 17, d[1] * 17, d[2] * 17, a);
    }
    case 6:
    case 8: {
        // Two digits make a channel: "#336699cc" gives 51, 102, 153 and alpha 204. Without an
        // alpha pair the colour is opaque.
        const int a = hex.size() == 8 ? d[6] * 16 + d[7] : 255;
        return QColor(d[0] * 16 + d[1], d[2] * 16 + d[3], d[4] * 16 + d[5], a);
    }
    default:
        bad_color(code);
    }
}

QPen get_pen(const QColor &color, qreal width)
{
    QPen pen(color, width);
    pen.setCosmetic(true);
    return pen;
}

QPen get_pen(QStringView code, qreal width)
{
    return get_pen(mk_color(code), width);
}

QCPScatterStyle::ScatterShape symbol_shape(QStringView code)
{
    if (code == u"o") return QCPScatterStyle::ssCircle;
    if (code == u"s") return QCPScatterStyle::ssSquare;
    if (code == u"t") return QCPScatterStyle::ssTriangleInverted;
    if (code == u"t1") return QCPScatterStyle::ssTriangle;
    if (code == u"d") return QCPScatterStyle::ssDiamond;
    if (code == u"+") return QCPScatterStyle::ssPlus;
    if (code == u"x") return QCPScatterStyle::ssCross;
    if (code == u"star") return QCPScatterStyle::ssStar;
    throw PlotError(QStringLiteral("invalid symbol '%1'").arg(code));
}

// An unknown code throws in symbol_shape before any style is made.
QCPScatterStyle mk_symbol(QStringView code, double size, const QPen &pen, const QBrush &brush)
{
    return QCPScatterStyle(symbol_shape(code), pen, brush, size);
}

void set_default_foreground(const QColor &color)
{
    g_foreground = color;
}

void set_default_background(const QColor &color)
{
    g_background = color;
}

QColor default_foreground()
{
    return g_foreground;
}

QColor default_background()
{
    return g_background;
}
