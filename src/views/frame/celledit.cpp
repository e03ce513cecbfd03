/*
 * Reports the end of a cell edit once. An Enter key reports it with true and marks that the next
 * focus loss is swallowed; any other focus loss reports false. Both reports carry whether the text
 * is acceptable input.
 */
#include "views/frame/celledit.h"

#include "qtx/xdefs.h"

#include <QKeyEvent>
#include <QPointer>

void CellEdit::keyPressEvent(QKeyEvent *event)
{
    if (is_enter_key(event->key())) {
        m_enter_pressed = true;
        // The receiver may delete the editor.
        const QPointer<CellEdit> alive(this);
        emit signal_editing_finished(true, hasAcceptableInput());
        if (!alive) return;
    }
    QLineEdit::keyPressEvent(event);
}

void CellEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (m_enter_pressed) {
        m_enter_pressed = false;
        return;
    }
    emit signal_editing_finished(false, hasAcceptableInput());
}
