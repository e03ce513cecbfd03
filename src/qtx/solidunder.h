#pragma once
// Makes a widget that sits inside a solid-coloured parent paint every pixel
// of its rectangle itself, so that a change of its own (a new text) repaints
// it alone and not every widget above it. Qt counts a widget whose background
// comes from a style sheet as see-through, however solid that background is
// (the sheet takes the widget's automatic fill away), and so repaints the
// widget's parent, the parent's parent and so on up to the window under it.
//
// The widget is marked to paint opaquely; before each of its paints the
// parent's colour (what shows at its corners and around its own rounded
// background) is laid under it, then its own styled background, then it
// paints itself as before: the same pixels as when its parents painted
// first. Only for a widget inside its parent's solid interior (not over the
// parent's border or rounded corners) whose parent's sheet gives it a solid
// background in every state. GUI thread.

#include <QObject>

class QWidget;

class SolidUnder : public QObject
{
    Q_OBJECT

public:
    // Marks `w` (its parent must outlive the mark, as Qt's parents do).
    static void mark(QWidget *w);
    // Whether `w` was marked.
    static bool marked(const QWidget *w);

protected:
    bool eventFilter(QObject *obj, QEvent *event) override;

private:
    using QObject::QObject;
};
