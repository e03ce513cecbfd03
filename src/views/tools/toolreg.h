#pragma once
// The tool register tab of the setup tabs. It lists the connected tools and,
// unless the standalone-job layout is on (the station's layout), the ten
// registration positions of the controlled-mode registry: tools are
// registered into free positions, deregistered in place and moved between
// positions; a tool is renamed in its list (stored, and written into a
// connected tool under the busy overlay until the tool acknowledges it),
// paged (the tool beeps) and opened in the tool settings tab.
//
// The bar above the connected tools backs a connected tool's whole
// configuration up into a tool image file, opens image files, shows the
// held image in the information dialog and restores it into a connected
// tool of the same model (toolreg_rw.cpp).
//
// The tab builds itself on its first show and from then on follows the
// facade's tool signals whether shown or hidden, so its lists stay current
// and a backup or restore ends even while another page shows. A tool that
// leaves ends whatever was under way for it with the overlay stopped and a
// box. GUI thread only.

#include "core/record.h"
#include "store/store.h"
#include "toolimg/timg_rules.h"
#include "toolimg/tool_img.h"
#include "ui_toolreg.h"
#include "views/frame/basepage.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <utility>

class CellEdit;
class LineInput;
class QAbstractButton;
class QTableWidgetItem;
class ToolImgInfo;
class XTable;
struct XColumn;
struct XTableOptions;
struct MsgBoxResult;
struct SynInfo;

// What the tab takes from its surroundings; platform() gives the station's.
struct ToolRegHost
{
    // The standalone-job layout: connected tools only, with paging.
    bool sa = true;
    // Log where an image's firmware maps differ from what the station would
    // write for their records (developer tree).
    bool comp_fwdat = false;
    // The folder of tool image files, one sub-folder per model.
    QString toolimg_dir;
    // The open-file dialog: a path, or empty when cancelled. `filter` comes
    // in as the filter to preselect and goes out as the one chosen.
    std::function<QString(QWidget *parent, const QString &title, const QString &dir,
                          const QStringList &filters, int &filter)>
        open_file;
    // Milliseconds between the finishing stages of a backup.
    int stage_ms = 1;

    static ToolRegHost platform();
};

class ToolReg : public BasePage, public Ui_ToolReg
{
    Q_OBJECT

public:
    enum class RwMode { None, Read, Write };
    // Columns of the registered list; the connected list's columns are
    // name, serial, model and then col_cmode(), col_reg() and col_ip().
    enum RegCol { REG_NAME, REG_SN, REG_MODEL, REG_CONN, REG_MOVE, REG_IP };
    static constexpr int CONN_NAME = 0;
    static constexpr int CONN_SN = 1;
    static constexpr int CONN_MODEL = 2;
    // Parts of a backup: two per job block.
    static constexpr int BACKUP_PARTS = 2 * SA_JOBS;

    explicit ToolReg(AppWin *appwin, ToolRegHost host = ToolRegHost::platform(),
                     QWidget *parent = nullptr);
    ~ToolReg() override;

    // ---- Views for tests and the debug console ----
    const ToolRegHost &host() const { return m_host; }
    XTable *tbConn() const { return m_tbConn; }
    XTable *tbReg() const { return m_tbReg; }
    int col_cmode() const { return m_col_cmode; }
    int col_reg() const { return m_col_reg; }
    int col_ip() const { return m_col_ip; }
    int reg_cnt() const { return int(m_regs.size()); }
    int reg_joined_cnt() const { return m_reg_joined_cnt; }
    int unreg_ctrlmode_cnt() const { return m_unreg_ctrlmode_cnt; }
    const QHash<QString, Record> &conns() const { return m_conns; }
    const QHash<QString, RegToolPtr> &regs() const { return m_regs; }
    // (serial, former name) while a rename awaits the tool.
    const std::optional<std::pair<QString, QString>> &changing_tool_name() const
    {
        return m_changing_tool_name;
    }
    QAbstractButton *paging_button(const QString &sn) const;
    std::pair<QAbstractButton *, QAbstractButton *> move_buttons(int row) const;
    const ToolImage &timg() const { return m_timg; }
    RwMode rw_mode() const { return m_rw_mode; }
    const QString &rw_mode_sn() const { return m_rw_mode_sn; }
    // True from a backup's start until its file is written or it fails.
    bool backup_under_way() const { return m_rw_mode == RwMode::Read || m_finishing; }
    const QList<QByteArray> &reading_buf() const { return m_reading_buf; }
    int tot_chunks() const { return m_tot_chunks; }
    const std::optional<QString> &lineinput_sn() const { return m_lineinput_sn; }
    LineInput *lineinput() const { return m_lineinput; }
    ToolImgInfo *timginfo() const { return m_timginfo; }
    // The rules that read image records: the station's record definitions.
    static TimgRecordRules timg_rules();
    // The full path a backup of a tool of `model` named `fname` goes to.
    QString toolimg_path(const QString &model, const QString &fname) const;

