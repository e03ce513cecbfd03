#pragma once
// The words of the record blocks a Modbus client reads: a fastening result
// in its 210-word and 146-word forms, the 20 words of its step results, and
// the 21-word tool settings block. Word encodings: one word unsigned (a
// negative value as its low 16 bits in two's complement), 32-bit values high
// word first in two's complement, text two ASCII characters per word with the
// first in the high byte, torques times 10 to the power of their unit's
// decimals. Pure functions: any thread.

#include "core/record.h"
#include "tooldata/datautils.h"

#include <QString>
#include <QStringList>

#include <optional>

// Where a result record comes from: the live result a tool sent (torques
// x10000 and times in 0.01 s as whole numbers, the date in parts), or a row
// of a yearly database's `data` table keyed by column name (torques as real
// numbers in their unit, times in seconds, the date in `data_time`).
enum class FasnSource { Live, Stored };

// What every block shows of the station itself.
struct MbusStation
{
    QString device_sn;    // DEVICE_SN: 20 characters at most
    qint64 device_id = 0; // the current device_id setting
};

// The station serial: the first 20 characters of the host name.
QString mbus_device_sn(const QString &host_name);

// A torque in register units: a live value (x10000 in unit `unit`) divided by
// the unit's 10000 / 10^decimals and rounded half away from zero. nullopt
// for a unit outside 0..4.
std::optional<qint64> mbus_scaled_torque(qint64 v10000, qint64 unit);

// The 210 words of a result (the per-id blocks and the loaded stored record)
// with `map_id` in word 68. Faults found on the way (a torque unit out of
// range: its torques read 0) are appended to `faults` when given.
Words fasnrec_words(const Record &d, FasnSource src, int map_id, const MbusStation &st,
                    QStringList *faults = nullptr);

// The 146 words of the last stored result of any tool (a live result).
Words fasndata_words(const Record &d, const MbusStation &st, QStringList *faults = nullptr);

// The 20 words of a live result's step results: for steps 1 to 5 the torque
// (scaled, two words) and the angle (two words).
Words sfd_words(const Record &d, QStringList *faults = nullptr);

// The 21 words of the tool settings block from a tool's ID1 block.
Words toolcfg_words(const Record &tool);
