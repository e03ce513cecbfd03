#pragma once
// Small data helpers shared by several subsystems: Modbus word packing, fixed
// byte fields, ordered-map and list helpers, number lists and texts.
// All pure except suid (GUI thread) and dtnow: any thread.

#include "tooldata/mdtype.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

using Words = QList<quint16>;

// ---- Modbus words ---------------------------------------------------------
// `big` (the default): the first byte is a word's high byte, and of two words
// the first is the high word.

// Exactly nw words from `d`: an odd length gets one NUL, missing words are 0,
// extra words are dropped.
Words bytes_to_words(QByteArrayView d, int nw, bool big = true);
// bytes_to_words over the ASCII bytes of `s`; characters outside ASCII become "?".
Words ascii_to_words(const QString &s, int nw, bool big = true);
// [high, low] of the 32-bit two's-complement form of v ([low, high] when !big).
Words int_to_w2(qint64 v, bool big = true);
// int_to_w2 after rounding a value that is not whole (fround to 0 decimals);
// NaN, infinities and values beyond 64 bits throw RoundError.
Words val_to_w2(double v, bool big = true);
Words val_to_w2(const QVariant &v, bool big = true);
// The 32-bit value of two words; with `is_signed`, bit 31 makes it negative.
qint64 w2_to_int(quint16 w0, quint16 w1, bool is_signed = false, bool big = true);
qint64 w2_to_int(const Words &w, bool is_signed = false, bool big = true);
// The bytes of the words without trailing NULs as text; bytes >= 0x80 become U+FFFD.
QString words_to_ascii(const Words &words, bool big = true);
// The bytes of the words without trailing NULs; bytes outside 32..126 become "?".
QByteArray words_to_ascii_bytes(const Words &words, bool big = true);

// ---- Bytes and values -------------------------------------------------------

// `d` cut to `l` bytes or NUL-filled to `l`.
QByteArray fixed_bytes(QByteArrayView d, int l);
// The integer of up to 8 bytes in the given order, unsigned unless is_signed.
qint64 bytes_int(QByteArrayView b, ByteOrder order = ByteOrder::Little, bool is_signed = false);
// The current local date and time.
QDateTime dtnow();

// ---- Collections ------------------------------------------------------------

// Ordered copy of `d` up to and including `key` (a whole copy when absent).
// Works for any ordered map with pair iteration and insert(key, value).
template <class Map, class Key> Map copy_until_key(const Map &d, const Key &key)
{
    Map out;
    for (const auto &[k, v] : d) {
        out.insert(k, v);
        if (k == key) break;
    }
    return out;
}

// Index of the first level with val <= level (descending: val >= level);
// the number of levels when none.
int find_val_level(double val, const QList<double> &levels, bool descending = false);

// The first element of `dst` not in `src`; nullopt when all are.
template <class T>
std::optional<T> find_first_not_exists_in(const QList<T> &dst, const QList<T> &src)
{
    for (const T &x : dst)
        if (!src.contains(x)) return x;
    return std::nullopt;
}

// A copy of `lst` without its trailing elements equal to `what`.
template <class T> QList<T> remove_list_trailing(QList<T> lst, const T &what = T())
{
    while (!lst.isEmpty() && lst.last() == what)
        lst.removeLast();
    return lst;
}

// Deletes in place every entry of `data` whose value's `key` is in `lst`
// (values are records or maps with value(key)).
template <class Map>
void remove_items_by_subkey_values(Map &data, const QString &key, const QVariantList &lst)
{
    for (auto it = data.begin(); it != data.end();) {
        if (lst.contains(it.value().value(key)))
            it = data.erase(it);
        else
            ++it;
    }
}

// The elements sorted in descending order.
template <class T> QList<T> reverse_sorted(QList<T> d)
{
    std::sort(d.begin(), d.end(), std::greater<T>());
    return d;
}

// The idx-th value of an ordered map with pair iteration (Record, Fldd).
template <class Map> auto dictidx(const Map &d, qsizetype idx = 0)
{
    return d.at(idx).second;
}

// The values of a key -> value map in ascending order of the keys.
template <class Map> auto dict_to_sorted_list(const Map &recs)
{
    auto keys = recs.keys();
    std::sort(keys.begin(), keys.end());
    QList<std::decay_t<decltype(recs.value(keys.value(0)))>> out;
    for (const auto &k : keys)
        out.append(recs.value(k));
    return out;
}

// ---- Texts ------------------------------------------------------------------

// All numbers joined by `sep` when there are at most n + 1; else the first
// n - 1, the ellipsis and the last.
QString nums_repr(const QVariantList &nums, int n = 3, const QString &sep = QStringLiteral(", "),
                  const QString &ellipsis = QStringLiteral(", ..., "));
template <class T>
QString nums_repr(const QList<T> &nums, int n = 3, const QString &sep = QStringLiteral(", "),
                  const QString &ellipsis = QStringLiteral(", ..., "))
{
    QVariantList v;
    for (const T &x : nums)
        v.append(QVariant::fromValue(x));
    return nums_repr(v, n, sep, ellipsis);
}

// Words split at white space; a word that is not all upper case and has no
// "." is lower-cased; joined by single blanks; the first character upper-cased.
QString smart_capitalize(const QString &s);

// A callable without arguments that calls `func` with the bound arguments.
template <class F, class... Args> auto noargs(F func, Args... args)
{
    return [func, args...]() { return std::invoke(func, args...); };
}

// The next number of one process-wide counter: 1, 2, 3 ...
qint64 suid();
