#pragma once
// The system container, the page of the setup container's system tab:
// permissions, system settings and Modbus tool maps. The system-data and
// system-update tabs have no pages and stay disabled; the container does
// not follow the login (the setup container's system tab guards it).
// GUI thread only.

#include "ui_systemtabs.h"
#include "views/frame/basetabs.h"

class SystemTabs : public BaseTabs, public Ui_SystemTabs
{
    Q_OBJECT

public:
    explicit SystemTabs(AppWin *appwin);

protected:
    void before_init_tabs() override;
    void setup_ui() override;
    void init_self() override;
};
