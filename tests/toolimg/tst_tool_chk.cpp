/*
 * Unit tests for ToolChecker, which checks sequence, step and tool-setting records against one
 * tool's speed and torque limits and keeps a list of error entries. Each test sets the limits with
 * set_specs in a chosen torque unit, then feeds records through verify_tool, verify_seq or
 * verify_step and compares the rendered messages. The step and seq helpers build valid N.m
 * records, so each data row differs from a valid record only in the fields it lists. Limits must
 * be set before any record is verified, or verification throws ToolChkError. verify_seq goes
 * before verify_step so that step entries carry the sequence id as their place.
 */
#include "core/lang.h"
#include "store/recdefs.h"
#include "tooldata/units.h"
#include "toolimg/tool_chk.h"

#include <QtTest>

namespace {

// A tool of 60..700 rpm and 120..1200 cN.m.
ToolSpecs tool(qint64 max_sp = 700, qint64 ds = 0)
{
    // Fields go minimum rpm, maximum rpm, minimum torque, maximum torque in cN.m, then the
    // downshift percentage; specsPerUnit reads them back in this order.
    return ToolSpecs{60, max_sp, 120, 1200, ds};
}

// A valid torque-target step in N.m under high and low limits.
Record step(const Record &changes = {})
{
    // Every value is inside the default tool's limits: 200 rpm within 60..700, target 5.0 within
    // 1.2..12.0 N.m, high torque 5.5 under 13.2 and no joint offset.
    Record r{{"step_id", qint64(1)},
             {"step_rpm", qint64(200)},
             {"target_type", enum_value(TarType::TAR_TYPE_TOR)},
             {"monitoring_mode", enum_value(TarMon::TAR_MON_HILO)},
             {"target_torque", 5.0},
             {"high_torque", 5.5},
             {"torque_win_target", 5.0},
             {"torque_win", qint64(10)},
             {"torque_jointoffset", 0.0},
             {"offset_direction", enum_value(Sign::SIGN_PLUS)},
             {"torque_unit", qint64(TOR_UNIT_NM)}};
    // Fields given in changes replace the defaults, so a row names only what it spoils.
    r.update(changes);
    return r;
}

Record seq(const Record &changes = {})
{
    // A valid sequence: reverse speed 200 rpm and a torque count mode whose threshold of 1.0 N.m
    // is under the 12.0 maximum.
    Record r{{"sequence_id", qint64(1)},
             {"rev_rpm", qint64(200)},
             {"rev_cnt_mode", enum_value(RevCntmode::REV_CNTMODE_TOR)},
             {"rev_threshold_torque", 1.0},
             {"torque_unit", qint64(TOR_UNIT_NM)}};
    r.update(changes);
    return r;
}

// Joins each entry's place and message with " | ", e.g. "Seq-2 Step-3 | The RPM 50 is out of 60 to
// 700"; an empty errs renders the checker's own entries.
QStringList rendered(const ToolChecker &c, const ChkErrs &errs = {})
{
    QStringList out;
    for (const auto &[place, msg] : c.dump_errs(errs))
        out.append(place + QStringLiteral(" | ") + msg);
    return out;
}

// Messages only, without the place, in the order the entries were recorded.
QStringList messages(const ToolChecker &c)
{
    QStringList out;
    for (const auto &pm : c.dump_errs())
        out.append(pm.second);
    return out;
}

} // namespace

class TstToolChk : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void steps_data();
    void steps();
    void sequences_data();
    void sequences();
    void toolSettings();
    void specsPerUnit();
    void placesAndLanguages();
    void testMode();
    void entriesAndClear();
    void unreadableRecords();
};

void TstToolChk::initTestCase()
{
    // Expected texts are English literals, so every test starts in English.
    lang().setup(LANG_EN);
}

