/*
 * Holds the process-wide settings, made on first use, and fills configuration maps with defaults
 * without replacing keys already set.
 */
#include "qtx/base/qtx_conf.h"

QtxConf &qtx_conf()
{
    static QtxConf conf;
    return conf;
}

void backfill_config(QVariantMap &conf, const QVariantMap &fill)
{
    for (auto it = fill.cbegin(); it != fill.cend(); ++it)
        if (!conf.contains(it.key())) conf.insert(it.key(), it.value());
}

void backfill_config(Record &conf, const Record &fill)
{
    for (const auto &item : fill)
        if (!conf.contains(item.first)) conf.insert(item.first, item.second);
}
