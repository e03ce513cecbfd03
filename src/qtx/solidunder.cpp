/*
 * Marking sets a property and the opaque-paint attribute and installs a filter object, a child of
 * the widget and deleted with it, that paints the parent's background brush and the widget's
 * styled background before each paint reaches the widget.
 */
#include "qtx/solidunder.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

namespace {

constexpr char PROP_MARKED[] = "_solid_under";

} // namespace

void SolidUnder::mark(QWidget *w)
{
    // A second mark would install a second filter and paint the underlay twice.
    if (marked(w)) return;
    w->setProperty(PROP_MARKED, true);
    w->setAttribute(Qt::WA_OpaquePaintEvent);
    w->installEventFilter(new SolidUnder(w));
}

bool SolidUnder::marked(const QWidget *w)
{
    return w->property(PROP_MARKED).toBool() && w->testAttribute(Qt::WA_OpaquePaintEvent);
}

bool SolidUnder::eventFilter(QObject *obj, QEvent *event)
{
    if (event->type() == QEvent::Paint) {
        auto *w = static_cast<QWidget *>(obj);
        const QWidget *under = w->parentWidget();
        QPainter p(w);
        p.fillRect(w->rect(), under->palette().brush(under->backgroundRole()));
        // What Qt draws for a styled widget that does not paint opaquely.
        if (w->testAttribute(Qt::WA_StyledBackground)) {
            QStyleOption opt;
            opt.initFrom(w);
            w->style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, w);
        }
    }
    // Returning false lets the widget's own paint run on top of the underlay.
    return false;
}
