#pragma once
// The main tab container: home, setup, standalone job switch, data, graph,
// barcode and tool information, as image tabs down the left edge. The main
// window makes it when start-up completes and shows it as its main page.
// It follows the login: setup needs an account with a right that enables
// one of its tabs, the job switch the right
// jobseq_call, the barcodes barcode_set; home, data, graph and information
// are never disabled. GUI thread only.

#include "ui_maintabs.h"
#include "views/frame/basetabs.h"

class LoginAcc;

class MainTabs : public BaseTabs, public Ui_MainTabs
{
    Q_OBJECT

public:
    explicit MainTabs(AppWin *appwin);

    QWidget *default_tab() const { return m_default_tab; }

public slots:
    // Not named on_<name>_<signal>: the form's set-up would look for a child
    // and a signal of that name.
    // An account applies its rights; null applies the logged-out state.
    void apply_login(const LoginAcc *acc);

protected:
    void before_init_tabs() override;
    void setup_ui() override;
    void init_self() override;

private:
    void enable_login_tabs(const LoginAcc &acc);
    void disable_logout_tabs();

    QWidget *m_default_tab = nullptr;
};
