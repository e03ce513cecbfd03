// The step editor's rules over whole step records, without the editor: the
// values as the editor shows them, a new step's defaults fitted into the
// tool's ranges in every unit, and the findings of the check (each field
// against its own range, a field that follows a refused one not named
// again, the high/low cross checks only between limits inside their bounds).

#include "core/textlit.h"
#include "db/scheme.h"
#include "store/recdefs.h"
#include "store/schemas.h"
#include "tooldata/units.h"
#include "views/frame/steprules.h"

#include <QtTest>

namespace {

StepRanges tool(int unit, double min_nm = 1.2, double max_nm = 12.0)
{
    StepRanges r;
    r.set_tool_nm(RNG_TOOL_RPM_DEF, min_nm, max_nm, unit);
    return r;
}

// The step table's defaults with `more` over them, as the editor shows
// them in N.m.
Record step(const Record &more = {})
{
    Record r = Scheme(schemas()).get_table_default_rec(S("step"), {{S("step_name"), S("P1")}});
    r.update(more);
    return StepRules::shown_values(r, TOR_UNIT_NM);
}

QStringList cols(const QList<StepFinding> &fs)
{
    QStringList out;
    for (const StepFinding &f : fs)
        out << f.col;
    return out;
}

} // namespace

class TstStepRules : public QObject
{
    Q_OBJECT

private slots:
    void shown_values_convert_and_sign()
    {
        Record r = Scheme(schemas()).get_table_default_rec(S("step"));
        r.insert(S("torque_unit"), qint64(TOR_UNIT_KGFCM));
        r.insert(S("target_torque"), 15.3);
        r.insert(S("torque_jointoffset"), 1.02);
        r.insert(S("offset_direction"), enum_value(Sign::SIGN_MINUS));
        const Record s = StepRules::shown_values(r, TOR_UNIT_NM);
        QCOMPARE(s.value(S("torque_unit")).toLongLong(), qint64(TOR_UNIT_NM));
        QCOMPARE(s.value(S("target_torque")).toDouble(), 1.5);
        QCOMPARE(s.value(S("torque_jointoffset")).toDouble(), -0.1);
        // Stored in the unit shown: kept as stored.
        r.insert(S("torque_unit"), qint64(TOR_UNIT_NM));
        r.insert(S("target_torque"), 1.23456);
        QCOMPARE(StepRules::shown_values(r, TOR_UNIT_NM).value(S("target_torque")).toDouble(),
                 1.23456);
    }

    // The table's default high torque 1.6 lies under the target 1.5 plus the
    // least gap 0.12: the check names it with its range, the fit moves it in.
    void default_step_refused_then_fitted()
    {
        const StepRanges r = tool(TOR_UNIT_NM);
        const StepRules rules(r);
        const Record s = step();
        const QList<StepFinding> fs = rules.check(s);
        QCOMPARE(fs.size(), 1);
        QCOMPARE(fs[0].col, S("high_torque"));
        QCOMPARE(fs[0].err, S("ERR_VAL_RNG_U"));
        QCOMPARE(fs[0].kw.value(S("vname")).toString(), S("HI_TOR"));
        QCOMPARE(fs[0].kw.value(S("val")).toString(), S("1.6"));
        QCOMPARE(fs[0].kw.value(S("rng0")).toDouble(), 1.62);
        QCOMPARE(fs[0].kw.value(S("rng1")).toDouble(), 13.2);
        QCOMPARE(fs[0].kw.value(S("unit")).toLongLong(), qint64(TOR_UNIT_NM));
        const Record fit = rules.fit_new(s);
        QCOMPARE(fit.value(S("high_torque")).toDouble(), 1.62);
        QCOMPARE(fit.value(S("target_torque")).toDouble(), 1.5);
        QCOMPARE(rules.check(fit), QList<StepFinding>());
    }

