#pragma once
// Vocabulary of every stored record: value ranges (RNG_*), enumerations
// (enum classes, each with one table of values and glossary-key labels),
// defaults of new records (DEF_*), count limits (MAX_*) and the value maps
// between records and the tools' own encodings. A limit is stated once here
// and read by the table schemas, the editors, the tool conversions and the
// Modbus gateway.
// The product constants (tooldata/specs.h), the torque units with their name
// table TOR_UNITS (tooldata/units.h) and the curve data kinds D_*
// (tooldata/datakinds.h) come along with it.
// Constants only (plus a few pure helpers): safe on every thread.

#include "db/enumtable.h"
#include "db/scheme.h"
#include "db/valuerange.h"
#include "tooldata/datakinds.h"
#include "tooldata/specs.h"
#include "tooldata/units.h"

#include <QString>
#include <QStringList>

#include <array>
#include <utility>

// ---- Value ranges -------------------------------------------------------
// Both ends inclusive; for a text the length in characters; dp() decimals.
// A range "the same as" another is a reference to that very range.

extern const ValueRange RNG_NAME;
extern const ValueRange RNG_JOB;
inline const ValueRange &RNG_JOB_NAME = RNG_NAME;
extern const ValueRange RNG_SEQ;
extern const ValueRange RNG_SEQ_REC;
inline const ValueRange &RNG_SEQ_NAME = RNG_NAME;
extern const ValueRange RNG_TR;
extern const ValueRange RNG_NG_STOP;
extern const ValueRange RNG_SEQ_TMOUT;
extern const ValueRange RNG_SEQ_DT;
extern const ValueRange RNG_SEQ_TT;
extern const ValueRange RNG_TXTMSG;
extern const ValueRange RNG_IMGMSG_FN;
extern const ValueRange RNG_SEQ_DELAY;
extern const ValueRange RNG_TOOL_RPM_DEF;
extern const ValueRange RNG_TOOL_TOR_NM_DEF;
extern const ValueRange RNG_REV_FORCE;
inline const ValueRange &RNG_REV_RPM_DEF = RNG_TOOL_RPM_DEF;
extern const ValueRange RNG_REV_THRES_TOR_NM_DEF;
extern const ValueRange RNG_STEP;
extern const ValueRange RNG_STEP_REC;
inline const ValueRange &RNG_STEP_NAME = RNG_NAME;
extern const ValueRange RNG_STEP_K;
extern const ValueRange RNG_TAR_ANG;
extern const ValueRange RNG_STEP_DELAY;
extern const ValueRange RNG_TOR_WIN_PCT;
inline const ValueRange &RNG_ANG_WIN_PCT = RNG_TOR_WIN_PCT;
inline const ValueRange &RNG_HI_ANG = RNG_TAR_ANG;
extern const ValueRange RNG_LO_ANG;
extern const ValueRange RNG_SEQ_HI_ANG;
inline const ValueRange &RNG_SEQ_LO_ANG = RNG_LO_ANG;
extern const ValueRange RNG_THRES_ANG;
inline const ValueRange &RNG_DS_ANG = RNG_THRES_ANG;
inline const ValueRange &RNG_REV_THRES_ANG = RNG_THRES_ANG;
extern const ValueRange RNG_ENG_TOR_PCT;
inline const ValueRange &RNG_ENG_ANG = RNG_THRES_ANG;
extern const ValueRange RNG_ENG_TIME;
extern const ValueRange RNG_TOOL_MDL;
extern const ValueRange RNG_TOOL_SN;
extern const ValueRange RNG_TOOL_ID;
inline const ValueRange &RNG_TOOL_NAME = RNG_NAME;
extern const ValueRange RNG_TOOL_START_DELAY;
extern const ValueRange RNG_DATA_SR;
extern const ValueRange RNG_MASTER_DS_TOR_PCT;
inline const ValueRange &RNG_MASTER_DS_SP_PCT = RNG_MASTER_DS_TOR_PCT;
extern const ValueRange RNG_TOOL_LCD_OFF_TIME;
extern const ValueRange RNG_TOOL_PWR_OFF_TIME;
extern const ValueRange RNG_TOOL_PWR_OFF_TIME_SP;
extern const ValueRange RNG_DEV_ID;
extern const ValueRange RNG_DEV_NAME;
extern const ValueRange RNG_STO_WARN_PCT;
extern const ValueRange RNG_IP_PORT;
extern const ValueRange RNG_CURV_KEEP_DAYS;
extern const ValueRange RNG_AUTO_DISC_SECS;
extern const ValueRange RNG_CURVE_SCALE_PCT;
extern const ValueRange RNG_BACODE_TEXT;
extern const ValueRange RNG_USER_ACC;
extern const ValueRange RNG_USER_PWD;
inline const ValueRange &RNG_ADMIN_ACC = RNG_USER_ACC;
inline const ValueRange &RNG_FUNC_PWD = RNG_USER_PWD;
extern const ValueRange RNG_DEV_SN;
extern const ValueRange RNG_BC_ID;
extern const ValueRange RNG_OUTPUT_JOB;
extern const ValueRange RNG_OUTPUT_PIN;
extern const ValueRange RNG_MBUS_TOOL;
// Declared for the output pins' on time; no table applies it.
extern const ValueRange RNG_WAVE_ON;

