#pragma once
// The kinds of data a curve point carries, as bit flags: the kind of each y
// axis of a curve chart. Constants: any thread.

inline constexpr int D_NONE = 0;
inline constexpr int D_TOR = 1; // torque
inline constexpr int D_ANG = 2; // angle
inline constexpr int D_RPM = 4; // speed in rpm
