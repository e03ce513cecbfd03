#include "qtx/baseappwin.h"

BaseAppWin::BaseAppWin(QApplication *app, QWidget *parent)
    : QWidget(parent), m_app(app ? app : qobject_cast<QApplication *>(QCoreApplication::instance()))
{
}
