/*
 * Emits clicked when the left button is released over the line edit.
 */
#include "qtx/xlineedit.h"

#include <QMouseEvent>

void XLineEdit::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}
