#pragma once
// The login dialog: an account name (ASCII letters and digits) and a masked
// password (digits), Login enabled only while both lengths lie in their
// ranges (4 to 10). Every opening starts empty with the focus on the name.
// Login hands the store's answer for the two texts, as typed, to the
// facade's login and closes, whatever the answer; Cancel, Escape and the
// window's close button close it without effect. The dialog keeps no
// password once it is opened again. After a failed login the next one
// waits as the build configuration says (growing with each failure; by
// default not at all): Login stays disabled until then. GUI thread only.

#include "ui_loginbox.h"

#include "core/pwdretry.h"
#include "views/frame/basedialog.h"

class QTimer;

class LoginBox : public BaseDialog, public Ui_LoginBox
{
    Q_OBJECT

public:
    explicit LoginBox(AppWin *appwin);

    // How failed logins are slowed (tests give their own delays).
    PwdRetry &retry() { return m_retry; }

protected:
    void setup_ui() override;
    void retranslate_self() override;
    void init_self() override;
    void expose_self() override;

private:
    void on_input_changed();
    void verify_account();

    PwdRetry m_retry;
    QTimer *m_release = nullptr;
};
