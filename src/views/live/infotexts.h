#pragma once
// Texts of the tool information page, made from a tool's connection record
// and its real-time information block. Pure functions; GUI thread (the
// block codec is the GUI's).

#include "core/record.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Versions are written by version_text (tooldata/tool_mdata.h).
// The system block's torque limits (cN.m) as N.m, shortest form with at least
// one decimal, joined by " ~ ": 84 and 1200 -> "0.84 ~ 12.0".
QString tool_tor_range_text(const Record &sys);
// "<Min_RPM> ~ <Max_RPM> rpm".
QString tool_rpm_range_text(const Record &sys);
// Decimal with "," between groups of three digits: 1234567 -> "1,234,567".
QString group_thousands(qint64 n);

// The cells the page fills from a real-time information block.
struct RtInfoTexts
{
    QString cur_cnt; // cur_fasn_cnt, grouped
    QString cum_cnt; // cum_fasn_cnt, grouped
    QString bat;     // bat_lvl and "%"
    QString temp;    // pcb_temp and "℃"
};
// None when the block is shorter than its 16 bytes.
std::optional<RtInfoTexts> rt_info_texts(const QByteArray &data);

// The system block of a connection record (empty when it has none).
Record auth_sys(const Record &auth);
// The tool block of a connection record (empty when it has none).
Record auth_tool(const Record &auth);
