#pragma once
// What a sequence editor does once its sequence is saved: the tips go, the
// done box of the edit mode shows (added, changed or updated), and its OK
// returns to the sequence list. GUI thread only.

#include <optional>

class AppWin;
class InputValidator;
enum class EditMode;

// `mode` none: a new sequence was added.
void show_seq_saved(AppWin *w, const std::optional<EditMode> &mode, InputValidator *validator);
