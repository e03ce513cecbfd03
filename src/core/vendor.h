#pragma once
// This build's own configuration table. A vendor build edits the values here;
// a build that leaves this file out uses VENDOR_DEFAULT_CONFIG instead.

#include "core/vendor_default.h"

inline constexpr VendorConfig VENDOR_OWN_CONFIG{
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
};

static_assert(vendor_config_valid(VENDOR_OWN_CONFIG));
