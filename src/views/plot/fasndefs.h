#pragma once
// Constants of the fastening-curve widget and the two value buffers that
// every curve widget shares for the whole run. GUI thread.

#include "tooldata/datakinds.h"
#include "tooldata/tool_mdata.h"
#include "tooldata/units.h"

#include <QPointF>
#include <QString>

#include <array>

// The span of the value buffers in milliseconds: they are sized for it at
// 1 ms per point, the smallest interval counted in sizing.
inline constexpr int MSECS_FOR_BUF_SIZE = MAX_CURVE_POINTS;

// The shared value buffers: g_ary0 holds the left y axis's values, g_ary1
// the right one's, by point index. Index 0 is never written and stays 0, so
// every curve starts from the origin. Only the curve widget on screen
// decodes into them.
extern std::array<float, MSECS_FOR_BUF_SIZE> g_ary0;
extern std::array<float, MSECS_FOR_BUF_SIZE> g_ary1;

// Legend words by data kind (fixed English words): "", "torque", "angle",
// "rpm"; "" for any other kind.
QString d_text(int kind);

// Step colours by step number, left and right curve; entry 0 is never drawn
// (a step byte 0 ends a chunk).
inline constexpr std::array<const char *, 6> STEP_STYLES = {"w",       "#ffa500", "#87D37C",
                                                            "#8DB2f5", "#BF55EC", "#4F4788"};
inline constexpr std::array<const char *, 6> STEP_STYLES2 = {"w",       "#8930ac", "#D37CC8",
                                                             "#F5CF8D", "#A5AC58", "#E8813F"};
// Steps outside the tables take these.
inline constexpr char STEP_FALLBACK_STYLE[] = "#808080";
inline constexpr char STEP_FALLBACK_STYLE2[] = "#b0b0b0";
// The colour code of a step's curve (right: of its right-axis curve).
const char *step_style(int step, bool right);

// The y bound of the torque axis by display unit: 30 N.m converted to the
// unit and rounded to its decimals (3.06, 30, 306, 265.62, 3000).
extern const std::array<double, MAX_TOR_UNITS> TOR_Y_MAXMIN;
// The y bounds of the angle and speed axes.
inline constexpr double ANG_Y_MAXMIN = 64000;
inline constexpr double RPM_Y_MAXMIN = 3600;

// The anchor of a downshift marker's caption by glossary key (DS_TOR,
// DS_ANG) and language index; other keys take the DS_TOR anchors.
QPointF marker_anchor(const QString &key, int lang_id);
