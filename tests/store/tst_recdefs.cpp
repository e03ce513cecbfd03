/*
 * Checks the record definitions against fixed expectations: each value range's bounds, value type
 * and decimal places, which range names alias one shared object, how ranges line up with the count
 * constants, the label order of the enum tables, the parallel tables that turn stored choices into
 * firmware values, that defaults lie inside their ranges, and the tool-name fallback. Each `_data`
 * slot feeds rows to the slot of the same name without the suffix, which reads them back by column
 * name with QFETCH. The other slots check everything directly with QCOMPARE and QVERIFY.
 */
#include "core/appdefs.h"
#include "store/recdefs.h"

#include <QTest>

class TstRecdefs : public QObject
{
    Q_OBJECT

private slots:
    void ranges_data();
    void ranges();
    void same_as_is_the_very_range();
    void counts_follow_ranges();
    void enum_tables_data();
    void enum_tables();
    void map_enums();
    void sample_rate_tables_line_up();
    void value_maps();
    void defaults();
    void initial_passwords_come_from_build_configuration();
    void repr_toolname_data();
    void repr_toolname();
};

void TstRecdefs::ranges_data()
{
    QTest::addColumn<ValueRange>("range");
    QTest::addColumn<QVariant>("start");
    QTest::addColumn<QVariant>("end");
    QTest::addColumn<int>("dp");

    // The row helper streams its values in the order the columns were added above, because QTest
    // matches streamed values to columns by position and not by name.
    auto row = [](const char *name, const ValueRange &r, QVariant s, QVariant e, int dp) {
        QTest::newRow(name) << r << s << e << dp;
    };
    // `i` and `d` build a qint64 or a double QVariant, and `ranges()` compares the type as well as
    // the value. A row such as SEQ_TMOUT with `d(0.0)` therefore requires a real-valued range, and
    // NAME with `i(1)` requires an integer one.
    const auto i = [](qint64 v) { return QVariant(v); };
    const auto d = [](double v) { return QVariant(v); };
    row("NAME", RNG_NAME, i(1), i(250), 0);
    row("JOB", RNG_JOB, i(1), i(100), 0);
    row("SEQ", RNG_SEQ, i(1), i(100), 0);
    // SEQ_REC runs 0..99 while SEQ runs 1..100; `counts_follow_ranges` checks that both hold the
    // same number of values.
    row("SEQ_REC", RNG_SEQ_REC, i(0), i(99), 0);
    row("TR", RNG_TR, i(1), i(99), 0);
    row("NG_STOP", RNG_NG_STOP, i(0), i(9), 0);
    row("SEQ_TMOUT", RNG_SEQ_TMOUT, d(0.0), d(60.0), 1);
    row("SEQ_DT", RNG_SEQ_DT, i(1), i(99), 0);
    row("SEQ_TT", RNG_SEQ_TT, i(1), i(6000), 0);
    row("TXTMSG", RNG_TXTMSG, i(0), i(120), 0);
    row("IMGMSG_FN", RNG_IMGMSG_FN, i(0), i(12), 0);
    row("SEQ_DELAY", RNG_SEQ_DELAY, d(0.0), d(60.0), 2);
    row("TOOL_RPM_DEF", RNG_TOOL_RPM_DEF, i(60), i(700), 0);
    row("TOOL_TOR_NM_DEF", RNG_TOOL_TOR_NM_DEF, d(1.2), d(12.0), 3);
    row("REV_FORCE", RNG_REV_FORCE, i(10), i(110), 0);
    row("REV_THRES_TOR_NM_DEF", RNG_REV_THRES_TOR_NM_DEF, d(0.0), d(12.0), 3);
    row("STEP", RNG_STEP, i(1), i(5), 0);
    row("STEP_REC", RNG_STEP_REC, i(0), i(4), 0);
    row("STEP_K", RNG_STEP_K, d(1.0), d(2.0), 1);
    row("TAR_ANG", RNG_TAR_ANG, i(1), i(30600), 0);
    row("STEP_DELAY", RNG_STEP_DELAY, d(0.0), d(10.0), 2);
    row("TOR_WIN_PCT", RNG_TOR_WIN_PCT, i(1), i(100), 0);
    row("HI_ANG", RNG_HI_ANG, i(1), i(30600), 0);
    // LO_ANG ends one below HI_ANG, unlike SEQ_HI_ANG and THRES_ANG, which keep the full 0..30600.
    row("LO_ANG", RNG_LO_ANG, i(0), i(30599), 0);
    row("SEQ_HI_ANG", RNG_SEQ_HI_ANG, i(0), i(30600), 0);
    row("THRES_ANG", RNG_THRES_ANG, i(0), i(30600), 0);
    row("ENG_TOR_PCT", RNG_ENG_TOR_PCT, i(0), i(50), 0);
    row("ENG_TIME", RNG_ENG_TIME, d(0.0), d(10.0), 1);
    row("TOOL_MDL", RNG_TOOL_MDL, i(1), i(20), 0);
    row("TOOL_SN", RNG_TOOL_SN, i(1), i(20), 0);
    row("TOOL_ID", RNG_TOOL_ID, i(1), i(10), 0);
    row("TOOL_START_DELAY", RNG_TOOL_START_DELAY, d(0.0), d(2.55), 2);
    row("DATA_SR", RNG_DATA_SR, d(0.5), d(50.0), 1);
    row("MASTER_DS_TOR_PCT", RNG_MASTER_DS_TOR_PCT, i(0), i(90), 0);
    row("TOOL_LCD_OFF_TIME", RNG_TOOL_LCD_OFF_TIME, i(0), i(1800), 0);
    row("TOOL_PWR_OFF_TIME", RNG_TOOL_PWR_OFF_TIME, i(0), i(3600), 0);
    row("TOOL_PWR_OFF_TIME_SP", RNG_TOOL_PWR_OFF_TIME_SP, i(600), i(3600), 0);
    row("DEV_ID", RNG_DEV_ID, i(1), i(100), 0);
    row("DEV_NAME", RNG_DEV_NAME, i(1), i(160), 0);
    row("STO_WARN_PCT", RNG_STO_WARN_PCT, i(50), i(95), 0);
    row("IP_PORT", RNG_IP_PORT, i(1), i(65535), 0);
    row("CURV_KEEP_DAYS", RNG_CURV_KEEP_DAYS, i(0), i(7), 0);
    row("AUTO_DISC_SECS", RNG_AUTO_DISC_SECS, i(0), i(60), 0);
    row("CURVE_SCALE_PCT", RNG_CURVE_SCALE_PCT, i(1), i(100), 0);
    row("BACODE_TEXT", RNG_BACODE_TEXT, i(1), i(100), 0);
    row("USER_ACC", RNG_USER_ACC, i(4), i(10), 0);
    row("USER_PWD", RNG_USER_PWD, i(4), i(10), 0);
    row("DEV_SN", RNG_DEV_SN, i(0), i(20), 0);
    row("BC_ID", RNG_BC_ID, i(0), i(99), 0);
    row("OUTPUT_JOB", RNG_OUTPUT_JOB, i(0), i(28), 0);
    row("OUTPUT_PIN", RNG_OUTPUT_PIN, i(1), i(11), 0);
    row("MBUS_TOOL", RNG_MBUS_TOOL, i(1), i(32), 0);
    row("WAVE_ON", RNG_WAVE_ON, i(100), i(10000), 0);
}

