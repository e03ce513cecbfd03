// The page protocol of plain pages, dialogs and tab containers: what runs on
// which showing, in which order, and what follows the language.

#include "core/lang.h"
#include "qtx/wxutils.h"
#include "support/fakeappwin.h"
#include "views/frame/basedialog.h"
#include "views/frame/basepage.h"
#include "views/frame/basetabs.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A page that appends each protocol hook it receives to a shared trace, so the tests can compare
// the order in which BasePage calls them.
class TracePage : public BasePage
{
public:
    TracePage(AppWin *appwin, QStringList *trace) : BasePage(appwin), m_trace(trace) {}

    QVariant taken;
    int lang_signals = 0;
    QLabel *label = nullptr;
    // kept_hidden is hidden in setup_ui to check that showing the page does not reveal children
    // hidden on purpose.
    QLabel *kept_hidden = nullptr;

protected:
    void setup_ui() override
    {
        *m_trace << "setup_ui";
        label = new QLabel(QStringLiteral("form"), this);
        kept_hidden = new QLabel(QStringLiteral("later"), this);
        kept_hidden->hide();
    }
    void retranslate_self() override
    {
        *m_trace << QStringLiteral("retranslate_self:%1").arg(lang().id());
    }
    void init_self() override { *m_trace << "init_self"; }
    void retranslate_always() override { *m_trace << "retranslate_always"; }
    // Takes the argument given with goto_page, then hands on to the base. The test checks that the
    // fake window saw take_page_args before set_curr_pagewx.
    void update_data() override
    {
        *m_trace << "update_data";
        taken = appwin()->take_page_args();
        BasePage::update_data();
    }
    void connect_signals() override
    {
        *m_trace << "connect_signals";
        // connect_shown ties the connection to the shown state. It is dropped on hide, so
        // shown_connections reads 0, and this hook makes it again on the next show. The counter
        // counts emits of signal_tool_conf_written, whatever its name suggests.
        connect_shown(appwin(), &AppWin::signal_tool_conf_written, [this] { ++lang_signals; });
    }

private:
    QStringList *m_trace;
};

// A dialog that records its hooks, to check that BaseDialog builds on first exposure and runs
// expose_self on every showing.
class TraceDialog : public BaseDialog
{
public:
    TraceDialog(AppWin *appwin, QStringList *trace) : BaseDialog(appwin), m_trace(trace) {}

protected:
    void init_before_ui_setup() override { *m_trace << "init_before_ui_setup"; }
    void setup_ui() override { *m_trace << "setup_ui"; }
    void init_self() override { *m_trace << "init_self"; }
    void expose_self() override { *m_trace << "expose_self"; }
    void retranslate_self() override
    {
        *m_trace << QStringLiteral("retranslate_self:%1").arg(lang().id());
    }

private:
    QStringList *m_trace;
};

// A container with the tabs alpha (a page), beta (a page), gamma (no page)
// and a fourth form tab beyond the definitions.
class TraceTabs : public BaseTabs
{
public:
    TraceTabs(AppWin *appwin, QStringList *trace) : BaseTabs(appwin), m_trace(trace) {}

    QWidget *alpha = nullptr, *beta = nullptr, *gamma = nullptr, *extra = nullptr;
    int made = 0;

protected:
    void setup_ui() override
    {
        *m_trace << "setup_ui";
        // Each form tab gets a designer label, which lets the test see the base empty the tabs
        // whose page is built later.
        auto tab = [this](const char *name) {
            auto *w = new QWidget;
            w->setObjectName(QLatin1String(name));
            auto *lay = new QHBoxLayout(w);
            lay->addWidget(new QLabel(QStringLiteral("designer")));
            addTab(w, QStringLiteral("T"));
            return w;
        };
        alpha = tab("tabAlpha");
        // tabStray has no definition and sits between alpha and beta, so the base removes it.
        // tabExtra, after the last definition, stays.
        tab("tabStray");
        beta = tab("tabBeta");
        gamma = tab("tabGamma");
        extra = tab("tabExtra");
    }
    void before_init_tabs() override
    {
        *m_trace << "before_init_tabs";
        auto page = [this](AppWin *) -> QWidget * {
            ++made;
            return new QLabel(QStringLiteral("page"));
        };
        // Each definition gives a tab name, an image stem, whether the page is built at once, and
        // a page factory. Alpha is built at the first show, beta on its first selection, and gamma
        // has no factory. Stems home and data get images in initTestCase; info gets none.
        set_tabdefs({{"alpha", "home", true, page},
                     {"beta", "data", false, page},
                     {"gamma", "info", true, {}}});
    }
    void retranslate_self() override
    {
        *m_trace << QStringLiteral("retranslate_self:%1").arg(lang().id());
    }
    void init_self() override { *m_trace << "init_self"; }
    void retranslate_always() override { *m_trace << "retranslate_always"; }
    void reset_data() override
    {
        *m_trace << "reset_data";
        BaseTabs::reset_data();
    }
    void update_data() override
    {
        *m_trace << "update_data";
        BaseTabs::update_data();
    }

private:
    QStringList *m_trace;
};