    // ---- Lists (toolreg.cpp) ----
    void on_tool_conn_changed(bool connected, const Record &auth);
    void on_conn_currow_update(int r, int c, int old_r, int old_c);
    void on_reg_currow_update(int r, int c, int old_r, int old_c);
    void on_conn_row_dblclicked(int r, int c);
    void on_reg_row_dblclicked(int r, int c);
    qint64 on_conn_count_pickable() const;
    qint64 on_reg_count_pickable() const;
    void on_conn_pick_row(int r);
    void on_conn_pick_rows();
    void on_conn_unpick_rows();
    void on_reg_pick_row(int r);
    void on_reg_pick_rows();
    void on_reg_unpick_rows();
    void on_conn_reg_clicked();
    void on_tool_unreg_clicked();
    // act: "up" or "down".
    void on_reg_row_move(int r, const QString &act);
    void on_paging_clicked(QAbstractButton *btn, const QString &sn);
    void on_procctrl_set_done(const QString &sn, int act, int answer);
    void on_toolname_editing_finished(CellEdit *editor, bool enter_pressed, bool is_valid);
    void update_toolname(XTable *table, const QString &sn, const QString &name,
                         const QString &old_name);
    void on_tool_name_written(const QString &sn);
    void handle_update_toolname_result(bool okay);
    void update_conn_selected_btns();
    void update_tool_unreg_btn();
    void update_conn_and_reg_cnt();

    // ---- Backup, restore and image files (toolreg_rw.cpp) ----
    void on_tool_data_backup(const QString &text = QString());
    void on_lineinput_done(const QString &text);
    void on_lineinput_close(int mode);
    void handle_file_exists_replace_question(const MsgBoxResult &result, const QString &sn,
                                             const QString &text, const SynInfo &syn);
    void start_reading_sa_jobs(const QString &sn, const QString &text, const SynInfo &syn);
    void on_sa_jobs_reading(const QString &sn, int index, const QByteArray &data);
    void on_sa_jobs_read_finish();
    // err: the reason of a failed backup that the tool did not cause.
    void show_rw_done(RwMode mode, bool okay = true, bool no_ok_msg = false,
                      const QString &err = QString());
    void on_open_file_dialog();
    // The glossary key of the failure, empty when the file was taken.
    QString check_toolimg_file(const QString &path);
    void on_lefile_changed(const QString &text);
    void on_lefile_clicked();
    void update_restore_btn();
    void on_tool_data_restore();
    void handle_writing_sa_all_question(const MsgBoxResult &result, const QString &sn);
    void start_writing_sa_all(const QString &sn);
    void on_sa_all_writing(const QString &sn, int index);

protected:
    void setup_ui() override;
    void retranslate_self() override;
    void init_self() override;
    void on_hidden() override;

private:
    // ---- toolreg.cpp ----
    // A list with the tab's name editing and tooltips, keyed by `keycol`.
    XTable *make_list(QWidget *holder, const QList<XColumn> &cols, XTableOptions o, int tip_side,
                      int keycol);
    void init_conn_table();
    void init_reg_table();
    void init_reg_row_move_btns();
    void reset_data();
    void add_conn_row(const Record &auth);
    void remove_conn_row(const Record &auth);
    void add_reg_row(const RegToolPtr &reg, bool init = false);
    void clear_reg_row(int row);
    void update_reg_row_state(const QString &sn);
    void update_reg_row_btns();
    void set_conn_row_registered(int row, bool registered);
    void set_row_inactive(XTable *table, int row, bool inactive);
    QWidget *create_toolname_editor(XTable *table, QWidget *parent, const QModelIndex &index);
    void show_tool_name(const QString &sn, const QString &name, bool in_conn, bool in_reg);
    int conn_row(const QString &sn) const;
    int reg_row(const QString &sn) const;
    QString conn_sn(int row) const;
    QString reg_sn(int row) const;
    bool ctrl_mode(const QString &sn) const;
    QString cmode_text(const Record &auth) const;
    QString reg_state_text(const QString &sn) const;
    Record reg_rec(const RegToolPtr &reg) const;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // ---- toolreg_rw.cpp ----
    void init_lineinput();
    void init_backup_bar();
    void fail_backup(const QString &err, const QString &detail);
    // A backup or restore starts: the bar's buttons off, the overlay on.
    void begin_rw(RwMode mode, const QString &sn, const char *msg);
    void send_tool_enable();
    // The tool's connection record and status flags as the store holds them now.
    std::optional<Record> live_auth(const QString &sn) const;
    std::optional<SynInfo> live_syn(const QString &sn) const;
    // An error box when the tool awaits a confirmation or is in settings.
    bool tool_busy_box(const SynInfo &syn);
    void open_errbox(const QString &text, const char *heading = "ERROR");
    // A backup or restore asked for before the tool's first status report.
    void no_status_box();

    ToolRegHost m_host;
    XTable *m_tbConn = nullptr;
    XTable *m_tbReg = nullptr;
    int m_col_cmode = 3;
    int m_col_reg = 4;
    int m_col_ip = 5;
    LineInput *m_lineinput = nullptr;
    ToolImgInfo *m_timginfo = nullptr;

    QHash<QString, Record> m_conns;
    QHash<QString, RegToolPtr> m_regs;
    QHash<QString, QPointer<QAbstractButton>> m_paging_btns;
    std::array<std::pair<QAbstractButton *, QAbstractButton *>, MAX_REG_TOOLS> m_move_btns{};
    int m_reg_joined_cnt = 0;
    int m_unreg_ctrlmode_cnt = 0;
    std::optional<std::pair<QString, QString>> m_changing_tool_name;
    // The name editor waiting for its Enter filter (compared as an object:
    // it may be on its way out when an event reaches the filter).
    QPointer<QObject> m_name_editor;

    ToolImage m_timg;
    QList<QByteArray> m_reading_buf;
    RwMode m_rw_mode = RwMode::None;
    QString m_rw_mode_sn;
    bool m_read_started = false;
    bool m_finishing = false;
    int m_tot_chunks = 0;
    std::optional<QString> m_lineinput_sn;
    int m_open_ftype = 0;
};
