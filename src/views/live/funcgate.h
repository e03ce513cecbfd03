#pragma once
// The password gate in front of a guarded function: one masked input of at
// most 10 printable ASCII characters, Confirm (enabled while something is
// typed) and Cancel. A wrong password clears the input and keeps the gate
// open; the expected one, or any input when none is expected, emits
// `confirmed` and closes. Every other way of closing emits `canceled`: mode
// 1 for Cancel, 3 for the idle time-out when one is set, 0 for anything
// else (Escape, the window's close, close() by the owner). The entry is compared in constant time
// and never logged; past the free ones, wrong entries make the input wait before the next try as
// the build configuration says, and the gate counts the seconds down. GUI thread only.

#include "ui_funcgate.h"

#include "core/pwdretry.h"
#include "views/frame/basedialog.h"

#include <QString>

#include <functional>

class QTimer;

class FuncGate : public BaseDialog
{
    Q_OBJECT

public:
    static constexpr int MAX_PWD_LEN = 10;
    static constexpr int MODE_CLOSED = 0;
    static constexpr int MODE_CANCEL = 1;
    static constexpr int MODE_CONFIRMED = 2;
    // Closed because nothing was typed for the idle time-out.
    static constexpr int MODE_TIMEOUT = 3;

    explicit FuncGate(AppWin *appwin);

    // The title's glossary key (FUNC_SWITCH until set); an open gate shows
    // the new title at once.
    void set_title_ent(const QString &ent);
    const QString &title_ent() const { return m_title_ent; }
    // The expected password for the following openings; empty accepts any
    // input.
    void set_pwd(const QString &pwd)
    {
        m_pwd_source = [pwd] { return pwd; };
    }
    // The same, read when an entry is confirmed: the one comparison is
    // made with the password in force at that moment.
    void set_pwd_source(std::function<QString()> source) { m_pwd_source = std::move(source); }
    // Closes the gate (canceled with MODE_TIMEOUT) when nothing was typed
    // for `ms`; 0 (the default) never. Taken at the next keystroke or
    // opening.
    void set_idle_timeout(int ms) { m_idle_ms = ms; }
    int idle_timeout() const { return m_idle_ms; }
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
    void restart_idle();

    QString m_title_ent;
    std::function<QString()> m_pwd_source;
    int m_mode = MODE_CLOSED;
    int m_idle_ms = 0;
    QTimer *m_idle = nullptr;
    PwdRetry m_retry;
    QTimer *m_release = nullptr;
    Ui_FuncGate m_ui{};
};
