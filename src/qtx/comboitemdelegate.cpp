#include "qtx/comboitemdelegate.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QStyleOptionMenuItem>

ComboItemDelegate::ComboItemDelegate(QComboBox *combo) : QStyledItemDelegate(combo), m_combo(combo)
{
}

ComboItemDelegate *ComboItemDelegate::install(QComboBox *combo)
{
    auto *d = new ComboItemDelegate(combo);
    combo->setItemDelegate(d);
    return d;
}

QSize ComboItemDelegate::sizeHint(const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    const QSize own = QStyledItemDelegate::sizeHint(option, index);
    // Qt's own delegate sizes a list row as a menu item of the combo box, and
    // the application's sheet bounds that height: the rows of these lists
    // keep the height of every other list.
    QStyleOptionMenuItem item;
    item.initFrom(m_combo->view());
    item.menuItemType = QStyleOptionMenuItem::Normal;
    item.checkType = QStyleOptionMenuItem::NotCheckable;
    item.text = index.data(Qt::DisplayRole).toString();
    item.font = option.font;
    item.fontMetrics = QFontMetrics(option.font);
    item.reservedShortcutWidth = 0;
    item.maxIconWidth = 0;
    const QSize menu =
        m_combo->style()->sizeFromContents(QStyle::CT_MenuItem, &item, option.rect.size(), m_combo);
    return QSize(own.width(), qMax(own.height(), menu.height()));
}

void ComboItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    // Only the selection is highlighted, as in Qt's own list: the entry that
    // holds the focus without being selected (the first one, when the combo
    // box shows no choice) and one the pointer rests on draw as the others.
    QStyleOptionViewItem opt(option);
    opt.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    QStyledItemDelegate::paint(painter, opt, index);
}
