// The result tile: its looks, its choice of tool and what it keeps of it,
// connections and disconnections of its tool, the results, onsets, status
// flags and curve chunks it follows, and eight tools each on its own tile.

#include "livefixture.h"

#include "qtx/solidunder.h"
#include "qtx/xcombobox.h"
#include "store/store_utils.h"
#include "support/eventcount.h"
#include "tooldata/units.h"
#include "views/frame/common.h"
#include "views/live/fasninfo.h"
#include "views/live/livesess.h"

#include <QLabel>
#include <QtTest>

using namespace livefix;

class TstFasnInfo : public QObject
{
    Q_OBJECT

    std::unique_ptr<SessFolder> sess;

    // The combo text the tile lists for a tool, built from the same golden record the tests put
    // online, so it matches what the tile shows.
    static QString sel_text(const QString &sn, int port)
    {
        return make_tool_selitem_text(tool_auth(sn, port));
    }
    // A tile shows what it holds at its own pace: wait for it.
    static void settle(const FasnInfo &t) { QTRY_VERIFY(!t.show_due()); }
    // What the tile's style draws: the area's background, a value's text.
    static QColor area_bg(const FasnInfo &t)
    {
        // Reads the drawn colour from the palette, so the result is whatever the style applied,
        // not a colour the tile reports.
        return t.ui().wxInfo->palette().color(t.ui().wxInfo->backgroundRole());
    }
    static QColor value_fg(const FasnInfo &t)
    {
        return t.ui().lbTorVal->palette().color(t.ui().lbTorVal->foregroundRole());
    }
    static void grab(FakeAppWin &win, QWidget *w, const QString &name)
    {
        // A fixed size, so pictures of all runs and languages have the same frame.
        w->resize(480, 240);
        QVERIFY(grab_in_languages(win, w, name));
    }

private slots:
    void initTestCase() { init_gui(); }
    // Every test starts in English with an emptied store and a fresh session database; the session
    // is built after the store is cleared.
    void init()
    {
        lang().setup(LANG_EN);
        clear_store();
        sess = std::make_unique<SessFolder>();
    }
    // Closes the session database, and its temporary folder is removed with it.
    void cleanup() { sess.reset(); }

    void first_start_unused()
    {
        FakeAppWin win;
        FasnInfo t(&win, 11, nullptr);
        // Tile index 11 gives the key suffix 11 while lbNo shows 12, one more than the index.
        QCOMPARE(t.snkey(), S("sa_home/sn11"));
        QVERIFY(!t.inited());
        t.show();
        QCOMPARE(t.ui().lbNo->text(), S("12"));
        QCOMPARE(t.ui().cbxTool->currentText(), S("Not specified"));
        QCOMPARE(t.ui().cbxTool->styleSheet(), QString(CSS_CBX_NOSEL));
        QCOMPARE(t.info_bg(), S("#ddd"));
        QCOMPARE(t.info_fg(), S("#555"));
        QCOMPARE(area_bg(t), QColor(S("#ddd")));
        QCOMPARE(value_fg(t), QColor(S("#555")));
        QCOMPARE(t.ui().lbStMsg->text(), QString());
        QCOMPARE(t.ui().lbTorVal->text(), QString());
        QCOMPARE(t.ui().lbJobName->text(), QString());
        QVERIFY(t.ui().lbErrMsg->isHidden());
        QVERIFY(win.debug_vars.contains(S("gw11")));
        // A tool that connects adds an entry and nothing else.
        put_online(tool_auth(S("SN1"), 50001));
        emit win.signal_tool_conn_changed(true, tool_auth(S("SN1"), 50001));
        // Two entries: "Not specified" and the new tool, whose connecting leaves the selection at
        // index 0.
        QCOMPARE(t.ui().cbxTool->count(), 2);
        QCOMPARE(t.ui().cbxTool->currentIndex(), 0);
        QVERIFY(!t.curr_tool_sn());
        grab(win, &t, S("tile-unused"));
    }

