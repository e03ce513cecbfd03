/*
 * Formats values as journal text. A record becomes {'key': value, ...}. Password keys are masked,
 * absent values become None, booleans become True or False, and text is quoted through
 * journal_text. Every other value goes through value_text.
 */
#include "shell/journalfmt.h"

#include "core/numfmt.h"

#include <QStringList>

namespace {

QString journal_value(const QString &key, const QVariant &v)
{
    // The key is checked first, so a "pwd" field is masked even when its value is null.
    if (key.endsWith(QLatin1String("pwd"))) return QStringLiteral("'****'");
    if (!v.isValid() || v.isNull()) return QStringLiteral("None");
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (v.typeId() == QMetaType::QString) return journal_text(v.toString());
    return value_text(v);
}

template <typename T> QString join_ids(const QList<T> &ids, int offset)
{
    QStringList parts;
    for (T id : ids)
        parts.append(QString::number(qint64(id) + offset));
    return parts.join(QStringLiteral(", "));
}

} // namespace

QString journal_text(const QString &text)
{
    QString s = text;
    // Backslashes are escaped first. Otherwise the backslashes added by the later replacements
    // would be doubled. For example, a'b becomes 'a\'b'.
    s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    s.replace(QLatin1Char('\''), QLatin1String("\\'"));
    s.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    s.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

QString journal_rec_text(const Record &rec)
{
    QStringList parts;
    for (const auto &[key, value] : rec)
        parts.append(QLatin1Char('\'') + key + QStringLiteral("': ") + journal_value(key, value));
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString journal_ids(const QList<int> &ids, int offset)
{
    return join_ids(ids, offset);
}

QString journal_ids(const QList<qint64> &ids, int offset)
{
    return join_ids(ids, offset);
}

QString journal_count(qint64 n)
{
    return fmt_int_grouped(n);
}

QString journal_role(int no)
{
    // For example, 0 gives "Admin" and 3 gives "User3".
    return no == 0 ? QStringLiteral("Admin") : QStringLiteral("User%1").arg(no);
}
