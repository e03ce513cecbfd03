#pragma once
// Program version shown in the window title and reported by the consoles.

inline constexpr const char *APP_VER = "1.013";
// True leaves the version out of the window title.
inline constexpr bool APP_NOVER = false;
