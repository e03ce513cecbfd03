// The home page and its tool grid: the view remembered across starts, the
// twelve sizes and their pages with 1, 5 and 8 tools, the stored size and
// its repair, clearing a page, the hand-over of a tile to the single-tool
// view, and tiles that keep their tools across view switches and restarts.

#include "livefixture.h"

#include "qtx/dimiconbtn.h"
#include "qtx/xcombobox.h"
#include "store/store_utils.h"
#include "support/fakeappwin.h"
#include "support/inkcontrast.h"
#include "views/live/fasninfo.h"
#include "views/live/funcgate.h"
#include "views/live/gridhome.h"
#include "views/live/home.h"
#include "views/live/livesess.h"
#include "views/live/unihome.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtTest>

using namespace livefix;

class TstGridHome : public QObject
{
    Q_OBJECT

    std::unique_ptr<SessFolder> sess;

    // Lists the ids of the tiles the grid reports as shown, in its order, whatever their widget
    // visibility.
    static QList<int> shown_wids(const GridHome &g)
    {
        QList<int> l;
        for (FasnInfo *t : g.shown_tiles())
            l.append(t->wid());
        return l;
    }
    // Lists the ids of all tiles whose widgets are actually visible, which checks the widgets
    // against shown_tiles.
    static QList<int> visible_wids(const GridHome &g)
    {
        QList<int> l;
        for (FasnInfo *t : g.infowxs())
            if (t->isVisible()) l.append(t->wid());
        return l;
    }
    static QList<int> range(int from, int cnt)
    {
        QList<int> l;
        for (int i = 0; i < cnt; ++i)
            l.append(from + i);
        return l;
    }
    // The forms' children show, and the layouts settle, on the next turns.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Serials are zero-padded to two digits, e.g. 7 gives "SN07".
    static QString sn_of(int i) { return QStringLiteral("SN%1").arg(i, 2, 10, QLatin1Char('0')); }
    // Tools 0 to tools - 1 online, tile w choosing tool w mod tools, and the
    // home page opening on the grid at size idx.
    static QList<Record> seed_grid(int tools, int idx)
    {
        QList<Record> auths;
        for (int i = 0; i < tools; ++i) {
            auths.append(tool_auth(sn_of(i), 50000 + i));
            put_online(auths.last());
        }
        // All 16 tiles are seeded in the session with the form serial;text, e.g. with 5 tools tile
        // 7 gets SN02.
        for (int w = 0; w < 16; ++w)
            store().sess->set(sess_tile_key(w), sn_of(w % tools) + S(";x"));
        // The size is stored in the form grid_size_value gives, which is the form Home reads back
        // at show.
        store().sess->set(S(SESS_GRID_DIM), grid_size_value(grid_size_choices().at(idx)));
        store().sess->set(S(SESS_GRID_MODE), true);
        return auths;
    }

private slots:
    void initTestCase() { init_gui(); }
    // Each test starts with English, an empty store and a fresh session folder; cleanup drops the
    // folder again.
    void init()
    {
        lang().setup(LANG_EN);
        clear_store();
        sess = std::make_unique<SessFolder>();
    }
    void cleanup() { sess.reset(); }

