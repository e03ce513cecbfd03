#pragma once
// The setup container, the page of the main container's setup tab: job,
// tool register, tool settings, output and system tabs, each enabled by its
// right (the output tab never). The terminal tab stays disabled for good;
// it is current, showing no page, whenever no other tab is enabled. A tab
// current at a logout is selected again at the next showing once the
// rights allow it. GUI thread only.

#include "ui_setuptabs.h"
#include "views/frame/basetabs.h"

#include <QPointer>

class LoginAcc;
class Perm;

class SetupTabs : public BaseTabs, public Ui_SetupTabs
{
    Q_OBJECT

public:
    explicit SetupTabs(AppWin *appwin);

    QWidget *remembered_tab() const { return m_remembered; }
    // True when the rights enable a tab of the container: the main
    // container offers Setup only then.
    static bool offered(const Perm &perm);

public slots:
    // Not named on_<name>_<signal>: the form's set-up would look for a child
    // and a signal of that name.
    void apply_login(const LoginAcc *acc);

protected:
    void before_init_tabs() override;
    void setup_ui() override;
    void init_self() override;
    void update_data() override;

private:
    void enable_login_tabs(const LoginAcc &acc);
    void disable_logout_tabs();
    // Keeps an enabled tab current, or the page-less terminal tab when none
    // is enabled.
    void settle_current();

    QPointer<QWidget> m_remembered;
};
