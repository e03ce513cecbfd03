#pragma once
// A combo box whose selection the mouse wheel never changes: the shared wheel
// blocker for combo boxes swallows its wheel events. GUI thread only.

#include <QComboBox>

class WheelBlocker;

// The one wheel blocker for Qt's combo box class (and derived classes).
WheelBlocker *combobox_wheel_blocker();

class XComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit XComboBox(QWidget *parent = nullptr);
};
