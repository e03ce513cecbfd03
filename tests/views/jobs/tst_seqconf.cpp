// The fastening-sequence page and its tool selector: modes, the angle rule,
// tool limits in the page unit, a chosen tool going offline, the unit
// conversion of a stored threshold, the "Not specified" question and saves
// that fail.

#include "jobsfixture.h"

#include "qtx/msgbox.h"
#include "support/drawnlist.h"
#include "support/fakeconn.h"
#include "views/jobs/seqconf.h"
#include "views/jobs/seqtoolsel.h"

#include <QtTest>

using namespace jobsfix;

namespace {

Record auth_of(const QString &sn, int port)
{
    return Record{
        {S("sn"), sn}, {S("ip"), S("127.0.0.1:%1").arg(port)}, {S("repr_name"), S("Tool ") + sn}};
}

} // namespace

// Tests SeqConf and its tool selector over job 1, which has two sequences, the one with rec id 1
// of type 2, with tools registered, connected and given specs through the store and database.
class TstSeqConf : public PageTest
{
    Q_OBJECT

private:
    std::unique_ptr<SeqConf> m_page;

    // Hides first, so each call is a new show reading page_args: -1 adds, 0 opens the first
    // sequence as Update and 1 the second as Change.
    SeqConf &show(const QVariant &arg = {})
    {
        if (!m_page) m_page = std::make_unique<SeqConf>(m_win.get());
        m_page->hide();
        m_win->page_args = arg;
        m_page->show();
        return *m_page;
    }
    // Inserts a tool_spec row; its Max_RPM becomes the speed limit once that tool is chosen, e.g.
    // 500 gives "Max 500".
    void spec(const QString &sn, qint64 min_rpm, qint64 max_rpm, qint64 max_tor)
    {
        m_db->db().execute(
            sql_insert(S("tool_spec"), m_db->row("tool_spec", {{S("Tool_SN"), sn},
                                                               {S("Min_RPM"), min_rpm},
                                                               {S("Max_RPM"), max_rpm},
                                                               {S("Max_Torque"), max_tor}})));
    }
    // The inner block releases the store mutex before the signal is emitted, so connected slots
    // run without it held.
    void connect_tool(const Record &auth)
    {
        {
            auto guard = store().mutex.scope();
            store().tool_conns.append(std::make_shared<FakeToolConn>(auth));
        }
        emit m_win->signal_tool_conn_changed(true, auth);
    }
    // Drops every connection, not only this one, then reports this one offline.
    void disconnect_tool(const Record &auth)
    {
        {
            auto guard = store().mutex.scope();
            store().tool_conns.clear();
        }
        emit m_win->signal_tool_conn_changed(false, auth);
    }
    // Positions are 1-based: tool 2 goes to reg_tool_pos[1] and is also found by serial number in
    // reg_tools.
    void register_tool(int pos, const QString &sn, const QString &name)
    {
        auto reg = std::make_shared<RegTool>();
        reg->rec = Record{{S("tool_sn"), sn}, {S("tool_id"), qint64(pos)}, {S("tool_name"), name}};
        auto guard = store().mutex.scope();
        store().reg_tool_pos[std::size_t(pos - 1)] = reg;
        store().reg_tools.insert(sn, reg);
    }
    // True when the page's validator has any invalidity bit set for that widget.
    bool invalid(QWidget *w) { return m_page->validator()->wx_invalidity(w).any(); }

private slots:
    void initTestCase() { init_gui(); }

    void init()
    {
        start();
        m_db->seed_job(1, 2, 1);
        // The second sequence becomes type 2, which Change mode reports as srctype.
        m_db->exec(S("update sequence set sequence_type=2 where seq_rec_id=1"));
        m_db->reload();
    }

    void cleanup()
    {
        stop(m_page);
        auto guard = store().mutex.scope();
        store().tool_conns.clear();
        store().reg_tools.clear();
        // The store is shared across tests, so connections and registrations are emptied under its
        // lock.
        store().reg_tool_pos.fill(nullptr);
    }

