#pragma once
// The password gate in front of a guarded function: one masked input of at
// most 10 printable ASCII characters, Confirm (enabled while something is
// typed) and Cancel. A wrong password clears the input and keeps the gate
// open; the expected one, or any input when none is expected, emits
// `confirmed` and closes. Every other way of closing emits `canceled`: mode
// 1 for Cancel, 0 for anything else (Escape, the window's close, close() by
// the owner). The entry is compared in constant time and never logged;
// past the free ones, wrong entries make the input wait before the next try
// as the build configuration says, and the gate counts the seconds down.
// GUI thread only.

#include "ui_funcgate.h"

#include "core/pwdretry.h"
#include "views/frame/basedialog.h"

#include <QString>

class QTimer;

class FuncGate : public BaseDialog
{
    Q_OBJECT

public:
    static constexpr int MAX_PWD_LEN = 10;
    static constexpr int MODE_CLOSED = 0;
    static constexpr int MODE_CANCEL = 1;
    static constexpr int MODE_CONFIRMED = 2;

    explicit FuncGate(AppWin *appwin);

    // The title's glossary key (FUNC_SWITCH until set); an open gate shows
    // the new title at once.
    void set_title_ent(const QString &ent);
    const QString &title_ent() const { return m_title_ent; }
    // The expected password for the following openings; empty accepts any
    // input.
    void set_pwd(const QString &pwd) { m_pwd = pwd; }
    // How wrong entries are slowed (tests give their own delays).
    PwdRetry &retry() { return m_retry; }

    // Builds on first use, clears and focuses the input, opens window-modal.
    void open() override;
    void done(int r) override;

    QLineEdit *input() const { return m_ui.lePwd; }
    QPushButton *confirm_button() const { return m_ui.btnConfirm; }
    QPushButton *cancel_button() const { return m_ui.btnCancel; }
    const Ui_FuncGate &ui() const { return m_ui; }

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
    void on_input_changed();
    // Holds the input back until the wait after a wrong entry has passed.
    void hold_input();

    QString m_title_ent;
    QString m_pwd;
    int m_mode = MODE_CLOSED;
    PwdRetry m_retry;
    QTimer *m_release = nullptr;
    Ui_FuncGate m_ui{};
};
