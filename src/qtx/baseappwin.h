#pragma once
// Base of the application window facade: the station's main window, and the
// owner type that message boxes and their window-modal managers accept,
// carrying the application object they read. GUI thread only.

#include <QApplication>
#include <QMainWindow>

class BaseAppWin : public QMainWindow
{
    Q_OBJECT

public:
    // `app` defaults to the running application.
    explicit BaseAppWin(QApplication *app = nullptr, QWidget *parent = nullptr);

    QApplication *app() const { return m_app; }

private:
    QApplication *m_app;
};
