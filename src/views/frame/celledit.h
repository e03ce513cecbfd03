#pragma once
// The line edit a list table puts into a cell for in-place editing. It
// reports once how the editing ended: by Enter (reported at once; the focus
// loss that follows is swallowed) or by leaving the cell, and whether the
// text was acceptable to its validator. GUI thread only.

#include <QLineEdit>
#include <QVariant>

class CellEdit : public QLineEdit
{
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

    // A payload of the creator's (the table, serial, old text, column ...).
    QVariant data;
    bool enter_pressed() const { return m_enter_pressed; }

signals:
    void signal_editing_finished(bool by_enter, bool acceptable);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool m_enter_pressed = false;
};