void TstToolChk::steps_data()
{
    // Per row: checker unit, tool maximum speed, downshift percentage, changes to the valid step,
    // the step count passed to verify_step and the expected messages in order.
    QTest::addColumn<int>("unit");
    QTest::addColumn<qint64>("max_sp");
    QTest::addColumn<qint64>("ds");
    QTest::addColumn<Record>("changes");
    QTest::addColumn<qint64>("tot_steps");
    QTest::addColumn<QStringList>("expected");

    const int nm = TOR_UNIT_NM;
    // An angle target under window monitoring on 2.0 N.m, with no torque target.
    const Record angle_win{{"target_type", enum_value(TarType::TAR_TYPE_ANG)},
                           {"monitoring_mode", enum_value(TarMon::TAR_MON_WIN)},
                           {"target_torque", 0.0},
                           {"torque_win_target", 2.0}};
    // Returns a changed copy, so shared bases such as t12 and win6 stay as declared for later
    // rows.
    auto with = [](Record r, const Record &more) {
        r.update(more);
        return r;
    };

    QTest::newRow("valid step") << nm << qint64(700) << qint64(0) << Record() << qint64(1)
                                << QStringList();
    // Both speed ends are inclusive: 60 and 700 pass while 59 and 701 fail.
    QTest::newRow("speed at bottom")
        << nm << qint64(700) << qint64(0) << Record{{"step_rpm", qint64(60)}} << qint64(1)
        << QStringList();
    QTest::newRow("speed at top") << nm << qint64(700) << qint64(0)
                                  << Record{{"step_rpm", qint64(700)}} << qint64(1)
                                  << QStringList();
    QTest::newRow("speed one below")
        << nm << qint64(700) << qint64(0) << Record{{"step_rpm", qint64(59)}} << qint64(1)
        << QStringList{"The RPM 59 is out of 60 to 700"};
    QTest::newRow("speed one above")
        << nm << qint64(700) << qint64(0) << Record{{"step_rpm", qint64(701)}} << qint64(1)
        << QStringList{"The RPM 701 is out of 60 to 700"};

    // D = 650 x 15 / 100 = 97.5, rounded away from zero to 98.
    QTest::newRow("downshift 97 on last step")
        << nm << qint64(650) << qint64(15) << Record{{"step_rpm", qint64(97)}} << qint64(1)
        << QStringList{"The final step RPM 97 is lower than master downshift speed 98 (650 x 15%)"};
    // 98 equals the rounded downshift speed and passes, so only a speed strictly lower is refused.
    QTest::newRow("downshift 98 on last step")
        << nm << qint64(650) << qint64(15) << Record{{"step_rpm", qint64(98)}} << qint64(1)
        << QStringList();
    // With step_id 1 of 2 steps the step is not the final one, so the 97 rpm that fails the row
    // above passes here.
    QTest::newRow("downshift not held against an earlier step")
        << nm << qint64(650) << qint64(15) << Record{{"step_rpm", qint64(97)}} << qint64(2)
        << QStringList();
    // Both rules fire, the range entry first; the downshift speed is 700 x 10 / 100 = 70.
    QTest::newRow("the example: last step 3 at 50 rpm, 10 %")
        << nm << qint64(700) << qint64(10)
        << Record{{"step_id", qint64(3)}, {"step_rpm", qint64(50)}} << qint64(3)
        << QStringList{"The RPM 50 is out of 60 to 700",
                       "The final step RPM 50 is lower than master downshift speed 70 (700 x 10%)"};

    // Target type 3 is refused and the step check stops there: the high torque of 99.0, far above
    // the limit, adds no entry.
    QTest::newRow("bad target type ends the step")
        << nm << qint64(700) << qint64(0)
        << Record{{"target_type", qint64(3)}, {"high_torque", 99.0}} << qint64(1)
        << QStringList{"Bad target(3)"};
    // Rules that come before the target type still report, so the speed entry precedes the
    // bad-target entry.
    QTest::newRow("bad target type after the speed")
        << nm << qint64(700) << qint64(0)
        << Record{{"target_type", qint64(0)}, {"step_rpm", qint64(50)}} << qint64(1)
        << QStringList{"The RPM 50 is out of 60 to 700", "Bad target(0)"};

    // 1.19 is just under the minimum of 120 cN.m shown as 1.2 N.m.
    QTest::newRow("target torque below")
        << nm << qint64(700) << qint64(0) << Record{{"target_torque", 1.19}} << qint64(1)
        << QStringList{"The target torque 1.19 is out of 1.2 to 12.0 N.m"};
    // High torque is raised to 13.0 so the high-torque rule stays quiet and only the target entry
    // remains.
    QTest::newRow("target torque above")
        << nm << qint64(700) << qint64(0) << Record{{"target_torque", 12.01}, {"high_torque", 13.0}}
        << qint64(1) << QStringList{"The target torque 12.01 is out of 1.2 to 12.0 N.m"};

    // L = R(1.1 x 12.0) = 13.2 exactly, although 1.1 x 12.0 is not.
    QTest::newRow("high torque 13.2")
        << nm << qint64(700) << qint64(0) << Record{{"high_torque", 13.2}} << qint64(1)
        << QStringList();
    // 0.01 over the 13.2 limit is enough to fail.
    QTest::newRow("high torque 13.21")
        << nm << qint64(700) << qint64(0) << Record{{"high_torque", 13.21}} << qint64(1)
        << QStringList{"The high torque 13.21 exceeds the high limit 13.2 N.m"};
    // A kgf.cm record is converted into the checker's N.m before the compare: 140.0 is reported as
    // 13.725, and the 51.0 target passes after conversion.
    QTest::newRow("high torque in another unit, converted")
        << nm << qint64(700) << qint64(0)
        << Record{{"torque_unit", qint64(TOR_UNIT_KGFCM)},
                  {"target_torque", 51.0},
                  {"high_torque", 140.0}}
        << qint64(1) << QStringList{"The high torque 13.725 exceeds the high limit 13.2 N.m"};
    // The window target raised by torque_win percent is held to the high limit: 12.0 plus 10 %
    // gives 13.2, equal to the limit, and passes.
    QTest::newRow("window 12.0 at 10 % reaches 13.2")
        << nm << qint64(700) << qint64(0)
        << Record{{"monitoring_mode", enum_value(TarMon::TAR_MON_WIN)}, {"torque_win_target", 12.0}}
        << qint64(1) << QStringList();
    // 12.0 plus 11 % gives 13.32, over 13.2.
    QTest::newRow("window 12.0 at 11 %")
        << nm << qint64(700) << qint64(0)
        << Record{{"monitoring_mode", enum_value(TarMon::TAR_MON_WIN)},
                  {"torque_win_target", 12.0},
                  {"torque_win", qint64(11)}}
        << qint64(1)
        << QStringList{"The torque window target 13.32 exceeds the high limit 13.2 N.m"};

    // Torque target 12.0: joint offset -3.6 to 0.96.
    const Record t12{{"target_torque", 12.0}, {"high_torque", 13.0}};
    // A minus direction makes the offset negative: -1.0 lies inside -3.6 to 0.96.
    QTest::newRow("offset 1.0 minus")
        << nm << qint64(700) << qint64(0)
        << with(t12,
                {{"torque_jointoffset", 1.0}, {"offset_direction", enum_value(Sign::SIGN_MINUS)}})
        << qint64(1) << QStringList();
    // 0.96 sits on the upper end of the range and passes.
    QTest::newRow("offset 0.96 plus")
        << nm << qint64(700) << qint64(0) << with(t12, {{"torque_jointoffset", 0.96}}) << qint64(1)
        << QStringList();
    QTest::newRow("offset 1.0 plus")
        << nm << qint64(700) << qint64(0) << with(t12, {{"torque_jointoffset", 1.0}}) << qint64(1)
        << QStringList{"The joint offset 1.0 is out of -3.6 to 0.96 N.m"};
    // The message shows the signed value -3.61, just under -3.6.
    QTest::newRow("offset 3.61 minus")
        << nm << qint64(700) << qint64(0)
        << with(t12,
                {{"torque_jointoffset", 3.61}, {"offset_direction", enum_value(Sign::SIGN_MINUS)}})
        << qint64(1) << QStringList{"The joint offset -3.61 is out of -3.6 to 0.96 N.m"};

    // Window monitoring under a torque target: the window target is the
    // target; a zero target_torque is not checked.
    const Record win6{{"monitoring_mode", enum_value(TarMon::TAR_MON_WIN)},
                      {"target_torque", 0.0},
                      {"torque_win_target", 6.0}};
    // 1.8 sits on the upper end of the range built on the window target 6.0.
    QTest::newRow("window step uses its window torque")
        << nm << qint64(700) << qint64(0) << with(win6, {{"torque_jointoffset", 1.8}}) << qint64(1)
        << QStringList();
    QTest::newRow("window step offset range built on 6.0")
        << nm << qint64(700) << qint64(0) << with(win6, {{"torque_jointoffset", 1.81}}) << qint64(1)
        << QStringList{"The joint offset 1.81 is out of -1.8 to 1.8 N.m"};

    // Angle target, window 2.0 at 10 %: U = 2.2, joint offset -1.36 to 3.6.
    QTest::newRow("angle window offset 3.6")
        << nm << qint64(700) << qint64(0) << with(angle_win, {{"torque_jointoffset", 3.6}})
        << qint64(1) << QStringList();
    // -1.37 is 0.01 under the lower end -1.36.
    QTest::newRow("angle window offset -1.37")
        << nm << qint64(700) << qint64(0)
        << with(angle_win,
                {{"torque_jointoffset", 1.37}, {"offset_direction", enum_value(Sign::SIGN_MINUS)}})
        << qint64(1) << QStringList{"The joint offset -1.37 is out of -1.36 to 3.6 N.m"};
    // With the high torque on the full 13.2 limit the range's upper end is 0.0, so even 0.001 is
    // refused.
    QTest::newRow("angle target, high 13.2: offset up to 0")
        << nm << qint64(700) << qint64(0)
        << Record{{"target_type", enum_value(TarType::TAR_TYPE_ANG)},
                  {"high_torque", 13.2},
                  {"torque_jointoffset", 0.001}}
        << qint64(1) << QStringList{"The joint offset 0.001 is out of -3.6 to 0.0 N.m"};

    // Checked in cN.m the tool's torques stay whole numbers.
    QTest::newRow("cN.m target above")
        << int(TOR_UNIT_CNM) << qint64(700) << qint64(0)
        << Record{{"torque_unit", qint64(TOR_UNIT_CNM)},
                  {"target_torque", 1300.0},
                  {"high_torque", 1320.0},
                  {"torque_jointoffset", 10.0},
                  {"offset_direction", enum_value(Sign::SIGN_MINUS)}}
        << qint64(1) << QStringList{"The target torque 1300.0 is out of 120 to 1200 cN.m"};
    // A checker in cN.m converts an N.m record: 13.21 N.m is reported as 1321.0 against 1320.0
    // cN.m.
    QTest::newRow("cN.m high limit from N.m record")
        << int(TOR_UNIT_CNM) << qint64(700) << qint64(0) << Record{{"high_torque", 13.21}}
        << qint64(1) << QStringList{"The high torque 1321.0 exceeds the high limit 1320.0 cN.m"};
}

