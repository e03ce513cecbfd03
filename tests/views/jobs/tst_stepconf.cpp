// The step editor: edit modes, unit conversion at load and save, the signed
// joint offset, ranges that follow the target, mode changes, the threshold
// warning, the downshift rules across steps, saves that fail or that the
// sequence has no room for, and a saved step held against the tool checker.

#include "jobsfixture.h"

#include "core/numfmt.h"
#include "qtx/tooltip.h"
#include "store/editmode.h"
#include "toolimg/tool_chk.h"
#include "views/frame/confqss.h"
#include "views/frame/steprules.h"
#include "views/jobs/stepconf.h"

#include <QtTest>

using namespace jobsfix;

// Each test seeds the database, opens the step editor through show(), and checks its fields,
// validator tips and saved rows against the window and store fixtures.
class TstStepConf : public PageTest
{
    Q_OBJECT

private:
    // The page is created on the first show() and reused by every later show() in the same test,
    // so a test can open one step and then another.
    std::unique_ptr<StepConf> m_page;

    // The argument goes into page_args before the page is shown again: -1 opens a new step, a row
    // index edits that step, and an empty QVariant edits the current step. Hiding first matters
    // because calling show() on a widget that is already visible sends no new show event.
    StepConf &show(const QVariant &arg = {})
    {
        if (!m_page) m_page = std::make_unique<StepConf>(m_win.get());
        m_page->hide();
        m_win->page_args = arg;
        m_page->show();
        return *m_page;
    }
    // Steps of sequence 1 of job 1, each a valid torque step unless `more`
    // says otherwise.
    void seed(const QList<Record> &steps)
    {
        // Job 1 gets one sequence with no steps. The steps are then added in one batch, with i
        // used as the step_rec_id position and i + 1 as the step_id.
        m_db->seed_job(1, 1, 0);
        QList<SqlStmt> batch;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            // Every step starts with a 2.0 high and 1.0 low torque limit. The caller's fields then
            // override these or add to them.
            Record r{{S("high_torque"), 2.0}, {S("low_torque"), 1.0}};
            r.update(steps[i]);
            batch.append(m_db->step_stmt(1, 0, 1, i, i + 1, r));
        }
        // An empty list adds no steps, so no empty batch is sent.
        if (!batch.isEmpty()) m_db->db().execbatch(batch);
        m_db->reload();
        // reload() is followed by setting job 1 as the current job again, because the editor reads
        // its sequence and steps from the store's current job.
        store().setup_curr_conf_job(1);
    }
    // A field counts as invalid if any invalidity flag the validator keeps for it is set.
    bool invalid(QWidget *w) const { return m_page->validator()->wx_invalidity(w).any(); }
    QString tip(QWidget *w) const { return m_page->validator()->wx_inp(w).tip->text(); }
    // Reads the step directly from the database, so it shows what was saved and not what the store
    // holds. It returns an empty Record if no such row exists.
    Record stored_step(int stepid) const
    {
        const QList<Record> rows = m_db->rows(
            S("select * from step where job_id=1 and seq_rec_id=0 and step_id=%1").arg(stepid));
        return rows.value(0);
    }