    void modes_data()
    {
        QTest::addColumn<QVariant>("arg");
        QTest::addColumn<QString>("save");
        QTest::addColumn<QString>("color");
        QTest::addColumn<bool>("enabled");
        // Update mode starts with Save off until a field changes; Add and Change start with it on.
        QTest::newRow("new") << QVariant(-1) << S("Add") << S("#ff0") << true;
        QTest::newRow("update") << QVariant(0) << S("Update") << S("#fff") << false;
        QTest::newRow("change") << QVariant(1) << S("Change") << S("#ffa500") << true;
    }
    void modes()
    {
        QFETCH(QVariant, arg);
        QFETCH(QString, save);
        QFETCH(QString, color);
        QFETCH(bool, enabled);
        SeqConf &p = show(arg);
        QCOMPARE(p.btnSave->text(), save);
        QVERIFY(p.lbSeqIdVal->styleSheet().contains(color));
        QCOMPARE(p.btnSave->isEnabled(), enabled);
        // With two sequences present, a new one is numbered 3 and named SEQ-3.
        if (arg.toInt() == -1) {
            QCOMPARE(p.leSeqName->text(), S("SEQ-3"));
            QCOMPARE(p.lbSeqIdVal->text(), S("3"));
        }
        if (arg.toInt() == 1) {
            // The source's ids and name stay; the rest are defaults.
            QCOMPARE(p.leSeqName->text(), S("Q2"));
            QCOMPARE(ival(p.rec(), "seq_rec_id"), 1);
            QCOMPARE(p.srctype(), 2);
        }
        if (!enabled) {
            p.leTr->setText(S("2"));
            QVERIFY(p.btnSave->isEnabled());
        }
    }

    void angle_rule_data()
    {
        QTest::addColumn<QString>("hi");
        QTest::addColumn<QString>("lo");
        QTest::addColumn<bool>("bad");
        // Both angles zero pass; otherwise the high angle must exceed the low, so equal nonzero
        // values and 0 over 50 fail.
        QTest::newRow("100 100") << S("100") << S("100") << true;
        QTest::newRow("0 0") << S("0") << S("0") << false;
        QTest::newRow("0 50") << S("0") << S("50") << true;
        QTest::newRow("50 0") << S("50") << S("0") << false;
        QTest::newRow("200 50") << S("200") << S("50") << false;
    }
    void angle_rule()
    {
        QFETCH(QString, hi);
        QFETCH(QString, lo);
        QFETCH(bool, bad);
        SeqConf &p = show(-1);
        p.leLoAng->setText(lo);
        p.leHiAng->setText(hi);
        QCOMPARE(invalid(p.leHiAng), bad);
        QCOMPARE(invalid(p.leLoAng), bad);
        QCOMPARE(p.btnSave->isEnabled(), !bad);
        if (bad) {
            // Correcting either field clears both marks.
            p.leLoAng->setText(S("0"));
            QVERIFY(!invalid(p.leHiAng));
            QVERIFY(!invalid(p.leLoAng));
        }
    }

    void a_slower_tool_makes_the_speed_invalid()
    {
        spec(S("SN500"), 60, 500, 1200);
        connect_tool(auth_of(S("SN500"), 4001));
        SeqConf &p = show(-1);
        // With no tool the speed limit is 700; the 500 spec lowers it, so 600 turns invalid and
        // Save goes off.
        QCOMPARE(p.lbRevSpUnit->text(), S("Max 700"));
        p.leRevSp->setText(S("600"));
        QVERIFY(!invalid(p.leRevSp));
        p.cbxTool->setCurrentIndex(1);
        QCOMPARE(p.toolsel()->curr_tool_sn(), S("SN500"));
        QCOMPARE(p.lbRevSpUnit->text(), S("Max 500"));
        QVERIFY(invalid(p.leRevSp));
        QVERIFY(!p.btnSave->isEnabled());
        QCOMPARE(p.lbConnSt->text(), S("Online"));
        QCOMPARE(p.cbxTool->currentText(), S("Tool SN500 (127.0.0.1:4001)"));
    }

    void inventory_texts_and_colours()
    {
        register_tool(2, S("R2"), S("Left"));
        connect_tool(auth_of(S("R2"), 4002));
        m_db->exec(S("update sequence set tool_sn='R2', select_tool='Left' where "
                     "seq_rec_id=0"));
        m_db->reload();
        // The stored tool R2, registered at position 2 as Left and online, is preselected as "#2
        // Left" with its address, status Registered and black combo text.
        SeqConf &p = show(0);
        QCOMPARE(p.cbxTool->count(), 2);
        QCOMPARE(p.cbxTool->currentIndex(), 1);
        QCOMPARE(p.cbxTool->itemText(1), S("#2 Left (127.0.0.1:4002)"));
        QCOMPARE(p.cbxTool->itemData(1, Qt::ForegroundRole).value<QColor>(), QColor(S("#371FDA")));
        QCOMPARE(p.cbxTool->itemData(0, Qt::ForegroundRole).value<QColor>(), QColor(S("#888")));
        QCOMPARE(p.lbConnSt->text(), S("Registered"));
        QVERIFY(p.cbxTool->styleSheet().contains(S("#000")));
        // No spec known: the default limits.
        QCOMPARE(p.toolsel()->curr_sp_rng().end().toLongLong(), 700);
    }

