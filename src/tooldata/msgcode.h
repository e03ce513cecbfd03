#pragma once
// The codes a fastening result carries (status, tool fault) and the station's
// system codes, with the texts shown for them. Fault and system names double
// as glossary keys: English shows the name, the other languages its glossary
// text. Status names are shown as they are in every language.
// Tables and functions: any thread (rendering reads the language state whole).

#include <QMap>
#include <QString>

#include <cstdint>

class Lang;

// Tool fault codes (error_message of a result) named by other modules.
constexpr int ERR_NONE = 0;
constexpr int ERR_HI_TOR = 5;
constexpr int ERR_HI_ANG = 18;
constexpr int ERR_LO_TOR = 23;
constexpr int ERR_LO_ANG = 24;
constexpr int ERR_MALOPERATION = 25;
constexpr int ERR_SEQ_DONE = 32;
constexpr int ERR_JOB_DONE = 33;
constexpr int ERR_NAB = 35;

// Fastening status codes (fasten_status of a result).
constexpr int ST_INIT = 100;
constexpr int ST_READY = 101;
constexpr int ST_RUNNING = 102;
constexpr int ST_REVERSE = 103;
constexpr int ST_OK = 104;
constexpr int ST_OK_SEQ = 105;
constexpr int ST_OK_JOB = 106;
constexpr int ST_NG = 107;
constexpr int ST_NS = 108;
constexpr int ST_SETTING = 109;
constexpr int ST_EOC = 110;
constexpr int ST_BS = 119;
constexpr int ST_NAB = 120;
// OK-sequence / OK-job with stop, as a tool sends them; stored as 105 / 106
// with error code 32 / 33.
constexpr int ST_OK_SEQ_STOP = 132;
constexpr int ST_OK_JOB_STOP = 133;
// A disconnected tool on screen; never sent by a tool.
constexpr int ST_DISCONN = 999;

// Status-flag bits of a tool's status report (the tool link receives them,
// the store reads their meaning).
inline constexpr uint32_t SYNMSG_SETTING = 1;
inline constexpr uint32_t SYNMSG_BS = 2;
inline constexpr uint32_t SYNMSG_BC = 4;
inline constexpr uint32_t SYNMSG_TOOL_DIS = 8;
inline constexpr uint32_t SYNMSG_EOC = 16;
inline constexpr uint32_t SYNMSG_NAB = 32;
inline constexpr uint32_t SYNMSG_JOB_OK_STOP = 64;
inline constexpr uint32_t SYNMSG_SEQ_OK_STOP = 128;
inline constexpr uint32_t SYNMSG_NS = 256;
inline constexpr uint32_t SYNMSG_BS_LOCKED = 512;
inline constexpr uint32_t SYNMSG_AS = SYNMSG_JOB_OK_STOP | SYNMSG_SEQ_OK_STOP;
inline constexpr uint32_t SYNMSG_STOP = SYNMSG_AS | SYNMSG_NS;
inline constexpr uint32_t SYNMSG_CFM_REQ = SYNMSG_EOC | SYNMSG_NAB | SYNMSG_AS | SYNMSG_NS;

static_assert(SYNMSG_AS == 192 && SYNMSG_STOP == 448 && SYNMSG_CFM_REQ == 496);

// The one system code the station shows: its tool's link is lost.
constexpr int SYS_CONN_ERR = 11;

// Code -> name tables.
const QMap<int, QString> &ErrCodes();
const QMap<int, QString> &StCodes();
const QMap<int, QString> &SysCodes();

// "" for 0; else the fault's name ("ERR-" and the code in at least two digits
// when unknown), in English as it is, otherwise its glossary text.
QString fent_errmsg(qint64 err);
QString fent_errmsg(qint64 err, const Lang &lang);
// The status name, or "ST-" and the code in at least three digits. Never translated.
QString get_stcode(qint64 st);
// Like fent_errmsg for system codes ("SYS-" and two digits when unknown).
QString fent_sysmsg(qint64 sc);
QString fent_sysmsg(qint64 sc, const Lang &lang);
