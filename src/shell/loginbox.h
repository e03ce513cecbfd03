#pragma once
// The login dialog: an account field (ASCII letters and digits) and a
// masked password field (digits), Login enabled only while both lengths lie
// in their ranges. Login hands the store's answer for the typed account to
// the facade's login and closes; Cancel closes. GUI thread only.

#include <QDialog>

class AppWin;
class QLabel;
class QLineEdit;
class QPushButton;

class LoginBox : public QDialog
{
    Q_OBJECT

public:
    explicit LoginBox(AppWin *appwin);

    // Shows the dialog with both fields empty and the focus on the account.
    void open_box();
    void retranslate();

    QLineEdit *acc_edit() const { return m_acc; }
    QLineEdit *pwd_edit() const { return m_pwd; }
    QPushButton *login_button() const { return m_btnLogin; }

private:
    void update_state();
    void do_login();

    AppWin *m_appwin;
    QLabel *m_lbAcc;
    QLabel *m_lbPwd;
    QLineEdit *m_acc;
    QLineEdit *m_pwd;
    QPushButton *m_btnLogin;
    QPushButton *m_btnCancel;
};