void TstToolChk::steps()
{
    QFETCH(int, unit);
    QFETCH(qint64, max_sp);
    QFETCH(qint64, ds);
    QFETCH(Record, changes);
    QFETCH(qint64, tot_steps);
    QFETCH(QStringList, expected);

    ToolChecker c;
    // The row's unit and tool go in before any record, as verification needs limits.
    c.set_specs(unit, tool(max_sp, ds));
    c.verify_seq(seq());
    // The sequence must be clean, so every entry compared below comes from the step.
    QVERIFY(c.errs().isEmpty());
    c.verify_step(step(changes), tot_steps);
    QCOMPARE(messages(c), expected);
}

void TstToolChk::sequences_data()
{
    // Rows show the threshold rule applies under count modes torque and all, and is skipped under
    // angle and off.
    QTest::addColumn<Record>("changes");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("valid") << Record() << QStringList();
    // 700 is the upper speed end and passes.
    QTest::newRow("reverse speed at ends") << Record{{"rev_rpm", qint64(700)}} << QStringList();
    QTest::newRow("reverse speed below")
        << Record{{"rev_rpm", qint64(59)}} << QStringList{"The reverse RPM 59 is out of 60 to 700"};
    QTest::newRow("threshold above, count mode torque")
        << Record{{"rev_threshold_torque", 12.5}}
        << QStringList{"The reverse threshold torque 12.5 exceeds the high limit 12.0 N.m"};
    QTest::newRow("threshold above, count mode all")
        << Record{{"rev_threshold_torque", 12.5},
                  {"rev_cnt_mode", enum_value(RevCntmode::REV_CNTMODE_ALL)}}
        << QStringList{"The reverse threshold torque 12.5 exceeds the high limit 12.0 N.m"};
    QTest::newRow("threshold above, count mode angle")
        << Record{{"rev_threshold_torque", 12.5},
                  {"rev_cnt_mode", enum_value(RevCntmode::REV_CNTMODE_ANG)}}
        << QStringList();
    QTest::newRow("threshold above, count mode off")
        << Record{{"rev_threshold_torque", 12.5},
                  {"rev_cnt_mode", enum_value(RevCntmode::REV_CNTMODE_OFF)}}
        << QStringList();
}

