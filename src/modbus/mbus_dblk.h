#pragma once
// The data block the Modbus server serves: every read and write of the one
// register space, for all four tables and every unit id, goes through the
// gateway's register map, and every access is logged: words read at the
// ModbusRead level, words written at the ModbusWrite level, refusals at error
// level with the exception's name. The traffic lines are formatted only when
// the logger takes their level.
//
// Threads: the Modbus thread only, like the MbusData it serves.

#include "core/noter.h"
#include "modbus/mbap.h"

class MbusData;

class MbusDataBlock : public MbDataAccess
{
public:
    MbusDataBlock(MbusData &data, LoggerPtr logr);

    MbRead read(int addr, int cnt) override;
    MbExc write(int addr, const Words &words) override;

private:
    MbusData &m_data;
    LoggerPtr m_logr;
};

// "[1, 2, 3]": the words of a traffic line.
QString mbus_words_text(const Words &words);
