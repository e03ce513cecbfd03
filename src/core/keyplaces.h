#pragma once
// The places of a fixed list of keys in records of one layout. Code that
// reads the same named fields of many records (every step of a job block,
// decoded from one layout) learns where they lie from the first record and,
// while the next records hold the same keys (Record::sameKeys, a test of one
// pointer for records of one layout), reads them by place: no key is looked
// up. Any thread (the learnt places are swapped under a lock).

#include "core/record.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <mutex>

class KeyPlaces
{
public:
    explicit KeyPlaces(QStringList keys) : m_keys(std::move(keys)) {}

    const QStringList &keys() const { return m_keys; }

    // Where the keys lie in records like `r`: for the n-th key, at(n) is its
    // place. Empty (isNull()) when `r` lacks one of them; the caller then
    // looks its keys up one by one and names the missing one.
    class Places
    {
    public:
        bool isNull() const { return !m_l; }
        qsizetype at(qsizetype n) const { return m_l->place.at(n); }

    private:
        friend class KeyPlaces;
        struct Learnt
        {
            Record keys;            // a record of the layout
            QList<qsizetype> place; // for each key, its place there
        };
        std::shared_ptr<const Learnt> m_l;
    };
    Places of(const Record &r) const;

    // The value of the n-th key in `r`, whose places are `at` (not null).
    static const QVariant &value(const Record &r, const Places &at, qsizetype n)
    {
        return r.at(at.at(n)).second;
    }

private:
    const QStringList m_keys;
    mutable std::mutex m_mx;
    mutable std::shared_ptr<const Places::Learnt> m_learnt;
};
