#pragma once
// The tool settings tab of the setup tabs: the twenty settings a connected
// tool keeps in its settings block, edited for one tool chosen among the
// connected ones, checked field by field, written to the tool and its row
// on Save, and the tool's factory and Wi-Fi resets after a question. Every
// action that reaches the tool waits for a usable tool: connected, not in
// its own settings and not waiting for a confirmation. An operation under
// way ends when the tool acknowledges the very operation sent to it, or
// fails when the tool disconnects. GUI thread only.

#include "core/record.h"
#include "ui_toolconf.h"
#include "views/frame/basepage.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class InputValidator;
struct InpField;
struct MsgBoxResult;
struct SynInfo;

class ToolConf : public BasePage, public Ui_ToolConf
{
    Q_OBJECT

public:
    // What is waiting for the tool's acknowledgement.
    enum class Pending { None, Save, FactoryReset, WifiReset };

    static constexpr int MSEC_DONE_DELAY = 300;

    explicit ToolConf(AppWin *appwin, QWidget *parent = nullptr);
    ~ToolConf() override;

    const std::optional<QString> &curr_tool_sn() const { return m_curr_sn; }
    const QStringList &tool_sns() const { return m_tool_sns; }
    const Record &rec() const { return m_rec; }
    int curr_tor_unit() const { return m_curr_tor_unit; }
    double max_tor() const { return m_max_tor; }
    Pending pending() const { return m_pending; }
    bool no_tool() const { return m_no_tool; }
    const QString &st_ent() const { return m_st_ent; }
    InputValidator *validator() const { return m_validator; }

    // The error tip of the power-off field.
    static QString fent_pwr_err_tip();
    // The settings as the widgets hold them, over the loaded record.
    Record form_rec() const;

protected:
    void setup_ui() override;
    void retranslate_self() override;
    void init_self() override;
    void update_data() override;
    void connect_signals() override;
    void on_hidden() override;

private:
    void fill_enum_boxes();
    void reset_tool_rec();
    void update_tool_relatives();
    void update_save_buttons();
    void update_reset_buttons();
    void reset_tor_filter_validation();
    void update_dependent_rows();
    QString on_ds_tor_check(const InpField &f, const QString &text, bool failed);
    QString on_ds_sp_check(const InpField &f, const QString &text, bool failed);
    QString ds_pair_check(QLineEdit *self, QLineEdit *other, const QString &text, bool failed,
                          bool editing_tor);

    void on_tool_select_changed(int idx);
    void on_tor_unit_changed(int idx);
    void on_sa_mode_changed(bool on);
    void on_offline_disa_changed(bool on);
    void on_save_clicked();
    void on_reset_clicked(Pending kind);
    void on_reset_asked(Pending kind, const MsgBoxResult &r);
    void on_tool_done(Pending kind, const QString &sn);
    void on_tool_conn_changed(bool connected, const Record &auth);
    void on_synmsg(const QString &sn);
    void fail_pending();
    void set_curve_lie_row();
    QString question_mark() const;

    InputValidator *m_validator = nullptr;
    std::optional<QString> m_curr_sn;
    QStringList m_tool_sns;
    Record m_rec;
    bool m_rec_setting = false;
    int m_curr_tor_unit = -1;
    double m_max_tor_nm = 0;
    double m_max_tor = 0;
    Pending m_pending = Pending::None;
    // The serial the pending operation was sent to.
    QString m_pending_sn;
    bool m_tool_conn_changing = false;
    bool m_no_tool = true;
    QString m_st_ent;
};
