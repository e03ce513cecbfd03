#pragma once
// An enumeration stored as an integer column: an `enum class` and its one
// table of members, each a value and a label (a glossary key, or a plain
// name where nothing shows it). A stored integer becomes a member only
// through from_int / from_value, which answer none for a value that names no
// member, so no stored value ever indexes a table unchecked.
//
//   enum class Sw { SW_OFF = 0, SW_ON = 1 };
//   inline constexpr EnumTable<Sw, 2> SWS{{{ENUM_ITEM(Sw, SW_OFF), ENUM_ITEM(Sw, SW_ON)}}};
//   SWS.from_int(rec.value("ok_job").toLongLong()) == Sw::SW_ON
//
// Constant tables and pure functions: any thread.

#include "db/scheme.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <type_traits>

template <typename E> struct EnumItem
{
    E value;
    const char *label;
};

// A member whose label is its own name.
#define ENUM_ITEM(E, name)                                                                         \
    EnumItem<E>                                                                                    \
    {                                                                                              \
        E::name, #name                                                                             \
    }

// The integer a member is stored as.
template <typename E> constexpr qint64 enum_value(E e)
{
    static_assert(std::is_enum_v<E>);
    return qint64(static_cast<std::underlying_type_t<E>>(e));
}

template <typename E, std::size_t N> struct EnumTable
{
    static_assert(std::is_enum_v<E>);
    using Enum = E;

    std::array<EnumItem<E>, N> items;

    static constexpr std::size_t size() { return N; }

    constexpr bool contains(qint64 v) const { return from_int(v).has_value(); }

    // The member a stored integer names; none for any other value.
    constexpr std::optional<E> from_int(qint64 v) const
    {
        for (const EnumItem<E> &it : items)
            if (enum_value(it.value) == v) return it.value;
        return std::nullopt;
    }

    // The member a record value names: an integer, or a real without a
    // fraction, that is a member's value; none for anything else (NULL, a
    // text, another number).
    std::optional<E> from_value(const QVariant &v) const
    {
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Bool:
            return from_int(v.toLongLong());
        case QMetaType::Double:
        case QMetaType::Float: {
            const double d = v.toDouble();
            if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 1e15) return std::nullopt;
            return from_int(qint64(d));
        }
        default:
            return std::nullopt;
        }
    }

    // The position of a member in the table: the choice-box index.
    constexpr std::size_t index(E e) const
    {
        for (std::size_t i = 0; i < N; ++i)
            if (items[i].value == e) return i;
        return N;
    }

    QString label(E e) const
    {
        for (const EnumItem<E> &it : items)
            if (it.value == e) return QString::fromLatin1(it.label);
        return {};
    }

    // The label of a stored integer; `fallback` when it names no member.
    QString label_of(qint64 v, const QString &fallback = {}) const
    {
        const std::optional<E> e = from_int(v);
        return e ? label(*e) : fallback;
    }

    QStringList labels() const
    {
        QStringList out;
        for (const EnumItem<E> &it : items)
            out.append(QString::fromLatin1(it.label));
        return out;
    }

    QList<qint64> values() const
    {
        QList<qint64> out;
        for (const EnumItem<E> &it : items)
            out.append(enum_value(it.value));
        return out;
    }

    // Whether the values run 0, 1, 2 ... in table order, so that a value is
    // its own position.
    constexpr bool zero_based() const
    {
        for (std::size_t i = 0; i < N; ++i)
            if (enum_value(items[i].value) != qint64(i)) return false;
        return true;
    }

    EnumMap enum_map() const
    {
        QList<EnumMap::Item> l;
        for (const EnumItem<E> &it : items)
            l.append({enum_value(it.value), QString::fromLatin1(it.label)});
        return EnumMap(l);
    }

    // Column options: a name list for a zero-based enumeration, else a map.
    ColOptions options() const
    {
        if (zero_based()) return ColOptions(NameList(labels()));
        return ColOptions(enum_map());
    }
};