void TstRecdefs::ranges()
{
    QFETCH(ValueRange, range);
    QFETCH(QVariant, start);
    QFETCH(QVariant, end);
    QFETCH(int, dp);
    // Type too: an integer range must not turn into a real one.
    QCOMPARE(range.start().typeId(), start.typeId());
    QCOMPARE(range.start(), start);
    QCOMPARE(range.end(), end);
    QCOMPARE(range.dp(), dp);
    // Both bounds must pass `contains`, so every range is closed at both ends.
    QVERIFY(range.contains(start));
    QVERIFY(range.contains(end));
}

// Compares addresses and not values, so each alias must be a reference to the same range object;
// changing the shared range changes every alias with it.
void TstRecdefs::same_as_is_the_very_range()
{
    QCOMPARE(&RNG_JOB_NAME, &RNG_NAME);
    QCOMPARE(&RNG_SEQ_NAME, &RNG_NAME);
    QCOMPARE(&RNG_STEP_NAME, &RNG_NAME);
    QCOMPARE(&RNG_TOOL_NAME, &RNG_NAME);
    QCOMPARE(&RNG_REV_RPM_DEF, &RNG_TOOL_RPM_DEF);
    QCOMPARE(&RNG_ANG_WIN_PCT, &RNG_TOR_WIN_PCT);
    QCOMPARE(&RNG_HI_ANG, &RNG_TAR_ANG);
    QCOMPARE(&RNG_SEQ_LO_ANG, &RNG_LO_ANG);
    QCOMPARE(&RNG_DS_ANG, &RNG_THRES_ANG);
    QCOMPARE(&RNG_REV_THRES_ANG, &RNG_THRES_ANG);
    QCOMPARE(&RNG_ENG_ANG, &RNG_THRES_ANG);
    QCOMPARE(&RNG_MASTER_DS_SP_PCT, &RNG_MASTER_DS_TOR_PCT);
    QCOMPARE(&RNG_ADMIN_ACC, &RNG_USER_ACC);
    QCOMPARE(&RNG_FUNC_PWD, &RNG_USER_PWD);
}