void TstToolChk::sequences()
{
    QFETCH(Record, changes);
    QFETCH(QStringList, expected);
    ToolChecker c;
    c.set_specs(TOR_UNIT_NM, tool());
    c.verify_seq(seq(changes));
    QCOMPARE(messages(c), expected);
    // Entries from verify_seq carry that sequence's id and no step id.
    for (const ChkErr &e : c.errs()) {
        QCOMPARE(e.seq_id, std::optional<qint64>(1));
        QVERIFY(!e.step_id);
    }
}

void TstToolChk::toolSettings()
{
    // The torque filter is held to the tool's maximum torque: 0.0 and 12.0 pass, 12.5 fails.
    ToolChecker c;
    c.set_specs(TOR_UNIT_NM, tool());
    c.verify_tool(Record{{"torque_filter", 0.0}, {"torque_unit", qint64(TOR_UNIT_NM)}});
    c.verify_tool(Record{{"torque_filter", 12.0}, {"torque_unit", qint64(TOR_UNIT_NM)}});
    QVERIFY(c.errs().isEmpty());
    c.verify_tool(Record{{"torque_filter", 12.5}, {"torque_unit", qint64(TOR_UNIT_NM)}});
    QCOMPARE(
        rendered(c),
        QStringList{"Torque Filter | The torque filter 12.5 is higher than max torque 12.0 N.m"});
    // A tool-level entry has neither a sequence nor a step id.
    const ChkErr &e = c.errs().first();
    QVERIFY(!e.seq_id && !e.step_id);
    // Entries keep keys and keyword values rather than text, such as the unit, so the message is
    // built only when rendered.
    QCOMPARE(e.ent, QStringLiteral("TOOL_TOR_FILTER"));
    QCOMPARE(e.err, QStringLiteral("ERR_VAL_HI_VAL_U"));
    QCOMPARE(e.kw.value("unit"), QVariant(qint64(TOR_UNIT_NM)));
}