// ---- Enumerations -------------------------------------------------------
// Each is an enum class with its one table of {value, label}; the members'
// names are their labels and glossary keys (db/enumtable.h). A stored value
// becomes a member only through the table's checked conversion.

enum class Sw { SW_OFF = 0, SW_ON = 1 };
inline constexpr EnumTable<Sw, 2> SWS{{{ENUM_ITEM(Sw, SW_OFF), ENUM_ITEM(Sw, SW_ON)}}};

enum class SeqType {
    SEQ_TYPE_FASN = 1,
    SEQ_TYPE_MSG = 2,
    SEQ_TYPE_DELAY = 3,
    SEQ_TYPE_INPUT = 4,
    SEQ_TYPE_OUTPUT = 5
};
inline constexpr EnumTable<SeqType, 5> SEQ_TYPES{
    {{ENUM_ITEM(SeqType, SEQ_TYPE_FASN), ENUM_ITEM(SeqType, SEQ_TYPE_MSG),
      ENUM_ITEM(SeqType, SEQ_TYPE_DELAY), ENUM_ITEM(SeqType, SEQ_TYPE_INPUT),
      ENUM_ITEM(SeqType, SEQ_TYPE_OUTPUT)}}};
// The sequence types the pages offer (box index = type - 1); types 4 and 5
// exist and no page offers them.
inline constexpr EnumTable<SeqType, 3> SEQ_NO_IO_TYPES{
    {{ENUM_ITEM(SeqType, SEQ_TYPE_FASN), ENUM_ITEM(SeqType, SEQ_TYPE_MSG),
      ENUM_ITEM(SeqType, SEQ_TYPE_DELAY)}}};

enum class SeqTmcnt { SEQ_TMCNT_OFF = 0, SEQ_TMCNT_DT = 1, SEQ_TMCNT_TT = 2, SEQ_TMCNT_ALL = 3 };
inline constexpr EnumTable<SeqTmcnt, 4> SEQ_TMCNTS{
    {{ENUM_ITEM(SeqTmcnt, SEQ_TMCNT_OFF), ENUM_ITEM(SeqTmcnt, SEQ_TMCNT_DT),
      ENUM_ITEM(SeqTmcnt, SEQ_TMCNT_TT), ENUM_ITEM(SeqTmcnt, SEQ_TMCNT_ALL)}}};

enum class SeqShowstep { SEQ_SHOWSTEP_LAST = 0, SEQ_SHOWSTEP_KEEPPRE = 1 };
inline constexpr EnumTable<SeqShowstep, 2> SEQ_SHOWSTEPS{
    {{ENUM_ITEM(SeqShowstep, SEQ_SHOWSTEP_LAST), ENUM_ITEM(SeqShowstep, SEQ_SHOWSTEP_KEEPPRE)}}};

enum class RevDir { REV_DIR_CW = 0, REV_DIR_CCW = 1, REV_DIR_DISABLE = 2 };
inline constexpr EnumTable<RevDir, 3> REV_DIRS{
    {{ENUM_ITEM(RevDir, REV_DIR_CW), ENUM_ITEM(RevDir, REV_DIR_CCW),
      ENUM_ITEM(RevDir, REV_DIR_DISABLE)}}};

