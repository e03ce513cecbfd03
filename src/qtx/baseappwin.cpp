/*
 * Without an app, takes the running instance, null unless a QApplication.
 */
#include "qtx/baseappwin.h"

BaseAppWin::BaseAppWin(QApplication *app, QWidget *parent)
    : QMainWindow(parent),
      m_app(app ? app : qobject_cast<QApplication *>(QCoreApplication::instance()))
{
}
