#pragma once
// The permission page. Accounts: an administrator-level login (privilege 4)
// chooses any of the six account slots and edits it in the account dialog;
// any other login changes only its own password. Button-access passwords:
// six optional passwords (4 to 10 digits) that guard the single-tool view's
// process buttons, and the data-retention one, shown but never editable;
// Update is enabled while no field is invalid and one was edited since the
// load. Function switch: the password gate takes a function code. Every
// change of the operator row goes through the facade; one it could not
// store keeps the user's input. GUI thread only.

#include "ui_permconf.h"

#include "core/record.h"
#include "qtx/msgbox.h"
#include "views/frame/basepage.h"
#include "views/frame/inputvalidator.h"
#include "views/live/funcgate.h"
#include "views/system/permbox.h"
#include "views/system/pwdbox.h"

#include <QList>
#include <QPointer>

class FormWatcher;

class PermConf : public BasePage, public Ui_PermConf
{
    Q_OBJECT

public:
    explicit PermConf(AppWin *appwin, QWidget *parent = nullptr);
    ~PermConf() override;

    int acc_no() const { return m_acc_no; }
    bool acc_super() const { return m_acc_super; }
    FuncGate *funcgate() const { return m_funcgate; }
    PwdBox *pwdbox() const { return m_pwdbox; }
    PermBox *permbox() const { return m_permbox; }
    InputValidator *validator() const { return m_validator; }
    // The seven access-password fields in the order of the record Update
    // sends, with their operator columns.
    QList<QLineEdit *> acs_fields() const;
    static const QStringList &acs_cols();

    void on_acc_changed(int index);
    void on_acc_config();
    void on_change_acs_pwd_mode(QLineEdit::EchoMode mode);
    void on_save_acs_pwds();
    void on_save_acs_pwd_done(const MsgBoxResult &result);
    void on_userpwd_changed(const QString &pwd);
    void on_userperm_changed(const QString &name, int priv, const Record &rec);
    void on_func_switched(const QString &entry);

protected:
    void retranslate_self() override;
    void setup_ui() override;
    void init_self() override;
    void update_data() override;
    void on_hidden() override;

private:
    void reset_acc_cbx();
    void relabel_acc();
    void update_save_button();

    int m_acc_no = -1;
    bool m_acc_super = false;
    QVariant m_reten_loaded;
    QPointer<FuncGate> m_funcgate;
    QPointer<PwdBox> m_pwdbox;
    QPointer<PermBox> m_permbox;
    InputValidator *m_validator = nullptr;
    FormWatcher *m_watcher = nullptr;
};
