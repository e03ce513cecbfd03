#pragma once
// Vocabulary of every stored record: value ranges (RNG_*), enumerations
// (integer constants with a name table whose names are glossary keys),
// defaults of new records (DEF_*), count limits (MAX_*) and the value maps
// between records and the tools' own encodings. A limit is stated once here
// and read by the table schemas, the editors, the tool conversions and the
// Modbus gateway.
// The product constants (tooldata/specs.h), the torque units with their name
// table TOR_UNITS (tooldata/units.h) and the curve data kinds D_*
// (tooldata/datakinds.h) come along with it.
// Constants only (plus a few pure helpers): safe on every thread.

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

inline constexpr int SW_OFF = 0;
inline constexpr int SW_ON = 1;
extern const QStringList SWS;

inline constexpr int SEQ_TYPE_FASN = 1;
inline constexpr int SEQ_TYPE_MSG = 2;
inline constexpr int SEQ_TYPE_DELAY = 3;
inline constexpr int SEQ_TYPE_INPUT = 4;
inline constexpr int SEQ_TYPE_OUTPUT = 5;
extern const EnumMap SEQ_TYPES;
// The sequence types the pages offer (box index = type - 1).
extern const QStringList SEQ_NO_IO_TYPES_ENTS;
extern const EnumMap SEQ_NO_IO_TYPES;

inline constexpr int SEQ_TMCNT_OFF = 0;
inline constexpr int SEQ_TMCNT_DT = 1;
inline constexpr int SEQ_TMCNT_TT = 2;
inline constexpr int SEQ_TMCNT_ALL = 3;
extern const QStringList SEQ_TMCNTS;

inline constexpr int SEQ_SHOWSTEP_LAST = 0;
inline constexpr int SEQ_SHOWSTEP_KEEPPRE = 1;
extern const QStringList SEQ_SHOWSTEPS;

inline constexpr int REV_DIR_CW = 0;
inline constexpr int REV_DIR_CCW = 1;
inline constexpr int REV_DIR_DISABLE = 2;
extern const QStringList REV_DIRS;

inline constexpr int REV_CNTMODE_OFF = 0;
inline constexpr int REV_CNTMODE_TOR = 1;
inline constexpr int REV_CNTMODE_ANG = 2;
inline constexpr int REV_CNTMODE_ALL = 3;
inline constexpr int REV_CNTMODE_TOR_FIRST = 4;
extern const QStringList REV_CNTMODES;

inline constexpr int TAR_TYPE_ANG = 1;
inline constexpr int TAR_TYPE_TOR = 2;
extern const EnumMap TAR_TYPES;

inline constexpr int DIR_CW = 0;
inline constexpr int DIR_CCW = 1;
extern const QStringList DIRS;

inline constexpr int SIGN_PLUS = 0;
inline constexpr int SIGN_MINUS = 1;
extern const QStringList SIGNS;

inline constexpr int TAR_MON_WIN = 0;
inline constexpr int TAR_MON_HILO = 1;
extern const QStringList TAR_MONS;

inline constexpr int ANG_MON_OFF = 0;
inline constexpr int ANG_MON_TIMELY_STOP = 1;
inline constexpr int ANG_MON_NOT_TIMELY_STOP = 2;
extern const QStringList ANG_MONS;

inline constexpr int ANG_ACC_NO = 0;
inline constexpr int ANG_ACC_INC = 1;
inline constexpr int ANG_ACC_DEC = 2;
extern const QStringList ANG_ACCS;

inline constexpr int THRES_MODE_OFF = 0;
inline constexpr int THRES_MODE_ANG = 1;
inline constexpr int THRES_MODE_TOR = 2;
extern const QStringList THRES_MODES;

inline constexpr int DS_MODE_OFF = 0;
inline constexpr int DS_MODE_ANG = 1;
inline constexpr int DS_MODE_TOR = 2;
extern const QStringList DS_MODES;

inline constexpr int ADV_MODE_OFF = 0;
inline constexpr int ADV_MODE_TAPPING = 1;
inline constexpr int ADV_MODE_ENGAGING = 2;
extern const QStringList ADV_MODES;

inline constexpr int TOOL_TRIG_REMOTE = 0;
inline constexpr int TOOL_TRIG_LEVER = 1;
inline constexpr int TOOL_TRIG_ANY = 2;
extern const QStringList TOOL_TRIGS;

inline constexpr int LEVER_SENS_LVL_LO = 0;
inline constexpr int LEVER_SENS_LVL_HI = 1;
extern const QStringList LEVER_SENS_LVLS;

inline constexpr int LED_MODE_ALWAYS_OFF = 0;
inline constexpr int LED_MODE_ALWAYS_ON = 1;
inline constexpr int LED_MODE_START_ONLY = 2;
extern const QStringList LED_MODES;

// LANG_EN (0) and the language table LANGS come from the glossary module
// (core/lang.h); the record values and their name table are these.
inline constexpr int LANG_ZHTW = 1;
inline constexpr int LANG_ZHCN = 2;
extern const QStringList LANG_ENTS;