    void first_start_shows_the_single_tool_view()
    {
        FakeAppWin win;
        Home home(&win);
        // Before show the mode is unset (an empty optional); showing resolves it to false and
        // writes it to the session.
        QVERIFY(!home.grid_mode());
        home.show();
        QCOMPARE(home.grid_mode(), std::optional<bool>(false));
        QCOMPARE(home.curr_page(), home.unihome());
        QVERIFY(home.unihome()->isVisible());
        QVERIFY(!home.gridhome()->isVisible());
        QCOMPARE(store().sess->get(S(SESS_GRID_MODE)), QVariant(false));
        QVERIFY(win.debug_vars.contains(S("home")));
        // The single-tool view's grid button switches to the grid.
        home.unihome()->ui().btnGrid->click();
        GridHome *g = home.gridhome();
        QVERIFY(g->isVisible());
        QCOMPARE(store().sess->get(S(SESS_GRID_MODE)), QVariant(true));
        // With no stored size the grid opens at 3 x 2 and stores [3, 2].
        QCOMPARE(g->ui().cbxGrid->currentText(), S("3 x 2"));
        QCOMPARE(g->ui().lbPageCnt->text(), S("Page 1 of 2"));
        QCOMPARE(store().sess->get(S(SESS_GRID_DIM)), QVariant(QVariantList{3, 2}));
        QCOMPARE(shown_wids(*g), range(0, 6));
        QCOMPARE(visible_wids(*g), range(0, 6));
        QVERIFY(win.debug_vars.contains(S("gridhome")));
        // Debug names exist for the tiles of the shown page, 0 to 5, and not for tile 6.
        QVERIFY(win.debug_vars.contains(S("gw05")));
        QVERIFY(!win.debug_vars.contains(S("gw06")));
        // The return button goes back without a hand-over.
        g->ui().btnReturn->click();
        QVERIFY(home.unihome()->isVisible());
        QVERIFY(!g->isVisible());
        // Leaving the grid hides every tile, not only the grid page.
        QVERIFY(visible_wids(*g).isEmpty());
        QVERIFY(!home.unihome()->curr_tool_sn());
    }