enum class RevCntmode {
    REV_CNTMODE_OFF = 0,
    REV_CNTMODE_TOR = 1,
    REV_CNTMODE_ANG = 2,
    REV_CNTMODE_ALL = 3,
    REV_CNTMODE_TOR_FIRST = 4
};
inline constexpr EnumTable<RevCntmode, 5> REV_CNTMODES{
    {{ENUM_ITEM(RevCntmode, REV_CNTMODE_OFF), ENUM_ITEM(RevCntmode, REV_CNTMODE_TOR),
      ENUM_ITEM(RevCntmode, REV_CNTMODE_ANG), ENUM_ITEM(RevCntmode, REV_CNTMODE_ALL),
      ENUM_ITEM(RevCntmode, REV_CNTMODE_TOR_FIRST)}}};

enum class TarType { TAR_TYPE_ANG = 1, TAR_TYPE_TOR = 2 };
inline constexpr EnumTable<TarType, 2> TAR_TYPES{
    {{ENUM_ITEM(TarType, TAR_TYPE_ANG), ENUM_ITEM(TarType, TAR_TYPE_TOR)}}};
// Short labels of the target types.
inline constexpr EnumTable<TarType, 2> TAR_TYPE_SHORT_LABELS{
    {{EnumItem<TarType>{TarType::TAR_TYPE_ANG, "TAR_ANG_US"},
      EnumItem<TarType>{TarType::TAR_TYPE_TOR, "TAR_TOR_S"}}}};

enum class Dir { DIR_CW = 0, DIR_CCW = 1 };
inline constexpr EnumTable<Dir, 2> DIRS{{{ENUM_ITEM(Dir, DIR_CW), ENUM_ITEM(Dir, DIR_CCW)}}};

enum class Sign { SIGN_PLUS = 0, SIGN_MINUS = 1 };
inline constexpr EnumTable<Sign, 2> SIGNS{
    {{ENUM_ITEM(Sign, SIGN_PLUS), ENUM_ITEM(Sign, SIGN_MINUS)}}};

enum class TarMon { TAR_MON_WIN = 0, TAR_MON_HILO = 1 };
inline constexpr EnumTable<TarMon, 2> TAR_MONS{
    {{ENUM_ITEM(TarMon, TAR_MON_WIN), ENUM_ITEM(TarMon, TAR_MON_HILO)}}};

enum class AngMon { ANG_MON_OFF = 0, ANG_MON_TIMELY_STOP = 1, ANG_MON_NOT_TIMELY_STOP = 2 };
inline constexpr EnumTable<AngMon, 3> ANG_MONS{
    {{ENUM_ITEM(AngMon, ANG_MON_OFF), ENUM_ITEM(AngMon, ANG_MON_TIMELY_STOP),
      ENUM_ITEM(AngMon, ANG_MON_NOT_TIMELY_STOP)}}};

enum class AngAcc { ANG_ACC_NO = 0, ANG_ACC_INC = 1, ANG_ACC_DEC = 2 };
inline constexpr EnumTable<AngAcc, 3> ANG_ACCS{
    {{ENUM_ITEM(AngAcc, ANG_ACC_NO), ENUM_ITEM(AngAcc, ANG_ACC_INC),
      ENUM_ITEM(AngAcc, ANG_ACC_DEC)}}};

enum class ThresMode { THRES_MODE_OFF = 0, THRES_MODE_ANG = 1, THRES_MODE_TOR = 2 };
inline constexpr EnumTable<ThresMode, 3> THRES_MODES{
    {{ENUM_ITEM(ThresMode, THRES_MODE_OFF), ENUM_ITEM(ThresMode, THRES_MODE_ANG),
      ENUM_ITEM(ThresMode, THRES_MODE_TOR)}}};

enum class DsMode { DS_MODE_OFF = 0, DS_MODE_ANG = 1, DS_MODE_TOR = 2 };
inline constexpr EnumTable<DsMode, 3> DS_MODES{
    {{ENUM_ITEM(DsMode, DS_MODE_OFF), ENUM_ITEM(DsMode, DS_MODE_ANG),
      ENUM_ITEM(DsMode, DS_MODE_TOR)}}};

enum class AdvMode { ADV_MODE_OFF = 0, ADV_MODE_TAPPING = 1, ADV_MODE_ENGAGING = 2 };
inline constexpr EnumTable<AdvMode, 3> ADV_MODES{
    {{ENUM_ITEM(AdvMode, ADV_MODE_OFF), ENUM_ITEM(AdvMode, ADV_MODE_TAPPING),
      ENUM_ITEM(AdvMode, ADV_MODE_ENGAGING)}}};

