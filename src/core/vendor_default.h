#pragma once
// The build configuration every build falls back to when it carries no table
// of its own (core/vendor.h). Values are compile-time constants so that a
// vendor build can replace the whole table without touching code.

#include <array>
#include <string_view>

struct VendorConfig
{
    // Lowest level of the per-user folders; name of the Linux data folder.
    const char *app_tag;
    // Application name: window title, default name of a configuration copy.
    const char *app_name;
    // Folder level above app_tag, used capitalised ("Narvel").
    const char *vendor_tag;
    // Non-zero: the tool record's curve-lie switch defaults to on.
    int curve_lie_mode_default;
    // Shows the download link button of the information page.
    bool vendor_qrcode_link;
    // Per language (English, traditional Chinese, simplified Chinese): the
    // QR-code image in the resource sub-folder "qrcode" and the download page.
    std::array<const char *, 3> vendor_qrcode_srcs;
    std::array<const char *, 3> vendor_qrcode_urls;
    const char *export_folder;
    const char *seqimg_folder;
    // File name of the configuration database.
    const char *cfg_db;
    // Installation settings: passwords written into a new configuration
    // database for the administrator (8 digits) and user 1 (4 digits).
    const char *def_admin_pwd;
    const char *def_user1_pwd;
    // Modbus gateway: the most clients served at once, and how long a client
    // may stay silent (seconds) before it is closed.
    int mbus_max_clients;
    int mbus_idle_secs;
    // Modbus gateway: the places the clients of one address are sure of,
    // so that a few hosts that only hold places leave the others free.
    // While places are free an address may hold more; once all are taken,
    // those beyond its share go first to a newcomer whose address holds
    // less than its own.
    int mbus_clients_per_addr;
    // Function codes of the permission page's function switch (1 to 10
    // printable ASCII characters each, all different): the curve-lie-mode
    // option, the standalone autorun button, the output console, debug mode
    // on and off.
    const char *func_code_curve_lie;
    const char *func_code_autorun;
    const char *func_code_peekcon;
    const char *func_code_debug_on;
    const char *func_code_debug_off;
    // Wrong passwords at the login (counted per account name tried) and at
    // each password gate: the first pwd_retry_free wrong entries in a row
    // cost nothing, the next one makes the next try wait pwd_retry_delay_ms,
    // each further one twice as long, at most pwd_retry_max_ms; a right
    // entry starts the count afresh. A delay of 0 leaves them unslowed.
    int pwd_retry_free;
    int pwd_retry_delay_ms;
    int pwd_retry_max_ms;
};

inline constexpr VendorConfig VENDOR_DEFAULT_CONFIG{
    "tavo",
    "TAVO BENCH",
    "Narvel",
    0,
    true,
    {"en.png", "zh_tw.png", "zh_cn.png"},
    {"https://www.narvel.example/en/tavo-bench/download",
     "https://www.narvel.example/zh-tw/tavo-bench/download",
     "https://www.narvel.example/zh-cn/tavo-bench/download"},
    "tavo_export",
    "tavo_images",
    "tavocon.cfg",
    "46827135",
    "6193",
    32,
    300,
    4,
    "31802",
    "3817",
    "5094412",
    "#vrkup",
    "#vrkdwn",
    2,
    1000,
    30000,
};

// True when `s` holds exactly `n` decimal digits.
constexpr bool vendor_is_digits(const char *s, std::size_t n)
{
    const std::string_view v(s);
    if (v.size() != n) return false;
    for (char c : v)
        if (c < '0' || c > '9') return false;
    return true;
}

// True when `s` holds 1 to 10 printable ASCII characters (blank to "~").
constexpr bool vendor_is_func_code(const char *s)
{
    const std::string_view v(s);
    if (v.empty() || v.size() > 10) return false;
    for (char c : v)
        if (c < ' ' || c > '~') return false;
    return true;
}

constexpr bool vendor_func_codes_valid(const VendorConfig &c)
{
    const std::array<const char *, 5> codes = {c.func_code_curve_lie, c.func_code_autorun,
                                               c.func_code_peekcon, c.func_code_debug_on,
                                               c.func_code_debug_off};
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (!vendor_is_func_code(codes[i])) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (std::string_view(codes[i]) == std::string_view(codes[j])) return false;
    }
    return true;
}

// The settings a build table must satisfy; checked at compile time.
constexpr bool vendor_config_valid(const VendorConfig &c)
{
    return vendor_is_digits(c.def_admin_pwd, 8) && vendor_is_digits(c.def_user1_pwd, 4) &&
           std::string_view(c.app_tag).size() > 0 && std::string_view(c.vendor_tag).size() > 0 &&
           c.mbus_max_clients >= 1 && c.mbus_idle_secs >= 1 && c.mbus_clients_per_addr >= 1 &&
           c.mbus_clients_per_addr <= c.mbus_max_clients && vendor_func_codes_valid(c) &&
           c.pwd_retry_free >= 0 && c.pwd_retry_delay_ms >= 0 &&
           c.pwd_retry_max_ms >= c.pwd_retry_delay_ms;
}

static_assert(vendor_config_valid(VENDOR_DEFAULT_CONFIG));