private slots:
    void initTestCase() { init_gui(); }
    void init() { start(); }
    void cleanup() { stop(m_page); }

    // Checks that the page uses the shared conf_base sheet, that four widgets are never shown,
    // that the advanced-mode combo is disabled, and the fixed label texts.
    void sheet_and_form()
    {
        seed({{}});
        StepConf &p = show(0);
        QCOMPARE(p.styleSheet(), QssSheet::conf_base().text());
        QCOMPARE(QssSheet::conf_base().count(), 23);
        QVERIFY(p.wxHeader && p.wxFooter);
        // Hidden for good: the sign combo, the K value, the advanced band.
        for (QWidget *w :
             {static_cast<QWidget *>(p.cbxJointOfsSign), static_cast<QWidget *>(p.leKVal),
              static_cast<QWidget *>(p.wxAdvSect), static_cast<QWidget *>(p.lineAdv)})
            QVERIFY(!w->isVisibleTo(&p));
        QVERIFY(!p.cbxAdvMode->isEnabled());
        QCOMPARE(p.cbxAngAcc->itemText(1), S("＋"));
        QCOMPARE(p.lbTorWinSign->text(), S("+/-"));
        QCOMPARE(p.lbRdSpUnit->text(), S("Max 700"));
        QCOMPARE(p.lbMaxTorVal->text(), S("12.0"));
        QCOMPARE(p.lbTarAng->text(), S("Target Angle º"));
    }

    void edit_modes_data()
    {
        QTest::addColumn<QVariant>("arg");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("save");
        // The new-step row uses -1. The "current" row uses an empty QVariant, whose toInt() is 0,
        // so it takes the same path below as the edit row.
        QTest::newRow("new") << QVariant(-1) << S("New Step") << S("#ff0") << S("Add");
        QTest::newRow("edit") << QVariant(0) << S("Edit Step") << S("#fff") << S("Update");
        QTest::newRow("current") << QVariant() << S("Edit Step") << S("#fff") << S("Update");
    }
    void edit_modes()
    {
        QFETCH(QVariant, arg);
        QFETCH(QString, header);
        QFETCH(QString, color);
        QFETCH(QString, save);
        seed({{}});
        StepConf &p = show(arg);
        QCOMPARE(p.lbEditMode->text(), header);
        QVERIFY(p.lbStepIdVal->styleSheet().contains(color));
        QCOMPARE(p.btnSave->text(), save);
        QCOMPARE(p.lbJobSeqIdVal->text(), S("1 / 1"));
        // With one step already seeded, a new step is given id 2 and the name STEP-2.
        if (arg.toInt() == -1) {
            QCOMPARE(p.leStepName->text(), S("STEP-2"));
            QCOMPARE(p.lbStepIdVal->text(), S("2"));
            // A new step opens valid: the table's default high torque 1.6
            // lies under 1.5 + 0.12 and opens at that least value.
            QCOMPARE(p.leHiTor->text(), S("1.62"));
            QVERIFY(p.validator()->is_valid());
            QVERIFY(p.btnSave->isEnabled());
            return;
        }
        // A step opened for editing starts valid but with Save disabled, and only a change enables
        // Save.
        QVERIFY(p.validator()->is_valid());
        QVERIFY(!p.btnSave->isEnabled());
        // A change and its undoing still count as a change.
        p.leStepName->setText(S("P1x"));
        p.leStepName->setText(S("P1"));
        QVERIFY(p.btnSave->isEnabled());
    }

    // A new step opens valid under the editor's own rules, whatever the
    // unit and the sequence's tool, and can be added as it is.
    void new_step_opens_valid_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<bool>("spec");
        // Two rows per torque unit: one with no tool set on the sequence, and one with a tool
        // whose minimums lie above the editor's defaults.
        for (int u = 0; u < MAX_TOR_UNITS; ++u) {
            QTest::addRow("%s, no tool", TOR_UNITS[std::size_t(u)]) << u << false;
            QTest::addRow("%s, strong tool", TOR_UNITS[std::size_t(u)]) << u << true;
        }
    }
    void new_step_opens_valid()
    {
        QFETCH(int, unit);
        QFETCH(bool, spec);
        seed({{}});
        // The device unit decides the unit the editor shows and saves in.
        store().device.insert(S("unit"), qint64(unit));
        if (spec) {
            // A tool whose least torque and speed lie above the defaults.
            m_db->db().execute(sql_insert(
                S("tool_spec"), m_db->row("tool_spec", {{S("Tool_SN"), S("BIG")},
                                                        {S("Min_RPM"), qint64(300)},
                                                        {S("Max_RPM"), qint64(1500)},
                                                        {S("Min_Torque"), qint64(500)},
                                                        {S("Max_Torque"), qint64(8000)}})));
            // Pointing the sequence at the new tool needs a reload, and then job 1 must be made
            // current again, just as seed() does.
            m_db->exec(S("update sequence set tool_sn='BIG', select_tool='Big'"));
            m_db->reload();
            store().setup_curr_conf_job(1);
        }
        StepConf &p = show(-1);
        // The failure message names the widget and its tip, so the field that is out of range can
        // be seen directly.
        for (InpField *f : p.validator()->fields())
            QVERIFY2(!p.validator()->wx_invalidity(f->wx).any(),
                     qPrintable(f->wx->objectName() + S(": ") + f->tip->text()));
        QVERIFY(p.btnSave->isEnabled());
        // Save is called directly. The new step is saved as step_id 2 and then read back from the
        // database for the rules check.
        p.on_save_clicked();
        QCOMPARE(m_win->errors, QStringList());
        // What the rules of the check before a job goes to a tool make of the
        // saved step: nothing to refuse.
        const StepRules rules(p.ranges());
        // shown_values converts the stored step into the device unit before the rules check it.
        QCOMPARE(rules.check(StepRules::shown_values(stored_step(2), unit)), QList<StepFinding>());
    }

    // A limit out of its own bounds is wrong by itself: the cross check
    // leaves its partner valid, and the tip names the field's own range.
    void out_of_bounds_partner_blames_nobody_data()
    {
        QTest::addColumn<bool>("angles");
        QTest::newRow("angles") << true;
        QTest::newRow("torques") << false;
    }
    // A low limit past its own bounds gets only its range tip, and its high partner stays valid.
    // Once the low limit is back in range, the cross check marks both fields. Angles: 3000 against
    // 2500. Torques: a gap of 5.0 − 4.95 = 0.05, which is under 0.12.
    void out_of_bounds_partner_blames_nobody()
    {
        QFETCH(bool, angles);
        if (angles)
            seed({{{S("monitoring_angle"), enum_value(AngMon::ANG_MON_TIMELY_STOP)},
                   {S("high_angle"), qint64(2000)},
                   {S("low_angle"), qint64(100)}}});
        else
            seed({{{S("target_type"), enum_value(TarType::TAR_TYPE_ANG)},
                   {S("high_torque"), 1.62},
                   {S("low_torque"), 1.5}}});
        StepConf &p = show(0);
        QVERIFY(p.validator()->is_valid());
        QLineEdit *low = angles ? p.leLoAng : p.leLoTor;
        QLineEdit *high = angles ? p.leHiAng : p.leHiTor;
        const QString low_tip = angles ? S("Value is out of the 0 to 30599 range")
                                       : S("Value is out of the 0.0 to 13.2 range");
        low->setText(angles ? S("99999") : S("99"));
        QVERIFY(invalid(low));
        QCOMPARE(tip(low), low_tip);
        QVERIFY2(!invalid(high), qPrintable(tip(high)));
        high->setText(angles ? S("2500") : S("5.0"));
        QVERIFY2(!invalid(high), qPrintable(tip(high)));
        QVERIFY(invalid(low));
        QCOMPARE(tip(low), low_tip);
        // Back in its bounds, the low limit meets the cross check again.
        low->setText(angles ? S("3000") : S("4.95"));
        QVERIFY(invalid(low) && invalid(high));
        QCOMPARE(tip(high), angles ? S("High angle cannot be less than low angle")
                                   : S("High / low torque limit gap must be greater than or "
                                       "equal to 0.12"));
    }

    // A new step is added with a 1.7 high torque. It is saved as step_id 2 with step_rec_id 1, and
    // closing the info box moves on to the sequence list.
    void add_step()
    {
        seed({{}});
        StepConf &p = show(-1);
        p.leHiTor->setText(S("1.7"));
        p.leStepName->setText(S("Second"));
        p.on_save_clicked();
        QCOMPARE(m_win->errors, QStringList());
        QCOMPARE(m_win->infos, QStringList{S("Step added successfully")});
        const Record row = stored_step(2);
        QCOMPARE(row.value(S("step_name")).toString(), S("Second"));
        QCOMPARE(ival(row, "step_rec_id"), 1);
        QCOMPARE(row.value(S("high_torque")).toDouble(), 1.7);
        // However the box ends, the sequence list follows.
        ConfAppWin::close_box(m_win->info_cb);
        QCOMPARE(m_win->count(S("goto_seq_list_page")), 1);
        // The second step is now the last: its downshift can be chosen; the
        // first one's cannot.
        QVERIFY(show(1).cbxDsMode->isEnabled());
        QVERIFY(!show(0).cbxDsMode->isEnabled());
    }

    // The seeded only step carries an angle downshift. Adding a step after it sets that downshift
    // to off in the database and adds a line to the success message.
    void add_clears_downshift()
    {
        seed({{{S("downshift_mode"), enum_value(DsMode::DS_MODE_ANG)},
               {S("downshift_angle"), qint64(100)}}});
        StepConf &p = show(-1);
        p.leHiTor->setText(S("1.7"));
        p.on_save_clicked();
        QCOMPARE(m_win->infos,
                 QStringList{S("Step added successfully.\nThe downshift set in previous step "
                               "has been cleared.")});
        QCOMPARE(ival(stored_step(1), "downshift_mode"), int(enum_value(DsMode::DS_MODE_OFF)));
    }

    // Five steps fill the sequence. Opening a new step reports the range error and disables Save.
    // A direct call to save never reaches save_step_rec, and closing the error box returns to the
    // sequence list.
    void full_sequence_refused()
    {
        seed({{}, {}, {}, {}, {}});
        StepConf &p = show(-1);
        QCOMPARE(m_win->errors, QStringList{S("The Step No. is out of 1 to 5")});
        QVERIFY(!p.btnSave->isEnabled());
        p.on_save_clicked();
        QCOMPARE(m_win->count(S("save_step_rec")), 0);
        ConfAppWin::close_box(m_win->err_cb);
        QCOMPARE(m_win->count(S("goto_seq_list_page")), 1);
        QCOMPARE(m_db->rows(S("select * from step")).size(), 5);
    }

    // Writes are locked only around the save. The failed save reports one error, stays on the
    // page, and leaves the step name P1 in both the database and the store.
    void failed_save()
    {
        seed({{}});
        StepConf &p = show(0);
        p.leStepName->setText(S("Renamed"));
        m_db->lock_writes();
        p.on_save_clicked();
        m_db->unlock_writes();
        QCOMPARE(m_win->errors.size(), 1);
        QCOMPARE(m_win->infos, QStringList());
        QCOMPARE(m_win->count(S("goto_seq_list_page")), 0);
        QCOMPARE(stored_step(1).value(S("step_name")).toString(), S("P1"));
        QCOMPARE(store().rec_steps()[0].value(S("step_name")).toString(), S("P1"));
    }

    // The step is stored in Kgf.cm. Saving converts every torque column to N.m, including the
    // high/low limits left behind by the switch to window mode: 20.4 → 2.0, 10.2 → 1.0, 16.32 →
    // 1.6.
    void unit_conversion()
    {
        // Stored in Kgf.cm (15.3 Kgf.cm is 1.5 N.m), shown in N.m.
        seed({{{S("torque_unit"), qint64(TOR_UNIT_KGFCM)},
               {S("target_torque"), 15.3},
               {S("high_torque"), 20.4},
               {S("low_torque"), 10.2},
               {S("torque_win_target"), 15.3},
               {S("tapping_target_torque"), 16.32}}});
        StepConf &p = show(0);
        QCOMPARE(p.leTarTor->text(), S("1.5"));
        QCOMPARE(p.leHiTor->text(), S("2.0"));
        QVERIFY(p.validator()->is_valid());
        // Switching to window mode is the change that enables saving.
        p.rbMonWin->setChecked(true);
        p.on_save_clicked();
        const Record row = stored_step(1);
        QCOMPARE(ival(row, "torque_unit"), TOR_UNIT_NM);
        QCOMPARE(ival(row, "monitoring_mode"), int(enum_value(TarMon::TAR_MON_WIN)));
        // Columns of the mode left behind and of the advanced section are
        // kept, converted.
        QCOMPARE(row.value(S("high_torque")).toDouble(), 2.0);
        QCOMPARE(row.value(S("low_torque")).toDouble(), 1.0);
        QCOMPARE(row.value(S("tapping_target_torque")).toDouble(), 1.6);
        QCOMPARE(row.value(S("torque_win_target")).toDouble(), 1.5);
    }

    void device_unit_unrounded()
    {
        // With no torque_unit given, the editor shows the stored value exactly, 1.23456, without
        // rounding it.
        seed({{{S("target_torque"), 1.23456}}});
        QCOMPARE(show(0).leTarTor->text(), S("1.23456"));
    }

    void joint_offset_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("magnitude");
        QTest::addColumn<qint64>("direction");
        // Each row gives the signed text typed into the field, the magnitude that should be
        // stored, and the stored direction. "-0.0" is stored as 0.0 with the plus direction.
        QTest::newRow("0.3") << S("0.3") << 0.3 << enum_value(Sign::SIGN_PLUS);
        QTest::newRow("-0.1") << S("-0.1") << 0.1 << enum_value(Sign::SIGN_MINUS);
        QTest::newRow("-0.0") << S("-0.0") << 0.0 << enum_value(Sign::SIGN_PLUS);
    }
    void joint_offset()
    {
        QFETCH(QString, typed);
        QFETCH(double, magnitude);
        QFETCH(qint64, direction);
        // The magnitude 0.2 with the minus direction is loaded as the single signed text -0.2.
        seed({{{S("torque_jointoffset"), 0.2},
               {S("offset_direction"), enum_value(Sign::SIGN_MINUS)}}});
        StepConf &p = show(0);
        QCOMPARE(p.leJointOfs->text(), S("-0.2"));
        p.leJointOfs->setText(typed);
        QVERIFY(!invalid(p.leJointOfs));
        p.on_save_clicked();
        const Record row = stored_step(1);
        QCOMPARE(row.value(S("torque_jointoffset")).toDouble(), magnitude);
        // Checks that no negative zero is stored, because the sign is kept only in
        // offset_direction.
        QVERIFY(!std::signbit(row.value(S("torque_jointoffset")).toDouble()));
        QCOMPARE(ival(row, "offset_direction"), direction);
    }

    // The seeded step uses a torque threshold and a torque downshift. Emptying the target torque
    // leaves the target with its range tip, and marks every field that depends on the target with
    // the same request until a target is entered again.
    void emptied_target_torque()
    {
        seed({{{S("threshold_mode"), enum_value(ThresMode::THRES_MODE_TOR)},
               {S("threshold_torque"), 1.0},
               {S("downshift_mode"), enum_value(DsMode::DS_MODE_TOR)},
               {S("downshift_torque"), 1.0}}});
        StepConf &p = show(0);
        QVERIFY(p.validator()->is_valid());
        p.leTarTor->setText(QString());
        QCOMPARE(tip(p.leTarTor), S("Enter a value within the range 1.2 to 12.0"));
        for (QLineEdit *le : {p.leJointOfs, p.leHiTor, p.leLoTor, p.leThresTor, p.leDsTor}) {
            QVERIFY2(invalid(le), qPrintable(le->objectName()));
            QCOMPARE(tip(le), S("Enter the correct target torque first"));
        }
        QVERIFY(!p.btnSave->isEnabled());
        p.leTarTor->setText(S("1.5"));
        QVERIFY(p.validator()->is_valid());
        QVERIFY(p.btnSave->isEnabled());
    }

    // With an angle target, the high/low torques need a gap of at least 0.12. 1.61 − 1.5 = 0.11
    // marks both fields. A high of 1.4 below the low gets a message on each side. Lowering the low
    // to 1.2 clears both fields.
    void angle_gap()
    {
        seed({{{S("target_type"), enum_value(TarType::TAR_TYPE_ANG)},
               {S("high_torque"), 1.62},
               {S("low_torque"), 1.5}}});
        StepConf &p = show(0);
        QVERIFY(p.validator()->is_valid());
        p.leHiTor->setText(S("1.61"));
        QVERIFY(invalid(p.leHiTor) && invalid(p.leLoTor));
        QCOMPARE(tip(p.leLoTor),
                 S("High / low torque limit gap must be greater than or equal to 0.12"));
        p.leHiTor->setText(S("1.4"));
        QCOMPARE(tip(p.leHiTor), S("High torque must be greater than low torque"));
        QCOMPARE(tip(p.leLoTor), S("Low torque must be less than high torque"));
        // Correcting the partner checks the other again.
        p.leLoTor->setText(S("1.2"));
        QVERIFY(!invalid(p.leHiTor) && !invalid(p.leLoTor));
        // Under an angle target, the high torque bounds the joint offset.
        p.leHiTor->setText(S("13.2"));
        // Under an angle target, the joint offset's range depends on the high torque, so raising
        // the high torque to 13.2 changes that range.
        QCOMPARE(*p.validator()->wx_inp(p.leJointOfs).rng, ValueRange(-3.6, 0.0, 3));
    }

    // Window mode with an angle stop. With a torque target, the torque window is tied to the
    // target. Switching to an angle target ties the angle window to the 900 target angle, frees
    // the torque window, disables the target torque, and turns the over-angle stop off. Switching
    // back ties the torque window to the target again.
    void torque_to_angle_in_window()
    {
        seed({{{S("monitoring_mode"), enum_value(TarMon::TAR_MON_WIN)},
               {S("monitoring_angle"), enum_value(AngMon::ANG_MON_TIMELY_STOP)},
               {S("target_angle"), qint64(900)},
               {S("torque_win_target"), 1.5}}});
        StepConf &p = show(0);
        QVERIFY(p.validator()->is_valid());
        QVERIFY(!p.leTorWin->isEnabled() && p.leAngWin->isEnabled());
        // The combo index is the target type's enum value minus one.
        p.cbxTar->setCurrentIndex(int(enum_value(TarType::TAR_TYPE_ANG)) - 1);
        QCOMPARE(p.curr_tar_type(), int(enum_value(TarType::TAR_TYPE_ANG)));
        QCOMPARE(p.leAngWin->text(), S("900"));
        QVERIFY(!p.leAngWin->isEnabled());
        QVERIFY(p.leTorWin->isEnabled());
        QVERIFY(!p.leTarTor->isEnabled() && !invalid(p.leTarTor));
        QCOMPARE(p.cbxOaStop->currentIndex(), int(enum_value(AngMon::ANG_MON_OFF)));
        QVERIFY(!p.cbxOaStop->isEnabled());
        p.leTarTor->setEnabled(true);
        p.cbxTar->setCurrentIndex(int(enum_value(TarType::TAR_TYPE_TOR)) - 1);
        QCOMPARE(p.leTorWin->text(), p.leTarTor->text());
        QVERIFY(!p.leTorWin->isEnabled());
        QCOMPARE(p.cbxOaStop->currentIndex(), int(enum_value(AngMon::ANG_MON_OFF)));
        QVERIFY(p.validator()->is_valid());
        // Typing the target carries the disabled window target along.
        p.leTarTor->setText(S("12.0"));
        QCOMPARE(p.leTorWin->text(), S("12.0"));
        QCOMPARE(*p.validator()->wx_inp(p.leTorWinPct).rng, ValueRange(qint64(1), qint64(10)));
    }

    // Choosing a threshold mode from off warns once. Switching straight between threshold modes
    // does not warn, but going off and then on again warns again.
    void threshold_warning()
    {
        seed({{}});
        StepConf &p = show(0);
        p.cbxThresMode->setCurrentIndex(int(enum_value(ThresMode::THRES_MODE_ANG)));
        QCOMPARE(m_win->warnings.size(), 1);
        p.cbxThresMode->setCurrentIndex(int(enum_value(ThresMode::THRES_MODE_TOR)));
        QCOMPARE(m_win->warnings.size(), 1);
        p.cbxThresMode->setCurrentIndex(int(enum_value(ThresMode::THRES_MODE_OFF)));
        p.cbxThresMode->setCurrentIndex(int(enum_value(ThresMode::THRES_MODE_TOR)));
        QCOMPARE(m_win->warnings.size(), 2);
        QCOMPARE(m_win->warnings.last(),
                 S("When setting a threshold, the threshold set in another step will be "
                   "cleared."));
    }

    void ranges_follow_the_loaded_step()
    {
        // The first step leaves the low torque's range at 0 to 9.88; the
        // second, in window mode, keeps a low torque of 11 from an older
        // high/low setting, which must neither block its save nor stay marked.
        seed({{{S("target_torque"), 10.0}, {S("high_torque"), 11.0}, {S("low_torque"), 5.0}},
              {{S("monitoring_mode"), enum_value(TarMon::TAR_MON_WIN)},
               {S("high_torque"), 12.0},
               {S("low_torque"), 11.0}}});
        // Opening step 0 first leaves its ranges on the page, so opening step 1 checks that the
        // ranges are worked out again from the step just loaded.
        show(0);
        StepConf &p = show(1);
        QVERIFY(!invalid(p.leLoTor));
        QVERIFY(p.validator()->is_valid());
        p.leStepName->setText(S("Next"));
        QVERIFY(p.btnSave->isEnabled());
    }

    // After the language signal, the header, the button, the combo items and the validator tips
    // are looked up again with fent. Typed contents such as the empty target and the name P1 stay
    // as they were. English is set back at the end for later tests.
    void language_switch()
    {
        seed({{}});
        StepConf &p = show(0);
        p.leTarTor->setText(QString());
        lang().setup(1);
        emit m_win->signal_lang_changed();
        QCOMPARE(p.lbEditMode->text(), fent(S("EDIT_ITEM"), {{S("vname"), fent(S("STEP"))}}));
        QCOMPARE(p.btnSave->text(), fent(S("UPDATE")));
        QCOMPARE(p.cbxThresMode->itemText(0), fent(S("THRES_MODE_OFF")));
        QCOMPARE(tip(p.leJointOfs), fent(S("FIELD_OK_TAR_TOR_REQ")));
        QCOMPARE(p.leTarTor->text(), QString());
        QCOMPARE(p.leStepName->text(), S("P1"));
        lang().setup(LANG_EN);
    }

    void checker_reads_saved_step_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<bool>("window");
        // Two rows per torque unit: a high/low step pushed to its ceiling, and a window step.
        for (int u = 0; u < MAX_TOR_UNITS; ++u) {
            QTest::addRow("%s hi-low", TOR_UNITS[std::size_t(u)]) << u << false;
            QTest::addRow("%s window", TOR_UNITS[std::size_t(u)]) << u << true;
        }
    }
    void checker_reads_saved_step()
    {
        QFETCH(int, unit);
        QFETCH(bool, window);
        seed({{}});
        store().device.insert(S("unit"), qint64(unit));
        StepConf &p = show(-1);
        if (window)
            p.rbMonWin->setChecked(true);
        else
            p.leHiTor->setText(fmt_real(p.ranges().hi_tor_ceiling()));
        p.leJointOfs->setText(p.validator()->wx_inp(p.leJointOfs).rng->start().toString());
        QVERIFY(p.validator()->is_valid());
        p.on_save_clicked();
        QCOMPARE(m_win->errors, QStringList());
        const Record row = stored_step(2);
        // The new step is saved in the device unit, and the checker is given specs in that same
        // unit.
        QCOMPARE(ival(row, "torque_unit"), unit);
        ToolChecker chk;
        chk.set_specs(unit, ToolSpecs{60, 700, 120, 1200, 0});
        // The saved row is checked as step 2, and the checker must report no errors for it.
        chk.verify_step(row, 2);
        QCOMPARE(chk.dump_errs(), (QList<std::pair<QString, QString>>{}));
    }
};

// QTEST_MAIN provides main(), which runs every private slot of TstStepConf.
QTEST_MAIN(TstStepConf)
#include "tst_stepconf.moc"