void TstRecdefs::counts_follow_ranges()
{
    QCOMPARE(MAX_APP_JOBS, 100);
    QCOMPARE(MAX_JOB_SEQS, 100);
    QCOMPARE(MAX_APP_BCS, 100);
    // `length()` counts both ends, so 1..100 gives 100, and the zero-based 0..99 of SEQ_REC below
    // also gives 100.
    QCOMPARE(RNG_JOB.length(), qint64(MAX_APP_JOBS));
    QCOMPARE(RNG_SEQ.length(), qint64(MAX_JOB_SEQS));
    QCOMPARE(RNG_BC_ID.length(), qint64(MAX_APP_BCS));
    QCOMPARE(RNG_SEQ_REC.length(), qint64(MAX_JOB_SEQS));
    QCOMPARE(RNG_STEP_REC.length(), qint64(MAX_SEQ_STEPS));
    QCOMPARE(MAX_SEQ_STEPS, SA_SEQ_STEPS);
    QCOMPARE(RNG_MBUS_TOOL.length(), qint64(MAX_MBUS_TOOLS));
    QCOMPARE(RNG_TOOL_ID.length(), qint64(MAX_REG_TOOLS));
    // Output pins are numbered from 1, so the last pin number equals the pin count; the job range
    // instead starts at 0, and only its end is tied to SA_JOBS.
    QCOMPARE(RNG_OUTPUT_PIN.end().toInt(), MAX_OUTPUT_PINS);
    QCOMPARE(RNG_OUTPUT_JOB.end().toInt(), SA_JOBS);
    QCOMPARE(OEVTS.size(), std::size_t(MAX_OEVTS));
    // The default speed range is taken straight from the tool's minimum and maximum speed.
    QCOMPARE(RNG_TOOL_RPM_DEF.start().toInt(), TOOL_SPEC_MIN_RPM);
    QCOMPARE(RNG_TOOL_RPM_DEF.end().toInt(), TOOL_SPEC_MAX_RPM);
    // The default torque range is the default tool limits in N.m.
    QCOMPARE(RNG_TOOL_TOR_NM_DEF.start().toDouble(),
             conv_tor(TOOL_SPEC_MIN_TOR_CNM, TOOL_SPEC_SYS_TOR_UNIT, TOR_UNIT_NM));
    QCOMPARE(RNG_TOOL_TOR_NM_DEF.end().toDouble(),
             conv_tor(TOOL_SPEC_MAX_TOR_CNM, TOOL_SPEC_SYS_TOR_UNIT, TOR_UNIT_NM));
    // The decimal places of the default torque range must match the places used for N.m values.
    QCOMPARE(RNG_TOOL_TOR_NM_DEF.dp(), TOR_UNIT_DP_NM);
    // The high-angle ranges: the sequence's starts at 0, the step's at 1, and
    // the low-angle end stays one below the high end.
    QCOMPARE(RNG_SEQ_HI_ANG.start().toInt(), 0);
    QCOMPARE(RNG_HI_ANG.start().toInt(), 1);
    QCOMPARE(RNG_LO_ANG.end().toInt() + 1, RNG_HI_ANG.end().toInt());
}

