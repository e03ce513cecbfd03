#pragma once
// The message boxes the window shows, wherever they are parented, for the
// shell's tests. Main thread.

#include "qtx/msgbox.h"

#include <QApplication>
#include <QList>

inline QList<MsgBox *> open_boxes()
{
    QList<MsgBox *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *b = qobject_cast<MsgBox *>(w); b && b->isVisible()) out << b;
    return out;
}

inline void close_boxes()
{
    for (MsgBox *b : open_boxes())
        b->reject();
}
