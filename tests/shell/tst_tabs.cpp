// The main, setup and system containers: lazy pages, tabs that follow the
// login and the rights, remembered tabs, tab images in every language.
// With TAVO_GRAB_DIR set, the containers, the lamp bar and the one-line
// input are also written there as pictures, for a person to look at.

#include "core/lang.h"
#include "dres.h"
#include "qtx/fontset.h"
#include "qtx/wxutils.h"
#include "shell/maintabs.h"
#include "shell/setuptabs.h"
#include "shell/systemtabs.h"
#include "shell/toollampbar.h"
#include "store/recdefs.h"
#include "store/store.h"
#include "support/fakeappwin.h"
#include "support/operatorrow.h"
#include "views/frame/common.h"
#include "views/frame/lineinput.h"
#include "views/frame/resbundle.h"

#include <QHBoxLayout>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Logs user 1 in with `perms` (the administrator for "admin") and tells the
// window, as the main window does.
void login(FakeAppWin &win, const QString &perms)
{
    // The store is one object for the whole test process: login writes its operator row, login
    // flag and account, and init resets only the account and the flag, so the operator row keeps
    // whatever the last login or change_perms put there.
    Store &s = store();
    // The administrator's row is built from seven ones, every right; any other call passes its
    // rights string through as given, e.g. "0010000" for the barcode-only account of the tests
    // below.
    s.operator_ = operator_row(perms == QLatin1String("admin") ? QStringLiteral("1111111") : perms);
    // The login flag is the account's own answer, made against the operator row just set: the
    // administrator account for "admin", user1 for every rights string.
    s.logined = perms == QLatin1String("admin")
                    ? s.acc.login(QStringLiteral("admin"), QStringLiteral("46827135"), s.operator_)
                    : s.acc.login(QStringLiteral("user1"), QStringLiteral("6193"), s.operator_);
    // QVERIFY in a void helper returns from the helper only; callers that go on after it check
    // QTest::currentTestFailed, as the left-open tests do.
    QVERIFY(s.logined);
    // The containers react to this signal alone: the store changing without it leaves their tabs
    // as they were.
    emit win.signal_login_changed(&s.acc);
}

void logout(FakeAppWin &win)
{
    store().acc.logout();
    store().logined = false;
    // A null account is what the containers take as nobody logged in: Setup, Jobs and Barcode are
    // disabled again and the selection goes home.
    emit win.signal_login_changed(nullptr);
}

// The rights of the logged-in user change on the permission page.
void change_perms(FakeAppWin &win, const QString &perms)
{
    Store &s = store();
    // Only user1's rights item changes, and the account re-reads it from the row; the same account
    // is then sent again, so the containers apply the new rights without a logout. The tests read
    // the string by place: the first character opens Jobs, the third Barcode, the fifth, sixth and
    // seventh the setup tabs Job, Tool and System.
    s.operator_.insert(QStringLiteral("u1perm_item"), perms);
    s.acc.update(s.operator_);
    emit win.signal_login_changed(&s.acc);
}

QString page_class(QWidget *tab)
{
    // tab_page is null while a lazy tab has not been built; the empty name then fails a QCOMPARE
    // against a class name instead of dereferencing null.
    QWidget *page = BaseTabs::tab_page(tab);
    return page ? QString::fromLatin1(page->metaObject()->className()) : QString();
}

} // namespace

class TstTabs : public QObject
{
    Q_OBJECT

    QTemporaryDir dres;
    // Folder of the yearly files, given to the store so a data tab's history page reads no real
    // data folder.
    QTemporaryDir years;
    QString grab_dir;

    void grab(QWidget *wx, const QString &name)
    {
        // Without TAVO_GRAB_DIR nothing is written; with it, a folder that cannot take the file
        // fails the test.
        if (grab_dir.isEmpty()) return;
        QVERIFY(wx->grab().save(QStringLiteral("%1/%2.png").arg(grab_dir, name)));
    }

