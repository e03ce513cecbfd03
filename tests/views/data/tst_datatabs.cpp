// The data tab container: which tabs may be used before any login, after a
// login with and without the data_expimp right, after a logout and after a
// change of rights; the tab it falls back to; pages made on demand; tab
// images in every language.

#include "datafixture.h"

#include "core/lang.h"
#include "dres.h"
#include "qtx/wxutils.h"
#include "support/operatorrow.h"
#include "views/data/datafields.h"
#include "views/data/datatabs.h"
#include "views/data/histlist.h"
#include "views/frame/common.h"

#include <QtTest>

using namespace datafix;

namespace {

// Logs user1 in with an operator row carrying `perms`, keeps the result in the store and emits the
// login signal with the account so the tabs recompute their states.
void login(AppWin &win, const QString &perms)
{
    Store &s = store();
    s.operator_ = operator_row(perms);
    s.logined = s.acc.login(S("user1"), S("6193"), s.operator_);
    QVERIFY(s.logined);
    emit win.signal_login_changed(&s.acc);
}

// Clears the store's login and emits the login signal with no account, the same signal a real
// logout sends.
void logout(AppWin &win)
{
    store().acc.logout();
    store().logined = false;
    emit win.signal_login_changed(nullptr);
}

// A page factory that makes a bare widget named `name`, so a test can tell which factory built a
// tab's page from its object name.
PageFactory named_page(const char *name)
{
    return [name](AppWin *) -> QWidget * {
        auto *w = new QWidget;
        w->setObjectName(S(name));
        return w;
    };
}

// The enabled state of history, export, configuration and fields.
QList<bool> states(const DataTabs &t)
{
    // The order is history, export, configuration, fields, matching the `want` lists of tabStates.
    return {t.isTabEnabled(t.indexOf(t.tabHistory)), t.isTabEnabled(t.indexOf(t.tabExport)),
            t.isTabEnabled(t.indexOf(t.tabDbConf)), t.isTabEnabled(t.indexOf(t.tabFields))};
}

} // namespace

class TstDataTabs : public QObject
{
    Q_OBJECT

    QTemporaryDir dres;
    // The history page reads its year from here.
    std::unique_ptr<FasnYear> year;

private slots:
    // write_dres returns an empty string on success; the tab icons are then loaded from its imgs
    // folder.
    void initTestCase()
    {
        livefix::init_gui();
        QVERIFY(dres.isValid());
        QCOMPARE(write_dres(dres.path(), nullptr), QString());
        set_imgdir(dres.path() + S("/imgs/"));
    }

    void init()
    {
        // Each test starts in English, logged out, with a fresh year object for the history page;
        // cleanup() drops that object again.
        lang().setup(LANG_EN);
        store().acc.logout();
        store().logined = false;
        year = std::make_unique<FasnYear>();
    }

    void cleanup() { year.reset(); }

    void tabStates_data()
    {
        // A step of seven digits logs in with those rights, "out" logs out, and "perm:<digits>"
        // replaces the rights of the current login and emits the signal again.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<bool>>("want");
        const QList<bool> all{true, true, true, true};
        // Before any login, history, export and fields are usable and configuration is not.
        QTest::newRow("no login yet") << QStringList{} << QList<bool>{true, true, false, true};
        QTest::newRow("login with the right") << QStringList{S("0100000")} << all;
        QTest::newRow("login without it")
            << QStringList{S("1011111")} << QList<bool>{true, false, false, true};
        // After a logout, export keeps the state the last login gave it, while configuration is
        // always off.
        QTest::newRow("logged out, had it")
            << QStringList{S("0100000"), S("out")} << QList<bool>{true, true, false, true};
        QTest::newRow("logged out, lacked it")
            << QStringList{S("0000000"), S("out")} << QList<bool>{true, false, false, true};
        QTest::newRow("right taken away") << QStringList{S("0100000"), S("perm:0000000")}
                                          << QList<bool>{true, false, false, true};
        QTest::newRow("right given") << QStringList{S("0000000"), S("perm:0100000")} << all;
    }

