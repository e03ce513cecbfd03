#pragma once
// Tables of the configuration database "tavocon.cfg", declared once: the one
// source from which the tables are created, brought in line with a file of
// another version, given default rows and verified.
// Built on first use and fixed for the run; any thread may read them.

#include "db/scheme.h"

#include <QString>
#include <QStringList>

// The eleven tables in their order: job, sequence, step, tool, device,
// barcode, operator, datafield, modbus_tool, tool_spec, output.
const Schemas &schemas();

// The session database declares no table; the session store makes its own.
const Schemas &sess_schemas();

// The single-row settings tables of the configuration database.
const QStringList &cfg_setting_tables();
