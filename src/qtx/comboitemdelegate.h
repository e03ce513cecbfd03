#pragma once
// The item delegate of a combo box whose entries carry colours of their own
// (Qt::ForegroundRole). Qt's own delegate of a combo box's list draws every
// entry in the text colour that a style sheet gives the combo box or its
// list, whatever the entry's colour; this one draws each entry in its own
// colour (the list's colour when it has none, the selection's when it is
// selected), in rows as high as Qt's own and, as there, with only the
// selected entry highlighted. GUI thread only.

#include <QStyledItemDelegate>

class QComboBox;

class ComboItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ComboItemDelegate(QComboBox *combo);

    // Gives the combo box a delegate of this kind, owned by the combo box.
    static ComboItemDelegate *install(QComboBox *combo);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    QComboBox *m_combo;
};
