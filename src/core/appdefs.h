#pragma once
// Application constants: the build configuration in force, the application
// name, data versions and the home grid limits.

#include "core/vendor_default.h"

#if __has_include("core/vendor.h")
#include "core/vendor.h"
inline constexpr const VendorConfig &VENDOR_CONFIG = VENDOR_OWN_CONFIG;
#else
inline constexpr const VendorConfig &VENDOR_CONFIG = VENDOR_DEFAULT_CONFIG;
#endif

#include <QString>
#include <QStringList>

#include <utility>

inline constexpr const char *APP_NAME = VENDOR_CONFIG.app_name;
// Version written into, and expected in, configuration copies.
inline constexpr const char *APP_CONF_VER = "0.1";
// Version stored in a yearly fastening database.
inline constexpr int DATA_DB_VER = 1000;

// Two yearly database versions are compatible when their thousands agree.
bool data_db_ver_compatible(long long a, long long b);

// Tool tiles of the grid home page: one per tool that can be online
// (MAX_TOOL_CONNS of the product constants, which checks that they agree).
inline constexpr int MAX_INFOWXS = 8;
inline constexpr int MIN_GRID_INFO_ROWS = 2;
inline constexpr int MAX_GRID_INFO_ROWS = 4;
inline constexpr int MIN_GRID_INFO_COLS = 1;
inline constexpr int MAX_GRID_INFO_COLS = 4;

// Tile slots: for 2 to 4 columns a page holds MAX_GRID_INFO_ROWS rows of that
// many columns, and the tiles are rounded up to whole pages; the largest.
constexpr int grid_info_slots()
{
    int most = 0;
    for (int cols = 2; cols <= MAX_GRID_INFO_COLS; ++cols) {
        const int page = MAX_GRID_INFO_ROWS * cols;
        const int n = (MAX_INFOWXS + page - 1) / page * page;
        most = n > most ? n : most;
    }
    return most;
}
inline constexpr int MAX_GRID_INFOWXS = grid_info_slots();
static_assert(MAX_GRID_INFOWXS == 16);

// Default grid: rows, columns.
inline constexpr std::pair<int, int> DEFAULT_GRID_RC{3, 2};

// "TAVO BENCH Ver. 1.013 " followed by the version tag.
QString app_title();

// The per-language texts of a build configuration entry as a list.
QStringList vendor_texts(const std::array<const char *, 3> &texts);
