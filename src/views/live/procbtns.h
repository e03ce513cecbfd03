#pragma once
// The six process-control buttons of the single-tool view: tool enable,
// disable, confirm, TR clear, sequence clear and skip. A click marks its
// command pending (its button dark grey, its exclusive partners set aside),
// asks the operator's password for the action through the gate when one is
// set, and sends the action to the shown tool. The tool's answer, a Modbus
// client's command on the same tool and the tool's status flags release or
// re-state the buttons.
// The gate stays open while the user types, whatever the tool produces; it
// closes only when what it guards goes away (the tool leaves, its flags no
// longer allow the action, a Modbus client takes the tool over or switches
// its job) or after a minute without a keystroke, and the status bar says
// why. GUI thread only.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class AppWin;
class FuncGate;
class QPushButton;
struct SynInfo;

// Dynamic property `stat` of a button: its look beyond enabled/disabled.
inline constexpr char PROP_STAT[] = "stat";
inline constexpr QLatin1StringView STAT_SETTING{"setting"};     // pending
inline constexpr QLatin1StringView STAT_NOEXHIBIT{"noexhibit"}; // set aside, looks enabled
inline constexpr QLatin1StringView STAT_VIVID{"vivid"};         // disabled tool or scan awaited

// A button's state under a tool's status flags.
struct ProcBtnState
{
    bool enabled = false;
    QLatin1StringView stat;
};

// One action: its button, its exclusive partners and the operator record's
// password field.
struct ProcBtnSet
{
    int action = 0;
    QPushButton *btn = nullptr;
    QList<QPushButton *> partners;
    QString pwd_key;
};

class ProcBtns : public QObject
{
    Q_OBJECT

public:
    // The gate closes after this long without a keystroke.
    static constexpr int GATE_IDLE_MS = 60000;
    // How long the status bar says why the gate closed.
    static constexpr int GATE_NOTICE_MS = 10000;

    // The buttons in the order enable, disable, confirm, TR clear, sequence
    // clear, skip. The gate is shared with its owner.
    ProcBtns(AppWin *appwin, FuncGate *gate, QPushButton *enable, QPushButton *disable,
             QPushButton *confirm, QPushButton *clear, QPushButton *clrseq, QPushButton *skip,
             QObject *parent = nullptr);

    // The tool the buttons act on; none disables them all. Another tool
    // (or none) closes an open gate: the tool it guarded left.
    void set_tool(const std::optional<QString> &sn);
    const std::optional<QString> &tool() const { return m_sn; }

    const QList<ProcBtnSet> &proc_btnsets() const { return m_sets; }
    const ProcBtnSet *btnset(int action) const;
    QList<QPushButton *> buttons() const;

    // The pending command (none: 0 and null).
    int ctrl_proc() const { return m_ctrl_proc; }
    QPushButton *ctrl_btn() const { return m_ctrl_btn; }
    const QList<QPushButton *> &ctrl_disbtns() const { return m_ctrl_disbtns; }
    const QString &ctrl_pwd() const { return m_ctrl_pwd; }

    // Every change of a button's state: enabled state, `stat`, re-polish.
    static void disable_ctrlbtn(QPushButton *btn, bool disabled = true,
                                QLatin1StringView stat = {});

    // An action's button under the status flags (none: disabled).
    static ProcBtnState btn_state(int action, const SynInfo *syn);
    // Re-states all six buttons from the tool's status flags (none: all off)
    // and forgets the pending command; while the gate is open for it and the
    // flags still allow it, it stays pending (the gate open), else the gate
    // closes.
    void state_ctrlbtns(const SynInfo *syn);
    void activate_ctrlbtns(int action);
    void deactivate_ctrlbtns();
    // News of the shown tool (a result, status flags, its disconnection):
    // the gate closes only when what it guards went away, the tool or the
    // action under the tool's current flags, and the status bar says so;
    // the close releases the pending command. Otherwise it stays open.
    void close_gate();
    bool gate_open() const;

public slots:
    void on_procbtn_clicked(int action);
    void on_pwd_input(const QString &text);
    void on_pwd_cancel(int mode);
    void on_procctrl_set_done(const QString &sn, int action, int answer);
    void on_mbus_procctrl_set_done(const QString &sn, int action, int answer);
    void on_mbus_set_procctrl(const QString &sn, int action);
    void on_mbus_switch_sa_job(const QString &sn, int jblk, int qblk);

private:
    bool is_shown_tool(const QString &sn) const { return m_sn && *m_sn == sn; }
    void do_ctrl_proc();
    // Closes an open gate and shows why in the status bar.
    void shut_gate(const QString &why);
    QString lapsed_text() const;

    AppWin *m_appwin;
    QPointer<FuncGate> m_gate;
    QList<ProcBtnSet> m_sets;
    std::optional<QString> m_sn;
    int m_ctrl_proc = 0;
    QPushButton *m_ctrl_btn = nullptr;
    QList<QPushButton *> m_ctrl_disbtns;
    QString m_ctrl_pwd;
};
