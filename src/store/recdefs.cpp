#include "store/recdefs.h"

#include "core/appdefs.h"

const ValueRange RNG_NAME(1, 250);
const ValueRange RNG_JOB(1, 100);
const ValueRange RNG_SEQ(1, 100);
const ValueRange RNG_SEQ_REC(0, 99);
const ValueRange RNG_TR(1, 99);
const ValueRange RNG_NG_STOP(0, 9);
const ValueRange RNG_SEQ_TMOUT(0.0, 60.0, 1);
const ValueRange RNG_SEQ_DT(1, 99);
const ValueRange RNG_SEQ_TT(1, 6000);
const ValueRange RNG_TXTMSG(0, 120);
const ValueRange RNG_IMGMSG_FN(0, 12);
const ValueRange RNG_SEQ_DELAY(0.0, 60.0, 2);
// The default tool limits: TOOL_SPEC_MIN_RPM..TOOL_SPEC_MAX_RPM, and
// TOOL_SPEC_MIN_TOR_CNM..TOOL_SPEC_MAX_TOR_CNM in N.m.
const ValueRange RNG_TOOL_RPM_DEF(TOOL_SPEC_MIN_RPM, TOOL_SPEC_MAX_RPM);
const ValueRange RNG_TOOL_TOR_NM_DEF(1.2, 12.0, 3);
const ValueRange RNG_REV_FORCE(10, 110);
const ValueRange RNG_REV_THRES_TOR_NM_DEF(0.0, 12.0, 3);
const ValueRange RNG_STEP(1, 5);
const ValueRange RNG_STEP_REC(0, 4);
const ValueRange RNG_STEP_K(1.0, 2.0, 1);
const ValueRange RNG_TAR_ANG(1, 30600);
const ValueRange RNG_STEP_DELAY(0.0, 10.0, 2);
const ValueRange RNG_TOR_WIN_PCT(1, 100);
const ValueRange RNG_LO_ANG(0, 30599);
const ValueRange RNG_SEQ_HI_ANG(0, 30600);
const ValueRange RNG_THRES_ANG(0, 30600);
const ValueRange RNG_ENG_TOR_PCT(0, 50);
const ValueRange RNG_ENG_TIME(0.0, 10.0, 1);
const ValueRange RNG_TOOL_MDL(1, 20);
const ValueRange RNG_TOOL_SN(1, 20);
const ValueRange RNG_TOOL_ID(1, 10);
const ValueRange RNG_TOOL_START_DELAY(0.0, 2.55, 2);
const ValueRange RNG_DATA_SR(0.5, 50.0, 1);
const ValueRange RNG_MASTER_DS_TOR_PCT(0, 90);
const ValueRange RNG_TOOL_LCD_OFF_TIME(0, 1800);
const ValueRange RNG_TOOL_PWR_OFF_TIME(0, 3600);
const ValueRange RNG_TOOL_PWR_OFF_TIME_SP(600, 3600);
const ValueRange RNG_DEV_ID(1, 100);
const ValueRange RNG_DEV_NAME(1, 160);
const ValueRange RNG_STO_WARN_PCT(50, 95);
const ValueRange RNG_IP_PORT(1, 65535);
const ValueRange RNG_CURV_KEEP_DAYS(0, 7);
const ValueRange RNG_AUTO_DISC_SECS(0, 60);
const ValueRange RNG_CURVE_SCALE_PCT(1, 100);
const ValueRange RNG_BACODE_TEXT(1, 100);
const ValueRange RNG_USER_ACC(4, 10);
const ValueRange RNG_USER_PWD(4, 10);
const ValueRange RNG_DEV_SN(0, 20);
const ValueRange RNG_BC_ID(0, 99);
const ValueRange RNG_OUTPUT_JOB(0, 28);
const ValueRange RNG_OUTPUT_PIN(1, 11);
const ValueRange RNG_MBUS_TOOL(1, 32);
const ValueRange RNG_WAVE_ON(100, 10000);

const QStringList SWS = {"SW_OFF", "SW_ON"};

const EnumMap SEQ_TYPES = {{SEQ_TYPE_FASN, "SEQ_TYPE_FASN"},
                           {SEQ_TYPE_MSG, "SEQ_TYPE_MSG"},
                           {SEQ_TYPE_DELAY, "SEQ_TYPE_DELAY"},
                           {SEQ_TYPE_INPUT, "SEQ_TYPE_INPUT"},
                           {SEQ_TYPE_OUTPUT, "SEQ_TYPE_OUTPUT"}};