    // The administrator leaves a system page open and logs out; an account
    // without any setup right logs in. The page the administrator left is
    // returned through `page`.
    void admin_leaves_then_rightless_login(FakeAppWin &win, MainTabs &tabs, const QString &left,
                                           SetupTabs *&setup, QWidget *&page)
    {
        // The container is shown before the login so that isVisible on the page left open means it
        // is really on screen.
        tabs.resize(1280, 720);
        tabs.show();
        login(win, QStringLiteral("admin"));
        setup = qobject_cast<SetupTabs *>(tabs.select_tab_named(QStringLiteral("tabSetup")));
        QVERIFY(setup);
        auto *system =
            qobject_cast<SystemTabs *>(setup->select_tab_named(QStringLiteral("tabSystem")));
        QVERIFY(system);
        page = system->select_tab_named(left);
        QVERIFY(page && page->isVisible());
        logout(win);
        // Seven zeros is an account with no right at all, logged in right after the administrator
        // left a system page open.
        login(win, QStringLiteral("0000000"));
    }

    // A private function outside the slots, so QtTest never runs it as a test; each *_data slot
    // below calls it to give its test the same three rows.
    static void left_open_data()
    {
        QTest::addColumn<QString>("left_open");
        QTest::newRow("settings") << "tabSettings";
        QTest::newRow("permission") << "tabPermission";
        QTest::newRow("modbus") << "tabModbus";
    }

private slots:
    void initTestCase()
    {
        install_font_stand_ins();
        init_icon_bundle();
        QVERIFY(dres.isValid());
        QStringList written;
        // An empty string means every resource was written; any other text fails the comparison
        // and is printed with it.
        QCOMPARE(write_dres(dres.path(), &written), QString());
        // 25 stems with three states, 2 with two, in three languages; the logo.
        QCOMPARE(written.filter(QStringLiteral("imgs/")).size(), (25 * 3 + 2 * 2) * 3 + 1);
        // One file per language, three in all.
        QCOMPARE(written.filter(QStringLiteral("qrcode/")).size(), 3);
        set_imgdir(dres.path() + QStringLiteral("/imgs/"));
        grab_dir = qEnvironmentVariable("TAVO_GRAB_DIR");
        // The history page, when the data tab shows, reads its year from here.
        QVERIFY(years.isValid());
        // Set once for every test; cleanupTestCase takes it back before the temporary folder goes.
        store().fasn_db_dir = years.path();
    }

    void cleanupTestCase()
    {
        // Connections are closed and the database object reset before the members' destructors
        // remove the years folder, so no open file is left in a removed folder.
        store().close_fasn_dbi();
        store().fasn_db.reset();
        store().fasn_db_dir.clear();
    }

    void init()
    {
        // Each test starts in English and logged out, whatever the previous test left;
        // tab_images_in_every_language changes the language in the middle.
        lang().setup(LANG_EN);
        store().acc.logout();
        store().logined = false;
    }

    void before_login_only_the_open_tabs()
    {
        FakeAppWin win;
        MainTabs tabs(&win);
        tabs.resize(1280, 720);
        tabs.show();
        // Before any login the home tab is current and its page is the only one built.
        QCOMPARE(tabs.currentWidget(), tabs.tabHome);
        QCOMPARE(page_class(tabs.tabHome), QStringLiteral("Home"));
        for (QWidget *tab : {tabs.tabHome, tabs.tabData, tabs.tabGraph, tabs.tabInfo})
            QVERIFY(tabs.isTabEnabled(tabs.indexOf(tab)));
        for (QWidget *tab : {tabs.tabSetup, tabs.tabJobs, tabs.tabBarcode})
            QVERIFY(!tabs.isTabEnabled(tabs.indexOf(tab)));
        // Only the home page exists.
        for (QWidget *tab : {tabs.tabSetup, tabs.tabJobs, tabs.tabData, tabs.tabGraph,
                             tabs.tabBarcode, tabs.tabInfo})
            QVERIFY(!BaseTabs::tab_page(tab));
        // Building the container registers it under "maintabs" in the window's debug variables.
        QVERIFY(win.debug_vars.contains(QStringLiteral("maintabs")));
        for (int i = 0; i < tabs.count(); ++i) {
            // The tabs carry no text; the language lives in their icons, checked in
            // tab_images_in_every_language.
            QVERIFY(tabs.tabText(i).isEmpty());
            QVERIFY(!tabs.tabIcon(i).isNull());
        }
        grab(&tabs, QStringLiteral("maintabs-logged-out-en"));
    }

