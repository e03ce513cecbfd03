#pragma once
// The function switch's codes: five hidden station functions, each reached
// by typing its code into the permission page's password gate. The codes
// are build-configuration entries (their shipped values are the defaults);
// an entry matches only when it equals a code exactly, compared in constant
// time. Widget-free; GUI thread (the effects change the store's switches).

#include <QString>

#include <optional>

enum class FuncCode {
    CurveLieMode, // the tool settings tab shows its curve-lie-mode option
    Autorun,      // the standalone job setup page shows its autorun button
    PeekCon,      // the output console opens
    DebugOn,      // the main window's debug keys work
    DebugOff,
};

// The function an entry switches; none when it matches no code.
std::optional<FuncCode> match_func_code(const QString &entry);
// The code of a function as this build configures it.
QString func_code_text(FuncCode code);
