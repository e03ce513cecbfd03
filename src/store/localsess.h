#pragma once
// Session store: a few view choices kept between runs as namespaced keys
// ("namespace/key") with JSON values, in one table of the session database
// "sess.dat". GUI thread only (its connection belongs to that thread).

#include "core/record.h"

#include <QString>
#include <QVariant>

#include <utility>

class Dbi;

class LocalSess
{
public:
    static constexpr const char *DEF_TABLE = "local_sess";

    // Keeps the connection (not owned) and creates the table when missing.
    explicit LocalSess(Dbi &dbi, const QString &table = QString::fromLatin1(DEF_TABLE));

    // Writes the JSON text of `val` under the key; one statement, committed
    // at once. Database errors are rolled back, logged and passed on.
    void set(const QString &key, const QVariant &val, const QVariant &dtype = QVariant());
    // The decoded value; `def` when the key has no row; the stored text itself
    // when it is not JSON; none for a NULL.
    QVariant get(const QString &key, const QVariant &def = QVariant()) const;
    // Every key of one namespace with its decoded value, in key order.
    Record get_ns(const QString &ns) const;

    // (namespace, key): split at the first "/"; without one the namespace is
    // empty and the key is the whole text.
    static std::pair<QString, QString> split_ns_key(const QString &key);

    const QString &table() const { return m_table; }

private:
    static QVariant decode(const QVariant &stored);

    Dbi &m_dbi;
    QString m_table;
};
