/*
 * Builds the main tab set and keeps it in step with the login. before_init_tabs gives each tab its
 * names, a flag and a factory that makes its page. init_self makes home the default and current
 * tab, connects the window's login signal and applies the current login state at once. apply_login
 * then enables or disables setup, jobs and barcode, moving to home first when the current tab is
 * about to be disabled.
 */
#include "shell/maintabs.h"

#include "shell/setuptabs.h"
#include "store/store.h"
#include "views/data/confdata.h"
#include "views/data/dataexp.h"
#include "views/data/datatabs.h"
#include "views/data/graphpage.h"
#include "views/frame/appwin.h"
#include "views/jobs/bclist.h"
#include "views/live/home.h"
#include "views/live/infolist.h"
#include "views/tools/sajobsw.h"

MainTabs::MainTabs(AppWin *appwin) : BaseTabs(appwin) {}

void MainTabs::setup_ui()
{
    setupUi(this);
}

void MainTabs::before_init_tabs()
{
    set_tabdefs({
        {QStringLiteral("home"), QStringLiteral("home"), true, page_of<Home>()},
        {QStringLiteral("setup"), QStringLiteral("setup"), true, page_of<SetupTabs>()},
        {QStringLiteral("jobs"), QStringLiteral("jobseq"), true, page_of<SaJobSw>()},
        {QStringLiteral("data"), QStringLiteral("data"), true,
         [](AppWin *aw) -> QWidget * {
             // The data tab nests two more pages, each made by its own factory.
             return new DataTabs(aw, page_of<DataExp>(), page_of<ConfData>());
         }},
        // The live graph page (not the standing static one).
        {QStringLiteral("graph"), QStringLiteral("graph"), true,
         [](AppWin *aw) -> QWidget * { return new GraphPage(aw); }},
        {QStringLiteral("barcode"), QStringLiteral("barcode"), true, page_of<BcList>()},
        {QStringLiteral("info"), QStringLiteral("info"), true, page_of<InfoList>()},
    });
}

void MainTabs::init_self()
{
    m_default_tab = tabHome;
    connect(appwin(), &AppWin::signal_login_changed, this, &MainTabs::apply_login);
    select_tabwx(tabHome);
    const Store &s = store();
    // Applied now as well as on the signal, so that tabs made while an account is already logged
    // in show its rights.
    apply_login(s.logined ? &s.acc : nullptr);
    appwin()->add_debug_vars({{QStringLiteral("maintabs"), QVariant::fromValue<QObject *>(this)}});
}

void MainTabs::apply_login(const LoginAcc *acc)
{
    if (acc)
        enable_login_tabs(*acc);
    else
        disable_logout_tabs();
}

void MainTabs::disable_logout_tabs()
{
    QWidget *curr = currentWidget();
    // The current tab moves to home before it is disabled, so the view never stays on a disabled
    // tab.
    if (curr == tabSetup || curr == tabBarcode || curr == tabJobs) select_tabwx(tabHome);
    disable_tabwx(tabSetup);
    disable_tabwx(tabBarcode);
    disable_tabwx(tabJobs);
}

void MainTabs::enable_login_tabs(const LoginAcc &acc)
{
    QWidget *noted = currentWidget();
    const bool setup = SetupTabs::offered(acc.perm);
    const bool jobs = acc.perm.jobseq_call;
    const bool barcode = acc.perm.barcode_set;
    // Each right is checked against the tab that was current before any tab changes state; a
    // current tab that stays allowed stays current.
    if ((noted == tabSetup && !setup) || (noted == tabJobs && !jobs) ||
        (noted == tabBarcode && !barcode))
        select_tabwx(tabHome);
    enable_tabwx(tabSetup, setup);
    enable_tabwx(tabJobs, jobs);
    enable_tabwx(tabBarcode, barcode);
}
