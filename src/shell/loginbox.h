#pragma once
// The login dialog: an account name (ASCII letters and digits) and a masked
// password (digits), Login enabled only while both lengths lie in their
// ranges (4 to 10). Every opening starts empty with the focus on the name.
// Login hands the store's answer for the two texts, as typed, to the
// facade's login and closes, whatever the answer; a failed answer carries
// the name tried, for the journal. Cancel, Escape and the window's close
// button close it without effect. The dialog keeps no password once it is
// opened again. Wrong passwords are counted per account name tried: past
// the free ones, that name's next login waits (growing with each failure,
// as the build configuration says), Login stays disabled and the dialog
// counts the seconds down. GUI thread only.

#include "ui_loginbox.h"

#include "core/pwdretry.h"
#include "views/frame/basedialog.h"

#include <QHash>

class QTimer;

class LoginBox : public BaseDialog, public Ui_LoginBox
{
    Q_OBJECT

public:
    // At most this many account names are counted; past it, those not
    // waiting are forgotten.
    static constexpr int MAX_COUNTED_NAMES = 256;

    explicit LoginBox(AppWin *appwin);

    // How failed logins are slowed (tests give their own policy and clock);
    // forgets every count.
    void set_retry(PwdRetryPolicy policy, PwdRetry::Clock now_ms = {});
    // The wait, in ms, before `name` may log in again, and its wrong
    // entries in a row.
    int wait_ms(const QString &name) const;
    int failures(const QString &name) const;

protected:
    void setup_ui() override;
    void retranslate_self() override;
    void init_self() override;
    void expose_self() override;

private:
    void on_input_changed();
    void verify_account();
    PwdRetry &retry_of(const QString &name);

    PwdRetryPolicy m_policy = PwdRetryPolicy::configured();
    PwdRetry::Clock m_now;
    QHash<QString, PwdRetry> m_retries;
    // Re-checks the wait once a second while one runs.
    QTimer *m_tick = nullptr;
};
