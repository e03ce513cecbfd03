#pragma once
// What the parts of the step editor share: its numeric fields by column.
// GUI thread only.

#include "ui_stepconf.h"

#include <QList>
#include <QStringList>

struct StepNumField
{
    const char *col;
    QLineEdit *Ui_StepConf::*le;
    bool real;
};

// Every numeric column the page shows, with its field, in form order.
const QList<StepNumField> &step_num_fields();
