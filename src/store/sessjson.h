#pragma once
// JSON text of session values: standard JSON with non-ASCII characters as
// \u escapes and a blank after every "," and ":" separator. Top-level
// scalars are allowed both ways. Pure functions; any thread.

#include <QString>
#include <QVariant>

// Null (an invalid QVariant), bool, integers, reals, texts, lists
// (QVariantList, QStringList), maps (QVariantMap, QVariantHash with sorted
// keys; Record in its own order) and Qt JSON values. A real that is not
// finite, and any other type, is written as null.
QString sess_json_dumps(const QVariant &val);

// The decoded value: null as an invalid QVariant, integers as qint64, reals
// as double, arrays as QVariantList, objects as QVariantMap. `ok` tells
// whether the text was one JSON value.
QVariant sess_json_loads(const QString &text, bool *ok = nullptr);
