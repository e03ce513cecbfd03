/*
 * Declares the columns of each configuration table as maps from column name to ColSpec, and
 * gathers the tables under their names for schemas(). Small helpers fix each column's storage
 * type, default value, options or range, and optional check. Every col_* helper passes no flags,
 * while pk_* passes CF_PK to mark a key column. One function per table assembles a TableSchema, in
 * some cases with loops for numbered columns. schemas() builds the full set once, in a
 * function-local static on its first call, and hands out that same object afterwards;
 * sess_schemas() is an empty set and cfg_setting_tables() names three of the tables.
 */
#include "store/schemas.h"

#include "core/lang.h"
#include "store/permit.h"
#include "store/recdefs.h"
#include "tooldata/units.h"

namespace {

// An invalid QVariant, used as the default of columns that start with no value, such as serial
// numbers, tool names and every login slot after the first.
QVariant none()
{
    return QVariant();
}

// Integer defaults, including enum members converted by enum_value, are always held as qint64,
// whatever integer type the caller passed.
QVariant ival(qint64 v)
{
    return QVariant(v);
}

QVariant rval(double v)
{
    return QVariant(v);
}

// The torque unit names as column options (the box index is the unit).
NameList tor_unit_names()
{
    // The list position is the stored value: the first name in TOR_UNITS is option 0, and so on,
    // which is why TOR_UNIT_NM can serve directly as a default.
    NameList names;
    for (const char *n : TOR_UNITS)
        names.append(QString::fromLatin1(n));
    return names;
}

// A plain integer column; the options or range and the check are optional, so a column such as
// step_rpm carries only its default.
ColSpec col_int(qint64 def, const ColOptions &opts = {}, const ColCheck &chk = {})
{
    return ColSpec(0, DataType::Integer, ival(def), opts, chk);
}

// An enumeration column: its default a member of the table that gives its
// options.
template <typename E, std::size_t N>
ColSpec col_int(E def, const EnumTable<E, N> &table, const ColCheck &chk = {})
{
    // Deduces E from the default, so a call like col_int(Sw::SW_ON, SWS) takes both the stored
    // default and the allowed options from the same table. A default from a different enum type
    // would not match the table's parameter.
    return col_int(enum_value(def), table.options(), chk);
}

// Reals take no ColCheck; their limits come from the options alone.
ColSpec col_real(double def, const ColOptions &opts = {})
{
    return ColSpec(0, DataType::Real, rval(def), opts);
}

ColSpec col_text(const QVariant &def, const ColOptions &opts = {}, const ColCheck &chk = {})
{
    return ColSpec(0, DataType::Text, def, opts, chk);
}

// An integer key column; unlike col_int, its options must be given.
ColSpec pk_int(qint64 def, const ColOptions &opts)
{
    return ColSpec(CF_PK, DataType::Integer, ival(def), opts);
}

ColSpec pk_text(const QVariant &def, const ColOptions &opts = {})
{
    return ColSpec(CF_PK, DataType::Text, def, opts);
}

// One row per job, keyed by job_id; the name must pass name_check.
TableSchema job_table()
{
    return {
        {"job_id", pk_int(1, RNG_JOB)},
        {"job_name", col_text(DEF_JOB_NAME, RNG_JOB_NAME, ColCheck::name_check())},
        {"ok_job", col_int(Sw::SW_ON, SWS)},
        {"ok_job_stop", col_int(Sw::SW_OFF, SWS)},
    };
}

// Keyed by job_id and seq_rec_id together, so the same seq_rec_id can recur under different jobs.
// sequence_id is an ordinary column and not part of the key.
TableSchema sequence_table()
{
    return {
        {"job_id", pk_int(1, RNG_JOB)},
        {"seq_rec_id", pk_int(0, RNG_SEQ_REC)},
        {"sequence_id", col_int(1, RNG_SEQ)},
        {"sequence_name", col_text(DEF_SEQ_NAME, RNG_SEQ_NAME, ColCheck::name_check())},
        {"sequence_enable", col_int(Sw::SW_ON, SWS)},
        {"sequence_type", col_int(SeqType::SEQ_TYPE_FASN, SEQ_TYPES)},
        {"tightening_repeat", col_int(1, RNG_TR)},
        {"ng_stop", col_int(0, RNG_NG_STOP)},
        {"ok_sequence", col_int(Sw::SW_ON, SWS)},
        {"ok_sequence_stop", col_int(Sw::SW_OFF, SWS)},
        {"sequence_timeout", col_real(DEF_SEQ_TMOUT, RNG_SEQ_TMOUT)},
        {"dt_tt", col_int(SeqTmcnt::SEQ_TMCNT_OFF, SEQ_TMCNTS)},
        {"dt_time", col_int(DEF_SEQ_DT, RNG_SEQ_DT)},
        {"tt_time", col_int(DEF_SEQ_TT, RNG_SEQ_TT)},
        {"keep_pre_step", col_int(SeqShowstep::SEQ_SHOWSTEP_LAST, SEQ_SHOWSTEPS)},
        {"text_message", col_text(DEF_TXTMSG, RNG_TXTMSG)},
        {"image_message", col_text(DEF_IMGMSG_FN, RNG_IMGMSG_FN)},
        {"sequence_delay", col_real(DEF_SEQ_DELAY, RNG_SEQ_DELAY)},
        {"rev_force", col_int(DEF_REV_FORCE, RNG_REV_FORCE)},
        {"rev_rpm", col_int(DEF_REV_RPM, RNG_REV_RPM_DEF)},
        {"rev_direction", col_int(RevDir::REV_DIR_CCW, REV_DIRS)},
        {"ok_rev_disable", col_int(Sw::SW_OFF, SWS)},
        {"ng_rev_disable", col_int(Sw::SW_OFF, SWS)},
        {"rev_cnt_mode", col_int(RevCntmode::REV_CNTMODE_OFF, REV_CNTMODES)},
        {"rev_threshold_torque", col_real(0.0, RNG_REV_THRES_TOR_NM_DEF)},
        {"torque_unit", col_int(TOR_UNIT_NM, tor_unit_names())},
        {"tool_sn", col_text(none(), RNG_TOOL_SN)},
        {"select_tool", col_text(none(), RNG_TOOL_NAME)},
        {"rev_threshold_angle", col_int(0, RNG_REV_THRES_ANG)},
        {"seq_high_angle", col_int(30600, RNG_SEQ_HI_ANG)},
        {"seq_low_angle", col_int(0, RNG_SEQ_LO_ANG)},
    };
}

// Keyed by job_id, seq_rec_id and step_rec_id, which ties each step to one sequence record of one
// job. Several torque, speed and tapping columns give only a default with no options, so no range
// is declared for them here.
TableSchema step_table()
{
    return {
        {"job_id", pk_int(1, RNG_JOB)},
        {"seq_rec_id", pk_int(0, RNG_SEQ_REC)},
        {"step_rec_id", pk_int(0, RNG_STEP_REC)},
        {"sequence_id", col_int(1, RNG_SEQ)},
        {"step_id", col_int(1, RNG_STEP)},
        {"step_name", col_text(DEF_STEP_NAME, RNG_STEP_NAME, ColCheck::name_check())},
        {"target_type", col_int(TarType::TAR_TYPE_TOR, TAR_TYPES)},
        {"target_angle", col_int(DEF_TAR_ANG, RNG_TAR_ANG)},
        {"target_torque", col_real(DEF_TAR_TOR_NM)},
        {"delay_time", col_real(0.0, RNG_STEP_DELAY)},
        {"tool_direction", col_int(Dir::DIR_CW, DIRS)},
        {"step_rpm", col_int(DEF_STEP_RPM)},
        {"offset_direction", col_int(Sign::SIGN_PLUS, SIGNS)},
        {"torque_jointoffset", col_real(DEF_JO_TOR_NM)},
        {"monitoring_mode", col_int(TarMon::TAR_MON_HILO, TAR_MONS)},
        {"torque_win_target", col_real(DEF_TAR_TOR_NM)},
        {"torque_win", col_int(DEF_TOR_WIN, RNG_TOR_WIN_PCT)},
        {"angle_win_target", col_int(DEF_TAR_ANG, RNG_TAR_ANG)},
        {"angle_win", col_int(DEF_ANG_WIN, RNG_ANG_WIN_PCT)},
        {"high_torque", col_real(DEF_HI_TOR_NM)},
        {"low_torque", col_real(DEF_LO_TOR_NM)},
        {"monitoring_angle", col_int(AngMon::ANG_MON_OFF, ANG_MONS)},
        {"high_angle", col_int(30600, RNG_HI_ANG)},
        {"low_angle", col_int(0, RNG_LO_ANG)},
        {"torque_unit", col_int(TOR_UNIT_NM, tor_unit_names())},
        {"angle_mode", col_int(AngAcc::ANG_ACC_INC, ANG_ACCS)},
        {"step_k_value", col_real(DEF_STEP_K, RNG_STEP_K)},
        {"interrupt_alarm", col_int(Sw::SW_ON, SWS)},
        {"threshold_mode", col_int(ThresMode::THRES_MODE_OFF, THRES_MODES)},
        {"threshold_torque", col_real(DEF_THRES_TOR_NM)},
        {"threshold_angle", col_int(0, RNG_THRES_ANG)},
        {"downshift_mode", col_int(DsMode::DS_MODE_OFF, DS_MODES)},
        {"downshift_torque", col_real(DEF_DS_TOR_NM)},
        {"downshift_angle", col_int(0, RNG_DS_ANG)},
        {"downshift_speed", col_int(DEF_DS_RPM)},
        {"advanced_mode", col_int(AdvMode::ADV_MODE_OFF, ADV_MODES)},
        {"tapping_target_torque", col_real(DEF_TAP_TAR_TOR_NM)},
        {"tapping_speed", col_int(DEF_TAP_RPM)},
        {"tapping_high_torque", col_real(DEF_TAP_HI_TOR_NM)},
        {"tapping_low_torque", col_real(DEF_TAP_LO_TOR_NM)},
        {"engaging_torque", col_int(DEF_ENG_TOR_PCT, RNG_ENG_TOR_PCT)},
        {"engaging_speed", col_int(DEF_ENG_RPM)},
        {"engaging_angle", col_int(DEF_ENG_ANG, RNG_ENG_ANG)},
        {"engaging_time", col_real(DEF_ENG_TIME, RNG_ENG_TIME)},
    };
}

// Keyed by the text serial number, whose default is null. job_id and sequence_id here are plain
// columns that give the tool's selected job and sequence.
TableSchema tool_table()
{
    return {
        {"tool_sn", pk_text(none(), RNG_TOOL_SN)},
        {"tool_type", col_text(none(), RNG_TOOL_MDL)},
        {"tool_id", col_int(1, RNG_TOOL_ID)},
        {"tool_name", col_text(none(), RNG_TOOL_NAME)},
        {"tool_leverthreshold", col_int(LeverSensLvl::LEVER_SENS_LVL_LO, LEVER_SENS_LVLS)},
        {"tool_trigger", col_int(ToolTrig::TOOL_TRIG_LEVER, TOOL_TRIGS)},
        {"tool_led", col_int(LedMode::LED_MODE_START_ONLY, LED_MODES)},
        {"start_delay", col_real(0.0, RNG_TOOL_START_DELAY)},
        {"job_id", col_int(1, RNG_JOB)},
        {"sequence_id", col_int(1, RNG_SEQ)},
        {"torque_unit", col_int(TOR_UNIT_NM, tor_unit_names())},
        {"language", col_int(RecLang::LANG_EN, LANG_ENTS)},
        {"batch_mode", col_int(BatchCnt::BATCH_CNT_DEC, BATCH_CNTS)},
        {"tool_buzzer_mode", col_int(Sw::SW_ON, SWS)},
        {"memory", col_int(Sw::SW_ON, SWS)},
        {"torque_filter", col_real(0.0)},
        {"master_down_torque", col_int(0, RNG_MASTER_DS_TOR_PCT)},
        {"master_down_speed", col_int(0, RNG_MASTER_DS_SP_PCT)},
        {"tool_connect_mode", col_int(ToolCmode::TOOL_CMODE_SA, TOOL_CMODES)},
        {"offline_immediately_disable", col_int(Sw::SW_OFF, SWS)},
        {"fastening_data_type", col_int(FasndataType::FASNDATA_TYPE_GRAPH, FASNDATA_TYPES)},
        {"lcd_outage_time", col_int(0, RNG_TOOL_LCD_OFF_TIME)},
        {"power_outage_time", col_int(0, RNG_TOOL_PWR_OFF_TIME)},
        {"datalog_frequency", col_real(DEF_DATA_SR, RNG_DATA_SR)},
        {"curve_lie_mode", col_int(DEF_CURVE_LIE_MODE(), SWS.options())},
        {"data_retention_cycle", col_int(Sw::SW_OFF, SWS)},
        {"lcd_switch_job", col_int(Sw::SW_ON, SWS)},
        {"graph_ang_mode", col_int(GraphAngMode::GRAPH_ANG_MODE_STEP, GRAPH_ANG_MODES)},
    };
}

// Has no key column. db_version defaults to DEF_APP_DB_VER, and its eq check passes only that
// exact text.
TableSchema device_table()
{
    return {
        {"db_version", col_text(DEF_APP_DB_VER, {}, ColCheck::eq(DEF_APP_DB_VER))},
        {"device_id", col_int(1, RNG_DEV_ID)},
        {"device_name", col_text(DEF_DEV_NAME, RNG_DEV_NAME)},
        {"language", col_int(RecLang::LANG_EN, LANG_ENTS)},
        {"datalog_frequency", col_int(DataSr::DATA_SR_1MS, DATA_SRS)},
        {"diskfull_warning", col_int(DEF_STO_WARN_PCT, RNG_STO_WARN_PCT)},
        {"cyclic_record", col_int(REC_KEEP_ALL)},
        {"curve_record", col_int(0)},
        {"angle_type", col_int(AngType::ANG_TYPE_STEP, ANG_TYPES)},
        {"modbus_types", col_int(ModbusType::MODBUS_TYPE_RTU, MODBUS_TYPES)},
        {"connect_mode", col_int(ConnMode::CONN_MODE_WIFI, CONN_MODES)},
        {"color_okJob", col_int(OkColor::OK_COLOR_YELLOW, OK_COLORS)},
        {"color_okSeq", col_int(OkColor::OK_COLOR_YELLOW, OK_COLORS)},
        {"server_port", col_int(DEF_TCP_SERV_PORT, RNG_IP_PORT)},
        {"home_page_style", col_int(HomeStyle::HOME_STYLE_SINGLE, HOME_STYLES)},
        {"unit", col_int(TOR_UNIT_NM, tor_unit_names())},
        {"wifi_disconnect", col_int(0, RNG_AUTO_DISC_SECS)},
        {"front_curve_scale", col_int(DEF_FRONT_CURVE_SCALE_PCT, RNG_CURVE_SCALE_PCT)},
        {"back_curve_frequency", col_int(BackCurveSr::BACK_CURVE_SR_1MS, BACK_CURVE_SRS)},
        {"back_curve_scale", col_int(DEF_BACK_CURVE_SCALE_PCT, RNG_CURVE_SCALE_PCT)},
        {"vorp_server", col_int(Sw::SW_ON, SWS)},
    };
}

// Keyed by the barcode text, with an empty string as its default.
TableSchema barcode_table()
{
    return {
        {"barcode", pk_text(QStringLiteral(""), RNG_BACODE_TEXT)},
        {"mask_from", col_int(1, RNG_BACODE_TEXT)},
        {"mask_count", col_int(1, RNG_BACODE_TEXT)},
        {"barcode_enable", col_int(BarcodeMode::BARCODE_MODE_BS, BARCODE_MODES)},
        {"selected_job", col_int(1, RNG_JOB)},
        {"selected_seq", col_int(1, RNG_SEQ)},
    };
}

// Starts with the administrator columns. The account and the privilege each pass an eq check only
// at their defaults, so both are fixed values. The loops that follow add the numbered login slots
// and the function passwords.
TableSchema operator_table()
{
    // The administrator password uses chrs over digits; the user and function passwords use chrx.
    // Those columns default to null except in slot 1.
    const ColCheck pwd_digits = ColCheck::chrs(digits);
    const ColCheck pwd_digits_or_empty = ColCheck::chrx(digits);
    TableSchema t = {
        {"login_flag", col_int(LoginSt::LOGIN_ST_LOGOUT, LOGIN_STS)},
        {"admin_account", col_text(DEF_ADMIN_ACC, RNG_ADMIN_ACC, ColCheck::eq(DEF_ADMIN_ACC))},
        {"adminpwd", col_text(DEF_ADMIN_PWD(), RNG_USER_PWD, pwd_digits)},
        {"privilege",
         col_int(OpPriv::OP_PRIV_ADMIN, OP_PRIVS, ColCheck::eq(enum_value(OpPriv::OP_PRIV_ADMIN)))},
    };
    // Each slot adds four columns whose names come from the user_*_col helpers, so N slots add 4N
    // columns. Slot 1 alone gets the default account and password, manager privilege and the chrs
    // account check. Every other slot starts with a null account and password, user privilege and
    // the chrx check.
    for (int slot = 1; slot <= MAX_LOGIN_USERS; ++slot) {
        const bool first = slot == 1;
        t.insert(user_acc_col(slot),
                 col_text(first ? QVariant(DEF_USER1_ACC) : none(), RNG_USER_ACC,
                          first ? ColCheck::chrs(acc_chrs) : ColCheck::chrx(acc_chrs)));
        // Every user password, slot 1 included, is checked with pwd_digits_or_empty.
        t.insert(user_pwd_col(slot), col_text(first ? QVariant(DEF_USER1_PWD()) : none(),
                                              RNG_USER_PWD, pwd_digits_or_empty));
        t.insert(user_priv_col(slot),
                 col_int(first ? OpPriv::OP_PRIV_MNGR : OpPriv::OP_PRIV_USER, OP_PRIVS));
        // The permission text gets the same default in every slot, with no options or check.
        t.insert(user_perm_col(slot), col_text(DEF_USER_PERM));
    }
    // Seven password columns for protected functions, each null by default and checked like the
    // user passwords.
    for (const char *col : {"enable_pwd", "disable_pwd", "confirm_pwd", "clear_pwd",
                            "seq_clear_pwd", "skip_pwd", "data_retention_cycle_pwd"})
        t.insert(QString::fromLatin1(col), col_text(none(), RNG_FUNC_PWD, pwd_digits_or_empty));
    return t;
}

TableSchema datafield_table()
{
    // The history list's column switches; three names keep the spelling
    // "downshfit" that existing files carry.
    static const std::pair<const char *, Sw> cols[] = {
        {"job_name", Sw::SW_ON},
        {"sequence_name", Sw::SW_ON},
        {"tool_name", Sw::SW_ON},
        {"step_id", Sw::SW_ON},
        {"final_time", Sw::SW_OFF},
        {"direction", Sw::SW_OFF},
        {"torque", Sw::SW_ON},
        {"unit", Sw::SW_ON},
        {"step_angle", Sw::SW_ON},
        {"total_angle", Sw::SW_ON},
        {"count", Sw::SW_ON},
        {"total_count", Sw::SW_ON},
        {"status", Sw::SW_ON},
        {"error_message", Sw::SW_OFF},
        {"barcode", Sw::SW_OFF},
        {"rundown_speed", Sw::SW_OFF},
        {"target_torque", Sw::SW_OFF},
        {"target_angle", Sw::SW_OFF},
        {"high_torque", Sw::SW_OFF},
        {"low_torque", Sw::SW_OFF},
        {"high_angle", Sw::SW_OFF},
        {"low_angle", Sw::SW_OFF},
        {"threshold_torque", Sw::SW_OFF},
        {"threshold_angle", Sw::SW_OFF},
        {"downshfit_torque", Sw::SW_OFF},
        {"downshfit_angle", Sw::SW_OFF},
        {"downshfit_speed", Sw::SW_OFF},
    };
    // Each entry becomes an integer switch column with SWS as its options and the paired member as
    // its default, e.g. job_name on and final_time off.
    TableSchema t;
    for (const auto &[name, def] : cols)
        t.insert(QString::fromLatin1(name), col_int(def, SWS));
    return t;
}

// Keyed by conf_id. The four limits are plain integers, and their defaults equal tool_spec's
// Min_Torque, Max_Torque, Min_RPM and Max_RPM (84, 1200, 60, 700).
TableSchema modbus_tool_table()
{
    return {
        {"conf_id", pk_int(1, RNG_MBUS_TOOL)},
        {"tool_sn", col_text(none(), RNG_TOOL_SN)},
        {"tool_type", col_text(none(), RNG_TOOL_MDL)},
        {"tool_name", col_text(none(), RNG_TOOL_NAME)},
        {"min_torque", col_int(84)},
        {"max_torque", col_int(1200)},
        {"min_rpm", col_int(60)},
        {"max_rpm", col_int(700)},
    };
}

TableSchema tool_spec_table()
{
    // The fields of a tool's system block, same names, same order.
    static const std::pair<const char *, int> cols[] = {
        {"Type_Num", 0},           {"Max_Batt_Temp", 60},    {"Min_Batt_Temp", 0},
        {"Max_Motor_Temp", 80},    {"Min_Motor_Temp", 0},    {"Max_Mos_Temp", 80},
        {"Min_Mos_Temp", 0},       {"Max_Vin", 350},         {"Min_Vin", 280},
        {"Max_Vin2", 175},         {"Min_Vin2", 145},        {"Max_Current", 2000},
        {"Max_Rev_Current", 2000}, {"Max_Motor_RPM", 25},    {"Motor_Gearbox", 2652},
        {"Max_RPM_Slope", 2000},   {"Max_HQ_Torque", 1320},  {"Max_Torque", 1200},
        {"Max_RPM", 700},          {"Min_Torque", 84},       {"Min_RPM", 60},
        {"Pgain", 2000},           {"Igain", 200},           {"Pgain2", 2000},
        {"Igain2", 200},           {"Pgain3", 2000},         {"Igain3", 200},
        {"AD_TrqADC_Zero", 0},     {"AD_Trigger_Press", 0},  {"AD_Trigger_Release", 0},
        {"AD_Trigger_PushDw", 0},  {"AD_Trigger_PushUp", 0},
    };
    // Tool_SN is the key with an empty text default, followed by the 32 named integer fields.
    TableSchema t = {
        {"Tool_SN", pk_text(QStringLiteral(""))},
        {"Type_Name", col_text(QStringLiteral(""))},
    };
    for (const auto &[name, def] : cols)
        t.insert(QString::fromLatin1(name), col_int(def));
    // The bound is inclusive, so each of the first two loops adds 11 columns (suffixes 0 to 10).
    // Each of the last two adds 6 columns (0 to 5), giving 2 + 32 + 11 + 11 + 6 + 6 = 68 columns
    // in all.
    for (int i = 0; i <= 10; ++i)
        t.insert(QStringLiteral("s32TrqAry%1").arg(i), col_int(0));
    for (int i = 0; i <= 10; ++i)
        t.insert(QStringLiteral("s32TrqADCAry%1").arg(i), col_int(0));
    for (int i = 0; i <= 5; ++i)
        t.insert(QStringLiteral("s32M120MotRPM%1").arg(i), col_int(0));
    for (int i = 0; i <= 5; ++i)
        t.insert(QStringLiteral("u16M120PwmCnt%1").arg(i), col_int(0));
    return t;
}

// Has no key column; the event and wave columns take their options from OEVTS and WAVES.
TableSchema output_table()
{
    return {
        {"output_pin", col_int(0)},
        {"output_event", col_int(Oevt::OEVT_NONE, OEVTS)},
        {"output_tool_sn", col_text(none(), RNG_TOOL_SN)},
        {"output_tool_name", col_text(none(), RNG_TOOL_NAME)},
        {"output_tool_job", col_int(0, RNG_OUTPUT_JOB)},
        {"wave", col_int(Wave::WAVE_NONE, WAVES)},
        {"wave_on", col_int(0)},
    };
}

} // namespace

const Schemas &schemas()
{
    // A function-local static is initialised exactly once, even when several threads make the
    // first call together. Every table function therefore runs only on that first call, and
    // callers share the one result.
    static const Schemas s = {
        {"job", job_table()},
        {"sequence", sequence_table()},
        {"step", step_table()},
        {"tool", tool_table()},
        {"device", device_table()},
        {"barcode", barcode_table()},
        {"operator", operator_table()},
        {"datafield", datafield_table()},
        {"modbus_tool", modbus_tool_table()},
        {"tool_spec", tool_spec_table()},
        {"output", output_table()},
    };
    return s;
}

const Schemas &sess_schemas()
{
    // An empty, unchanging set; callers iterating it see no tables.
    static const Schemas s;
    return s;
}

const QStringList &cfg_setting_tables()
{
    // Lists device, operator and datafield, the three tables that have no key column among those
    // declared for settings.
    static const QStringList names = {"device", "operator", "datafield"};
    return names;
}
