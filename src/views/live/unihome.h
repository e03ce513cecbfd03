#pragma once
// The single-tool view of the home page: one chosen tool in detail (names,
// counters, downshift, live or final torque and angles with their limits,
// status, error and system messages on coloured blocks, the live curve, the
// last barcode) with its six process-control buttons. The tool selector
// picks among the connected tools; a tile hands a tool over through
// set_fasnstat. What the blocks show is decided by LiveRules; this page only
// reads the store and follows the facade's signals while shown.
//
// The news of the shown tool changes the rules' state at once (every result
// counted, every chunk kept), and the page shows the newest state at a
// display pace (ShowPacer): its texts, block colours, the curve decoded
// since the last show and the buttons of the newest status flags, however
// many news came meanwhile. Block colours are the dynamic property "bg"
// that the form's style sheet selects on, changed only when a colour
// changes. GUI thread only.

#include "ui_unihome.h"

#include "core/record.h"
#include "store/fasnstat.h"
#include "store/livefwd.h"
#include "views/frame/basepage.h"
#include "views/live/funcgate.h"
#include "views/live/liverules.h"

#include <QPixmap>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class FasnPlot;
class HomeSwitch;
class ProcBtns;
class ShowPacer;

class UniHome : public BasePage, private LiveHooks
{
    Q_OBJECT

public:
    UniHome(AppWin *appwin, HomeSwitch *home, QWidget *parent = nullptr);
    ~UniHome() override;

    // Consumed by the next show's data load.
    void set_fasnstat(const std::optional<FasnStat> &fasnstat) { m_fasnstat = fasnstat; }
    void update_tor_unit(int unit);

    // State, for the home page and tests.
    const Ui_UniHome &ui() const { return m_ui; }
    const std::optional<QString> &curr_tool_sn() const { return m_curr_tool_sn; }
    const QString &curr_tool_text() const { return m_curr_tool_text; }
    ToolconnSt curr_tool_st() const { return m_curr_tool_st; }
    const QStringList &tool_sns() const { return m_tool_sns; }
    // Not const: reading what it shows writes the texts of a result still
    // waiting for them.
    LiveRules &rules() { return m_rules; }
    int tor_unit() const { return m_rules.tor_unit(); }
    double sr() const { return m_sr; }
    FuncGate *gate() const { return m_gate; }
    ProcBtns *procbtns() const { return m_procbtns; }
    FasnPlot *plot() const { return m_plot; }
    // Whether news wait to be shown.
    bool show_due() const;

public slots:
    void change_to_gridhome();
    void on_tool_select_changed(int index);
    void on_tool_conn_changed(bool connected, const Record &auth);
    void on_seq_onset_update(const QString &sn, const Record &onset);
    void on_synmsg_update(const QString &sn, const std::optional<QString> &bc,
                          const SynInfoPtr &syn);
    void on_fasn_data_update(const QString &sn, const Record &fasn);
    void on_fasn_curve_update(const QString &sn, const QByteArray &chunk,
                              const QList<QByteArray> &chunks);
    void on_disconnect_clicked();

protected:
    void setup_ui() override;
    void retranslate_self() override;
    void init_self() override;
    void update_data() override;
    void connect_signals() override;
    void on_hidden() override;

private:
    // LiveHooks
    void curve_clear() override;
    void tor_unit_changed(int unit) override;

    bool is_curr(const QString &sn) const { return m_curr_tool_sn && *m_curr_tool_sn == sn; }
    void hold_fasnstat(const FasnStat &st);
    void setup_tool_relatives(const std::optional<Record> &auth = std::nullopt);
    void setup_fasn_info();
    void rebuild_curve();
    // What the pacers run: the texts, colours and buttons; the curve.
    void show_news();
    void draw_news_curve();
    void state_buttons_now();
    void apply_show();
    void apply_ds_captions();
    void apply_msg_texts();
    void set_block_color(QWidget *block, QLatin1StringView color);
    void set_placeholder(const QString &text);
    std::optional<SynInfo> curr_syn() const;

    HomeSwitch *m_home;
    // Its parent is the application window, which may delete it first.
    QPointer<FuncGate> m_gate;
    Ui_UniHome m_ui;
    ProcBtns *m_procbtns = nullptr;
    FasnPlot *m_plot = nullptr;
    LiveRules m_rules;

    std::optional<QString> m_curr_tool_sn;
    QString m_curr_tool_text;
    ToolconnSt m_curr_tool_st = ToolconnSt::TOOLCONN_ST_OFFLINE;
    QStringList m_tool_sns;
    double m_sr = 0.5;
    std::optional<FasnStat> m_fasnstat;
    QPixmap m_pix_offline;
    QHash<QWidget *, QLatin1StringView> m_block_colors;

    // Texts, colours and buttons are shown up to ten times a second, the
    // curve up to thirty: a text changing faster is not read, and each
    // change lays out the labels' blocks again.
    static constexpr int SHOW_TEXT_MS = 100;
    static constexpr int SHOW_CURVE_MS = 33;
    ShowPacer *m_pacer = nullptr;
    ShowPacer *m_curve_pacer = nullptr;
    // The curve: news to draw, a new rundown to draw from its start, and
    // how many chunks of the rules' chunk list the widget has decoded.
    bool m_curve_due = false;
    bool m_curve_fresh = false;
    qsizetype m_decoded = 0;
    // The newest status flags, not yet on the buttons (null: none waits).
    SynInfoPtr m_btns_due;
};