    void fit_in_every_unit_and_tool_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<double>("min_nm");
        QTest::addColumn<double>("max_nm");
        for (int u = 0; u < MAX_TOR_UNITS; ++u) {
            QTest::addRow("%s default", TOR_UNITS[std::size_t(u)]) << u << 1.2 << 12.0;
            QTest::addRow("%s strong", TOR_UNITS[std::size_t(u)]) << u << 5.0 << 80.0;
            QTest::addRow("%s weak", TOR_UNITS[std::size_t(u)]) << u << 0.2 << 1.0;
        }
    }
    void fit_in_every_unit_and_tool()
    {
        QFETCH(int, unit);
        QFETCH(double, min_nm);
        QFETCH(double, max_nm);
        const StepRanges r = tool(unit, min_nm, max_nm);
        const StepRules rules(r);
        Record d = Scheme(schemas()).get_table_default_rec(S("step"), {{S("step_name"), S("P")}});
        const Record fit = rules.fit_new(StepRules::shown_values(d, unit));
        const QList<StepFinding> fs = rules.check(fit);
        QVERIFY2(fs.isEmpty(), qPrintable(cols(fs).join(u',')));
        // Every mode a user may turn to next holds its default too.
        for (const auto &[col, val] : std::initializer_list<std::pair<const char *, qint64>>{
                 {"monitoring_mode", enum_value(TarMon::TAR_MON_WIN)},
                 {"threshold_mode", enum_value(ThresMode::THRES_MODE_TOR)},
                 {"downshift_mode", enum_value(DsMode::DS_MODE_TOR)}}) {
            Record m = StepRules::shown_values(d, unit);
            m.insert(S(col), val);
            const QList<StepFinding> mf = rules.check(rules.fit_new(m));
            QVERIFY2(mf.isEmpty(), qPrintable(S(col) + S(": ") + cols(mf).join(u',')));
        }
    }

    // A limit outside its own bounds is named alone: its partner is not
    // blamed, and a field whose range follows it is not named again.
    void a_wrong_limit_blames_nobody_else_data()
    {
        QTest::addColumn<Record>("more");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QString>("err");
        const Record hilo_angles{{S("monitoring_angle"), enum_value(AngMon::ANG_MON_TIMELY_STOP)},
                                 {S("high_torque"), 2.0}};
        Record low_out = hilo_angles;
        low_out.insert(S("low_angle"), qint64(99999));
        low_out.insert(S("high_angle"), qint64(2000));
        QTest::newRow("low angle out of its bounds")
            << low_out << QStringList{S("low_angle")} << S("ERR_VAL_RNG");
        Record crossed = hilo_angles;
        crossed.insert(S("low_angle"), qint64(3000));
        crossed.insert(S("high_angle"), qint64(2000));
        QTest::newRow("high angle under low angle")
            << crossed << QStringList{S("high_angle")} << S("FIELD_ANG_HI_LESS_LO");
        const Record ang{{S("target_type"), enum_value(TarType::TAR_TYPE_ANG)}};
        Record tor_out = ang;
        tor_out.insert(S("low_torque"), 99.0);
        tor_out.insert(S("high_torque"), 5.0);
        QTest::newRow("low torque out of its bounds")
            << tor_out << QStringList{S("low_torque")} << S("ERR_VAL_RNG_U");
        Record close = ang;
        close.insert(S("low_torque"), 1.5);
        close.insert(S("high_torque"), 1.61);
        QTest::newRow("torques too close")
            << close << QStringList{S("high_torque")} << S("FIELD_TOR_LO_HI_TOO_CLOSE");
        QTest::newRow("target torque out: its followers not named")
            << Record{{S("target_torque"), 20.0}, {S("threshold_mode"), qint64(2)}}
            << QStringList{S("target_torque")} << S("ERR_VAL_RNG_U");
        QTest::newRow("unused window target: the percentage names it")
            << Record{{S("monitoring_mode"), enum_value(TarMon::TAR_MON_WIN)},
                      {S("torque_win_target"), 50.0}}
            << QStringList{S("torque_win")} << S("FIELD_OK_WIN_TOR_REQ");
        QTest::newRow("bad name") << Record{{S("step_name"), S("a b")}, {S("high_torque"), 2.0}}
                                  << QStringList{S("step_name")} << S("FIELD_VN_INVALID");
    }
    void a_wrong_limit_blames_nobody_else()
    {
        QFETCH(Record, more);
        QFETCH(QStringList, found);
        QFETCH(QString, err);
        const StepRanges r = tool(TOR_UNIT_NM);
        const QList<StepFinding> fs = StepRules(r).check(step(more));
        QCOMPARE(cols(fs), found);
        QCOMPARE(fs[0].err, err);
    }
};

QTEST_MAIN(TstStepRules)
#include "tst_steprules.moc"
