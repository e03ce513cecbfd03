#pragma once
// Tag written after the version in the window title (empty in release builds).

inline constexpr const char *APP_VERTAG = "";
