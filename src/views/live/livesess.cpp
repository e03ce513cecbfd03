/*
 * Reads and writes home-page session values through the store's session store; when there is none,
 * or it throws, reads return the default and writes are dropped, with any exception logged.
 */
#include "views/live/livesess.h"

#include "core/debug.h"
#include "store/localsess.h"
#include "store/store.h"

#include <exception>

QString sess_tile_key(int wid)
{
    // Zero-padded to two digits: wid 3 gives "sa_home/sn03".
    return QStringLiteral("sa_home/sn%1").arg(wid, 2, 10, QLatin1Char('0'));
}

QVariant home_sess_get(const QString &key, const QVariant &def)
{
    LocalSess *sess = store().sess.get();
    if (!sess) return def;
    try {
        return sess->get(key, def);
    } catch (const std::exception &e) {
        peekerr(QStringLiteral("session %1 unreadable: %2").arg(key, QString::fromUtf8(e.what())));
        return def;
    }
}

void home_sess_set(const QString &key, const QVariant &value)
{
    LocalSess *sess = store().sess.get();
    if (!sess) return;
    try {
        sess->set(key, value);
    } catch (const std::exception &e) {
        peekerr(QStringLiteral("session %1 not written: %2").arg(key, QString::fromUtf8(e.what())));
    }
}