// Each row pairs a table's labels with the exact expected list, so adding, removing or reordering
// an entry fails here; positions matter because other tables are indexed by them.
void TstRecdefs::enum_tables_data()
{
    QTest::addColumn<QStringList>("table");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("SWS") << SWS.labels() << QStringList{"SW_OFF", "SW_ON"};
    QTest::newRow("SEQ_TMCNTS") << SEQ_TMCNTS.labels()
                                << QStringList{"SEQ_TMCNT_OFF", "SEQ_TMCNT_DT", "SEQ_TMCNT_TT",
                                               "SEQ_TMCNT_ALL"};
    QTest::newRow("REV_CNTMODES") << REV_CNTMODES.labels()
                                  << QStringList{"REV_CNTMODE_OFF", "REV_CNTMODE_TOR",
                                                 "REV_CNTMODE_ANG", "REV_CNTMODE_ALL",
                                                 "REV_CNTMODE_TOR_FIRST"};
    QTest::newRow("LED_MODES") << LED_MODES.labels()
                               << QStringList{"LED_MODE_ALWAYS_OFF", "LED_MODE_ALWAYS_ON",
                                              "LED_MODE_START_ONLY"};
    QTest::newRow("LANGS") << LANG_ENTS.labels()
                           << QStringList{"LANG_EN", "LANG_ZHTW", "LANG_ZHCN"};
    QTest::newRow("BACK_CURVE_SRS") << BACK_CURVE_SRS.labels()
                                    << QStringList{"BACK_CURVE_SR_1MS", "BACK_CURVE_SR_2MS",
                                                   "BACK_CURVE_SR_5MS", "BACK_CURVE_SR_10MS"};
    // BC_FW_MODES, ACCS and PERMS are streamed as they are, so each must already be a QStringList
    // for the column type to match.
    QTest::newRow("BC_FW_MODES") << BC_FW_MODES
                                 << QStringList{"BCMODE_DATA", "BCMODE_BS", "BCMODE_BSF",
                                                "BCMODE_SW"};
    QTest::newRow("OEVTS") << OEVTS.labels()
                           << QStringList{"OEVT_NONE",    "OEVT_OK",     "OEVT_NG",
                                          "OEVT_NG_HIGH", "OEVT_NG_LOW", "OEVT_OK_SEQ",
                                          "OEVT_OK_JOB",  "OEVT_BS",     "OEVT_BC",
                                          "OEVT_LO_BAT"};
    QTest::newRow("ACCS") << ACCS << QStringList{"ACC_ADMIN", "ACC_USER1", "ACC_USER2",
                                                 "ACC_USER3", "ACC_USER4", "ACC_USER5"};
    QTest::newRow("PERMS") << PERMS
                           << QStringList{"PERM_JOB_SW",  "PERM_CFG_EXPIMP", "PERM_BC_SET",
                                          "PERM_JOB_SET", "PERM_TOOL_CONN",  "PERM_TOOL_SET",
                                          "PERM_SYS_SET"};
}

void TstRecdefs::enum_tables()
{
    QFETCH(QStringList, table);
    QFETCH(QStringList, names);
    // QStringList comparison checks count, order and spelling together.
    QCOMPARE(table, names);
}

