#pragma once
// Marker classes of the widgets that stand in list-table cells (a row's
// button, type selector and enable box): they add nothing to their bases
// and exist so that style sheets can address cell widgets by class.
// GUI thread only.

#include "qtx/xcombobox.h"

#include <QCheckBox>
#include <QPushButton>

class CellBtn : public QPushButton
{
    Q_OBJECT

public:
    using QPushButton::QPushButton;
};

class CellCombo : public XComboBox
{
    Q_OBJECT

public:
    using XComboBox::XComboBox;
};

class CellChkBox : public QCheckBox
{
    Q_OBJECT

public:
    using QCheckBox::QCheckBox;
};