const QStringList SEQ_NO_IO_TYPES_ENTS = {"SEQ_TYPE_FASN", "SEQ_TYPE_MSG", "SEQ_TYPE_DELAY"};
const EnumMap SEQ_NO_IO_TYPES = {{SEQ_TYPE_FASN, "SEQ_TYPE_FASN"},
                                 {SEQ_TYPE_MSG, "SEQ_TYPE_MSG"},
                                 {SEQ_TYPE_DELAY, "SEQ_TYPE_DELAY"}};

const QStringList SEQ_TMCNTS = {"SEQ_TMCNT_OFF", "SEQ_TMCNT_DT", "SEQ_TMCNT_TT", "SEQ_TMCNT_ALL"};
const QStringList SEQ_SHOWSTEPS = {"SEQ_SHOWSTEP_LAST", "SEQ_SHOWSTEP_KEEPPRE"};
const QStringList REV_DIRS = {"REV_DIR_CW", "REV_DIR_CCW", "REV_DIR_DISABLE"};
const QStringList REV_CNTMODES = {"REV_CNTMODE_OFF", "REV_CNTMODE_TOR", "REV_CNTMODE_ANG",
                                  "REV_CNTMODE_ALL", "REV_CNTMODE_TOR_FIRST"};
const EnumMap TAR_TYPES = {{TAR_TYPE_ANG, "TAR_TYPE_ANG"}, {TAR_TYPE_TOR, "TAR_TYPE_TOR"}};
const QStringList DIRS = {"DIR_CW", "DIR_CCW"};
const QStringList SIGNS = {"SIGN_PLUS", "SIGN_MINUS"};
const QStringList TAR_MONS = {"TAR_MON_WIN", "TAR_MON_HILO"};
const QStringList ANG_MONS = {"ANG_MON_OFF", "ANG_MON_TIMELY_STOP", "ANG_MON_NOT_TIMELY_STOP"};
const QStringList ANG_ACCS = {"ANG_ACC_NO", "ANG_ACC_INC", "ANG_ACC_DEC"};
const QStringList THRES_MODES = {"THRES_MODE_OFF", "THRES_MODE_ANG", "THRES_MODE_TOR"};
const QStringList DS_MODES = {"DS_MODE_OFF", "DS_MODE_ANG", "DS_MODE_TOR"};
const QStringList ADV_MODES = {"ADV_MODE_OFF", "ADV_MODE_TAPPING", "ADV_MODE_ENGAGING"};
const QStringList TOOL_TRIGS = {"TOOL_TRIG_REMOTE", "TOOL_TRIG_LEVER", "TOOL_TRIG_ANY"};
const QStringList LEVER_SENS_LVLS = {"LEVER_SENS_LVL_LO", "LEVER_SENS_LVL_HI"};
const QStringList LED_MODES = {"LED_MODE_ALWAYS_OFF", "LED_MODE_ALWAYS_ON", "LED_MODE_START_ONLY"};
const QStringList LANG_ENTS = {"LANG_EN", "LANG_ZHTW", "LANG_ZHCN"};
const QStringList BATCH_CNTS = {"BATCH_CNT_DEC", "BATCH_CNT_INC"};
const QStringList TOOL_CMODES = {"TOOL_CMODE_SA", "TOOL_CMODE_CTRL"};
const QStringList FASNDATA_TYPES = {"FASNDATA_TYPE_GRAPH", "FASNDATA_TYPE_DATAONLY"};
const QStringList DATA_SRS = {"DATA_SR_500US", "DATA_SR_1MS", "DATA_SR_2MS", "DATA_SR_5MS",
                              "DATA_SR_10MS"};
const QStringList ANG_TYPES = {"ANG_TYPE_STEP", "ANG_TYPE_TOTAL"};
const QStringList MODBUS_TYPES = {"MODBUS_TYPE_RTU", "MODBUS_TYPE_TCP"};
const QStringList CONN_MODES = {"CONN_MODE_WIFI", "CONN_MODE_LAN", "CONN_MODE_RS485"};
const QStringList OK_COLORS = {"OK_COLOR_YELLOW", "OK_COLOR_GREEN"};
const QStringList HOME_STYLES = {"HOME_STYLE_SINGLE", "HOME_STYLE_MULTI"};
const QStringList BACK_CURVE_SRS = {"BACK_CURVE_SR_1MS", "BACK_CURVE_SR_2MS", "BACK_CURVE_SR_5MS",
                                    "BACK_CURVE_SR_10MS"};
