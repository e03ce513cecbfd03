#pragma once
// The codes a fastening result carries (status, tool fault) and the station's
// system codes, with the texts shown for them. Fault and system names double
// as glossary keys: English shows the name, the other languages its glossary
// text. Status names are shown as they are in every language.
// Tables and functions: any thread (rendering reads the language state whole).

#include <QMap>
#include <QString>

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
