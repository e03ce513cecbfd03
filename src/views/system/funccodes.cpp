/*
 * Maps a typed entry to one of the FuncCode functions by checking it against a fixed table that
 * pairs each function with its code text from VENDOR_CONFIG. The table is built once, on first
 * use, and both lookups share it.
 */
#include "views/system/funccodes.h"

#include "core/appdefs.h"
#include "core/pwdretry.h"

#include <array>

namespace {

struct FuncCodeRow
{
    FuncCode code;
    const char *text;
};

const std::array<FuncCodeRow, 5> &func_code_rows()
{
    static const std::array<FuncCodeRow, 5> rows = {{
        {FuncCode::CurveLieMode, VENDOR_CONFIG.func_code_curve_lie},
        {FuncCode::Autorun, VENDOR_CONFIG.func_code_autorun},
        {FuncCode::PeekCon, VENDOR_CONFIG.func_code_peekcon},
        {FuncCode::DebugOn, VENDOR_CONFIG.func_code_debug_on},
        {FuncCode::DebugOff, VENDOR_CONFIG.func_code_debug_off},
    }};
    return rows;
}

} // namespace

std::optional<FuncCode> match_func_code(const QString &entry)
{
    // Every code is compared, so the time taken does not tell which one
    // came close.
    std::optional<FuncCode> found;
    for (const FuncCodeRow &row : func_code_rows())
        if (secret_equal(entry, QString::fromLatin1(row.text)) && !found) found = row.code;
    return found;
}

QString func_code_text(FuncCode code)
{
    for (const FuncCodeRow &row : func_code_rows())
        if (row.code == code) return QString::fromLatin1(row.text);
    // A function not in the table gives an empty string.
    return {};
}