const QStringList BARCODE_MODES = {"BARCODE_MODE_BS", "BARCODE_MODE_BSF", "BARCODE_MODE_SW"};
const QStringList BCMODES = {"BCMODE_BS", "BCMODE_BSF", "BCMODE_SW"};
const QStringList BC_FW_MODES = {"BCMODE_DATA", "BCMODE_BS", "BCMODE_BSF", "BCMODE_SW"};
const QStringList LOGIN_STS = {"LOGIN_ST_LOGOUT", "LOGIN_ST_USER", "LOGIN_ST_ADMIN"};
const QStringList TOOLCONN_STS = {"TOOLCONN_ST_OFFLINE", "TOOLCONN_ST_ONLINE", "TOOLCONN_ST_REG"};
const QStringList GRAPH_ANG_MODES = {"GRAPH_ANG_MODE_STEP", "GRAPH_ANG_MODE_TOTAL"};
const EnumMap OP_PRIVS = {{OP_PRIV_USER, "OP_PRIV_USER"},
                          {OP_PRIV_LEAD, "OP_PRIV_LEAD"},
                          {OP_PRIV_MNGR, "OP_PRIV_MNGR"},
                          {OP_PRIV_ADMIN, "OP_PRIV_ADMIN"}};
const QStringList OP_PRIV_ENTS = {"OP_PRIV_USER", "OP_PRIV_LEAD", "OP_PRIV_MNGR", "OP_PRIV_ADMIN"};
const QStringList CHART_TYPES = {"CHART_TYPE_TOR", "CHART_TYPE_ANG", "CHART_TYPE_RPM",
                                 "CHART_TYPE_TOR_ANG", "CHART_TYPE_TOR_RPM"};
const QStringList OEVTS = {"OEVT_NONE",   "OEVT_OK",     "OEVT_NG", "OEVT_NG_HIGH", "OEVT_NG_LOW",
                           "OEVT_OK_SEQ", "OEVT_OK_JOB", "OEVT_BS", "OEVT_BC",      "OEVT_LO_BAT"};
const QStringList WAVES = {"WAVE_NONE", "WAVE_SOLID", "WAVE_MOMENTARY"};

const QString TAR_TYPE_SHORT_LABEL_ANG = QStringLiteral("TAR_ANG_US");
const QString TAR_TYPE_SHORT_LABEL_TOR = QStringLiteral("TAR_TOR_S");
const EnumMap TAR_TYPE_SHORT_LABELS = {{TAR_TYPE_ANG, "TAR_ANG_US"}, {TAR_TYPE_TOR, "TAR_TOR_S"}};

const QStringList ACCS = {"ACC_ADMIN", "ACC_USER1", "ACC_USER2",
                          "ACC_USER3", "ACC_USER4", "ACC_USER5"};
const QStringList PERMS = {"PERM_JOB_SW",    "PERM_CFG_EXPIMP", "PERM_BC_SET", "PERM_JOB_SET",
                           "PERM_TOOL_CONN", "PERM_TOOL_SET",   "PERM_SYS_SET"};

const QStringList DATA_SR_EXPS = {"0p5", "1", "2", "5", "10"};

const QString DEF_JOB_NAME = QStringLiteral("JOB-1");
const QString DEF_SEQ_NAME = QStringLiteral("SEQ-1");
const QString DEF_STEP_NAME = QStringLiteral("STEP-1");
const QString DEF_TXTMSG = QStringLiteral("");
const QString DEF_IMGMSG_FN = QStringLiteral("");
const QString DEF_APP_DB_VER = QStringLiteral("0.1");
const QString DEF_DEV_NAME = QStringLiteral("DEVICE");
const QString DEF_ADMIN_ACC = QStringLiteral("admin");
const QString DEF_USER1_ACC = QStringLiteral("user1");
const QString DEF_USER_PERM = QStringLiteral("1111111");

QString DEF_ADMIN_PWD()
{
    return QString::fromLatin1(VENDOR_CONFIG.def_admin_pwd);
}

QString DEF_USER1_PWD()
{
    return QString::fromLatin1(VENDOR_CONFIG.def_user1_pwd);
}

int DEF_CURVE_LIE_MODE()
{
    return VENDOR_CONFIG.curve_lie_mode_default ? SW_ON : SW_OFF;
}

QString repr_toolname(const QString &name, const QString &sn, const QString &model)
{
    if (!name.isEmpty()) return name;
    return model + QLatin1Char('_') + sn;
}