void TstToolChk::specsPerUnit()
{
    ToolChecker c;
    // Before set_specs the checker has no limits at all.
    QVERIFY(c.specs().isEmpty());
    c.set_specs(TOR_UNIT_CNM, tool(700, 10));
    QCOMPARE(c.tor_unit(), TOR_UNIT_CNM);
    const QVariantList cnm = c.specs();
    // In cN.m the limits stay the tool's own whole numbers, stored as qint64.
    QCOMPARE(cnm, (QVariantList{qint64(60), qint64(700), qint64(120), qint64(1200), qint64(10)}));
    for (const QVariant &v : cnm)
        QCOMPARE(v.typeId(), QMetaType::LongLong);

    c.set_specs(TOR_UNIT_NM, tool(700, 10));
    // In N.m the torques are converted: 120 and 1200 cN.m become 1.2 and 12.0.
    QCOMPARE(c.specs().at(2), QVariant(1.2));
    QCOMPARE(c.specs().at(3), QVariant(12.0));
    c.set_specs(TOR_UNIT_INLBS, tool());
    QCOMPARE(c.specs().at(2), QVariant(10.62));
    QCOMPARE(c.specs().at(3), QVariant(106.25));

    // Units 5 and -1 are refused with UnitError.
    QVERIFY_THROWS_EXCEPTION(UnitError, c.set_specs(5, tool()));
    QVERIFY_THROWS_EXCEPTION(UnitError, c.set_specs(-1, tool()));
    // A refused unit leaves the earlier limits.
    QCOMPARE(c.tor_unit(), TOR_UNIT_INLBS);
}

void TstToolChk::placesAndLanguages()
{
    ToolChecker c;
    c.set_specs(TOR_UNIT_NM, tool(700, 10));
    c.verify_seq(seq({{"sequence_id", qint64(2)}}));
    c.verify_step(step({{"step_id", qint64(3)}, {"step_rpm", qint64(50)}}), 3);
    // The place names the sequence and step set by the latest verify_seq and verify_step.
    QCOMPARE(rendered(c).first(), QStringLiteral("Seq-2 Step-3 | The RPM 50 is out of 60 to 700"));

    // Entries keep keys and numbers: rendering again after a language change
    // gives the new language.
    lang().setup(LANG_ZH_TW);
    const auto zh = c.dump_errs();
    // English is restored before the compares, so a failing compare leaves later tests in English.
    lang().setup(LANG_EN);
    QCOMPARE(zh.first().first, QString::fromUtf8("工序-2 步驟-3"));
    QVERIFY(zh.first().second.contains(QString::fromUtf8("轉速 50")));
    QCOMPARE(c.dump_errs().first().first, QStringLiteral("Seq-2 Step-3"));
}