    // The forms' set-up connects slots named on_<child>_<signal>: a slot
    // named so without such a child is a warning in the log at every build.
    void containers_build_without_warnings()
    {
        // Any warning matching this during the rest of the test turns into a failure, so each
        // connection made while building the three containers is checked.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("No matching signal")));
        FakeAppWin win;
        MainTabs tabs(&win);
        tabs.show();
        login(win, QStringLiteral("admin"));
        auto *setup = qobject_cast<SetupTabs *>(tabs.select_tab_named(QStringLiteral("tabSetup")));
        QVERIFY(setup);
        QVERIFY(setup->select_tab_named(QStringLiteral("tabSystem")));
        QVERIFY(tabs.select_tab_named(QStringLiteral("tabData")));
    }

    void login_builds_setup_on_demand()
    {
        FakeAppWin win;
        MainTabs tabs(&win);
        tabs.show();
        login(win, QStringLiteral("admin"));
        for (int i = 0; i < tabs.count(); ++i)
            QVERIFY(tabs.isTabEnabled(i));
        // Every tab is enabled for the administrator, yet the setup page is built only when the
        // tab is first chosen.
        QVERIFY(!BaseTabs::tab_page(tabs.tabSetup));
        auto *setup = qobject_cast<SetupTabs *>(tabs.select_tab_named(QStringLiteral("tabSetup")));
        QVERIFY(setup);
        QCOMPARE(page_class(setup->tabJob), QStringLiteral("JobTabs"));
        setup->select_tab_named(QStringLiteral("tabRegister"));
        QCOMPARE(page_class(setup->tabRegister), QStringLiteral("ToolReg"));
        setup->select_tab_named(QStringLiteral("tabJob"));
        // Choosing the job tab did not build System: each page waits for its own first selection.
        QVERIFY(!BaseTabs::tab_page(setup->tabSystem));
        QVERIFY(win.debug_vars.contains(QStringLiteral("setuptabs")));
        // Walking a tab path as the router does.
        auto *system =
            qobject_cast<SystemTabs *>(setup->select_tab_named(QStringLiteral("tabSystem")));
        QVERIFY(system);
        QCOMPARE(page_class(system->tabPermission), QStringLiteral("PermConf"));
        system->select_tab_named(QStringLiteral("tabModbus"));
        QCOMPARE(page_class(system->tabModbus), QStringLiteral("MbusConf"));
        // Tabs no user can choose.
        QVERIFY(!setup->isTabEnabled(setup->indexOf(setup->tabOutput)));
        QVERIFY(!setup->isTabEnabled(setup->indexOf(setup->tabTerminal)));
        QVERIFY(setup->tabIcon(setup->indexOf(setup->tabTerminal)).isNull());
        QVERIFY(setup->tabText(setup->indexOf(setup->tabTerminal)).isEmpty());
        QVERIFY(!system->isTabEnabled(system->indexOf(system->tabSysData)));
        QVERIFY(!system->isTabEnabled(system->indexOf(system->tabSysUpdate)));
        QVERIFY(!BaseTabs::tab_page(system->tabSysData));
        grab(&tabs, QStringLiteral("maintabs-system-en"));
    }