    // What the open list draws: every item in its own colour, also while
    // the combo box's own text is grey (the chosen tool offline). The list's
    // selection is moved off the items looked at, so each draws as it is.
    void item_colours_drawn_data()
    {
        QTest::addColumn<QString>("rec_sn");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QStringList>("colours"); // by item
        // A stored registered tool gives four items whether online or not; a stored unregistered
        // U5 adds a fifth.
        QTest::newRow("registered, online")
            << S("R2") << true << QStringList{S("#888"), S("#371FDA"), S("#673FBA"), S("#000")};
        QTest::newRow("registered, offline")
            << S("R2") << false << QStringList{S("#888"), S("#371FDA"), S("#673FBA"), S("#000")};
        QTest::newRow("unregistered, offline")
            << S("U5") << false
            << QStringList{S("#888"), S("#673FBA"), S("#673FBA"), S("#7A942E"), S("#000")};
    }
    void item_colours_drawn()
    {
        QFETCH(QString, rec_sn);
        QFETCH(bool, online);
        QFETCH(QStringList, colours);
        register_tool(2, S("R2"), S("Left"));
        register_tool(3, S("R3"), S("Right"));
        // R2 connects only in the online rows; the unregistered U9 is always connected.
        if (online) connect_tool(auth_of(S("R2"), 4002));
        connect_tool(auth_of(S("U9"), 4009));
        // The stored selection is R2 or U5, both under the name Far.
        m_db->exec(S("update sequence set tool_sn='%1', select_tool='Far' where seq_rec_id=0")
                       .arg(rec_sn));
        m_db->reload();
        SeqConf &p = show(0);
        QCOMPARE(p.cbxTool->count(), colours.size());
        // The combo's own text is black when the chosen tool is online and grey when it is not.
        QVERIFY(p.cbxTool->styleSheet().contains(online ? S("#000") : S("#888")));
        const int last = int(colours.size()) - 1;
        // Highlighting the last item, then item 0, lets every item be checked at least once
        // unhighlighted.
        for (const int highlight : {last, 0}) {
            const DrawnList d = drawn_list(p.cbxTool, highlight);
            for (int i = 0; i <= last; ++i) {
                if (i == highlight) continue;
                const QColor want(colours[i]);
                // Each other item must be drawn in its expected colour at least once.
                QVERIFY2(d.count(i, want) > 0,
                         qPrintable(S("item %1 (%2) not drawn in %3")
                                        .arg(i)
                                        .arg(p.cbxTool->itemText(i), colours[i])));
                // Antialiased black text holds every grey: only a coloured
                // or grey text can be told from another colour's.
                for (const QColor &other : {QColor(Qt::black), QColor(S("#888"))})
                    if (other != want && want != QColor(Qt::black))
                        QVERIFY2(d.count(i, other) == 0,
                                 qPrintable(S("item %1 drawn in %2").arg(i).arg(other.name())));
            }
        }
    }

    void a_chosen_tool_going_offline_stays_until_another_is_chosen()
    {
        const Record a = auth_of(S("U1"), 4003);
        connect_tool(a);
        // U1 is chosen while connected, then goes offline.
        SeqConf &p = show(-1);
        p.cbxTool->setCurrentIndex(1);
        disconnect_tool(a);
        QCOMPARE(p.cbxTool->count(), 2);
        QCOMPARE(p.toolsel()->lost_tool_sn(), S("U1"));
        // The lost tool stays chosen: status Offline, the bare name without the address, grey
        // text; choosing index 0 removes it from the list.
        QCOMPARE(p.lbConnSt->text(), S("Offline"));
        QCOMPARE(p.cbxTool->currentText(), S("Tool U1"));
        QVERIFY(p.cbxTool->styleSheet().contains(S("#888")));
        p.cbxTool->setCurrentIndex(0);
        QCOMPARE(p.cbxTool->count(), 1);
        // lost_tool_sn is empty again.
        QVERIFY(!p.toolsel()->lost_tool_sn());
    }

    void a_connected_tool_not_chosen_leaves_the_list()
    {
        const Record a = auth_of(S("U2"), 4004);
        SeqConf &p = show(-1);
        connect_tool(a);
        QCOMPARE(p.cbxTool->count(), 2);
        disconnect_tool(a);
        // A tool never chosen leaves on disconnect, and the empty choice stays current.
        QCOMPARE(p.cbxTool->count(), 1);
        QCOMPARE(p.cbxTool->currentIndex(), 0);
    }

