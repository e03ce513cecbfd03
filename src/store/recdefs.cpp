/*
 * Defines the constants that recdefs.h declares out of line: value ranges, label lists and default
 * names, plus defaults read from VENDOR_CONFIG on each call. Ranges built from three arguments are
 * floating and carry a decimal count, which dp() reports.
 */
#include "store/recdefs.h"

#include "core/appdefs.h"

const ValueRange RNG_NAME(1, 250);
const ValueRange RNG_JOB(1, 100);
const ValueRange RNG_SEQ(1, 100);
// Covers the same hundred positions as RNG_SEQ, counted from 0; RNG_STEP_REC pairs with RNG_STEP
// in the same way.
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
// The top is one below 30600, the top of RNG_TAR_ANG and of RNG_HI_ANG, which refers to it.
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
// A narrower band inside RNG_TOOL_PWR_OFF_TIME, with 600 as its floor.
const ValueRange RNG_TOOL_PWR_OFF_TIME_SP(600, 3600);
const ValueRange RNG_DEV_ID(1, 100);
const ValueRange RNG_DEV_NAME(1, 160);
const ValueRange RNG_STO_WARN_PCT(50, 95);
const ValueRange RNG_IP_PORT(1, 65535);
const ValueRange RNG_CURV_KEEP_DAYS(0, 7);
const ValueRange RNG_AUTO_DISC_SECS(0, 60);
const ValueRange RNG_CURVE_SCALE_PCT(1, 100);
const ValueRange RNG_BACODE_TEXT(1, 100);
// These are text lengths, so an account name or password has 4 to 10 characters; RNG_ADMIN_ACC and
// RNG_FUNC_PWD refer to these same objects.
const ValueRange RNG_USER_ACC(4, 10);
const ValueRange RNG_USER_PWD(4, 10);
const ValueRange RNG_DEV_SN(0, 20);
const ValueRange RNG_BC_ID(0, 99);
const ValueRange RNG_OUTPUT_JOB(0, 28);
const ValueRange RNG_OUTPUT_PIN(1, 11);
const ValueRange RNG_MBUS_TOOL(1, 32);
const ValueRange RNG_WAVE_ON(100, 10000);

const QStringList BCMODES = {"BCMODE_BS", "BCMODE_BSF", "BCMODE_SW"};
// This is BCMODES with an extra entry at index 0, so barcode mode m finds its label at m + 1:
// BARCODE_MODE_BSF (1) gives BC_FW_MODES[2], "BCMODE_BSF".
const QStringList BC_FW_MODES = {"BCMODE_DATA", "BCMODE_BS", "BCMODE_BSF", "BCMODE_SW"};

const QStringList ACCS = {"ACC_ADMIN", "ACC_USER1", "ACC_USER2",
                          "ACC_USER3", "ACC_USER4", "ACC_USER5"};
// Kept in the order of PERM_KEYS, so index i labels the i-th character of a permission string.
const QStringList PERMS = {"PERM_JOB_SW",    "PERM_CFG_EXPIMP", "PERM_BC_SET", "PERM_JOB_SET",
                           "PERM_TOOL_CONN", "PERM_TOOL_SET",   "PERM_SYS_SET"};

// Parallel to DATA_SR_VALS: index 0 pairs 0.5 ms with the tag "0p5", and index 4 pairs 10 ms with
// "10".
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
// Seven '1' characters, which Perm::setup reads as every flag granted.
const QString DEF_USER_PERM = QStringLiteral("1111111");

QString DEF_ADMIN_PWD()
{
    // Read from the build configuration on every call, not kept as a stored constant.
    return QString::fromLatin1(VENDOR_CONFIG.def_admin_pwd);
}

QString DEF_USER1_PWD()
{
    return QString::fromLatin1(VENDOR_CONFIG.def_user1_pwd);
}

int DEF_CURVE_LIE_MODE()
{
    // A true build switch gives SW_ON (1); otherwise the result is SW_OFF (0).
    return int(enum_value(VENDOR_CONFIG.curve_lie_mode_default ? Sw::SW_ON : Sw::SW_OFF));
}

QString repr_toolname(const QString &name, const QString &sn, const QString &model)
{
    if (!name.isEmpty()) return name;
    // With no name, model "A" and serial "7" give "A_7".
    return model + QLatin1Char('_') + sn;
}
