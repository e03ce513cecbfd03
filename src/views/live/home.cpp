#include "views/live/home.h"

#include "views/frame/appwin.h"
#include "views/live/funcgate.h"
#include "views/live/gridhome.h"
#include "views/live/livesess.h"
#include "views/live/unihome.h"

#include <QEvent>
#include <QResizeEvent>
#include <QShowEvent>

Home::Home(AppWin *appwin, QWidget *parent)
    : QWidget(parent), m_appwin(appwin), m_unihome(new UniHome(appwin, this, this)),
      m_gridhome(new GridHome(appwin, this, this))
{
    m_unihome->hide();
    m_gridhome->hide();
}

Home::~Home() = default;

void Home::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || m_grid_mode) return;
    if (m_appwin)
        m_appwin->add_debug_vars({{QStringLiteral("home"), QVariant::fromValue<QObject *>(this)}});
    // Anything but a stored true (a missing or malformed value) is the
    // single-tool view.
    const QVariant stored = home_sess_get(QString::fromLatin1(SESS_GRID_MODE));
    set_grid_style(stored.typeId() == QMetaType::Bool && stored.toBool());
}

bool Home::event(QEvent *event)
{
    // The shown view's geometry request ends here: its size is the page's.
    if (event->type() == QEvent::LayoutRequest) follow_page_minimum();
    return QWidget::event(event);
}

void Home::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_curr_page) m_curr_page->setGeometry(rect());
}

QSize Home::sizeHint() const
{
    return m_curr_page ? m_curr_page->sizeHint() : QWidget::sizeHint();
}

QSize Home::minimumSizeHint() const
{
    return m_curr_page ? m_curr_page->minimumSizeHint() : QWidget::minimumSizeHint();
}

void Home::follow_page_minimum()
{
    if (!m_curr_page) return;
    // It only grows while a view is shown: texts that come and go (an error
    // line, a status) would otherwise lay out the whole window with each.
    const QSize min = m_curr_page->minimumSizeHint()
                          .expandedTo(m_curr_page->minimumSize())
                          .expandedTo(minimumSize());
    if (min != minimumSize()) setMinimumSize(min);
}

void Home::set_grid_style(bool grid_mode, const std::optional<FasnStat> &fasn_stat)
{
    if (m_grid_mode == grid_mode) return;
    m_grid_mode = grid_mode;
    home_sess_set(QString::fromLatin1(SESS_GRID_MODE), grid_mode);
    if (m_curr_page) m_curr_page->hide();
    setMinimumSize(0, 0);
    QWidget *page = grid_mode ? static_cast<QWidget *>(m_gridhome) : m_unihome;
    m_curr_page = page;
    if (grid_mode)
        m_gridhome->set_fasnstat(fasn_stat);
    else
        m_unihome->set_fasnstat(fasn_stat);
    page->setGeometry(rect());
    page->show();
    follow_page_minimum();
}