// Tab images whose shape tells the language: 100 x 50 for English (turned
// and fitted: 30 x 60), square for the others (60 x 60).
void write_tab_images(const QString &dir, const QString &stem, const QStringList &states)
{
    for (int langid = 0; langid < 3; ++langid) {
        // Files are named dir/stem+state-langid.png, so home with state on in English is
        // homeon-0.png. Langid 0 to 2 matches the retranslate_self:0/1/2 traces of English, ZH_TW
        // and ZH_CN.
        QImage img(langid == 0 ? QSize(100, 50) : QSize(50, 50), QImage::Format_ARGB32);
        img.fill(Qt::gray);
        for (const QString &st : states)
            QVERIFY(img.save(QStringLiteral("%1/%2%3-%4.png").arg(dir, stem, st).arg(langid)));
    }
}

QSize tab_icon_size(QTabWidget &tabs, int index)
{
    // The size of the returned pixmap, not the size asked for, tells which language's image the
    // icon holds.
    return tabs.tabIcon(index).pixmap(QSize(60, 60), QIcon::Normal, QIcon::Off).size();
}

} // namespace

class TstPageProtocol : public QObject
{
    Q_OBJECT

    QStringList trace;
    // Holds the tab images for the whole test case. set_imgdir points at it in initTestCase.
    QTemporaryDir imgs;

private slots:
    void initTestCase()
    {
        QVERIFY(imgs.isValid());
        // data gets no dis image, so its disabled look must fall back to the off image.
        write_tab_images(imgs.path(), "home", {"on", "off", "dis"});
        write_tab_images(imgs.path(), "data", {"on", "off"});
        set_imgdir(imgs.path() + QLatin1Char('/'));
    }

    void init()
    {
        // Each test starts with an empty trace and in English, because several tests switch the
        // language.
        trace.clear();
        lang().setup(LANG_EN);
    }

    void page_builds_once_and_loads_on_every_show()
    {
        FakeAppWin win;
        TracePage page(&win, &trace);
        // Constructing the page runs no hook; all building waits for the first show.
        QVERIFY(trace.isEmpty());
        // The fake window keeps the argument 7, and update_data takes it during the show.
        win.goto_page(QStringLiteral("x"), 7);
        page.show();
        QCOMPARE(trace, QStringList({"setup_ui", "retranslate_self:0", "init_self",
                                     "retranslate_always", "update_data", "connect_signals"}));
        QCOMPARE(page.taken, QVariant(7));
        // The form is on screen with the page at once; an explicit hide holds.
        QVERIFY(page.label->isVisible());
        QVERIFY(!page.kept_hidden->isVisible());
        QVERIFY(page.data_ready());
        QCOMPARE(win.curr_pages, QList<QWidget *>{&page});
        // take_page_args came before set_curr_pagewx.
        QVERIFY(win.calls.indexOf("take_page_args") < win.calls.indexOf("set_curr_pagewx"));

        trace.clear();
        page.hide();
        QCOMPARE(page.shown_connections(), 0);
        page.show();
        // Later shows skip building, and skip translation while the language is unchanged, but
        // still reload data and reconnect.
        QCOMPARE(trace, QStringList({"retranslate_always", "update_data", "connect_signals"}));
        QVERIFY(!page.taken.isValid()); // the argument was one-shot
        // Each show registers the page as current again, so the fake window lists it twice.
        QCOMPARE(win.curr_pages.size(), 2);
    }