    void stored_tool_offline_then_connecting()
    {
        // A stored choice has the form "<serial>;<combo text>", so the tile can show the text of a
        // tool that is not connected.
        store().sess->set(sess_tile_key(0), S("SN1;") + sel_text(S("SN1"), 50001));
        FakeAppWin win;
        FasnInfo t(&win, 0, nullptr);
        t.show();
        // With the tool offline nothing is selected, and the placeholder carries the stored text.
        QCOMPARE(t.ui().cbxTool->currentIndex(), -1);
        QCOMPARE(t.ui().cbxTool->placeholderText(), sel_text(S("SN1"), 50001));
        QCOMPARE(t.ui().cbxTool->styleSheet(), QString(CSS_CBX_DISCONN));
        QVERIFY(!t.ui().lbConnSt->pixmap().isNull());
        QCOMPARE(t.info_bg(), S("#aaa"));
        QCOMPARE(t.ui().lbStMsg->text(), QString());
        // The stored choice alone puts the serial in the store's grid slot for this tile.
        QCOMPARE(store().grid_tools[0], S("SN1"));
        // It connects: selected, green, no icon, INIT until its first onset.
        put_online(tool_auth(S("SN1"), 50001));
        emit win.signal_tool_conn_changed(true, tool_auth(S("SN1"), 50001));
        // Index 1 because the tool is the only entry after "Not specified".
        QCOMPARE(t.ui().cbxTool->currentIndex(), 1);
        QCOMPARE(t.ui().cbxTool->styleSheet(), QString(CSS_CBX_CONN));
        QVERIFY(t.ui().lbConnSt->pixmap().isNull());
        QCOMPARE(t.ui().lbStMsg->text(), S("INIT"));
        QCOMPARE(t.info_bg(), S("#fff"));
        QCOMPARE(t.curr_tool_st(), ToolconnSt::TOOLCONN_ST_ONLINE);
    }