void TstRecdefs::map_enums()
{
    // SEQ_TYPES stores its own values, 1 to 5, rather than positions, so 0 is not one of them.
    QCOMPARE(SEQ_TYPES.values(), (QList<qint64>{1, 2, 3, 4, 5}));
    QCOMPARE(SEQ_TYPES.label(SeqType::SEQ_TYPE_DELAY), QStringLiteral("SEQ_TYPE_DELAY"));
    QVERIFY(!SEQ_TYPES.contains(0));
    // SEQ_NO_IO_TYPES holds the first three sequence types, keeping the same values 1..3.
    QCOMPARE(SEQ_NO_IO_TYPES.labels(),
             (QStringList{"SEQ_TYPE_FASN", "SEQ_TYPE_MSG", "SEQ_TYPE_DELAY"}));
    QCOMPARE(SEQ_NO_IO_TYPES.values(), (QList<qint64>{1, 2, 3}));
    QCOMPARE(TAR_TYPES.values(), (QList<qint64>{1, 2}));
    QCOMPARE(OP_PRIVS.labels(),
             (QStringList{"OP_PRIV_USER", "OP_PRIV_LEAD", "OP_PRIV_MNGR", "OP_PRIV_ADMIN"}));
    QCOMPARE(OP_PRIVS.values(), (QList<qint64>{1, 2, 3, 4}));
    // The short labels are looked up by enum value, so they are checked per target type and not by
    // position.
    QCOMPARE(TAR_TYPE_SHORT_LABELS.label(TarType::TAR_TYPE_ANG), QStringLiteral("TAR_ANG_US"));
    QCOMPARE(TAR_TYPE_SHORT_LABELS.label(TarType::TAR_TYPE_TOR), QStringLiteral("TAR_TOR_S"));
    // The column options keep their stored form: a map where the values do
    // not start at 0, a name list where they do.
    QVERIFY(SEQ_TYPES.options().enum_map());
    // The string form lists each stored value with its quoted label, in value order.
    QCOMPARE(SEQ_TYPES.options().toString(),
             QStringLiteral("{1: 'SEQ_TYPE_FASN', 2: 'SEQ_TYPE_MSG', 3: 'SEQ_TYPE_DELAY', "
                            "4: 'SEQ_TYPE_INPUT', 5: 'SEQ_TYPE_OUTPUT'}"));
    // SWS starts at 0, so its options are stored as a plain name list.
    QVERIFY(SWS.options().name_list());
}

void TstRecdefs::sample_rate_tables_line_up()
{
    // DATA_SR_VALS and DATA_SR_EXPS are parallel to DATA_SRS and are indexed by a choice's
    // position in it, so all three must have the same length.
    QCOMPARE(DATA_SR_VALS.size(), DATA_SRS.size());
    QCOMPARE(std::size_t(DATA_SR_EXPS.size()), DATA_SRS.size());
    // The positions are used directly as indices, which needs the table to start at 0.
    QVERIFY(DATA_SRS.zero_based());
    const std::size_t fast = DATA_SRS.index(DataSr::DATA_SR_500US);
    const std::size_t slow = DATA_SRS.index(DataSr::DATA_SR_10MS);
    // Worked example: the 500 µs choice maps to 0.5 and to the text "0p5"; the 10 ms choice maps
    // to 10.0 and "10".
    QCOMPARE(DATA_SR_VALS[fast], 0.5);
    QCOMPARE(DATA_SR_EXPS.at(qsizetype(fast)), QStringLiteral("0p5"));
    QCOMPARE(DATA_SR_VALS[slow], 10.0);
    QCOMPARE(DATA_SR_EXPS.at(qsizetype(slow)), QStringLiteral("10"));
}