    void page_listens_only_while_shown()
    {
        FakeAppWin win;
        TracePage page(&win, &trace);
        page.show();
        emit win.signal_tool_conf_written(QStringLiteral("SN1"));
        QCOMPARE(page.lang_signals, 1);
        page.hide();
        // Hidden, the page has no connection, so this emit leaves the counter at 1; showing again
        // reconnects.
        emit win.signal_tool_conf_written(QStringLiteral("SN1"));
        QCOMPARE(page.lang_signals, 1);
        page.show();
        emit win.signal_tool_conf_written(QStringLiteral("SN1"));
        QCOMPARE(page.lang_signals, 2);
    }

    void page_follows_the_language()
    {
        FakeAppWin win;
        TracePage page(&win, &trace);
        page.show();
        trace.clear();
        // Shown: at once.
        lang().setup(LANG_ZH_TW);
        // The number in the trace is the language id, 1 here for ZH_TW.
        emit win.signal_lang_changed();
        QCOMPARE(trace, QStringList({"retranslate_self:1", "retranslate_always"}));
        QCOMPARE(page.transed(), LANG_ZH_TW);
        // Hidden: not reached; caught up at the next show.
        page.hide();
        trace.clear();
        lang().setup(LANG_ZH_CN);
        emit win.signal_lang_changed();
        // A hidden page ignores the signal. The next show first retranslates to id 2 and then
        // reloads.
        QVERIFY(trace.isEmpty());
        page.show();
        QCOMPARE(trace, QStringList({"retranslate_self:2", "retranslate_always", "update_data",
                                     "connect_signals"}));
    }

    void dialog_builds_on_first_exposure()
    {
        FakeAppWin win;
        TraceDialog dlg(&win, &trace);
        // The dialog is parented to the application window it was given.
        QCOMPARE(dlg.parentWidget(), &win);
        lang().setup(LANG_ZH_CN);
        dlg.open();
        // On first open, init_before_ui_setup runs before setup_ui and translation runs before
        // init_self; expose_self ends the showing.
        QCOMPARE(trace, QStringList({"init_before_ui_setup", "setup_ui", "retranslate_self:2",
                                     "init_self", "expose_self"}));
        QVERIFY(dlg.isVisible());
        // Open, it keeps its language unless asked.
        trace.clear();
        lang().setup(LANG_EN);
        emit win.signal_lang_changed();
        // An open dialog ignores language changes. Shown again after closing, it retranslates to
        // the new language before expose_self.
        QVERIFY(trace.isEmpty());
        dlg.close();
        QVERIFY(!dlg.isVisible());
        dlg.show();
        QCOMPARE(trace, QStringList({"retranslate_self:0", "expose_self"}));
        trace.clear();
        // set_transed(-1) clears the recorded language, so retranslate() runs retranslate_self
        // although the language did not change.
        dlg.set_transed(-1);
        dlg.retranslate();
        QCOMPARE(trace, QStringList({"retranslate_self:0"}));
        dlg.close();
        trace.clear();
    }