    void threshold_in_the_page_unit()
    {
        m_db->exec(S("update sequence set torque_unit=2, rev_threshold_torque=10.0 where "
                     "seq_rec_id=0"));
        m_db->reload();
        SeqConf &p = show(0);
        // A threshold of 10.0 stored with torque_unit 2 shows as 0.98 N.m, and the record's unit
        // becomes 1.
        QCOMPARE(p.leRevThresTor->text(), S("0.98"));
        QCOMPARE(p.lbRevThresTorUnit->text(), S("N.m"));
        QCOMPARE(ival(p.rec(), "torque_unit"), 1);
    }

    void torque_limit_in_inch_pounds()
    {
        // The device unit is set before the page is shown; spec max torque 1200 then ends the
        // torque range at 106.25, so 106.25 passes and 106.26 fails.
        store().device.insert(S("unit"), qint64(3));
        spec(S("SN12"), 60, 700, 1200);
        connect_tool(auth_of(S("SN12"), 4005));
        SeqConf &p = show(-1);
        p.cbxTool->setCurrentIndex(1);
        QCOMPARE(p.toolsel()->curr_tor_rng().end().toDouble(), 106.25);
        p.leRevThresTor->setText(S("106.25"));
        QVERIFY(!invalid(p.leRevThresTor));
        p.leRevThresTor->setText(S("106.26"));
        QVERIFY(invalid(p.leRevThresTor));
    }

    void enabling_rules()
    {
        SeqConf &p = show(-1);
        // Timing notification item 1 enables leDt and disables leTt; back at item 0, the cleared
        // leDt is disabled and refilled with "1".
        p.cbxTmNotif->setCurrentIndex(1);
        QVERIFY(p.leDt->isEnabled());
        QVERIFY(!p.leTt->isEnabled());
        p.leDt->clear();
        p.cbxTmNotif->setCurrentIndex(0);
        QVERIFY(!p.leDt->isEnabled());
        QCOMPARE(p.leDt->text(), S("1"));
        // Reverse count item 1 enables only the torque threshold and item 4 both thresholds;
        // checking rbSeqOkOff disables rbSeqOkStopOn.
        p.cbxRevCnt->setCurrentIndex(1);
        QVERIFY(p.leRevThresTor->isEnabled());
        QVERIFY(!p.leRevThresAng->isEnabled());
        p.cbxRevCnt->setCurrentIndex(4);
        QVERIFY(p.leRevThresTor->isEnabled() && p.leRevThresAng->isEnabled());
        p.rbSeqOkOff->setChecked(true);
        QVERIFY(!p.rbSeqOkStopOn->isEnabled());
    }

    void no_tool_asks_first()
    {
        SeqConf &p = show(-1);
        // Saving with no tool asks first: Cancel keeps two sequences, Confirm adds a third with a
        // null tool_sn, keep_pre_step 0 and one success message.
        p.on_save_clicked();
        QCOMPARE(m_win->last_msg, S("No tool selected to set torque and speed "
                                    "range for this SEQ. Continue ?"));
        m_win->answer(MBB_CANCEL);
        QCOMPARE(store().rec_seqs().size(), 2);
        p.on_save_clicked();
        m_win->answer(MBB_CONFIRM);
        QCOMPARE(store().rec_seqs().size(), 3);
        const Record seq = store().rec_seqs().last();
        QVERIFY(seq.value(S("tool_sn")).isNull());
        QCOMPARE(ival(seq, "keep_pre_step"), 0);
        QCOMPARE(m_win->infos, QStringList{S("Seq. added successfully")});
    }

    void a_failed_save_shows_no_done_box()
    {
        SeqConf &p = show(0);
        m_db->lock_writes();
        p.leTr->setText(S("5"));
        p.on_save_clicked();
        // Answers the question the save raises; with writes refused there is one error, no success
        // box, tightening_repeat stays 1 and the page stays open.
        m_win->answer(MBB_CONFIRM);
        QCOMPARE(m_win->errors.size(), 1);
        QVERIFY(m_win->infos.isEmpty());
        QCOMPARE(ival(store().rec_seqs()[0], "tightening_repeat"), 1);
        QVERIFY(p.isVisible());
    }

    void hiding_gives_the_type_back()
    {
        SeqConf &p = show(-1);
        p.hide();
        // Hiding calls reset_curr_conf_seq_tab exactly once.
        QCOMPARE(m_win->count(S("reset_curr_conf_seq_tab")), 1);
    }
};

QTEST_MAIN(TstSeqConf)
#include "tst_seqconf.moc"
