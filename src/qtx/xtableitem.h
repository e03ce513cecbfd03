#pragma once
// A read-only list table cell that keeps its value beside its text, a
// never-reused identity and the named values a page hangs on it (the row's
// buttons, a record id, the raw code behind a shown text). GUI thread only.

#include <QHash>
#include <QString>
#include <QTableWidgetItem>
#include <QVariant>

class XTable;

// An item's identity: unique for the whole run, never that of a removed item.
using XItemId = quint64;

class XTableItem : public QTableWidgetItem
{
public:
    static constexpr int Type = QTableWidgetItem::UserType + 1;

    // The text is the value written as text (the empty text for NULL).
    XTableItem(const QVariant &value, XTable *table);

    const QVariant &value() const { return m_value; }
    void set_value(const QVariant &value);
    XTable *table() const { return m_table; }
    XItemId uid() const { return m_uid; }

    void set_attr(const QString &name, const QVariant &value) { m_attrs.insert(name, value); }
    QVariant attr(const QString &name) const { return m_attrs.value(name); }
    bool has_attr(const QString &name) const { return m_attrs.contains(name); }

    // While its table sorts by ranks, the item of the row with the smaller
    // rank is the smaller; otherwise the one with the smaller value.
    bool operator<(const QTableWidgetItem &other) const override;
    // A copy with the same value and page values and an identity of its own.
    QTableWidgetItem *clone() const override;

private:
    friend class XTable;

    QVariant m_value;
    XTable *m_table;
    XItemId m_uid;
    qint64 m_sort_rank = 0;
    QHash<QString, QVariant> m_attrs;
};

// The item as an XTableItem, or null for any other item.
inline XTableItem *xitem(QTableWidgetItem *item)
{
    return item && item->type() == XTableItem::Type ? static_cast<XTableItem *>(item) : nullptr;
}
inline const XTableItem *xitem(const QTableWidgetItem *item)
{
    return item && item->type() == XTableItem::Type ? static_cast<const XTableItem *>(item)
                                                    : nullptr;
}
