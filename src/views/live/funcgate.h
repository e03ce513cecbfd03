#pragma once
// The password gate in front of a guarded function: one masked input of at
// most 10 printable characters, Confirm (enabled while something is typed)
// and Cancel. A wrong password clears the input and keeps the gate open; the
// expected one, or any input when none is expected, emits `confirmed` and
// closes. Every other way of closing emits `canceled`: mode 1 for Cancel,
// 0 for anything else (Escape, the window's close, close() by the owner).
// The password is never logged. GUI thread only.

#include "ui_funcgate.h"

#include "views/frame/basedialog.h"

#include <QString>

class FuncGate : public BaseDialog
{
    Q_OBJECT

public:
    static constexpr int MAX_PWD_LEN = 10;
    static constexpr int MODE_CLOSED = 0;
    static constexpr int MODE_CANCEL = 1;

    explicit FuncGate(AppWin *appwin);

    // The title's glossary key, rendered at the next exposure.
    void set_title_ent(const QString &ent);
    const QString &title_ent() const { return m_title_ent; }
    // The expected password; empty accepts any input.
    void set_pwd(const QString &pwd) { m_pwd = pwd; }

    // Builds on first use, clears and focuses the input, opens window-modal.
    void open() override;
    void done(int r) override;

    QLineEdit *input() const { return m_ui.edPwd; }
    QPushButton *confirm_button() const { return m_ui.btnConfirm; }
    QPushButton *cancel_button() const { return m_ui.btnCancel; }

signals:
    void confirmed(const QString &text);
    void canceled(int mode);

protected:
    void setup_ui() override;
    void init_self() override;
    void expose_self() override;
    void retranslate_self() override;

private:
    void on_confirm();

    QString m_title_ent;
    QString m_pwd;
    bool m_confirmed = false;
    int m_mode = MODE_CLOSED;
    Ui_FuncGate m_ui{};
};
