#pragma once
// The Modbus tool mapping tab of the system tabs: the list of the tools
// mapped to the gateway's 32 map ids, an editor that gives a free id a tool
// or a mapped id another one, and deletion after a question. A tool can be
// given an id while it is online and holds none, or while it is released
// (its mapping was deleted or its id given another tool since the tab was
// shown). Names and addresses follow the tool connections while shown.
// GUI thread only.

#include "core/record.h"
#include "ui_mbusconf.h"
#include "views/frame/basepage.h"

#include <QList>
#include <QPixmap>
#include <QString>

#include <optional>
#include <utility>

class XTable;
struct MsgBoxResult;

class MbusConf : public BasePage, public Ui_MbusConf
{
    Q_OBJECT

public:
    enum Col { COL_ID, COL_NAME, COL_SN, COL_MODEL, COL_IP };
    static const QString RGB_REG_TOOL;
    static const QString RGB_REG_TOOL_DISC;

    // One entry of the tool choice.
    struct Choice
    {
        Record rec;
        bool released = false;
        std::optional<QString> addr;
        QString sn() const;
    };

    explicit MbusConf(AppWin *appwin, QWidget *parent = nullptr);
    ~MbusConf() override;

    XTable *table() const { return m_tb; }
    const QList<Choice> &tool_inv() const { return m_tool_inv; }
    const Record &ph_sel_tool() const { return m_ph_sel_tool; }
    const QList<std::pair<QString, Record>> &dereg_tools() const { return m_dereg_tools; }
    int chosen_id() const { return cbxConfId->currentIndex() + 1; }

    // The delete question for ascending map ids.
    static QString delete_question(const QList<int> &cids);

protected:
    void setup_ui() override;
    void retranslate_self() override;
    void init_self() override;
    void update_data() override;
    void connect_signals() override;
    void on_hidden() override;

private:
    static Record mapping_of(int cid);
    static std::optional<QString> conn_ip(const QString &sn);
    void add_row(const Record &rec, const std::optional<QString> &ip);
    void on_curr_cid_changed(int idx);
    void on_curr_tool_changed(int idx);
    void on_currow_changed(int r, int c, int old_r, int old_c);
    void on_row_dblclicked(int r, int c);
    void on_pick_row(int r);
    void on_pick_rows();
    void on_unpick_rows();
    void on_delete_confs();
    void on_delete_confirmed(const MsgBoxResult &res);
    void on_save_conf();
    void on_tool_conn_changed(bool connected, const Record &auth);
    void update_edit_mode();
    void update_func_btns();
    void update_count();
    void set_tool_color(const QString &color);
    void show_offline_mark(bool show);
    void release(const QString &sn, const Record &rec);
    qsizetype inv_index(const QString &sn) const;
    Record new_choice_rec(const Record &auth) const;

    XTable *m_tb = nullptr;
    Record m_ph_sel_tool;
    QList<Choice> m_tool_inv;
    QList<std::pair<QString, Record>> m_dereg_tools;
    int m_last_conf_idx = 0;
    bool m_disable_row_change_acts = false;
    QList<int> m_del_cids;
    QPixmap m_pix_offline;
};