    void logout_on_the_barcode_page_goes_home_first()
    {
        FakeAppWin win;
        MainTabs tabs(&win);
        tabs.show();
        login(win, QStringLiteral("0010000"));
        tabs.select_tabwx(tabs.tabBarcode);
        QCOMPARE(page_class(tabs.tabBarcode), QStringLiteral("BcList"));
        QList<QWidget *> current_at_disable;
        connect(&tabs, &QTabWidget::currentChanged, &tabs,
                [&](int) { current_at_disable << tabs.currentWidget(); });
        logout(win);
        // Home was selected while the barcode tab was still enabled: the
        // tab bar never moved the selection on its own.
        QCOMPARE(current_at_disable, QList<QWidget *>{tabs.tabHome});
        QVERIFY(!tabs.isTabEnabled(tabs.indexOf(tabs.tabBarcode)));
    }

    void losing_a_right_on_its_tab_goes_home()
    {
        FakeAppWin win;
        MainTabs tabs(&win);
        tabs.show();
        // Jobs and Barcode both enabled; the next change keeps Barcode only.
        login(win, QStringLiteral("1010000"));
        QVERIFY(tabs.isTabEnabled(tabs.indexOf(tabs.tabJobs)));
        tabs.select_tabwx(tabs.tabJobs);
        change_perms(win, QStringLiteral("0010000"));
        QCOMPARE(tabs.currentWidget(), tabs.tabHome);
        QVERIFY(!tabs.isTabEnabled(tabs.indexOf(tabs.tabJobs)));
        QVERIFY(tabs.isTabEnabled(tabs.indexOf(tabs.tabBarcode)));
        // Rights given back apply at once as well.
        change_perms(win, QStringLiteral("1000000"));
        QVERIFY(tabs.isTabEnabled(tabs.indexOf(tabs.tabJobs)));
        QVERIFY(!tabs.isTabEnabled(tabs.indexOf(tabs.tabBarcode)));
    }

    void container_built_after_login_starts_logged_in()
    {
        FakeAppWin win;
        // The login comes before the container exists: its constructor takes the rights from the
        // store, not from a later signal.
        login(win, QStringLiteral("0000010"));
        MainTabs tabs(&win);
        tabs.show();
        QVERIFY(tabs.isTabEnabled(tabs.indexOf(tabs.tabSetup)));
        QVERIFY(!tabs.isTabEnabled(tabs.indexOf(tabs.tabBarcode)));
        auto *setup = qobject_cast<SetupTabs *>(tabs.select_tab_named(QStringLiteral("tabSetup")));
        QVERIFY(setup);
        QVERIFY(!setup->isTabEnabled(setup->indexOf(setup->tabJob)));
        QVERIFY(setup->isTabEnabled(setup->indexOf(setup->tabTool)));
        QVERIFY(!setup->isTabEnabled(setup->indexOf(setup->tabSystem)));
        // The job tab (first) is disabled: the bar moved to an enabled one.
        QCOMPARE(setup->currentWidget(), setup->tabTool);
    }

    void setup_returns_to_the_tab_of_the_last_logout()
    {
        FakeAppWin win;
        MainTabs tabs(&win);
        tabs.show();
        login(win, QStringLiteral("admin"));
        auto *setup = qobject_cast<SetupTabs *>(tabs.select_tab_named(QStringLiteral("tabSetup")));
        setup->select_tabwx(setup->tabTool);
        logout(win);
        QCOMPARE(tabs.currentWidget(), tabs.tabHome);
        // Logging out leaves Home current and the setup container remembers the tool tab.
        QCOMPARE(setup->remembered_tab(), setup->tabTool);

        login(win, QStringLiteral("0000010"));
        tabs.select_tabwx(tabs.tabSetup);
        // The tool right lets the remembered tab come back, and the memory is then used up.
        QCOMPARE(setup->currentWidget(), setup->tabTool);
        QVERIFY(!setup->remembered_tab());

        // Without the right the remembered tab is forgotten.
        logout(win);
        // This account has the job right but not the tool right: the remembered tool tab is
        // dropped and setup opens on its first tab.
        login(win, QStringLiteral("0001000"));
        tabs.select_tabwx(tabs.tabSetup);
        QCOMPARE(setup->currentWidget(), setup->tabJob);
        QVERIFY(!setup->remembered_tab());
    }