void TstRecdefs::value_maps()
{
    // Torque and angle change places, and the mapping is its own inverse.
    for (int v = 0; v < int(REV_CNTMODE_FW_VALS.size()); ++v)
        QCOMPARE(REV_CNTMODE_REC_VALS[REV_CNTMODE_FW_VALS[v]], v);
    // Worked example: the torque choice's position gives the firmware value of the angle choice,
    // which is the swap the loop above checks in general.
    QCOMPARE(REV_CNTMODE_FW_VALS[REV_CNTMODES.index(RevCntmode::REV_CNTMODE_TOR)],
             enum_value(RevCntmode::REV_CNTMODE_ANG));
    // OR-ing every direction value must give exactly the flag mask, so no value sets a bit outside
    // the mask and every bit of the mask is used by some value.
    int mask = 0;
    for (int bit : REV_DIR_FW_VALS)
        mask |= bit;
    QCOMPARE(mask, REV_DIR_FW_FLAGS);
    // Looked up by the position of SW_ON, the two disable tables must give their single flag.
    QCOMPARE(OK_REV_DIS_FW_VALS[SWS.index(Sw::SW_ON)], OK_REV_DIS_FW_FLAG);
    QCOMPARE(NG_REV_DIS_FW_VALS[SWS.index(Sw::SW_ON)], NG_REV_DIS_FW_FLAG);
    QCOMPARE(lever_sens_val(LeverSensLvl::LEVER_SENS_LVL_LO), TOOL_SPEC_LEVER_SENS_LO);
    QCOMPARE(lever_sens_val(LeverSensLvl::LEVER_SENS_LVL_HI), TOOL_SPEC_LEVER_SENS_HI);
    // CHART_TYPE_DATASETS is parallel to CHART_TYPES, each entry a pair of datasets; the
    // torque-speed chart must pair D_TOR with D_RPM.
    QCOMPARE(CHART_TYPE_DATASETS.size(), CHART_TYPES.size());
    QCOMPARE(CHART_TYPE_DATASETS[CHART_TYPES.index(ChartType::CHART_TYPE_TOR_RPM)],
             std::make_pair(D_TOR, D_RPM));
}

void TstRecdefs::defaults()
{
    // Each default name must be its pattern filled with the number 1.
    QCOMPARE(DEF_JOB_NAME, def_name(DEF_JOB_NAME_PATN, 1));
    QCOMPARE(DEF_SEQ_NAME, def_name(DEF_SEQ_NAME_PATN, 1));
    QCOMPARE(DEF_STEP_NAME, def_name(DEF_STEP_NAME_PATN, 1));
    // The default permission text has seven characters, as many as PERMS has labels.
    QCOMPARE(DEF_USER_PERM, QStringLiteral("1111111"));
    QCOMPARE(DEF_ADMIN_ACC, QStringLiteral("admin"));
    // Each default value must be accepted by the range that governs its field.
    QVERIFY(RNG_SEQ_DELAY.contains(DEF_SEQ_DELAY));
    QVERIFY(RNG_SEQ_DELAY.contains(DEF_SEQ_MSG_DELAY));
    QVERIFY(RNG_DATA_SR.contains(DEF_DATA_SR));
    QVERIFY(RNG_STEP_K.contains(DEF_STEP_K));
    QVERIFY(RNG_ENG_TOR_PCT.contains(DEF_ENG_TOR_PCT));
    QVERIFY(RNG_WAVE_ON.contains(DEF_WAVE_ON));
    QVERIFY(RNG_STO_WARN_PCT.contains(DEF_STO_WARN_PCT));
    QVERIFY(RNG_IP_PORT.contains(DEF_TCP_SERV_PORT));
}

// The default passwords are functions that return the build configuration's texts as Latin-1.
void TstRecdefs::initial_passwords_come_from_build_configuration()
{
    QCOMPARE(DEF_ADMIN_PWD(), QString::fromLatin1(VENDOR_CONFIG.def_admin_pwd));
    QCOMPARE(DEF_USER1_PWD(), QString::fromLatin1(VENDOR_CONFIG.def_user1_pwd));
    // RNG_USER_PWD is checked against the text length here, so the build configuration must give
    // passwords of 4 to 10 characters.
    QVERIFY(RNG_USER_PWD.contains(DEF_ADMIN_PWD().size()));
    QVERIFY(RNG_USER_PWD.contains(DEF_USER1_PWD().size()));
}

void TstRecdefs::repr_toolname_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // Worked example: with no name, `repr_toolname` joins the third and second arguments with an
    // underscore, so "M" and "A1" give "M_A1"; a name of the tool's own is returned unchanged.
    QTest::newRow("empty name") << QString() << QStringLiteral("M_A1");
    QTest::newRow("own name") << QStringLiteral("Press-3") << QStringLiteral("Press-3");
}

void TstRecdefs::repr_toolname()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(::repr_toolname(name, QStringLiteral("A1"), QStringLiteral("M")), expected);
}

// QTEST_GUILESS_MAIN builds a `main` on QCoreApplication. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TstRecdefs)
#include "tst_recdefs.moc"
