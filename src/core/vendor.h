#pragma once
// This build's own configuration table. This build ships the default values;
// a vendor build writes its own table here. A build that leaves this file out
// uses VENDOR_DEFAULT_CONFIG directly.

#include "core/vendor_default.h"

inline constexpr VendorConfig VENDOR_OWN_CONFIG = VENDOR_DEFAULT_CONFIG;

static_assert(vendor_config_valid(VENDOR_OWN_CONFIG));
