#pragma once
// The home page: the content of the main tabs' home tab. It shows exactly one
// of two views, the single-tool view or the tool grid, and remembers which in
// the session key "sa_home/grid_mode". A tile's double-click switches to the
// single-tool view and hands it the tile's display as a FasnStat.
//
// The shown view fills the page, placed by the page itself rather than by a
// layout: a live view changes its texts dozens of times a second, and each
// change would otherwise ask every layout above it to lay out again, up to
// the main tabs, which then paint the whole window anew. The page takes the
// view's minimum size when it grows (only then do the layouts above hear of
// it). GUI thread only.

#include "views/live/homeswitch.h"

#include <QWidget>

#include <optional>

class AppWin;
class GridHome;
class UniHome;

class Home : public QWidget, public HomeSwitch
{
    Q_OBJECT

public:
    explicit Home(AppWin *appwin, QWidget *parent = nullptr);
    ~Home() override;

    // Shows the grid (true) or the single-tool view (false), handing it
    // fasn_stat; nothing happens when that view is shown already.
    void set_grid_style(bool grid_mode = true,
                        const std::optional<FasnStat> &fasn_stat = std::nullopt) override;

    UniHome *unihome() const { return m_unihome; }
    GridHome *gridhome() const { return m_gridhome; }
    // None before the first show.
    std::optional<bool> grid_mode() const { return m_grid_mode; }
    QWidget *curr_page() const { return m_curr_page; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The page's minimum size from the shown view's, when that grew.
    void follow_page_minimum();

    AppWin *m_appwin;
    UniHome *m_unihome;
    GridHome *m_gridhome;
    std::optional<bool> m_grid_mode;
    QWidget *m_curr_page = nullptr;
};
