#pragma once
// The account dialog of the permission page: one account slot of the
// operator row. The administrator (slot 0) edits only the password (4 to 10
// digits, required); a user slot edits its name (4 to 10 ASCII letters or
// digits), its password (4 to 10 digits, or empty for none), its privilege
// and its seven permissions. Save is enabled while no field is invalid and
// something changed since this opening. It stores nothing: Save emits
// `changed` with the slot's operator fields and closes, unless the page
// could not store them (keep_open). GUI thread only.

#include "ui_permbox.h"

#include "core/record.h"
#include "views/frame/basedialog.h"

#include <QList>

class FormWatcher;
class InputValidator;
class QCheckBox;

class PermBox : public BaseDialog, public Ui_PermBox
{
    Q_OBJECT

public:
    explicit PermBox(AppWin *appwin);

    // The slot the next opening edits: 0 the administrator, 1 to 5 a user.
    void set_acc_role(int no) { m_acc_no = no; }
    int acc_no() const { return m_acc_no; }
    InputValidator *validator() const { return m_validator; }
    QCheckBox *perm_box(int i) const { return m_perms.value(i); }

    // The slot's operator fields as the form shows them.
    Record form_rec() const;
    // Called by a receiver of `changed` that could not store the change:
    // the dialog stays open with what was typed.
    void keep_open() { m_kept = true; }

signals:
    void changed(const QString &name, int priv, const Record &rec);

protected:
    void setup_ui() override;
    void retranslate_self() override;
    void init_self() override;
    void expose_self() override;
    void hideEvent(QHideEvent *event) override;

private:
    void update_save_button();
    void on_save();

    int m_acc_no = 0;
    bool m_kept = false;
    QList<QCheckBox *> m_perms;
    InputValidator *m_validator = nullptr;
    FormWatcher *m_watcher = nullptr;
};