inline constexpr int BATCH_CNT_DEC = 0;
inline constexpr int BATCH_CNT_INC = 1;
extern const QStringList BATCH_CNTS;

inline constexpr int TOOL_CMODE_SA = 0;
inline constexpr int TOOL_CMODE_CTRL = 1;
extern const QStringList TOOL_CMODES;

inline constexpr int FASNDATA_TYPE_GRAPH = 0;
inline constexpr int FASNDATA_TYPE_DATAONLY = 1;
extern const QStringList FASNDATA_TYPES;

inline constexpr int DATA_SR_500US = 0;
inline constexpr int DATA_SR_1MS = 1;
inline constexpr int DATA_SR_2MS = 2;
inline constexpr int DATA_SR_5MS = 3;
inline constexpr int DATA_SR_10MS = 4;
extern const QStringList DATA_SRS;

inline constexpr int ANG_TYPE_STEP = 0;
inline constexpr int ANG_TYPE_TOTAL = 1;
extern const QStringList ANG_TYPES;

inline constexpr int MODBUS_TYPE_RTU = 0;
inline constexpr int MODBUS_TYPE_TCP = 1;
extern const QStringList MODBUS_TYPES;

inline constexpr int CONN_MODE_WIFI = 0;
inline constexpr int CONN_MODE_LAN = 1;
inline constexpr int CONN_MODE_RS485 = 2;
extern const QStringList CONN_MODES;

inline constexpr int OK_COLOR_YELLOW = 0;
inline constexpr int OK_COLOR_GREEN = 1;
extern const QStringList OK_COLORS;

inline constexpr int HOME_STYLE_SINGLE = 0;
inline constexpr int HOME_STYLE_MULTI = 1;
extern const QStringList HOME_STYLES;

inline constexpr int BACK_CURVE_SR_1MS = 0;
inline constexpr int BACK_CURVE_SR_2MS = 1;
inline constexpr int BACK_CURVE_SR_5MS = 2;
inline constexpr int BACK_CURVE_SR_10MS = 3;
extern const QStringList BACK_CURVE_SRS;

inline constexpr int BARCODE_MODE_BS = 0;
inline constexpr int BARCODE_MODE_BSF = 1;
inline constexpr int BARCODE_MODE_SW = 2;
extern const QStringList BARCODE_MODES;
// Short labels by barcode mode, and by the tools' own mode value (mode + 1,
// with "data" at 0).
extern const QStringList BCMODES;
extern const QStringList BC_FW_MODES;

inline constexpr int LOGIN_ST_LOGOUT = 0;
inline constexpr int LOGIN_ST_USER = 1;
inline constexpr int LOGIN_ST_ADMIN = 2;
extern const QStringList LOGIN_STS;

inline constexpr int TOOLCONN_ST_OFFLINE = 0;
inline constexpr int TOOLCONN_ST_ONLINE = 1;
inline constexpr int TOOLCONN_ST_REG = 2;
extern const QStringList TOOLCONN_STS;

inline constexpr int GRAPH_ANG_MODE_STEP = 0;
inline constexpr int GRAPH_ANG_MODE_TOTAL = 1;
extern const QStringList GRAPH_ANG_MODES;

inline constexpr int OP_PRIV_USER = 1;
inline constexpr int OP_PRIV_LEAD = 2;
inline constexpr int OP_PRIV_MNGR = 3;
inline constexpr int OP_PRIV_ADMIN = 4;
extern const EnumMap OP_PRIVS;
// The names of OP_PRIVS in value order (box index = level - 1).
extern const QStringList OP_PRIV_ENTS;

inline constexpr int CHART_TYPE_TOR = 0;
inline constexpr int CHART_TYPE_ANG = 1;
inline constexpr int CHART_TYPE_RPM = 2;
inline constexpr int CHART_TYPE_TOR_ANG = 3;
inline constexpr int CHART_TYPE_TOR_RPM = 4;
extern const QStringList CHART_TYPES;

inline constexpr int OEVT_NONE = 0;
inline constexpr int OEVT_OK = 1;
inline constexpr int OEVT_NG = 2;
inline constexpr int OEVT_NG_HIGH = 3;
inline constexpr int OEVT_NG_LOW = 4;
inline constexpr int OEVT_OK_SEQ = 5;
inline constexpr int OEVT_OK_JOB = 6;
inline constexpr int OEVT_BS = 7;
inline constexpr int OEVT_BC = 8;
inline constexpr int OEVT_LO_BAT = 9;
extern const QStringList OEVTS;

inline constexpr int WAVE_NONE = 0;
inline constexpr int WAVE_SOLID = 1;
inline constexpr int WAVE_MOMENTARY = 2;
extern const QStringList WAVES;

// Short labels of the target types.
extern const EnumMap TAR_TYPE_SHORT_LABELS;
extern const QString TAR_TYPE_SHORT_LABEL_ANG;
extern const QString TAR_TYPE_SHORT_LABEL_TOR;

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