void TstToolChk::testMode()
{
    ToolChecker c;
    // In test mode the rules report even values that pass, as the list below shows for the valid
    // 200 rpm step.
    c.set_test();
    QVERIFY(c.test());
    c.set_specs(TOR_UNIT_NM, tool());
    // Even a zero filter is reported.
    c.verify_tool(Record{{"torque_filter", 0.0}, {"torque_unit", qint64(TOR_UNIT_NM)}});
    // Count mode angle still skips the threshold rule.
    c.verify_seq(seq({{"rev_cnt_mode", enum_value(RevCntmode::REV_CNTMODE_ANG)}}));
    // The last step meets the downshift rule with D = 0.
    c.verify_step(step(), 1);
    // Entries come in call order: tool, sequence, then the step's speed, downshift, target, high
    // torque and offset.
    QCOMPARE(
        messages(c),
        (QStringList{"The torque filter 0.0 is higher than max torque 12.0 N.m",
                     "The reverse RPM 200 is out of 60 to 700", "The RPM 200 is out of 60 to 700",
                     "The final step RPM 200 is lower than master downshift speed 0 (700 x 0%)",
                     "The target torque 5.0 is out of 1.2 to 12.0 N.m",
                     "The high torque 5.5 exceeds the high limit 13.2 N.m",
                     "The joint offset 0.0 is out of -1.5 to 1.5 N.m"}));
    // clear drops the entries but keeps test mode.
    c.clear();
    QVERIFY(c.test());
    // An unknown target type still ends the step with its entry alone.
    c.verify_step(step({{"target_type", qint64(7)}}), 2);
    QCOMPARE(messages(c), (QStringList{"The RPM 200 is out of 60 to 700", "Bad target(7)"}));
}

void TstToolChk::entriesAndClear()
{
    ToolChecker c;
    c.set_specs(TOR_UNIT_NM, tool());
    QVERIFY(c.dump_errs().isEmpty());
    // verify_seq sets the current sequence id and resets the step id.
    c.verify_seq(seq({{"sequence_id", qint64(4)}}));
    QCOMPARE(c.chk_seqid(), std::optional<qint64>(4));
    QVERIFY(!c.chk_stepid());
    // verify_step sets the step id; its 10 rpm gives the only entry of this test.
    c.verify_step(step({{"step_id", qint64(2)}, {"step_rpm", qint64(10)}}), 2);
    QCOMPARE(c.chk_stepid(), std::optional<qint64>(2));
    // A new sequence resets the step id, so later entries are placed under Seq-5 alone.
    c.verify_seq(seq({{"sequence_id", qint64(5)}}));
    QVERIFY(!c.chk_stepid());

    const ChkErrs own = c.errs();
    QCOMPARE(own.size(), 1);
    QCOMPARE(own.first().seq_id, std::optional<qint64>(4));
    QCOMPARE(own.first().step_id, std::optional<qint64>(2));
    // The entry keeps the raw number under "val", not its text.
    QCOMPARE(own.first().kw.value("val"), QVariant(qint64(10)));

    // Another list renders that list; an empty one renders the checker's own.
    c.put_err("ERR_TARGET", {{"val", qint64(9)}});
    QCOMPARE(rendered(c, own), QStringList{"Seq-4 Step-2 | The RPM 10 is out of 60 to 700"});
    // An empty list renders the checker's own two entries.
    QCOMPARE(c.dump_errs({}).size(), 2);
    QCOMPARE(rendered(c).last(), QStringLiteral("Seq-5 | Bad target(9)"));

    // clear drops entries and place but keeps the unit and limits.
    c.clear();
    QVERIFY(c.errs().isEmpty());
    QVERIFY(!c.chk_seqid() && !c.chk_stepid());
    QCOMPARE(c.tor_unit(), TOR_UNIT_NM);
}

void TstToolChk::unreadableRecords()
{
    ToolChecker c;
    // Verifying before any limits are set throws ToolChkError.
    QVERIFY_THROWS_EXCEPTION(ToolChkError, c.verify_seq(seq()));
    c.set_specs(TOR_UNIT_NM, tool());
    Record r = step();
    r.remove("step_rpm");
    // A missing field and a text where a number belongs throw ToolChkError; an unknown torque unit
    // 9 throws UnitError instead.
    QVERIFY_THROWS_EXCEPTION(ToolChkError, c.verify_step(r, 1));
    QVERIFY_THROWS_EXCEPTION(ToolChkError, c.verify_step(step({{"high_torque", "high"}}), 1));
    QVERIFY_THROWS_EXCEPTION(UnitError, c.verify_step(step({{"torque_unit", qint64(9)}}), 1));
}

QTEST_GUILESS_MAIN(TstToolChk)
#include "tst_tool_chk.moc"
