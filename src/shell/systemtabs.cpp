/*
 * Builds the system container from five tab definitions, three with a page from page_of and two
 * with an empty page, then disables the two page-less tabs once the tabs exist.
 */
#include "shell/systemtabs.h"

#include "views/system/permconf.h"
#include "views/system/syssettings.h"
#include "views/tools/mbusconf.h"

SystemTabs::SystemTabs(AppWin *appwin) : BaseTabs(appwin) {}

void SystemTabs::setup_ui()
{
    setupUi(this);
}

void SystemTabs::before_init_tabs()
{
    set_tabdefs({
        {QStringLiteral("permission"), QStringLiteral("perm"), true, page_of<PermConf>()},
        {QStringLiteral("settings"), QStringLiteral("setting"), true, page_of<SysSettings>()},
        {QStringLiteral("sysdata"), QStringLiteral("sysdata"), true, {}},
        {QStringLiteral("sysupdate"), QStringLiteral("update"), true, {}},
        {QStringLiteral("modbus"), QStringLiteral("toolmap"), true, page_of<MbusConf>()},
    });
}

void SystemTabs::init_self()
{
    // These are the two definitions made with an empty page.
    disable_tabwx(tabSysData);
    disable_tabwx(tabSysUpdate);
}