enum class ToolTrig { TOOL_TRIG_REMOTE = 0, TOOL_TRIG_LEVER = 1, TOOL_TRIG_ANY = 2 };
inline constexpr EnumTable<ToolTrig, 3> TOOL_TRIGS{
    {{ENUM_ITEM(ToolTrig, TOOL_TRIG_REMOTE), ENUM_ITEM(ToolTrig, TOOL_TRIG_LEVER),
      ENUM_ITEM(ToolTrig, TOOL_TRIG_ANY)}}};

enum class LeverSensLvl { LEVER_SENS_LVL_LO = 0, LEVER_SENS_LVL_HI = 1 };
inline constexpr EnumTable<LeverSensLvl, 2> LEVER_SENS_LVLS{
    {{ENUM_ITEM(LeverSensLvl, LEVER_SENS_LVL_LO), ENUM_ITEM(LeverSensLvl, LEVER_SENS_LVL_HI)}}};

enum class LedMode { LED_MODE_ALWAYS_OFF = 0, LED_MODE_ALWAYS_ON = 1, LED_MODE_START_ONLY = 2 };
inline constexpr EnumTable<LedMode, 3> LED_MODES{
    {{ENUM_ITEM(LedMode, LED_MODE_ALWAYS_OFF), ENUM_ITEM(LedMode, LED_MODE_ALWAYS_ON),
      ENUM_ITEM(LedMode, LED_MODE_START_ONLY)}}};

// The language of the device and tool records: the glossary module's language
// ids (core/lang.h) as stored values.
enum class RecLang { LANG_EN = 0, LANG_ZHTW = 1, LANG_ZHCN = 2 };
inline constexpr EnumTable<RecLang, 3> LANG_ENTS{
    {{ENUM_ITEM(RecLang, LANG_EN), ENUM_ITEM(RecLang, LANG_ZHTW), ENUM_ITEM(RecLang, LANG_ZHCN)}}};

enum class BatchCnt { BATCH_CNT_DEC = 0, BATCH_CNT_INC = 1 };
inline constexpr EnumTable<BatchCnt, 2> BATCH_CNTS{
    {{ENUM_ITEM(BatchCnt, BATCH_CNT_DEC), ENUM_ITEM(BatchCnt, BATCH_CNT_INC)}}};

enum class ToolCmode { TOOL_CMODE_SA = 0, TOOL_CMODE_CTRL = 1 };
inline constexpr EnumTable<ToolCmode, 2> TOOL_CMODES{
    {{ENUM_ITEM(ToolCmode, TOOL_CMODE_SA), ENUM_ITEM(ToolCmode, TOOL_CMODE_CTRL)}}};

enum class FasndataType { FASNDATA_TYPE_GRAPH = 0, FASNDATA_TYPE_DATAONLY = 1 };
inline constexpr EnumTable<FasndataType, 2> FASNDATA_TYPES{
    {{ENUM_ITEM(FasndataType, FASNDATA_TYPE_GRAPH),
      ENUM_ITEM(FasndataType, FASNDATA_TYPE_DATAONLY)}}};

enum class DataSr {
    DATA_SR_500US = 0,
    DATA_SR_1MS = 1,
    DATA_SR_2MS = 2,
    DATA_SR_5MS = 3,
    DATA_SR_10MS = 4
};
inline constexpr EnumTable<DataSr, 5> DATA_SRS{
    {{ENUM_ITEM(DataSr, DATA_SR_500US), ENUM_ITEM(DataSr, DATA_SR_1MS),
      ENUM_ITEM(DataSr, DATA_SR_2MS), ENUM_ITEM(DataSr, DATA_SR_5MS),
      ENUM_ITEM(DataSr, DATA_SR_10MS)}}};

enum class AngType { ANG_TYPE_STEP = 0, ANG_TYPE_TOTAL = 1 };
inline constexpr EnumTable<AngType, 2> ANG_TYPES{
    {{ENUM_ITEM(AngType, ANG_TYPE_STEP), ENUM_ITEM(AngType, ANG_TYPE_TOTAL)}}};

