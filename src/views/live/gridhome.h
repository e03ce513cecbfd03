#pragma once
// The tool grid of the home page: 16 result tiles, a page of them at a time,
// in one of twelve sizes (rows x columns). The size is remembered in the
// session store; the page shown is kept while the program runs. Only the
// tiles of the page shown are visible, and only they follow their tools.
// GUI thread only.

#include "ui_gridhome.h"

#include "store/fasnstat.h"
#include "views/frame/basepage.h"
#include "views/live/gridsizes.h"

#include <QList>

class FasnInfo;
class HomeSwitch;

class GridHome : public BasePage
{
    Q_OBJECT

public:
    GridHome(AppWin *appwin, HomeSwitch *home, QWidget *parent = nullptr);
    ~GridHome() override;

    // Kept and never used: the home page hands it to whichever view it shows.
    void set_fasnstat(const std::optional<FasnStat> &d) { m_fasnstat = d; }

    void on_grid_changed(int idx);
    void calc_page_cnt(int rows, int cols);
    void arrange_grid();
    void goto_next_page(int next);
    void update_page_info();
    void clear_all_selected();

    const QList<FasnInfo *> &infowxs() const { return m_infowxs; }
    const QList<GridDim> &selrcs() const { return grid_size_choices(); }
    int sel_rows() const { return m_dim.rows; }
    int sel_cols() const { return m_dim.cols; }
    int curr_page() const { return m_curr_page; }
    int total_pages() const { return m_total_pages; }
    // The tiles of the page shown, in their places.
    QList<FasnInfo *> shown_tiles() const;
    const Ui_GridHome &ui() const { return m_ui; }

protected:
    void setup_ui() override;
    void retranslate_self() override;
    void init_self() override;

private:
    HomeSwitch *m_home;
    Ui_GridHome m_ui{};
    QList<FasnInfo *> m_infowxs;
    std::optional<FasnStat> m_fasnstat;
    GridDim m_dim;
    int m_curr_page = 0;
    int m_total_pages = 0;
};
