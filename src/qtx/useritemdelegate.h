#pragma once
// Set as the item delegate of a combo box's list: an entry whose user-role
// data is a non-empty text shows that text in the drop-down list, while the
// closed combo box shows the display text. GUI thread only.

#include <QStyledItemDelegate>

class UserItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