    // The grid bar's icon buttons and the single-tool view's grid button draw
    // their state on their white faces: dark while they work, faint while
    // disabled (back on the first page, next on the last).
    void icon_buttons_draw_their_state_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("usable");
        QTest::newRow("back, first page") << S("btnBack") << 0 << false;
        QTest::newRow("back, last page") << S("btnBack") << 1 << true;
        QTest::newRow("next, first page") << S("btnNext") << 0 << true;
        QTest::newRow("next, last page") << S("btnNext") << 1 << false;
        QTest::newRow("clear") << S("btnClear") << 0 << true;
        QTest::newRow("return") << S("btnReturn") << 0 << true;
        QTest::newRow("grid") << S("btnGrid") << 0 << true;
    }
    void icon_buttons_draw_their_state()
    {
        QFETCH(QString, name);
        QFETCH(int, page);
        QFETCH(bool, usable);
        FakeAppWin win;
        Home home(&win);
        // Every layout and contrast check is made at the design size of 1218 x 726.
        home.resize(1218, 726);
        home.show();
        if (name == S("btnGrid")) {
            QVERIFY(home.unihome()->isVisible());
        } else {
            home.unihome()->ui().btnGrid->click();
            // Clicking Next page times leaves the grid on that page, so Back and Next can be
            // checked at either end.
            for (int p = 0; p < page; ++p)
                home.gridhome()->ui().btnNext->click();
        }
        // The check waits for the icons to be painted and the layout to settle, so contrast is
        // measured on the final face.
        settle();
        QWidget *view = name == S("btnGrid") ? static_cast<QWidget *>(home.unihome())
                                             : static_cast<QWidget *>(home.gridhome());
        auto *btn = view->findChild<QPushButton *>(name);
        QVERIFY(btn && btn->isVisible());
        QCOMPARE(btn->isEnabled(), usable);
        const double c = icon_contrast(btn);
        if (usable)
            QVERIFY2(c >= 4.5, qPrintable(QString::number(c)));
        else
            QVERIFY2(c >= 1.5 && c <= 3.5, qPrintable(QString::number(c)));
    }

    void same_mode_changes_nothing()
    {
        FakeAppWin win;
        Home home(&win);
        home.show();
        FasnStat st;
        st.tool_sn = S("SNX");
        st.tool_text = S("X");
        // Asking for the mode already shown changes nothing, and the FasnStat handed along is
        // dropped, not kept for later.
        home.set_grid_style(false, st);
        QCOMPARE(home.curr_page(), home.unihome());
        // The handed state was dropped: the view's next show takes none.
        home.set_grid_style(true);
        home.set_grid_style(false);
        QVERIFY(!home.unihome()->curr_tool_sn());
    }

    void paging_data()
    {
        QTest::addColumn<int>("idx");
        QTest::addColumn<int>("tools");
        // These are row labels only; the index order, rows 2 to 4 each with 1 to 4 columns, is the
        // order of grid_size_choices.
        const char *texts[] = {"2x1", "2x2", "2x3", "2x4", "3x1", "3x2",
                               "3x3", "3x4", "4x1", "4x2", "4x3", "4x4"};
        for (int idx = 0; idx < 12; ++idx)
            for (int tools : {1, 5, 8})
                QTest::addRow("%s, %d tools", texts[idx], tools) << idx << tools;
    }
    void paging()
    {
        QFETCH(int, idx);
        QFETCH(int, tools);
        const QList<Record> auths = seed_grid(tools, idx);
        FakeAppWin win;
        Home home(&win);
        home.resize(1218, 726);
        home.show();
        GridHome *g = home.gridhome();
        QVERIFY(g->isVisible());
        const GridDim d = grid_size_choices().at(idx);
        QCOMPARE(g->ui().cbxGrid->currentIndex(), idx);
        const int n = d.tiles();
        const int pages = grid_page_count(d);
        QCOMPARE(g->total_pages(), pages);
        for (int p = 0; p < pages; ++p) {
            QCOMPARE(g->curr_page(), p);
            // Page p shows tiles p*n to p*n+n-1, e.g. at 3 x 2 (n = 6) page 1 shows tiles 6 to 11.
            QCOMPARE(shown_wids(*g), range(p * n, n));
            QCOMPARE(visible_wids(*g), range(p * n, n));
            QCOMPARE(g->ui().lbPageCnt->text(),
                     QStringLiteral("Page %1 of %2").arg(p + 1).arg(pages));
            QCOMPARE(g->ui().btnBack->isEnabled(), p > 0);
            QCOMPARE(g->ui().btnNext->isEnabled(), p < pages - 1);
            for (FasnInfo *t : g->shown_tiles()) {
                // This follows the seeding rule: tile w holds tool w mod tools, e.g. with 5 tools
                // tile 7 holds SN02.
                const int k = t->wid() % tools;
                QCOMPARE(t->ui().lbNo->text(), QString::number(t->wid() + 1));
                QCOMPARE(t->curr_tool_sn(), std::optional<QString>(sn_of(k)));
                QCOMPARE(t->ui().cbxTool->currentText(), make_tool_selitem_text(auths.at(k)));
                // The selector holds one entry per tool plus one extra entry.
                QCOMPARE(t->ui().cbxTool->count(), tools + 1);
                // Each tile's choice is mirrored into the store's grid_tools slot with the same
                // index.
                QCOMPARE(store().grid_tools[std::size_t(t->wid())], sn_of(k));
            }
            if (p < pages - 1) g->ui().btnNext->click();
        }
        // Back to the first page.
        for (int p = pages - 1; p > 0; --p)
            g->ui().btnBack->click();
        QCOMPARE(g->curr_page(), 0);
        QVERIFY(!g->ui().btnBack->isEnabled());
    }

    void size_change_keeps_the_page_in_range()
    {
        FakeAppWin win;
        store().sess->set(S(SESS_GRID_MODE), true);
        Home home(&win);
        home.show();
        GridHome *g = home.gridhome();
        // Size 2 x 1 gives 4 pages of 2 tiles, and the last page shows tiles 6 and 7.
        g->ui().cbxGrid->setCurrentIndex(0); // 2 x 1
        QCOMPARE(store().sess->get(S(SESS_GRID_DIM)), QVariant(QVariantList{2, 1}));
        for (int i = 0; i < 3; ++i)
            g->ui().btnNext->click();
        QCOMPARE(g->ui().lbPageCnt->text(), S("Page 4 of 4"));
        QCOMPARE(shown_wids(*g), range(6, 2));
        g->ui().cbxGrid->setCurrentIndex(5); // 3 x 2
        // Going to 3 x 2 on page 4 puts the grid on its last page, page 2, which shows tiles 6 to
        // 11.
        QCOMPARE(g->ui().lbPageCnt->text(), S("Page 2 of 2"));
        QCOMPARE(shown_wids(*g), range(6, 6));
        g->ui().cbxGrid->setCurrentIndex(3); // 2 x 4
        QCOMPARE(g->ui().lbPageCnt->text(), S("Page 1 of 1"));
        QVERIFY(!g->ui().btnBack->isEnabled());
        QVERIFY(!g->ui().btnNext->isEnabled());
        // At 2 x 4 everything fits on one page, so both arrows are disabled and tiles 0 to 7 show.
        QCOMPARE(visible_wids(*g), range(0, 8));
        // The page survives a switch to the single-tool view and back.
        g->ui().cbxGrid->setCurrentIndex(8); // 4 x 1
        g->ui().btnNext->click();
        home.set_grid_style(false);
        home.set_grid_style(true);
        QCOMPARE(g->ui().lbPageCnt->text(), S("Page 2 of 2"));
        // At 4 x 1 the grid was on page 2, and a round trip through the single-tool view returns
        // to that page, tiles 4 to 7.
        QCOMPARE(visible_wids(*g), range(4, 4));
    }

    void stored_size_repaired_data()
    {
        QTest::addColumn<QVariant>("stored");
        // Every stored size here is either of the wrong type or not in the offered list.
        QTest::newRow("not offered") << QVariant(QVariantList{5, 5});
        QTest::newRow("not a list") << QVariant(S("3 x 2"));
        QTest::newRow("texts") << QVariant(QVariantList{S("4"), S("4")});
        QTest::newRow("one number") << QVariant(qint64(44));
    }
    void stored_size_repaired()
    {
        QFETCH(QVariant, stored);
        store().sess->set(S(SESS_GRID_DIM), stored);
        store().sess->set(S(SESS_GRID_MODE), true);
        FakeAppWin win;
        Home home(&win);
        home.show();
        QCOMPARE(home.gridhome()->ui().cbxGrid->currentText(), S("3 x 2"));
        // Each bad size falls back to 3 x 2, and the repaired value is written back to the
        // session.
        QCOMPARE(store().sess->get(S(SESS_GRID_DIM)), QVariant(QVariantList{3, 2}));
    }

    void text_that_is_no_json_is_repaired()
    {
        // The raw row written into the session table holds text that is not valid JSON, so reading
        // grid_dim cannot parse it.
        store().wt_sess_dbi->execute(SqlStmt(S("insert or replace into local_sess (ns, key, val) "
                                               "values ('sa_home', 'grid_dim', '[4, 4')")));
        store().sess->set(S(SESS_GRID_MODE), QVariant(S("yes")));
        FakeAppWin win;
        Home home(&win);
        home.show();
        // A malformed mode is the single-tool view, and is written back.
        QCOMPARE(home.curr_page(), home.unihome());
        // A mode that is not a boolean counts as the single-tool view, and false is stored in its
        // place.
        QCOMPARE(store().sess->get(S(SESS_GRID_MODE)), QVariant(false));
        home.set_grid_style(true);
        QCOMPARE(home.gridhome()->ui().cbxGrid->currentText(), S("3 x 2"));
        QCOMPARE(store().sess->get(S(SESS_GRID_DIM)), QVariant(QVariantList{3, 2}));
    }

    void clear_touches_the_page_shown_only()
    {
        for (int i = 0; i < 8; ++i)
            put_online(tool_auth(sn_of(i), 50000 + i));
        // The first 12 tiles are seeded with 8 tools, so at the default 3 x 2 the second page
        // holds tiles 6 to 11.
        for (int w = 0; w < 12; ++w)
            store().sess->set(sess_tile_key(w), sn_of(w % 8) + S(";x"));
        store().sess->set(S(SESS_GRID_MODE), true);
        FakeAppWin win;
        Home home(&win);
        home.show();
        GridHome *g = home.gridhome();
        g->ui().btnNext->click();
        g->ui().btnClear->click();
        for (int w = 0; w < 12; ++w) {
            FasnInfo *t = g->infowxs().at(w);
            if (w < 6) {
                QCOMPARE(t->curr_tool_sn(), std::optional<QString>(sn_of(w % 8)));
                // Tiles on the first page, which is not shown, keep both their tool and their
                // store slot.
                QCOMPARE(store().grid_tools[std::size_t(w)], sn_of(w % 8));
            } else {
                QVERIFY(!t->curr_tool_sn());
                // The cleared tile's session value reads back empty even though a default is
                // passed.
                QCOMPARE(store().sess->get(sess_tile_key(w), S("absent")), QVariant());
                QCOMPARE(store().grid_tools[std::size_t(w)], QString());
                // A cleared selector sits on entry 0, the entry for no tool.
                QCOMPARE(t->ui().cbxTool->currentIndex(), 0);
            }
        }
        g->ui().btnBack->click();
        for (FasnInfo *t : g->shown_tiles())
            QCOMPARE(t->ui().cbxTool->currentText(),
                     make_tool_selitem_text(tool_auth(sn_of(t->wid()), 50000 + t->wid())));
    }

    void tiles_keep_their_tools_across_switches_and_restarts()
    {
        for (int i = 0; i < 3; ++i)
            put_online(tool_auth(sn_of(i), 50000 + i));
        {
            FakeAppWin win;
            Home home(&win);
            home.show();
            home.set_grid_style(true);
            GridHome *g = home.gridhome();
            // Tile 1 picks tool 2, tile 4 tool 0; the others stay unchosen.
            g->infowxs().at(1)->ui().cbxTool->setCurrentIndex(3);
            g->infowxs().at(4)->ui().cbxTool->setCurrentIndex(1);
            // The session value is the serial, a semicolon, then the selector text.
            QCOMPARE(
                store().sess->get(sess_tile_key(1)),
                QVariant(sn_of(2) + S(";") + make_tool_selitem_text(tool_auth(sn_of(2), 50002))));
            home.set_grid_style(false);
            home.set_grid_style(true);
            QCOMPARE(g->infowxs().at(1)->curr_tool_sn(), std::optional<QString>(sn_of(2)));
            QCOMPARE(g->infowxs().at(4)->curr_tool_sn(), std::optional<QString>(sn_of(0)));
            QVERIFY(!g->infowxs().at(0)->curr_tool_sn());
        }
        // Restart: the store's slots and the tiles come back from the session.
        sess->reopen();
        clear_store();
        // After a restart, grid_tools is rebuilt from the session alone, before any tool is
        // online.
        store().setup_offline_fasn_info(*store().sess);
        QCOMPARE(store().grid_tools[1], sn_of(2));
        QCOMPARE(store().grid_tools[4], sn_of(0));
        // Only tool 2 comes back online, so tile 1 can show a live entry while tile 4 cannot.
        put_online(tool_auth(sn_of(2), 50002));
        FakeAppWin win;
        Home home(&win);
        home.show();
        QCOMPARE(home.curr_page(), home.gridhome());
        GridHome *g = home.gridhome();
        QCOMPARE(g->curr_page(), 0);
        FasnInfo *t1 = g->infowxs().at(1);
        FasnInfo *t4 = g->infowxs().at(4);
        QCOMPARE(t1->curr_tool_st(), ToolconnSt::TOOLCONN_ST_ONLINE);
        QCOMPARE(t1->ui().cbxTool->currentText(),
                 make_tool_selitem_text(tool_auth(sn_of(2), 50002)));
        // Tool 0 is not connected: its text as the placeholder, no entry.
        QCOMPARE(t4->curr_tool_st(), ToolconnSt::TOOLCONN_ST_OFFLINE);
        // An offline tool has no selector entry, so the index is -1 and the tool shows only as
        // placeholder text.
        QCOMPARE(t4->ui().cbxTool->currentIndex(), -1);
        QCOMPARE(t4->ui().cbxTool->placeholderText(),
                 make_tool_selitem_text(tool_auth(sn_of(0), 50000)));
        home.resize(1218, 726);
        QVERIFY(grab_in_languages(win, &home, S("gridhome")));
    }

    // Every size keeps the home page at its design width in every language,
    // with every tile showing a failed result and its error line. Four tiles
    // of the full form do not fit a row: a four-column size shows them in
    // their compact form, with smaller fonts.
    void sizes_keep_the_page_width_data()
    {
        QTest::addColumn<int>("idx");
        for (int idx = 0; idx < 12; ++idx) {
            const GridDim d = grid_size_choices().at(idx);
            QTest::addRow("%d x %d", d.rows, d.cols) << idx;
        }
    }
    void sizes_keep_the_page_width()
    {
        QFETCH(int, idx);
        const GridDim d = grid_size_choices().at(idx);
        // Only four-column sizes, 2 x 4, 3 x 4 and 4 x 4, use the compact form.
        const bool compact = d.cols == 4;
        seed_grid(8, idx);
        FakeAppWin win;
        LiveFeed feed(win);
        for (int i = 0; i < 8; ++i) {
            // Each tool gets a job onset and then an NG result with ERR_HI_TOR, so every tile
            // shows its error line and is at its widest.
            feed.onset(sn_of(i), onset_rec(S("JOB-1"), S("SEQ-1")));
            feed.result(sn_of(i), fasn_rec(ST_NG, ERR_HI_TOR));
        }
        Home home(&win);
        home.resize(1218, 726);
        home.show();
        GridHome *g = home.gridhome();
        QCOMPARE(g->shown_tiles().size(), d.tiles());
        for (int l : {LANG_EN, LANG_ZH_TW, LANG_ZH_CN}) {
            lang().setup(l);
            // The language change is announced through the window's signal, and the tiles lay
            // themselves out again on the next event turns.
            emit win.signal_lang_changed();
            settle();
            // The minimum size hint must fit the design width; a failure message shows the width
            // that was found.
            QVERIFY2(home.minimumSizeHint().width() <= 1218,
                     qPrintable(QString::number(home.minimumSizeHint().width())));
            QVERIFY(home.minimumSizeHint().height() <= 726);
            QCOMPARE(home.size(), QSize(1218, 726));
            for (FasnInfo *t : g->shown_tiles()) {
                QCOMPARE(t->property("compact").toBool(), compact);
                QCOMPARE(t->ui().lbStMsg->font().pointSize(), compact ? 14 : 18);
                QVERIFY(t->ui().lbErrMsg->isVisible());
                // Each tile must lie fully inside the grid area, so no tile is clipped.
                QVERIFY(g->ui().wxGrid->rect().contains(t->geometry()));
            }
        }
        lang().setup(LANG_EN);
        // Screenshots are taken only for 4 x 4, the densest size.
        if (d.rows == 4 && d.cols == 4) QVERIFY(grab_in_languages(win, &home, S("gridhome-4x4")));
    }

    // A tile takes the compact form with a four-column size and gives it up
    // with the next size, also when it was built in it.
    void compact_form_follows_the_size()
    {
        // The tile is built while the size is already 4 x 4, so this also covers a tile created in
        // compact form.
        seed_grid(1, 11); // 4 x 4
        FakeAppWin win;
        Home home(&win);
        home.resize(1218, 726);
        home.show();
        GridHome *g = home.gridhome();
        FasnInfo *t = g->infowxs().at(0);
        settle();
        QVERIFY(t->compact());
        QCOMPARE(t->minimumWidth(), 280);
        QCOMPARE(t->ui().lbStMsg->font().pointSize(), 14);
        g->ui().cbxGrid->setCurrentIndex(5); // 3 x 2
        settle();
        QVERIFY(!t->compact());
        QCOMPARE(t->minimumWidth(), 360);
        QCOMPARE(t->ui().lbStMsg->font().pointSize(), 18);
        g->ui().cbxGrid->setCurrentIndex(3); // 2 x 4
        // Going back to a four-column size takes effect at once, with no settle needed.
        QVERIFY(t->compact());
        QCOMPARE(t->minimumWidth(), 280);
    }

    void double_click_hands_the_tile_over()
    {
        put_online(tool_auth(sn_of(0), 50000));
        store().sess->set(sess_tile_key(2), sn_of(0) + S(";x"));
        store().sess->set(S(SESS_GRID_MODE), true);
        FakeAppWin win;
        Home home(&win);
        home.resize(1218, 726);
        home.show();
        FasnInfo *t = home.gridhome()->infowxs().at(2);
        // The double-click lands on the info area, not the selector.
        QTest::mouseDClick(t->ui().wxInfo, Qt::LeftButton);
        QCOMPARE(home.curr_page(), home.unihome());
        QCOMPARE(home.unihome()->curr_tool_sn(), std::optional<QString>(sn_of(0)));
        QCOMPARE(home.unihome()->curr_tool_text(),
                 make_tool_selitem_text(tool_auth(sn_of(0), 50000)));
        // The handed-over tool is also stored in the slot one past the tile slots.
        QCOMPARE(store().grid_tools[GRID_TILE_SLOTS + 1], sn_of(0));
        // A tile with no tool hands over nothing: the view keeps its tool.
        home.set_grid_style(true);
        // Tile 0 has no tool: the view still switches, but the single-tool view keeps SN00.
        QTest::mouseDClick(home.gridhome()->infowxs().at(0)->ui().wxInfo, Qt::LeftButton);
        QCOMPARE(home.curr_page(), home.unihome());
        QCOMPARE(home.unihome()->curr_tool_sn(), std::optional<QString>(sn_of(0)));
        // A double-click on the selector belongs to the selector.
        home.set_grid_style(true);
        QTest::mouseDClick(t->ui().cbxTool, Qt::LeftButton);
        QCOMPARE(home.curr_page(), home.gridhome());
    }

    // The live views change their texts many times a second; those changes
    // lay out the view again but go no further than the home page: the tab
    // container around it (which would lay out and paint the whole window
    // again for each) takes no layout request, in the single-tool view and
    // in the grid. The page still fills its place and keeps the view's
    // minimum size.
    void live_news_stay_inside_the_home_page_data()
    {
        QTest::addColumn<bool>("grid");
        QTest::newRow("single") << false;
        QTest::newRow("grid") << true;
    }
    void live_news_stay_inside_the_home_page()
    {
        QFETCH(bool, grid);
        // Two tools at 4 x 4; the stored mode is then overwritten so that each row starts in its
        // own view.
        seed_grid(2, 11);
        store().sess->set(S(SESS_GRID_MODE), grid);
        FakeAppWin win;
        LiveFeed feed(win);
        QTabWidget tabs;
        // The home page sits in a margin-free layout inside a tab page, so any layout request
        // passing through the home page would reach the page and the tabs.
        auto *page = new QWidget;
        auto *lay = new QVBoxLayout(page);
        lay->setContentsMargins(0, 0, 0, 0);
        auto *home = new Home(&win);
        lay->addWidget(home);
        tabs.addTab(page, S("home"));
        tabs.resize(1400, 900);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        for (int i = 0; i < 2; ++i)
            feed.onset(sn_of(i), onset_rec(S("J"), S("S")));
        QTest::qWait(300);

        struct Count : QObject
        {
            int layout_requests = 0;
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::LayoutRequest) ++layout_requests;
                return false;
            }
        } count;
        // Each of the 10 rounds sends one curve point and one result per tool, 40 ms apart, with
        // values that alternate between odd and even rounds so the texts keep changing.
        const auto play = [&](int from) {
            for (int r = from; r < from + 10; ++r) {
                for (int i = 0; i < 2; ++i) {
                    feed.chunk(sn_of(i), curve_point(1, 1, 11111 * r, 10 * r));
                    feed.result(sn_of(i), fasn_rec(r % 2 ? 104 : 107, r % 2 ? 0 : 5, 1000 * r));
                }
                QTest::qWait(40);
            }
            QTest::qWait(300);
        };
        // A first round may widen the view (an error line appears): the
        // page's minimum grows once.
        play(1);
        // The filters are installed after the first round, so the one-time growth from the error
        // line appearing is not counted.
        tabs.installEventFilter(&count);
        page->installEventFilter(&count);
        const QString before = home->curr_page()->findChild<QLabel *>(S("lbTorVal"))->text();
        play(11);
        // The torque text must have changed, which shows that the updates were actually applied to
        // the view.
        QVERIFY(home->curr_page()->findChild<QLabel *>(S("lbTorVal"))->text() != before);
        QCOMPARE(count.layout_requests, 0);
        QCOMPARE(home->curr_page()->geometry(), home->rect());
        // The home page passes its current view's minimum size up unchanged, while its own minimum
        // width is not smaller than that view's.
        QCOMPARE(home->minimumSizeHint(), home->curr_page()->minimumSizeHint());
        QVERIFY(home->minimumSize().width() >= home->curr_page()->minimumSizeHint().width());
    }
};

QTEST_MAIN(TstGridHome)
#include "tst_gridhome.moc"
