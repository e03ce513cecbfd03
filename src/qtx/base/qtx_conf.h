#pragma once
// Toolkit settings, filled by the application in the GUI thread before any
// toolkit component is used and only read afterwards.

#include "core/record.h"

#include <QString>
#include <QVariantMap>

struct QtxConf
{
    bool stadalone = false; // message boxes draw a border of their own
    bool touch_only = false;
    QString imgs_dir = QStringLiteral("./imgs/");
    QString font_family = QStringLiteral("Microsoft JhengHei UI");
    QVariantMap msgbox_mode_conf;
    Record msgbox_style;
    Record xtable_style;
};

// The process-wide toolkit settings.
QtxConf &qtx_conf();

// Adds every key of `fill` that `conf` lacks; keys already present keep their
// values, so settings the application put in first win over a component's
// defaults.
void backfill_config(QVariantMap &conf, const QVariantMap &fill);
void backfill_config(Record &conf, const Record &fill);
