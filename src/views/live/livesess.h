#pragma once
// The session keys of the home page, read and written through the store's
// session store. A missing session store, or one that fails, costs only the
// remembered value: the failure is logged and the page goes on with the
// default. GUI thread only.

#include <QString>
#include <QVariant>

inline constexpr const char *SESS_GRID_MODE = "sa_home/grid_mode";
inline constexpr const char *SESS_GRID_DIM = "sa_home/grid_dim";

// "sa_home/snNN" of tile wid (00 to 15).
QString sess_tile_key(int wid);

QVariant home_sess_get(const QString &key, const QVariant &def = QVariant());
void home_sess_set(const QString &key, const QVariant &value);