    // The left bar does not offer Setup to an account without any setup
    // right: a click on it stays home.
    void left_bar_offers_no_setup_without_a_right_data() { left_open_data(); }
    void left_bar_offers_no_setup_without_a_right()
    {
        QFETCH(QString, left_open);
        FakeAppWin win;
        MainTabs tabs(&win);
        SetupTabs *setup = nullptr;
        QWidget *page = nullptr;
        admin_leaves_then_rightless_login(win, tabs, left_open, setup, page);
        if (QTest::currentTestFailed()) return;
        QVERIFY(!tabs.isTabEnabled(tabs.indexOf(tabs.tabSetup)));
        // The place of the disabled Setup tab; a click on a disabled tab of a QTabBar changes
        // nothing.
        const QRect at = tabs.tabBar()->tabRect(tabs.indexOf(tabs.tabSetup));
        QTest::mouseClick(tabs.tabBar(), Qt::LeftButton, {}, at.center());
        QCOMPARE(tabs.currentWidget(), tabs.tabHome);
        QVERIFY(!page->isVisible());

        // Rights given back bring Setup back, on the tab they allow.
        change_perms(win, QStringLiteral("0000001"));
        QVERIFY(tabs.isTabEnabled(tabs.indexOf(tabs.tabSetup)));
        QTest::mouseClick(tabs.tabBar(), Qt::LeftButton, {}, at.center());
        QCOMPARE(tabs.currentWidget(), tabs.tabSetup);
        QCOMPARE(setup->currentWidget(), setup->tabSystem);
        QVERIFY(BaseTabs::tab_page(setup->tabSystem)->isVisible());
    }

    // The setup container, made current all the same, shows none of its
    // pages while none of its tabs is enabled.
    void setup_tabs_show_no_page_without_a_right_data() { left_open_data(); }
    void setup_tabs_show_no_page_without_a_right()
    {
        QFETCH(QString, left_open);
        FakeAppWin win;
        MainTabs tabs(&win);
        SetupTabs *setup = nullptr;
        QWidget *page = nullptr;
        admin_leaves_then_rightless_login(win, tabs, left_open, setup, page);
        if (QTest::currentTestFailed()) return;
        tabs.select_tabwx(tabs.tabSetup);
        QVERIFY(setup->isVisible());
        // The page the administrator left stays hidden even with Setup current.
        QVERIFY(!page->isVisible());
        for (int i = 0; i < setup->count(); ++i) {
            QVERIFY(!setup->isTabEnabled(i));
            // A tab never built has no page; one built earlier must not be visible.
            const QWidget *p = BaseTabs::tab_page(setup->widget(i));
            QVERIFY2(!p || !p->isVisible(), qPrintable(setup->widget(i)->objectName()));
        }
        grab(&tabs, QStringLiteral("setup-without-rights-%1").arg(left_open));
    }

    // Rights lost while a setup page is shown take the page away at once.
    void losing_every_setup_right_on_a_setup_page()
    {
        FakeAppWin win;
        MainTabs tabs(&win);
        tabs.resize(1280, 720);
        tabs.show();
        login(win, QStringLiteral("0000001"));
        auto *setup = qobject_cast<SetupTabs *>(tabs.select_tab_named(QStringLiteral("tabSetup")));
        QVERIFY(setup);
        auto *system =
            qobject_cast<SystemTabs *>(setup->select_tab_named(QStringLiteral("tabSystem")));
        QVERIFY(system);
        QWidget *page = system->select_tab_named(QStringLiteral("tabPermission"));
        QVERIFY(page && page->isVisible());
        // Jobs, Data and Barcode rights but no setup right: the shown permission page must go at
        // once.
        change_perms(win, QStringLiteral("1110000"));
        QCOMPARE(tabs.currentWidget(), tabs.tabHome);
        QVERIFY(!tabs.isTabEnabled(tabs.indexOf(tabs.tabSetup)));
        QVERIFY(!page->isVisible());
        // Choosing the disabled Setup tab by code does not bring the page back either.
        tabs.select_tabwx(tabs.tabSetup);
        QVERIFY(!page->isVisible());
    }