enum class ModbusType { MODBUS_TYPE_RTU = 0, MODBUS_TYPE_TCP = 1 };
inline constexpr EnumTable<ModbusType, 2> MODBUS_TYPES{
    {{ENUM_ITEM(ModbusType, MODBUS_TYPE_RTU), ENUM_ITEM(ModbusType, MODBUS_TYPE_TCP)}}};

enum class ConnMode { CONN_MODE_WIFI = 0, CONN_MODE_LAN = 1, CONN_MODE_RS485 = 2 };
inline constexpr EnumTable<ConnMode, 3> CONN_MODES{
    {{ENUM_ITEM(ConnMode, CONN_MODE_WIFI), ENUM_ITEM(ConnMode, CONN_MODE_LAN),
      ENUM_ITEM(ConnMode, CONN_MODE_RS485)}}};

enum class OkColor { OK_COLOR_YELLOW = 0, OK_COLOR_GREEN = 1 };
inline constexpr EnumTable<OkColor, 2> OK_COLORS{
    {{ENUM_ITEM(OkColor, OK_COLOR_YELLOW), ENUM_ITEM(OkColor, OK_COLOR_GREEN)}}};

enum class HomeStyle { HOME_STYLE_SINGLE = 0, HOME_STYLE_MULTI = 1 };
inline constexpr EnumTable<HomeStyle, 2> HOME_STYLES{
    {{ENUM_ITEM(HomeStyle, HOME_STYLE_SINGLE), ENUM_ITEM(HomeStyle, HOME_STYLE_MULTI)}}};

enum class BackCurveSr {
    BACK_CURVE_SR_1MS = 0,
    BACK_CURVE_SR_2MS = 1,
    BACK_CURVE_SR_5MS = 2,
    BACK_CURVE_SR_10MS = 3
};
inline constexpr EnumTable<BackCurveSr, 4> BACK_CURVE_SRS{
    {{ENUM_ITEM(BackCurveSr, BACK_CURVE_SR_1MS), ENUM_ITEM(BackCurveSr, BACK_CURVE_SR_2MS),
      ENUM_ITEM(BackCurveSr, BACK_CURVE_SR_5MS), ENUM_ITEM(BackCurveSr, BACK_CURVE_SR_10MS)}}};

enum class BarcodeMode { BARCODE_MODE_BS = 0, BARCODE_MODE_BSF = 1, BARCODE_MODE_SW = 2 };
inline constexpr EnumTable<BarcodeMode, 3> BARCODE_MODES{
    {{ENUM_ITEM(BarcodeMode, BARCODE_MODE_BS), ENUM_ITEM(BarcodeMode, BARCODE_MODE_BSF),
      ENUM_ITEM(BarcodeMode, BARCODE_MODE_SW)}}};
// Short labels by barcode mode, and by the tools' own mode value (mode + 1,
// with "data" at 0).
extern const QStringList BCMODES;
extern const QStringList BC_FW_MODES;

enum class LoginSt { LOGIN_ST_LOGOUT = 0, LOGIN_ST_USER = 1, LOGIN_ST_ADMIN = 2 };
inline constexpr EnumTable<LoginSt, 3> LOGIN_STS{
    {{ENUM_ITEM(LoginSt, LOGIN_ST_LOGOUT), ENUM_ITEM(LoginSt, LOGIN_ST_USER),
      ENUM_ITEM(LoginSt, LOGIN_ST_ADMIN)}}};

enum class ToolconnSt { TOOLCONN_ST_OFFLINE = 0, TOOLCONN_ST_ONLINE = 1, TOOLCONN_ST_REG = 2 };
inline constexpr EnumTable<ToolconnSt, 3> TOOLCONN_STS{
    {{ENUM_ITEM(ToolconnSt, TOOLCONN_ST_OFFLINE), ENUM_ITEM(ToolconnSt, TOOLCONN_ST_ONLINE),
      ENUM_ITEM(ToolconnSt, TOOLCONN_ST_REG)}}};

enum class GraphAngMode { GRAPH_ANG_MODE_STEP = 0, GRAPH_ANG_MODE_TOTAL = 1 };
inline constexpr EnumTable<GraphAngMode, 2> GRAPH_ANG_MODES{
    {{ENUM_ITEM(GraphAngMode, GRAPH_ANG_MODE_STEP),
      ENUM_ITEM(GraphAngMode, GRAPH_ANG_MODE_TOTAL)}}};

