#include "views/live/home.h"

#include "views/frame/appwin.h"
#include "views/live/funcgate.h"
#include "views/live/gridhome.h"
#include "views/live/livesess.h"
#include "views/live/unihome.h"

#include <QShowEvent>
#include <QVBoxLayout>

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
    ensure_layout();
    if (m_appwin)
        m_appwin->add_debug_vars({{QStringLiteral("home"), QVariant::fromValue<QObject *>(this)}});
    // Anything but a stored true (a missing or malformed value) is the
    // single-tool view.
    const QVariant stored = home_sess_get(QString::fromLatin1(SESS_GRID_MODE));
    set_grid_style(stored.typeId() == QMetaType::Bool && stored.toBool());
}

void Home::ensure_layout()
{
    if (m_layPage) return;
    m_layPage = new QVBoxLayout(this);
    m_layPage->setObjectName(QStringLiteral("layPage"));
    m_layPage->setSpacing(0);
    m_layPage->setContentsMargins(0, 0, 0, 0);
}

void Home::set_grid_style(bool grid_mode, const std::optional<FasnStat> &fasn_stat)
{
    if (m_grid_mode == grid_mode) return;
    m_grid_mode = grid_mode;
    ensure_layout();
    home_sess_set(QString::fromLatin1(SESS_GRID_MODE), grid_mode);
    if (m_curr_page) {
        m_curr_page->hide();
        m_layPage->removeWidget(m_curr_page);
    }
    QWidget *page = grid_mode ? static_cast<QWidget *>(m_gridhome) : m_unihome;
    m_curr_page = page;
    m_layPage->addWidget(page);
    if (grid_mode)
        m_gridhome->set_fasnstat(fasn_stat);
    else
        m_unihome->set_fasnstat(fasn_stat);
    page->show();
}
