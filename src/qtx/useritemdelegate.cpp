/*
 * Replaces the item's style-option text with its user-role text when that text is a non-empty
 * string.
 */
#include "qtx/useritemdelegate.h"

void UserItemDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant user = index.data(Qt::UserRole);
    if (user.typeId() == QMetaType::QString && !user.toString().isEmpty())
        option->text = user.toString();
}
