/*
 * Read-only table cells that keep their value beside its text, each taking a fresh identity from
 * one process-wide counter, in clone() too, so that a copy never shares the uid that the table's
 * picks follow.
 */
#include "qtx/xtableitem.h"

#include "core/numfmt.h"
#include "qtx/xtable.h"
#include "qtx/xtablesort.h"

#include <atomic>

namespace {

XItemId next_uid()
{
    static std::atomic<XItemId> counter{0};
    // Pre-increment, so the first id handed out is 1.
    return ++counter;
}

} // namespace

XTableItem::XTableItem(const QVariant &value, XTable *table)
    : QTableWidgetItem(value_text(value), Type), m_value(value), m_table(table), m_uid(next_uid())
{
    setFlags(flags() & ~Qt::ItemIsEditable);
}

void XTableItem::set_value(const QVariant &value)
{
    m_value = value;
    setText(value_text(value));
}

bool XTableItem::operator<(const QTableWidgetItem &other) const
{
    const XTableItem *o = xitem(&other);
    if (!o) return QTableWidgetItem::operator<(other);
    if (m_table && m_table->sorting_by_rank()) return m_sort_rank < o->m_sort_rank;
    return compare_values(m_value, o->m_value) < 0;
}

QTableWidgetItem *XTableItem::clone() const
{
    auto *copy = new XTableItem(*this);
    copy->m_uid = next_uid();
    return copy;
}