    void results_and_their_colours_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("err");
        QTest::addColumn<int>("ok_seq_color");
        QTest::addColumn<QString>("st_text");
        QTest::addColumn<QString>("err_text");
        QTest::addColumn<QString>("st_bg");
        QTest::addColumn<QString>("st_fg");
        // Status 107 with error 5; per these rows only OK, OK-SEQ with color_okSeq 1, SETTING and
        // EOC differ from the red and white of NG and NS.
        QTest::newRow("NG high torque") << 107 << 5 << 0 << "NG"
                                        << "ERR-HIGH-TORQUE"
                                        << "#F22613"
                                        << "#fff";
        QTest::newRow("NS") << 108 << 25 << 0 << "NS"
                            << "ERR-MALOPERATION"
                            << "#F22613"
                            << "#fff";
        QTest::newRow("OK") << 104 << 0 << 0 << "OK"
                            << ""
                            << "#9acd32"
                            << "#000";
        QTest::newRow("OK-SEQ yellow") << 105 << 32 << 0 << "OK-SEQ"
                                       << "SEQ-COMPLETED"
                                       << "#ffd700"
                                       << "#000";
        QTest::newRow("OK-SEQ green") << 105 << 32 << 1 << "OK-SEQ"
                                      << "SEQ-COMPLETED"
                                      << "#9acd32"
                                      << "#000";
        QTest::newRow("SETTING") << 109 << 0 << 0 << "SETTING"
                                 << ""
                                 << "#fff"
                                 << "#000";
        // EOC with an error is drawn red like NG, but with black text instead of white.
        QTest::newRow("EOC with error") << 110 << 3 << 0 << "EOC"
                                        << "ERR-MOT-CURR"
                                        << "#F22613"
                                        << "#000";
    }
    void results_and_their_colours()
    {
        QFETCH(int, status);
        QFETCH(int, err);
        QFETCH(int, ok_seq_color);
        QFETCH(QString, st_text);
        QFETCH(QString, err_text);
        QFETCH(QString, st_bg);
        QFETCH(QString, st_fg);
        // Set before the tile exists, so the colour choice is read from the device record at
        // drawing time.
        store().device.insert(S("color_okSeq"), qint64(ok_seq_color));
        put_online(tool_auth(S("SN1"), 50001));
        // A bare serial without ";text" is accepted as a stored choice as well.
        store().sess->set(sess_tile_key(3), S("SN1"));
        FakeAppWin win;
        LiveFeed feed(win);
        FasnInfo t(&win, 3, nullptr);
        t.show();
        QCOMPARE(t.curr_tool_text(), sel_text(S("SN1"), 50001));
        // The onset has to come first; the counters and the target are checked after the result.
        feed.onset(S("SN1"), onset_rec(S("JOB-A"), S("SEQ-B")));
        settle(t);
        feed.result(S("SN1"), fasn_rec(status, err));
        settle(t);
        QCOMPARE(t.ui().lbStMsg->text(), st_text);
        QCOMPARE(t.ui().lbErrMsg->text(), err_text);
        QCOMPARE(t.ui().lbErrMsg->isHidden(), err_text.isEmpty());
        QCOMPARE(t.st_bg(), st_bg);
        QCOMPARE(t.st_fg(), st_fg);
        QCOMPARE(t.info_bg(), S("#fff"));
        // 15234 ÷ 10000 = 1.5234, shown to three places as "1.523".
        QCOMPARE(t.ui().lbTorVal->text(), S("1.523"));
        QCOMPARE(t.ui().lbAngVal->text(), S("725"));
        QCOMPARE(t.ui().lbJobName->text(), S("JOB-A"));
        QCOMPARE(t.ui().lbSeqName->text(), S("SEQ-B"));
        // The current and total sequence and the total rundowns are the onset's sequence_id 2,
        // sequence_count 4 and max_screw_count 6.
        QCOMPARE(t.ui().lbCurTs->text(), S("2"));
        QCOMPARE(t.ui().lbTotTs->text(), S("4"));
        QCOMPARE(t.ui().lbTotTr->text(), S("6"));
        QCOMPARE(t.ui().lbTar->text(), S("TQ"));
        // 15000 ÷ 10000 = 1.5 shown as "1.500", with the label "TQ" for target type 2.
        QCOMPARE(t.ui().lbTarVal->text(), S("1.500"));
        if (status == 107) grab(win, &t, S("tile-ng"));
    }

    void special_status_and_targets()
    {
        put_online(tool_auth(S("SN1"), 50001));
        store().sess->set(sess_tile_key(0), S("SN1"));
        FakeAppWin win;
        LiveFeed feed(win);
        FasnInfo t(&win, 0, nullptr);
        t.show();
        // An angle target.
        feed.onset(S("SN1"), onset_rec(S("J"), S("S"), 1, 0, 540));
        settle(t);
        QCOMPARE(t.ui().lbTar->text(), fent(S("TAR_ANG_US")));
        QCOMPARE(t.ui().lbTarVal->text(), S("540"));
        QCOMPARE(t.ui().lbStMsg->text(), S("READY"));
        // Target type 0 is a torque target, also after a language change.
        feed.onset(S("SN1"), onset_rec(S("J"), S("S"), 0, 12345));
        settle(t);
        QCOMPARE(t.ui().lbTar->text(), S("TQ"));
        // 12345 ÷ 10000 = 1.2345 shown as "1.235".
        QCOMPARE(t.ui().lbTarVal->text(), S("1.235"));
        lang().setup(LANG_ZH_TW);
        emit win.signal_lang_changed();
        // The label is looked up again on the language signal, without any new onset.
        QCOMPARE(t.ui().lbTar->text(), fent(S("TAR_TOR_S")));
        lang().setup(LANG_EN);
        emit win.signal_lang_changed();
        // Barcode not accepted.
        feed.synmsg(S("SN1"), SYNMSG_NAB);
        settle(t);
        QCOMPARE(t.ui().lbStMsg->text(), S("NAB"));
        QCOMPARE(t.ui().lbErrMsg->text(), S("NOT-ACCEPT-BARCODE"));
        QVERIFY(!t.ui().lbErrMsg->isHidden());
        QCOMPARE(t.st_bg(), S("#F22613"));
        // Another tool's news changes nothing.
        feed.synmsg(S("SN2"), 0);
        settle(t);
        QCOMPARE(t.ui().lbStMsg->text(), S("NAB"));
    }

    void live_values_every_third_chunk()
    {
        put_online(tool_auth(S("SN1"), 50001));
        store().sess->set(sess_tile_key(0), S("SN1"));
        FakeAppWin win;
        LiveFeed feed(win);
        FasnInfo t(&win, 0, nullptr);
        t.show();
        feed.onset(S("SN1"), onset_rec(S("J"), S("S")));
        settle(t);
        feed.result(S("SN1"), fasn_rec(104, 0));
        settle(t);
        QCOMPARE(t.st_bg(), S("#9acd32"));
        // The first chunk of a new rundown: RUNNING, plain, its last point.
        feed.chunk(S("SN1"), curve_point(1, 1, 1000, 10) + curve_point(1, 2, 2500, 20));
        settle(t);
        QCOMPARE(t.ui().lbStMsg->text(), S("RUNNING"));
        // A running rundown drops the previous result's colour.
        QCOMPARE(t.st_bg(), QString());
        QCOMPARE(t.ui().lbTorVal->text(), S("0.250"));
        QCOMPARE(t.ui().lbAngVal->text(), S("20"));
        feed.chunk(S("SN1"), curve_point(1, 3, 3000, 30));
        settle(t);
        // The second and third chunk leave the first chunk's values on the tile.
        feed.chunk(S("SN1"), curve_point(1, 4, 4000, 40));
        settle(t);
        QCOMPARE(t.ui().lbTorVal->text(), S("0.250"));
        // The fourth chunk is shown again, with its negative angle read as signed: -50.
        feed.chunk(S("SN1"), curve_point(1, 5, 5000, -50));
        settle(t);
        QCOMPARE(t.ui().lbTorVal->text(), S("0.500"));
        QCOMPARE(t.ui().lbAngVal->text(), S("-50"));
        // A page flip rebuilds the running display from the store.
        t.hide();
        // Hiding and showing again rebuilds the display from the store, which still holds the
        // running curve.
        t.show();
        QCOMPARE(t.ui().lbStMsg->text(), S("RUNNING"));
        QCOMPARE(t.ui().lbTorVal->text(), S("0.500"));
        feed.result(S("SN1"), fasn_rec(107, 5, 25000, 900));
        settle(t);
        // The result replaces the curve's live values: 25000 → "2.500".
        QCOMPARE(t.ui().lbTorVal->text(), S("2.500"));
        QCOMPARE(t.ui().lbStMsg->text(), S("NG"));
    }

    void disconnection_freezes_the_values()
    {
        put_online(tool_auth(S("SN1"), 50001));
        store().sess->set(sess_tile_key(0), S("SN1"));
        FakeAppWin win;
        LiveFeed feed(win);
        FasnInfo t(&win, 0, nullptr);
        t.show();
        feed.onset(S("SN1"), onset_rec(S("J"), S("S")));
        settle(t);
        feed.result(S("SN1"), fasn_rec(107, 5));
        settle(t);
        // The home slot is emptied first, then the connection is taken away, and only then is the
        // tile told of it.
        store().change_home_tool(HOME_SLOT_SINGLE, QString());
        take_offline(S("SN1"));
        emit win.signal_tool_conn_changed(false, tool_auth(S("SN1"), 50001));
        // The last result's values stay, while its status text and error are cleared and the area
        // turns #aaa.
        QCOMPARE(t.ui().lbTorVal->text(), S("1.523"));
        QCOMPARE(t.ui().lbStMsg->text(), QString());
        QVERIFY(t.ui().lbErrMsg->isHidden());
        QCOMPARE(t.info_bg(), S("#aaa"));
        QCOMPARE(area_bg(t), QColor(S("#aaa")));
        QCOMPARE(value_fg(t), QColor(S("#555")));
        // The lines between the values keep their own colour.
        QCOMPARE(t.ui().line2->palette().color(t.ui().line2->backgroundRole()), QColor(S("#ccc")));
        QCOMPARE(t.ui().cbxTool->placeholderText(), sel_text(S("SN1"), 50001));
        QCOMPARE(t.ui().cbxTool->currentIndex(), -1);
        // Only "Not specified" is left, as the offline tool is dropped from the list.
        QCOMPARE(t.ui().cbxTool->count(), 1);
        lang().setup(LANG_ZH_TW);
        emit win.signal_lang_changed();
        // A language change while offline does not bring back the cleared error text.
        QVERIFY(t.ui().lbErrMsg->text().isEmpty());
        lang().setup(LANG_EN);
        // The store keeps the tool's state while the tile shows it; a new
        // show takes it from there.
        QVERIFY(store().get_offline_fasnstat(S("SN1")));
        t.hide();
        t.show();
        QCOMPARE(t.ui().lbTorVal->text(), S("1.523"));
        QCOMPARE(t.info_bg(), S("#aaa"));
        // Choosing "Not specified" clears the key and the slot, and the
        // store drops the kept state no view shows any more.
        t.clear_tool();
        // The stored choice reads back as an empty QVariant, not the given default.
        QCOMPARE(store().sess->get(sess_tile_key(0), S("absent")), QVariant());
        QCOMPARE(store().grid_tools[0], QString());
        QVERIFY(!store().get_offline_fasnstat(S("SN1")));
        QCOMPARE(t.info_bg(), S("#ddd"));
    }

    // Exactly the values' blocks paint alone, solid in every look: a new
    // value repaints its label and block, not the tile under them.
    void value_blocks_paint_alone()
    {
        put_online(tool_auth(S("SN1"), 50001));
        store().sess->set(sess_tile_key(0), S("SN1"));
        FakeAppWin win;
        LiveFeed feed(win);
        FasnInfo t(&win, 0, nullptr);
        t.resize(480, 240);
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        const Ui_FasnInfo &u = t.ui();
        // The seven blocks that carry the tile's values; every one has to be marked.
        const QList<QWidget *> blocks = {u.wxNames,  u.wxTsBlk,  u.wxTrBlk, u.wxSt,
                                         u.wxTarBlk, u.wxTorBlk, u.wxAngBlk};
        const auto solid = [](const QWidget *w) {
            return w->palette().color(w->backgroundRole()).alpha() == 255;
        };
        const auto check = [&](const FasnInfo &tile, const QString &look) {
            // Every child widget is checked: marked exactly when it sits right under wxInfo and is
            // not a QFrame, and a marked one has to be opaque over an opaque parent.
            for (QWidget *w : tile.findChildren<QWidget *>()) {
                // The tile's lines are frames beside the blocks.
                const bool block =
                    w->parentWidget() == tile.ui().wxInfo && !qobject_cast<QFrame *>(w);
                QVERIFY2(SolidUnder::marked(w) == block, qPrintable(w->objectName() + look));
                if (block)
                    QVERIFY2(solid(w) && solid(w->parentWidget()),
                             qPrintable(w->objectName() + look));
            }
        };
        for (QWidget *w : blocks)
            QVERIFY2(SolidUnder::marked(w), qPrintable(w->objectName()));
        check(t, S(" norm"));
        feed.onset(S("SN1"), onset_rec(S("J"), S("S")));
        settle(t);
        // Each status with an error code of 5, except 104 with none, so every status colour is
        // checked.
        for (int status : {104, 105, 107, 109, 110}) {
            feed.result(S("SN1"), fasn_rec(status, status == 104 ? 0 : 5));
            settle(t);
            check(t, S(" status %1").arg(status));
        }
        EventCount paints(QEvent::Paint);
        // The wait lets pending paints end before counting starts.
        QTest::qWait(50);
        paints.watch({&t, u.wxInfo, u.lbTorVal});
        u.lbTorVal->setText(S("9.876"));
        QTRY_VERIFY(paints.of(u.lbTorVal) > 0);
        // A new text repaints the label but neither wxInfo nor the tile itself.
        QCOMPARE(paints.of(u.wxInfo), 0);
        QCOMPARE(paints.of(&t), 0);
        u.lbTorVal->removeEventFilter(&paints);
        store().change_home_tool(HOME_SLOT_SINGLE, QString());
        take_offline(S("SN1"));
        emit win.signal_tool_conn_changed(false, tool_auth(S("SN1"), 50001));
        QCOMPARE(t.info_bg(), S("#aaa"));
        check(t, S(" disconn"));
        // The compact look and a tile with no tool are checked too, with the same rule.
        t.set_compact(true);
        check(t, S(" compact"));
        FasnInfo unused(&win, 5, nullptr);
        unused.show();
        QCOMPARE(unused.info_bg(), S("#ddd"));
        check(unused, S(" unused"));
    }

    void malformed_stored_choice_is_repaired_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("number") << QVariant(qint64(12));
        QTest::newRow("list") << QVariant(QVariantList{S("SN1")});
        // Each row is a stored value the tile cannot use: a number, a list, and a serial left
        // empty before the ";".
        QTest::newRow("empty serial") << QVariant(S(";text"));
    }
    void malformed_stored_choice_is_repaired()
    {
        QFETCH(QVariant, stored);
        store().sess->set(sess_tile_key(7), stored);
        FakeAppWin win;
        FasnInfo t(&win, 7, nullptr);
        t.show();
        QVERIFY(!t.curr_tool_sn());
        // An unusable stored choice is removed from the session, and the tile falls back to having
        // no tool.
        QCOMPARE(store().sess->get(sess_tile_key(7), S("absent")), QVariant());
        QCOMPARE(t.info_bg(), S("#ddd"));
    }

    void hidden_tile_takes_no_news()
    {
        put_online(tool_auth(S("SN1"), 50001));
        store().sess->set(sess_tile_key(0), S("SN1"));
        FakeAppWin win;
        LiveFeed feed(win);
        FasnInfo t(&win, 0, nullptr);
        t.show();
        t.hide();
        // A hidden tile reports no ready data, and the onset sent while it is hidden stays off its
        // labels.
        QVERIFY(!t.data_ready());
        feed.onset(S("SN1"), onset_rec(S("JOB-H"), S("S")));
        settle(t);
        QCOMPARE(t.ui().lbJobName->text(), QString());
        put_online(tool_auth(S("SN2"), 50002));
        emit win.signal_tool_conn_changed(true, tool_auth(S("SN2"), 50002));
        // The connection of SN2 while hidden leaves the list at "Not specified" and SN1.
        QCOMPARE(t.ui().cbxTool->count(), 2);
        t.show();
        // Showing again takes the onset and the tool list from the store: the job name and a third
        // entry.
        QCOMPARE(t.ui().lbJobName->text(), S("JOB-H"));
        QCOMPARE(t.ui().cbxTool->count(), 3);
    }

    // A burst of news for two tools, each on its own tile (and a third tile
    // sharing the first's tool): no tile shows any of it while the burst
    // lasts, then each the newest state of its tool: the last result's
    // texts and counters, its status colour drawn (a property the form's
    // sheet selects on, no sheet of the tile's own), its live values.
    void burst_shows_the_newest_state()
    {
        FakeAppWin win;
        LiveFeed feed(win);
        QWidget holder;
        QList<FasnInfo *> tiles;
        // Tiles 0 and 2 follow SN0 and tile 1 follows SN1; only tiles 0 and 1 put their tool
        // online. The holder owns the tiles and deletes them.
        for (int i = 0; i < 3; ++i) {
            const QString sn = QStringLiteral("SN%1").arg(i % 2);
            if (i < 2) put_online(tool_auth(sn, 50000 + i));
            store().sess->set(sess_tile_key(i), sn);
            tiles.append(new FasnInfo(&win, i, nullptr, &holder));
        }
        holder.show();
        for (int i = 0; i < 2; ++i)
            feed.onset(QStringLiteral("SN%1").arg(i), onset_rec(S("J"), S("S")));
        for (FasnInfo *t : std::as_const(tiles))
            settle(*t);
        constexpr int RESULTS = 250;
        // 250 rounds of a chunk and a result for each tool, with no wait between them, so no tile
        // gets a chance to redraw.
        for (int r = 1; r <= RESULTS; ++r) {
            for (int i = 0; i < 2; ++i) {
                const QString sn = QStringLiteral("SN%1").arg(i);
                feed.chunk(sn, curve_point(1, 1, 1000 * r, r));
                Record d = fasn_rec(i == 0 ? 107 : 104, i == 0 ? 5 : 0, 10000 + r, 100 + r);
                // The rundown counter cycles through r % 7, so the last round leaves 250 % 7 = 5.
                d.insert(S("disp_screw_count"), qint64(r % 7));
                feed.result(sn, d);
            }
        }
        // Still showing the state of the onsets, as nothing of the burst was drawn yet.
        for (FasnInfo *t : std::as_const(tiles))
            QCOMPARE(t->ui().lbStMsg->text(), S("READY"));
        // The first tool's next rundown has begun.
        feed.chunk(S("SN0"), curve_point(1, 1, 4321, 77));
        for (FasnInfo *t : std::as_const(tiles))
            settle(*t);

        const auto status_bg = [](const FasnInfo *t) {
            return t->ui().wxSt->palette().color(t->ui().wxSt->backgroundRole());
        };
        // Tile 1, fed only OK results for SN1.
        FasnInfo *ng = tiles.at(1);
        QCOMPARE(ng->ui().lbStMsg->text(), S("OK"));
        QCOMPARE(ng->ui().lbCurTr->text(), QString::number(RESULTS % 7));
        // The last result's torque, (10000 + 250) ÷ 10000 = 1.025, and angle 100 + 250 = 350.
        QCOMPARE(ng->ui().lbTorVal->text(), frounds((10000 + RESULTS) / 10000.0, 3));
        QCOMPARE(ng->ui().lbAngVal->text(), QString::number(100 + RESULTS));
        QCOMPARE(status_bg(ng), QColor(QString(COLOR_FASN_OK)));
        for (int i : {0, 2}) {
            FasnInfo *t = tiles.at(i);
            QCOMPARE(t->ui().lbStMsg->text(), S("RUNNING"));
            QCOMPARE(t->ui().lbCurTr->text(), QString::number(RESULTS % 7));
            // The new chunk's point after the burst, 4321 → "0.432" and angle 77, on both tiles of
            // SN0.
            QCOMPARE(t->ui().lbTorVal->text(), S("0.432"));
            QCOMPARE(t->ui().lbAngVal->text(), S("77"));
            // The error of SN0's last NG result is hidden while the next rundown runs.
            QVERIFY(t->ui().lbErrMsg->isHidden());
        }
        // And the first tool's next result: its NG colour drawn on both tiles.
        feed.result(S("SN0"), fasn_rec(107, 5));
        for (int i : {0, 2}) {
            FasnInfo *t = tiles.at(i);
            settle(*t);
            QCOMPARE(t->ui().lbStMsg->text(), S("NG"));
            QCOMPARE(status_bg(t), QColor(QString(COLOR_FASN_ERR)));
            QCOMPARE(t->ui().lbStMsg->palette().color(t->ui().lbStMsg->foregroundRole()),
                     QColor(Qt::white));
        }
        for (FasnInfo *t : std::as_const(tiles)) {
            // The status colours checked above come from the form's own sheet, so neither widget
            // has a sheet of its own.
            QVERIFY(t->ui().wxSt->styleSheet().isEmpty());
            QVERIFY(t->ui().wxInfo->styleSheet().isEmpty());
        }
    }

    void eight_tools_each_on_its_own_tile()
    {
        FakeAppWin win;
        LiveFeed feed(win);
        QList<FasnInfo *> tiles;
        QWidget holder;
        for (int i = 0; i < 8; ++i) {
            const QString sn = QStringLiteral("SN%1").arg(i);
            put_online(tool_auth(sn, 50000 + i));
            store().sess->set(sess_tile_key(i), sn);
            tiles.append(new FasnInfo(&win, i, nullptr, &holder));
        }
        holder.show();
        for (int i = 0; i < 8; ++i) {
            const QString sn = QStringLiteral("SN%1").arg(i);
            feed.onset(sn, onset_rec(QStringLiteral("JOB-%1").arg(i), S("S")));
            // Odd tiles get OK (104, error 0) and even tiles NG (107, error 5); torque rises by
            // 1000 per tile, e.g. 13000 → "1.300" for tile 3.
            feed.result(sn, fasn_rec(i % 2 ? 104 : 107, i % 2 ? 0 : 5, 10000 + i * 1000, 100 + i));
        }
        for (int i = 0; i < 8; ++i) {
            FasnInfo *t = tiles.at(i);
            settle(*t);
            QCOMPARE(t->ui().lbJobName->text(), QStringLiteral("JOB-%1").arg(i));
            QCOMPARE(t->ui().lbTorVal->text(), frounds((10000 + i * 1000) / 10000.0, 3));
            QCOMPARE(t->ui().lbAngVal->text(), QString::number(100 + i));
            QCOMPARE(t->ui().lbStMsg->text(), i % 2 ? S("OK") : S("NG"));
        }
    }
};

// Creates the application object and runs every private slot in order, with init and cleanup
// around each test.
QTEST_MAIN(TstFasnInfo)
#include "tst_fasninfo.moc"
