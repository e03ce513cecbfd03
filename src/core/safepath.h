#pragma once
// File and folder names made from outside text (tool serials, models, shown
// names, device names, user-typed names) go through safe_path_component, and
// the path built from it is checked to stay under its root.

#include <QString>

// Replaces path separators, control characters, the characters :*?"<>| and
// whole-name "." or ".." with "_", trims trailing dots and blanks, and caps the
// result at `max_chars` code points on a character boundary. An empty result
// becomes "_".
QString safe_path_component(const QString &text, int max_chars = 100);

// True when `path` (made absolute and cleaned, symbolic links not resolved)
// lies inside `root` or is `root` itself.
bool path_is_under(const QString &root, const QString &path);
