#pragma once
// The Data tab's container: the history list, the record export, the
// configuration export, import and reset, and the history field page, as
// image tabs down its left side. The export and configuration tabs follow
// the logged-in account's data_expimp right; a logout disables the
// configuration tab and leaves the export tab as the last login left it.
// The history and field tabs are never disabled. GUI thread only.

#include "ui_datatabs.h"
#include "views/frame/basetabs.h"

class LoginAcc;

class DataTabs : public BaseTabs, public Ui_DataTabs
{
    Q_OBJECT

public:
    // `export_page` and `dbconf_page` make the pages of the record export and
    // the configuration tabs (none: the tab stays empty).
    explicit DataTabs(AppWin *appwin, PageFactory export_page = {}, PageFactory dbconf_page = {});

    QWidget *default_tab() const { return m_default_tab; }

public slots:
    // An account (a login or a change of its rights) applies its right;
    // null applies the logout.
    void apply_login(const LoginAcc *acc);

protected:
    void before_init_tabs() override;
    void setup_ui() override;
    void init_self() override;

private:
    void enable_login_tabs(const LoginAcc &acc);
    void disable_logout_tabs();

    PageFactory m_export_page;
    PageFactory m_dbconf_page;
    QWidget *m_default_tab = nullptr;
};
