/*
 * Holds the setup tabs, each given a page factory, and enables them from the logged-in account's
 * permissions. Login changes arrive through a signal into apply_login. Logout remembers the tab in
 * view and disables every tab, and update_data selects it again once it is enabled. settle_current
 * keeps an enabled tab current, falling back to the page-less terminal tab.
 */
#include "shell/setuptabs.h"

#include "shell/systemtabs.h"
#include "store/store.h"
#include "views/frame/appwin.h"
#include "views/jobs/jobtabs.h"
#include "views/jobs/output.h"
#include "views/tools/toolconf.h"
#include "views/tools/toolreg.h"

SetupTabs::SetupTabs(AppWin *appwin) : BaseTabs(appwin) {}

void SetupTabs::setup_ui()
{
    setupUi(this);
}

void SetupTabs::before_init_tabs()
{
    set_tabdefs({
        {QStringLiteral("job"), QStringLiteral("job"), true, page_of<JobTabs>()},
        {QStringLiteral("register"), QStringLiteral("conn"), true, page_of<ToolReg>()},
        {QStringLiteral("tool"), QStringLiteral("tool"), true, page_of<ToolConf>()},
        {QStringLiteral("output"), QStringLiteral("output"), true, page_of<Output>()},
        {QStringLiteral("system"), QStringLiteral("system"), true, page_of<SystemTabs>()},
    });
}

void SetupTabs::init_self()
{
    // The terminal tab stays disabled; settle_current selects it only as the fallback.
    disable_tabwx(tabTerminal);
    connect(appwin(), &AppWin::signal_login_changed, this, &SetupTabs::apply_login);
    m_remembered = nullptr;
    appwin()->add_debug_vars({{QStringLiteral("setuptabs"), QVariant::fromValue<QObject *>(this)}});
    const Store &s = store();
    // Applies the login state present at start, since the signal reports only later changes.
    apply_login(s.logined ? &s.acc : nullptr);
}

void SetupTabs::apply_login(const LoginAcc *acc)
{
    if (acc)
        enable_login_tabs(*acc);
    else
        disable_logout_tabs();
}

bool SetupTabs::offered(const Perm &perm)
{
    return perm.job_set || perm.tool_conn || perm.tool_set || perm.system_set;
}

void SetupTabs::disable_logout_tabs()
{
    // The terminal tab is never remembered, so a restore never lands on the fallback.
    if (currentWidget() != tabTerminal) m_remembered = currentWidget();
    for (QWidget *tab : {tabJob, tabRegister, tabTool, tabSystem, tabOutput})
        disable_tabwx(tab);
    settle_current();
}

void SetupTabs::enable_login_tabs(const LoginAcc &acc)
{
    enable_tabwx(tabJob, acc.perm.job_set);
    enable_tabwx(tabRegister, acc.perm.tool_conn);
    enable_tabwx(tabTool, acc.perm.tool_set);
    enable_tabwx(tabSystem, acc.perm.system_set);
    // Output stays disabled after login, whatever the permissions.
    disable_tabwx(tabOutput);
    settle_current();
}

void SetupTabs::settle_current()
{
    if (isTabEnabled(currentIndex())) return;
    for (int i = 0; i < count(); ++i)
        if (isTabEnabled(i)) {
            setCurrentIndex(i);
            return;
        }
    // The tab bar keeps a disabled tab current when no enabled one is left,
    // and its page stays in view, greyed but readable: the terminal tab,
    // which has no page, stands in.
    select_tabwx(tabTerminal);
}

void SetupTabs::update_data()
{
    // m_remembered is cleared after one use, so a later update does not jump back to it.
    if (m_remembered && isTabEnabled(indexOf(m_remembered))) select_tabwx(m_remembered);
    m_remembered = nullptr;
    settle_current();
    BaseTabs::update_data();
}
