#pragma once
// The password-change dialog: a new password typed twice, masked, digits
// only, at most 10. Change is enabled only while both entries are equal and
// 4 to 10 digits long; nothing else is said. It stores nothing: Change
// emits `changed` with the password and closes, unless the page could not
// store it (keep_open). Every opening starts empty. GUI thread only.

#include "ui_pwdbox.h"

#include "views/frame/basedialog.h"

class PwdBox : public BaseDialog, public Ui_PwdBox
{
    Q_OBJECT

public:
    explicit PwdBox(AppWin *appwin);

    void keep_open() { m_kept = true; }

signals:
    void changed(const QString &pwd);

protected:
    void setup_ui() override;
    void retranslate_self() override;
    void init_self() override;
    void expose_self() override;

private:
    void on_input_changed();
    void on_save();

    bool m_kept = false;
};