    void tab_images_in_every_language()
    {
        FakeAppWin win;
        MainTabs tabs(&win);
        tabs.resize(1280, 720);
        // English comes last, so the grabs end in the language init sets anyway.
        for (int langid : {LANG_ZH_TW, LANG_ZH_CN, LANG_EN}) {
            lang().setup(langid);
            // The language signal comes while logged out, before the setup and system containers
            // are first built in this loop.
            emit win.signal_lang_changed();
            tabs.show();
            login(win, QStringLiteral("admin"));
            auto *setup =
                qobject_cast<SetupTabs *>(tabs.select_tab_named(QStringLiteral("tabSetup")));
            auto *system =
                qobject_cast<SystemTabs *>(setup->select_tab_named(QStringLiteral("tabSystem")));
            // transed is the language each container last made its tab images in; all three must
            // follow the signal.
            QCOMPARE(tabs.transed(), langid);
            QCOMPARE(setup->transed(), langid);
            QCOMPARE(system->transed(), langid);
            for (BaseTabs *c : {static_cast<BaseTabs *>(&tabs), static_cast<BaseTabs *>(setup),
                                static_cast<BaseTabs *>(system)})
                for (int i = 0; i < c->tabdefs().size(); ++i)
                    QVERIFY2(
                        !c->tabIcon(i).pixmap(PIXSZ_TAB_ICON, QIcon::Normal, QIcon::On).isNull(),
                        qPrintable(c->tabdefs().at(i).stem));
            grab(&tabs, QStringLiteral("maintabs-system-%1").arg(LANGS[langid].key));
            logout(win);
            grab(&tabs, QStringLiteral("maintabs-logged-out-%1").arg(LANGS[langid].key));
        }
    }

    void pictures_for_review()
    {
        if (grab_dir.isEmpty()) QSKIP("TAVO_GRAB_DIR not set");
        // Every language, not only the three above, for the pictures.
        for (int langid = 0; langid < TOTAL_LANGS; ++langid) {
            lang().setup(langid);
            FakeAppWin win;
            win.resize(1280, 800);
            QWidget bar(&win);
            bar.setStyleSheet(QStringLiteral("background:#444;"));
            auto *lay = new QHBoxLayout(&bar);
            ToolLampBar lamps(lay);
            // Lamps at places 0, 1 and 3, place 2 left empty, show both states and a gap.
            lamps.set_reg_lamp(0, QStringLiteral("A"), REGTOOL_ST_CTRLED);
            lamps.set_reg_lamp(1, QStringLiteral("B"), REGTOOL_ST_OFFLINE);
            lamps.set_reg_lamp(3, QStringLiteral("C"), REGTOOL_ST_CTRLED);
            bar.resize(400, 42);
            win.show();
            grab(&bar, QStringLiteral("lampbar-%1").arg(LANGS[langid].key));

            LineInput dlg(&win);
            dlg.title_ent = QStringLiteral("TOOL");
            dlg.label_ent = QStringLiteral("NAME");
            dlg.placeholder_ent = QStringLiteral("NAME");
            // Done is enabled only while the input holds text, so the picture after the typing
            // shows it enabled.
            dlg.on_input_changed = [](LineInput &d, const QString &t) {
                d.btnDone->setEnabled(!t.isEmpty());
            };
            dlg.open();
            QTest::keyClicks(dlg.leInp, QStringLiteral("backup-01"));
            grab(&dlg, QStringLiteral("lineinput-%1").arg(LANGS[langid].key));
            dlg.close();
        }
    }
};

// QTEST_MAIN makes a full application, which the widgets need; the station tests use the GUI-less
// one.
QTEST_MAIN(TstTabs)
#include "tst_tabs.moc"
