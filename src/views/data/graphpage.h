#pragma once
// The curve graph page: the curve of one fastening result (torque, angle or
// speed over time, one curve per step) with its job, sequence and step
// numbers and status, optional limit lines, the downshift line, two hover
// spots reading values off the curves, and the plot saved as a PNG file.
// The user picks the chart, the torque unit shown, the plot rate and
// whether angles are step angles.
//
// One class, two instances. Live (the main tabs' graph tab) follows one
// connected tool chosen in its tool box and redraws that tool's finished
// curve whenever a result arrives; a tool that goes offline stays shown with
// its last result until another is chosen. Static (built hidden with the
// main window) shows the stored result the history list hands over through
// set_fasnstat, and its Close returns to the history list with the row and
// scroll position. The page redraws per result, never per chunk: the curve
// is decoded in one pass and drawn once; live, the newest result is drawn
// at most ten times a second, however many come. GUI thread only.

#include "core/record.h"
#include "store/fasnstat.h"
#include "store/livefwd.h"
#include "store/recdefs.h"
#include "ui_graphpage.h"
#include "views/frame/basepage.h"

#include <QPixmap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class FasnPlot;
class HoverSpot;
class Legend;
class ShowPacer;

class GraphPage : public BasePage, public Ui_GraphPage
{
    Q_OBJECT

public:
    explicit GraphPage(AppWin *appwin, bool static_mode = false, QWidget *parent = nullptr);
    ~GraphPage() override;

    bool static_mode() const { return m_static_mode; }
    // Keeps the stored result for the next show (the static instance).
    void set_fasnstat(const FasnStatPtr &fasnstat);

    // The image folder; empty: the export folder's images folder.
    QString img_dir;

    // What the page shows, for whoever looks at it (tests, the debug console).
    FasnPlot *fasnplot() const { return m_fasnplot; }
    HoverSpot *hovspot() const { return m_hovspot; }
    HoverSpot *hovspot2() const { return m_hovspot2; }
    const std::optional<QString> &curr_tool_sn() const { return m_curr_tool_sn; }
    const QString &curr_tool_text() const { return m_curr_tool_text; }
    ToolconnSt curr_tool_st() const { return m_curr_tool_st; }
    const QStringList &tool_sns() const { return m_tool_sns; }
    double sr() const { return m_sr; }
    double plot_sr() const { return m_plot_sr; }
    // Whether a live result waits to be drawn.
    bool news_due() const;
    // The rate the points are drawn at.
    double eff_rate() const { return m_eff_rate; }
    int src_unit() const { return m_src_unit; }
    int tor_unit() const { return m_tor_unit; }
    const std::optional<Record> &fasn_data() const { return m_fasn_data; }
    const std::optional<Record> &seq_onset() const { return m_seq_onset; }
    const QString &hovtip_x() const { return m_hovtip_x; }
    const QString &hovtip_y0() const { return m_hovtip_y0; }
    const QString &hovtip_y1() const { return m_hovtip_y1; }
    // The tooltip texts of the two spots for a point.
    QString hovspot_tooltip_formats(double x, double y) const;
    QString hovspot2_tooltip_formats(double x, double y) const;
    // The path of the image file the last save wrote (empty before one).
    const QString &last_image() const { return m_last_image; }

    // Handlers of the page's widgets and of the facade's signals.
    void on_chart_changed(int idx);
    void on_tor_unit_changed(int idx);
    void on_sr_changed(int idx);
    void on_step_angle_mode_changed(bool enabled);
    void on_hilo_info_changed(bool enabled);
    void on_save_image();
    void on_open_csv_dpo();
    void on_open_img_dpo();
    void on_close_clicked();
    void on_tool_select_changed(int idx);
    void on_tool_conn_changed(bool connected, const Record &auth);
    void on_fasn_data_update(const QString &sn, const Record &d);
    void on_seq_onset_update(const QString &sn, const Record &d);

protected:
    void setup_ui() override;
    void retranslate_self() override;
    void init_self() override;
    void update_data() override;
    void connect_signals() override;
    void on_hidden() override;

private:
    void update_data_live();
    void update_data_static();
    void setup_tool_relatives(const std::optional<Record> &auth = std::nullopt);
    void setup_fasn_info();
    void init_fasn_info();
    void reset_fasn_info();
    void reset_fasn_data();
    void update_fasn_data();
    void update_fasn_curve();
    void clear_curve();
    void update_holi_lines();
    void add_ds_line();
    void update_src_unit(int unit);
    void setup_x_hovtip();
    void setup_y_hovtips();
    void hide_hovspots();
    void clear_hovspots();
    void open_dpo(const QString &root);
    void set_placeholder(const QString &text);
    ChartType chart_type() const;
    QString tool_folder_name() const;
    // Live: the newest result and its curve drawn, at the pacer's pace.
    void show_news();

    bool m_static_mode;
    FasnStatPtr m_fasnstat;
    std::optional<QString> m_curr_tool_sn;
    QString m_curr_tool_text;
    ToolconnSt m_curr_tool_st = ToolconnSt::TOOLCONN_ST_OFFLINE;
    QStringList m_tool_sns;
    double m_sr = 1;
    double m_plot_sr = 1;
    double m_eff_rate = 1;
    int m_src_unit = 1;
    int m_tor_unit = 1;
    std::optional<Record> m_seq_onset;
    std::optional<Record> m_fasn_data;
    CurveChunksPtr m_curve_rawdata;
    QString m_hovtip_x, m_hovtip_y0, m_hovtip_y1;
    QPixmap m_pix_offline;
    Legend *m_legend = nullptr;
    FasnPlot *m_fasnplot = nullptr;
    HoverSpot *m_hovspot = nullptr;
    HoverSpot *m_hovspot2 = nullptr;
    QString m_last_image;
    static constexpr int SHOW_NEWS_MS = 100;
    ShowPacer *m_news_pacer = nullptr; // made with the first live result
};