    void container_builds_its_pages_lazily()
    {
        FakeAppWin win;
        TraceTabs tabs(&win, &trace);
        // No tabs exist before the first show, because setup_ui runs only then.
        QCOMPARE(tabs.count(), 0);
        tabs.show();
        QCOMPARE(trace,
                 QStringList({"setup_ui", "before_init_tabs", "retranslate_self:0", "init_self",
                              "reset_data", "retranslate_always", "update_data"}));
        // The stray form tab between alpha and beta is gone; extra stays.
        QCOMPARE(tabs.count(), 4);
        QCOMPARE(tabs.widget(1), tabs.beta);
        // The form's tab texts are cleared on setup.
        for (int i = 0; i < tabs.count(); ++i)
            QVERIFY(tabs.tabText(i).isEmpty());
        // Only alpha's page was made up front. Beta has no page yet, and its designer label was
        // taken out of its layout.
        QCOMPARE(tabs.made, 1);
        QVERIFY(BaseTabs::tab_page(tabs.alpha));
        QVERIFY(!BaseTabs::tab_page(tabs.beta));
        QCOMPARE(tabs.beta->layout()->count(), 0); // designer content removed

        tabs.select_tabwx(tabs.beta);
        QCOMPARE(tabs.made, 2);
        // The page built on selection becomes the first item of the tab's own layout and is shown.
        QCOMPARE(tabs.beta->layout()->itemAt(0)->widget(), BaseTabs::tab_page(tabs.beta));
        QVERIFY(BaseTabs::tab_page(tabs.beta)->isVisible());
        tabs.select_tabwx(tabs.alpha);
        tabs.select_tabwx(tabs.beta);
        QCOMPARE(tabs.made, 2); // made once
        tabs.select_tabwx(tabs.gamma);
        QCOMPARE(tabs.made, 2);
        QVERIFY(!BaseTabs::tab_page(tabs.gamma));
        // A widget that is not one of the container's tabs changes nothing, so gamma stays
        // current.
        tabs.select_tabwx(new QWidget(&tabs)); // no tab: ignored
        QCOMPARE(tabs.currentWidget(), tabs.gamma);

        // select_tab_named matches a tab's object name and returns its page, or null when no tab
        // has that name.
        QCOMPARE(tabs.select_tab_named(QStringLiteral("tabAlpha")), BaseTabs::tab_page(tabs.alpha));
        QCOMPARE(tabs.select_tab_named(QStringLiteral("tabNone")), nullptr);
    }

    void container_enables_tabs_with_their_pages()
    {
        FakeAppWin win;
        TraceTabs tabs(&win, &trace);
        tabs.show();
        QWidget *page = BaseTabs::tab_page(tabs.alpha);
        tabs.select_tabwx(tabs.beta);
        // Disabling a tab disables its page as well, and enabling the tab restores the page.
        tabs.disable_tabwx(tabs.alpha);
        QVERIFY(!tabs.isTabEnabled(0));
        QVERIFY(!page->isEnabled());
        tabs.select_tabwx(tabs.alpha); // selectable from code while disabled
        QCOMPARE(tabs.currentWidget(), tabs.alpha);
        tabs.enable_tabwx(tabs.alpha);
        QVERIFY(page->isEnabled());
    }

    void container_tab_images_follow_the_language()
    {
        FakeAppWin win;
        lang().setup(LANG_ZH_TW);
        TraceTabs tabs(&win, &trace);
        tabs.show();
        // Under ZH_TW, the square images give 60 x 60 on both defined tabs.
        QCOMPARE(tab_icon_size(tabs, 0), QSize(60, 60));
        QCOMPARE(tab_icon_size(tabs, 1), QSize(60, 60));
        // gamma's images are missing: no picture, nothing else fails.
        QVERIFY(tabs.tabIcon(2).isNull());
        // The extra tab beyond the definitions gets none either.
        QVERIFY(tabs.tabIcon(3).isNull());

        // Hidden: caught up at the next show.
        tabs.hide();
        lang().setup(LANG_EN);
        emit win.signal_lang_changed();
        // While hidden, the icon keeps the old language's square shape. The show then swaps in the
        // English image and retranslates before reloading.
        QCOMPARE(tab_icon_size(tabs, 0), QSize(60, 60));
        trace.clear();
        tabs.show();
        QCOMPARE(tab_icon_size(tabs, 0), QSize(30, 60));
        QCOMPARE(trace, QStringList({"retranslate_self:0", "retranslate_always", "update_data"}));

        // Visible: at once.
        lang().setup(LANG_ZH_CN);
        emit win.signal_lang_changed();
        QCOMPARE(tab_icon_size(tabs, 0), QSize(60, 60));
        QCOMPARE(tabs.transed(), LANG_ZH_CN);
    }

    void container_disabled_image_is_its_own_or_the_off_one()
    {
        FakeAppWin win;
        TraceTabs tabs(&win, &trace);
        tabs.show();
        // "data" has no disabled image: the off image serves.
        QVERIFY(!tabs.tabIcon(1).pixmap(QSize(60, 60), QIcon::Disabled, QIcon::Off).isNull());
        // home has its own dis image, so its disabled pixmap comes from that file.
        QVERIFY(!tabs.tabIcon(0).pixmap(QSize(60, 60), QIcon::Disabled, QIcon::Off).isNull());
    }
};

QTEST_MAIN(TstPageProtocol)
#include "tst_pageprotocol.moc"
