#pragma once
// The autorun test of one standalone job block: on opening the tool is
// switched to the block (sequence 1) and, once it confirms, six buttons send
// it the process-control actions (the two auto-run modes on and off, start
// and stop); every fastening result of the tool adds its count and torque to
// a list of at most 100 rows, of which up to 25 can be copied as text.
// Closing (the button, the window control or Escape) sends Stop unless the
// switch was never confirmed, so a tool is never left running on its own;
// losing the tool closes the dialog after an error box. Only answers that
// carry the tool's serial (and, for an action, the action that was sent)
// move the dialog on. Made once by the setup page; GUI thread only.

#include "core/record.h"
#include "ui_autorun.h"
#include "views/frame/basedialog.h"

#include <QString>

#include <deque>
#include <optional>
#include <variant>

class XTable;

class AutoRun : public BaseDialog, public Ui_AutoRun
{
    Q_OBJECT

public:
    static constexpr int MAX_LIST_ROWS = 100;
    static constexpr int MAX_COPY_ROWS = 25;
    static constexpr int COL_CNT = 0;
    static constexpr int COL_TOR = 1;
    // Process-control actions.
    static constexpr int PROC_STOP = 0;
    static constexpr int PROC_START = 1;
    static constexpr int PROC_JOBRUN_EN = 2;
    static constexpr int PROC_JOBRUN_DIS = 3;
    static constexpr int PROC_AUTORUN_EN = 4;
    static constexpr int PROC_AUTORUN_DIS = 5;

    // The state of the current action: none, "..." or "OK", or Start/Stop.
    using ActSt = std::variant<std::monostate, QString, int>;

    AutoRun(AppWin *appwin, QWidget *parent = nullptr);
    ~AutoRun() override;

    // The tool and job block (1..28) of the next opening; the tool must be connected.
    void set_tool(const QString &sn, int jblk);

    // Glossary key of an action.
    static QString act_ent(int act);
    // The copy range (1-based first and last row) for the 0-based current
    // row of a list of `rows` rows; none without a current row.
    static std::optional<std::pair<int, int>> row_range(std::optional<int> row, int rows);

    // ---- Views for tests and the debug console ----
    const QString &tool_sn() const { return m_tool_sn; }
    int tool_jblk() const { return m_tool_jblk; }
    int tor_unit() const { return m_tor_unit; }
    qint64 count() const { return m_count; }
    const std::deque<QString> &recs() const { return m_recs; }
    const std::optional<std::pair<int, int>> &rowrng() const { return m_rowrng; }
    std::optional<int> curr_act() const { return m_curr_act; }
    const ActSt &curr_act_st() const { return m_curr_act_st; }
    bool job_switching() const { return m_job_switching; }
    bool err_closing() const { return m_err_closing; }
    XTable *tb() const { return m_tb; }

    // ---- Handlers ----
    void on_sa_job_switched(const QString &sn);
    void on_autorun_act(int act);
    void on_autorun_act_done(const QString &sn, int act, int answer);
    void on_fasn_data_update(const QString &sn, const Record &data);
    void update_row_range();
    void on_clear();
    void on_copy_rows();
    void on_tool_conn_changed(bool connected, const Record &auth);

protected:
    void setup_ui() override;
    void init_self() override;
    void expose_self() override;
    void retranslate_self() override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // Escape goes through the closing steps.
    void reject() override;

private:
    void disable_actions(bool dis, bool dis_start, bool dis_stop);
    void update_act_st();
    void update_tor_unit();
    void set_tor_unit(qint64 unit);
    void disconnect_signals();

    QString m_tool_sn;
    QString m_tool_name;
    int m_tool_jblk = 1;
    int m_tor_unit = -1; // -1: the tool named no valid unit
    int m_tor_dps = 4;
    std::optional<QString> m_last_sn;
    qint64 m_count = 0;
    std::deque<QString> m_recs;
    std::optional<std::pair<int, int>> m_rowrng;
    std::optional<int> m_curr_act;
    ActSt m_curr_act_st;
    bool m_job_switching = false;
    bool m_err_closing = false;
    XTable *m_tb = nullptr;
    QList<QMetaObject::Connection> m_conns;
    QMetaObject::Connection m_switch_conn;
};