enum class OpPriv { OP_PRIV_USER = 1, OP_PRIV_LEAD = 2, OP_PRIV_MNGR = 3, OP_PRIV_ADMIN = 4 };
inline constexpr EnumTable<OpPriv, 4> OP_PRIVS{
    {{ENUM_ITEM(OpPriv, OP_PRIV_USER), ENUM_ITEM(OpPriv, OP_PRIV_LEAD),
      ENUM_ITEM(OpPriv, OP_PRIV_MNGR), ENUM_ITEM(OpPriv, OP_PRIV_ADMIN)}}};

enum class ChartType {
    CHART_TYPE_TOR = 0,
    CHART_TYPE_ANG = 1,
    CHART_TYPE_RPM = 2,
    CHART_TYPE_TOR_ANG = 3,
    CHART_TYPE_TOR_RPM = 4
};
inline constexpr EnumTable<ChartType, 5> CHART_TYPES{
    {{ENUM_ITEM(ChartType, CHART_TYPE_TOR), ENUM_ITEM(ChartType, CHART_TYPE_ANG),
      ENUM_ITEM(ChartType, CHART_TYPE_RPM), ENUM_ITEM(ChartType, CHART_TYPE_TOR_ANG),
      ENUM_ITEM(ChartType, CHART_TYPE_TOR_RPM)}}};

enum class Oevt {
    OEVT_NONE = 0,
    OEVT_OK = 1,
    OEVT_NG = 2,
    OEVT_NG_HIGH = 3,
    OEVT_NG_LOW = 4,
    OEVT_OK_SEQ = 5,
    OEVT_OK_JOB = 6,
    OEVT_BS = 7,
    OEVT_BC = 8,
    OEVT_LO_BAT = 9
};
inline constexpr EnumTable<Oevt, 10> OEVTS{
    {{ENUM_ITEM(Oevt, OEVT_NONE), ENUM_ITEM(Oevt, OEVT_OK), ENUM_ITEM(Oevt, OEVT_NG),
      ENUM_ITEM(Oevt, OEVT_NG_HIGH), ENUM_ITEM(Oevt, OEVT_NG_LOW), ENUM_ITEM(Oevt, OEVT_OK_SEQ),
      ENUM_ITEM(Oevt, OEVT_OK_JOB), ENUM_ITEM(Oevt, OEVT_BS), ENUM_ITEM(Oevt, OEVT_BC),
      ENUM_ITEM(Oevt, OEVT_LO_BAT)}}};

enum class Wave { WAVE_NONE = 0, WAVE_SOLID = 1, WAVE_MOMENTARY = 2 };
inline constexpr EnumTable<Wave, 3> WAVES{
    {{ENUM_ITEM(Wave, WAVE_NONE), ENUM_ITEM(Wave, WAVE_SOLID), ENUM_ITEM(Wave, WAVE_MOMENTARY)}}};

// Account labels by account number: 0 administrator, 1..5 user slots.
extern const QStringList ACCS;
// Labels of the seven permissions in the order of the permission string.
extern const QStringList PERMS;

// Registered-tool states (no name table).
inline constexpr int REGTOOL_ST_UNREG = 0;
inline constexpr int REGTOOL_ST_OFFLINE = 1;
inline constexpr int REGTOOL_ST_UNCTRLED = 2;
inline constexpr int REGTOOL_ST_CTRLED = 3;

inline constexpr int REC_KEEP_ALL = 0;

// ---- Value maps between records and tool data ---------------------------

inline constexpr std::array<int, 3> REV_DIR_FW_VALS = {1, 2, 4};
inline constexpr int REV_DIR_FW_FLAGS = 7;
inline constexpr std::array<int, 2> OK_REV_DIS_FW_VALS = {0, 16};
inline constexpr int OK_REV_DIS_FW_FLAG = 16;
inline constexpr std::array<int, 2> NG_REV_DIS_FW_VALS = {0, 32};
inline constexpr int NG_REV_DIS_FW_FLAG = 32;
// Torque and angle change places between the record and the tool.
inline constexpr std::array<int, 5> REV_CNTMODE_FW_VALS = {0, 2, 1, 3, 4};
inline constexpr std::array<int, 5> REV_CNTMODE_REC_VALS = {0, 2, 1, 3, 4};
inline constexpr std::array<int, 2> LEVER_SENS_LVL_VALS = {55, 15};
constexpr int lever_sens_val(LeverSensLvl level)
{
    return LEVER_SENS_LVL_VALS[LEVER_SENS_LVLS.index(level)];
}
// Sample period in ms and curve file rate tag of each DATA_SRS index.
inline constexpr std::array<double, 5> DATA_SR_VALS = {0.5, 1, 2, 5, 10};
extern const QStringList DATA_SR_EXPS;

