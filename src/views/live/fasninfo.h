#pragma once
// A result tile of the tool grid: one tool in a compact block (job and
// sequence names, TS and TR counters, target, torque, total angle, status
// and error on coloured areas). Each tile chooses its tool on its own
// selector, keeps the choice in the session key "sa_home/snNN" across
// restarts and reports it to the store's home-tool slots. While shown it
// follows its tool through the facade's live signals and decides what to
// show with the live result rules; hidden, it keeps only its choice and
// what it last held. A left double-click opens the single-tool view on the
// tile's tool.
//
// The news change the rules' state at once and the tile shows the newest
// state at a display pace (ShowPacer). Its looks are dynamic properties the
// form's style sheet selects on, changed only when a look changes: "look"
// of the info area (unused, disconnected or plain), "bg" and "inv" (white
// texts) of the status box. GUI thread only.

#include "ui_fasninfo.h"

#include "core/record.h"
#include "store/fasnstat.h"
#include "store/livefwd.h"
#include "views/live/liverules.h"

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class AppWin;
class HomeSwitch;
class ShowPacer;

inline constexpr char PROP_COMPACT[] = "compact";
inline constexpr char PROP_LOOK[] = "look";
inline constexpr char PROP_INV[] = "inv";

class FasnInfo : public QWidget
{
    Q_OBJECT

public:
    FasnInfo(AppWin *appwin, int wid, HomeSwitch *home, QWidget *parent = nullptr);
    ~FasnInfo() override;

    int wid() const { return m_wid; }
    const QString &snkey() const { return m_snkey; }
    const std::optional<QString> &curr_tool_sn() const { return m_curr_tool_sn; }
    const QString &curr_tool_text() const { return m_curr_tool_text; }
    ToolconnSt curr_tool_st() const { return m_curr_tool_st; }
    // Serials of the selector's entries; entry 0 (no tool) is empty.
    const QStringList &tool_sns() const { return m_tool_sns; }
    int tor_unit() const { return m_rules.tor_unit(); }
    bool data_ready() const { return m_data_ready; }
    bool inited() const { return m_inited; }
    const LiveRules &rules() const { return m_rules; }
    const Ui_FasnInfo &ui() const { return m_ui; }
    // The colours in force: the info area and the status box backgrounds
    // and their value-text colours.
    QString info_bg() const { return m_info_bg; }
    QString info_fg() const { return m_info_fg; }
    QString st_bg() const { return m_st_bg; }
    QString st_fg() const { return m_st_fg; }
    // Whether news wait to be shown.
    bool show_due() const;

    // The compact form of a four-column grid: smaller fonts and sizes, so
    // that four tiles share a row of the page (the form's style sheet
    // selects on the dynamic property "compact").
    void set_compact(bool compact);
    bool compact() const { return property(PROP_COMPACT).toBool(); }

    void on_tool_select_changed(int idx);
    // The grid's clear: the selector's first entry, as if picked.
    void clear_tool();
    // The hand-over of the tile's display to the single-tool view.
    void change_to_unihome();

    void on_tool_conn_changed(bool connected, const Record &auth);
    void retranslate();
    void on_synmsg_update(const QString &sn, const std::optional<QString> &bc,
                          const SynInfoPtr &syn);
    void on_seq_onset_update(const QString &sn, const Record &onset);
    void on_fasn_data_update(const QString &sn, const Record &fasn);
    void on_fasn_curve_update(const QString &sn, const QByteArray &chunk,
                              const QList<QByteArray> &chunks);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void init();
    void retranslate_self();
    void update_data();
    void setup_tool_relatives(const std::optional<Record> &auth = std::nullopt);
    void setup_fasn_info();
    void update_tor_unit(int unit);
    void apply_show();
    void apply_look();
    void set_errmsg();
    void restore_choice();
    void disconnect_live();
    bool is_curr(const QString &sn) const { return m_curr_tool_sn && *m_curr_tool_sn == sn; }

    AppWin *m_appwin;
    int m_wid;
    QString m_snkey;
    HomeSwitch *m_home;
    Ui_FasnInfo m_ui{};
    LiveRules m_rules{LiveFace::Tile};
    std::optional<QString> m_curr_tool_sn;
    QString m_curr_tool_text;
    ToolconnSt m_curr_tool_st = ToolconnSt::TOOLCONN_ST_OFFLINE;
    QStringList m_tool_sns;
    QPixmap m_pix_offline;
    bool m_inited = false;
    bool m_data_ready = false;
    int m_transed = -1;
    QString m_info_bg, m_info_fg, m_st_bg, m_st_fg;
    QList<QMetaObject::Connection> m_conns;
    // A tile's texts and looks are shown up to ten times a second.
    static constexpr int SHOW_MS = 100;
    ShowPacer *m_pacer = nullptr;
};
