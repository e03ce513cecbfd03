/*
 * Defines the two shared curve buffers, the legend words and the step colour lookup, and fills the
 * torque y bounds once at start-up by converting 30 N.m into each display unit.
 */
#include "views/plot/fasndefs.h"

// Zero-filled at static initialisation, so entries not yet written read as 0.
std::array<float, MSECS_FOR_BUF_SIZE> g_ary0{};
std::array<float, MSECS_FOR_BUF_SIZE> g_ary1{};

QString d_text(int kind)
{
    switch (kind) {
    case D_TOR:
        return QStringLiteral("torque");
    case D_ANG:
        return QStringLiteral("angle");
    case D_RPM:
        return QStringLiteral("rpm");
    default:
        return {};
    }
}

const char *step_style(int step, bool right)
{
    // Step 0, negative steps and steps past the table take the fallback; STEP_STYLES2 has the same
    // size, so one bound serves both, e.g. step 6 gives #808080 on the left.
    if (step < 1 || step >= int(STEP_STYLES.size()))
        return right ? STEP_FALLBACK_STYLE2 : STEP_FALLBACK_STYLE;
    return right ? STEP_STYLES2[size_t(step)] : STEP_STYLES[size_t(step)];
}

namespace {

std::array<double, MAX_TOR_UNITS> make_tor_y_maxmin()
{
    std::array<double, MAX_TOR_UNITS> out{};
    for (int u = 0; u < MAX_TOR_UNITS; ++u)
        out[size_t(u)] = conv_tor(30, TOR_UNIT_NM, u);
    return out;
}

} // namespace

const std::array<double, MAX_TOR_UNITS> TOR_Y_MAXMIN = make_tor_y_maxmin();

QPointF marker_anchor(const QString &key, int lang_id)
{
    static constexpr std::array<QPointF, 3> tor = {QPointF(1.2, 0.5), QPointF(1.32, 0.5),
                                                   QPointF(1.32, 0.5)};
    static constexpr std::array<QPointF, 3> ang = {QPointF(1.22, 0.5), QPointF(1.32, 0.5),
                                                   QPointF(1.32, 0.5)};
    // Language indexes outside 0..2 fall back to index 0.
    const size_t lang = lang_id >= 0 && lang_id < 3 ? size_t(lang_id) : 0;
    return key == u"DS_ANG" ? ang[lang] : tor[lang];
}
