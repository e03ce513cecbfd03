#include "qtx/xcombobox.h"

#include "qtx/wheelblocker.h"

WheelBlocker *combobox_wheel_blocker()
{
    // Kept to the end of the process, like the shared validators.
    static WheelBlocker *const blocker = new WheelBlocker(&QComboBox::staticMetaObject);
    return blocker;
}

XComboBox::XComboBox(QWidget *parent) : QComboBox(parent)
{
    installEventFilter(combobox_wheel_blocker());
}