// First and second data set of each CHART_TYPES value.
inline constexpr std::array<std::pair<int, int>, 5> CHART_TYPE_DATASETS = {
    {{D_TOR, D_NONE}, {D_ANG, D_NONE}, {D_RPM, D_NONE}, {D_TOR, D_ANG}, {D_TOR, D_RPM}}};

// ---- Count limits -------------------------------------------------------

inline constexpr int MAX_REG_TOOLS = 10;
inline constexpr int MAX_LOGIN_USERS = 5;
inline constexpr int MAX_APP_JOBS = 100;
inline constexpr int MAX_JOB_SEQS = 100;
inline constexpr int MAX_SEQ_STEPS = 5;
inline constexpr int MAX_APP_BCS = 100;
inline constexpr int MAX_MBUS_TOOLS = 32;
inline constexpr int MAX_OEVTS = 10;

// ---- Defaults of new records (torques in N.m) ---------------------------

extern const QString DEF_JOB_NAME;
extern const QString DEF_SEQ_NAME;
extern const QString DEF_STEP_NAME;
inline constexpr double DEF_SEQ_TMOUT = 60.0;
extern const QString DEF_TXTMSG;
extern const QString DEF_IMGMSG_FN;
inline constexpr double DEF_SEQ_DELAY = 0.01;
inline constexpr double DEF_SEQ_MSG_DELAY = 0;
inline constexpr double DEF_DATA_SR = 1.0;
inline constexpr int DEF_SEQ_DT = 1;
inline constexpr int DEF_SEQ_TT = 60;
inline constexpr int DEF_REV_FORCE = 50;
inline constexpr int DEF_REV_RPM = 200;
inline constexpr int DEF_TAR_ANG = 1800;
inline constexpr double DEF_TAR_TOR_NM = 1.5;
inline constexpr double DEF_HI_TOR_NM = 1.6;
inline constexpr double DEF_LO_TOR_NM = 0.0;
inline constexpr double DEF_JO_TOR_NM = 0.0;
inline constexpr double DEF_THRES_TOR_NM = 0.0;
inline constexpr double DEF_DS_TOR_NM = 0.0;
inline constexpr int DEF_TOR_WIN = 10;
inline constexpr int DEF_ANG_WIN = 10;
inline constexpr int DEF_STEP_RPM = 100;
inline constexpr int DEF_DS_RPM = 60;
inline constexpr double DEF_STEP_K = 1.0;
inline constexpr int DEF_TAP_RPM = 40;
inline constexpr double DEF_TAP_TAR_TOR_NM = 1.6;
inline constexpr double DEF_TAP_HI_TOR_NM = 2.0;
inline constexpr double DEF_TAP_LO_TOR_NM = 1.7;
inline constexpr int DEF_ENG_TOR_PCT = 20;
inline constexpr int DEF_ENG_RPM = 40;
inline constexpr int DEF_ENG_ANG = 1800;
inline constexpr double DEF_ENG_TIME = 0.0;
extern const QString DEF_APP_DB_VER;
extern const QString DEF_DEV_NAME;
inline constexpr int DEF_STO_WARN_PCT = 80;
inline constexpr int DEF_TCP_SERV_PORT = 5000;
inline constexpr int DEF_FRONT_CURVE_SCALE_PCT = 50;
inline constexpr int DEF_BACK_CURVE_SCALE_PCT = 50;
inline constexpr int DEF_WAVE_ON = 1000;
extern const QString DEF_ADMIN_ACC;
extern const QString DEF_USER1_ACC;
extern const QString DEF_USER_PERM;

// The two initial passwords of a new configuration database come from the
// build configuration, so an installation can ship its own.
QString DEF_ADMIN_PWD();
QString DEF_USER1_PWD();

// The tool record's curve-lie switch default, from the build configuration.
int DEF_CURVE_LIE_MODE();

// ---- Helpers ------------------------------------------------------------

// The name shown for a tool without a registered name: `name` when not
// empty, else "<model>_<sn>".
QString repr_toolname(const QString &name, const QString &sn, const QString &model);
