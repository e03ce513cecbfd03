/*
 * A tab container on the Data page holding the history list, the record export, the configuration
 * tools and the field chooser. The export and configuration pages come from the caller's
 * factories. The login signal sets which tabs are enabled.
 */
#include "views/data/datatabs.h"

#include "core/textlit.h"

#include "store/store.h"
#include "views/data/datafields.h"
#include "views/data/histlist.h"
#include "views/frame/appwin.h"

DataTabs::DataTabs(AppWin *appwin, PageFactory export_page, PageFactory dbconf_page)
    : BaseTabs(appwin), m_export_page(std::move(export_page)), m_dbconf_page(std::move(dbconf_page))
{
    setObjectName(S("DataTabs"));
}

void DataTabs::setup_ui()
{
    setupUi(this);
}

void DataTabs::before_init_tabs()
{
    set_tabdefs({
        {S("history"), S("history"), false, page_of<HistList>()},
        {S("export"), S("exdata"), true, m_export_page},
        {S("dbconf"), S("eximcfg"), true, m_dbconf_page},
        {S("fields"), S("datafield"), true, page_of<DataFields>()},
    });
}

void DataTabs::init_self()
{
    m_default_tab = tabHistory;
    connect(appwin(), &AppWin::signal_login_changed, this, &DataTabs::apply_login);
    const Store &s = store();
    // The login state at start is applied once here. Later changes arrive through
    // signal_login_changed.
    apply_login(s.logined ? &s.acc : nullptr);
    appwin()->add_debug_vars({{S("datatabs"), QVariant::fromValue<QObject *>(this)}});
}

void DataTabs::apply_login(const LoginAcc *acc)
{
    if (acc)
        enable_login_tabs(*acc);
    else
        disable_logout_tabs();
}

void DataTabs::enable_login_tabs(const LoginAcc &acc)
{
    const bool ena = acc.perm.data_expimp;
    QWidget *curr = currentWidget();
    // The view leaves a tab before that tab is disabled, so a disabled tab is never current.
    if (!ena && (curr == tabExport || curr == tabDbConf)) select_tabwx(m_default_tab);
    enable_tabwx(tabExport, ena);
    enable_tabwx(tabDbConf, ena);
}

void DataTabs::disable_logout_tabs()
{
    // A logout affects only the configuration tab, and the export tab keeps its last state.
    if (currentWidget() == tabDbConf) select_tabwx(m_default_tab);
    disable_tabwx(tabDbConf);
}