    void tabStates()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<bool>, want);
        BoxAppWin aw;
        DataTabs tabs(&aw, named_page("export"), named_page("dbconf"));
        tabs.show();
        for (const QString &s : steps) {
            if (s == QLatin1String("out")) {
                logout(aw);
            } else if (s.startsWith(QLatin1String("perm:"))) {
                Store &st = store();
                // The rights string after "perm:" (five characters in) replaces u1perm_item, and
                // the account is updated in place rather than logged in again.
                st.operator_.insert(S("u1perm_item"), s.mid(5));
                st.acc.update(st.operator_);
                emit aw.signal_login_changed(&st.acc);
            } else {
                login(aw, s);
            }
        }
        QCOMPARE(states(tabs), want);
    }

    void pagesOnDemand()
    {
        BoxAppWin aw;
        DataTabs tabs(&aw, named_page("export"), named_page("dbconf"));
        tabs.resize(1280, 720);
        tabs.show();
        // Only the history page is built at once; the other pages are made the first time their
        // tab is selected.
        QCOMPARE(tabs.currentWidget(), tabs.tabHistory);
        QVERIFY(qobject_cast<HistList *>(BaseTabs::tab_page(tabs.tabHistory)));
        for (QWidget *t : {tabs.tabExport, tabs.tabDbConf, tabs.tabFields})
            QVERIFY(!BaseTabs::tab_page(t));
        tabs.select_tabwx(tabs.tabFields);
        QVERIFY(qobject_cast<DataFields *>(BaseTabs::tab_page(tabs.tabFields)));
        tabs.select_tabwx(tabs.tabExport);
        QCOMPARE(BaseTabs::tab_page(tabs.tabExport)->objectName(), S("export"));
        QVERIFY(aw.debug_vars.contains(S("datatabs")));
        // Every tab has an icon and no text.
        for (int i = 0; i < tabs.count(); ++i) {
            QVERIFY(tabs.tabText(i).isEmpty());
            QVERIFY(!tabs.tabIcon(i).isNull());
        }
    }

    // Logging out on the configuration tab disables it and falls back to history.
    void logoutOnTheConfigurationTab()
    {
        BoxAppWin aw;
        DataTabs tabs(&aw, named_page("export"), named_page("dbconf"));
        tabs.show();
        login(aw, S("0100000"));
        tabs.select_tabwx(tabs.tabDbConf);
        logout(aw);
        QCOMPARE(tabs.currentWidget(), tabs.tabHistory);
        QVERIFY(!tabs.isTabEnabled(tabs.indexOf(tabs.tabDbConf)));
    }

    // With the right, export stays usable after a logout, so the current tab does not change.
    void logoutOnTheExportTab()
    {
        BoxAppWin aw;
        DataTabs tabs(&aw, named_page("export"), named_page("dbconf"));
        tabs.show();
        login(aw, S("0100000"));
        tabs.select_tabwx(tabs.tabExport);
        logout(aw);
        QCOMPARE(tabs.currentWidget(), tabs.tabExport);
        QVERIFY(tabs.isTabEnabled(tabs.indexOf(tabs.tabExport)));
    }

    // A login without the right while export is shown moves to history and disables export and
    // configuration.
    void loginWithoutTheRightOnTheExportTab()
    {
        BoxAppWin aw;
        DataTabs tabs(&aw, named_page("export"), named_page("dbconf"));
        tabs.show();
        tabs.select_tabwx(tabs.tabExport);
        login(aw, S("1000000"));
        QCOMPARE(tabs.currentWidget(), tabs.tabHistory);
        QCOMPARE(states(tabs), (QList<bool>{true, false, false, true}));
    }

    // Logging in before construction must give the same states as a later login, so the
    // constructor reads the current login.
    void builtWhileLoggedIn()
    {
        BoxAppWin aw;
        login(aw, S("0100000"));
        DataTabs tabs(&aw, named_page("export"), named_page("dbconf"));
        tabs.show();
        QCOMPARE(states(tabs), (QList<bool>{true, true, true, true}));
    }

    // The first tab's icon is compared before and after the language changes; the change is
    // emitted while the tabs are hidden, and after showing again transed() reports the new
    // language.
    void imagesFollowTheLanguage()
    {
        BoxAppWin aw;
        DataTabs tabs(&aw, named_page("export"), named_page("dbconf"));
        tabs.show();
        const QImage en = tabs.tabIcon(0).pixmap(PIXSZ_TAB_ICON).toImage();
        tabs.hide();
        lang().setup(LANG_ZH_TW);
        emit aw.signal_lang_changed();
        tabs.show();
        QCOMPARE(tabs.transed(), LANG_ZH_TW);
        QVERIFY(tabs.tabIcon(0).pixmap(PIXSZ_TAB_ICON).toImage() != en);
        // Restores English so the process-wide language does not carry into later tests.
        lang().setup(LANG_EN);
    }
};

QTEST_MAIN(TstDataTabs)
#include "tst_datatabs.moc"
