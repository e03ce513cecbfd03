/*
 * Runs the plain page protocol from showEvent and hideEvent, ignoring spontaneous events so only
 * the application's own show and hide drive it. The language mark m_transed is shared by
 * showEvent, retranslate and retranslate_page. Connections made while shown are kept in
 * m_shown_conns until hideEvent or the destructor drops them.
 */
#include "views/frame/basepage.h"

#include "core/lang.h"
#include "views/frame/appwin.h"
#include "views/frame/inputvalidator.h"

#include <QShowEvent>

BasePage::BasePage(AppWin *appwin, QWidget *parent) : QWidget(parent), m_appwin(appwin) {}

BasePage::~BasePage()
{
    // Drops the shown-time connections also when the page is destroyed while still visible.
    disconnect_shown();
}

void BasePage::init()
{
    setup_ui();
    // Children made while the page is already visible are not shown with
    // it; show them now rather than on the next turn of the event loop.
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow() && child->isHidden() &&
            !child->testAttribute(Qt::WA_WState_ExplicitShowHide))
            child->show();
    retranslate_self();
    m_transed = lang().id();
    init_self();
    m_inited = true;
}

void BasePage::retranslate_page()
{
    retranslate_self();
    // Validators are retranslated after the page's own texts, before the new language is noted.
    for (InputValidator *v : std::as_const(m_validators))
        v->retranslate();
    m_transed = lang().id();
}

void BasePage::retranslate()
{
    if (m_transed == lang().id()) return;
    retranslate_page();
    retranslate_always();
}

void BasePage::add_validator(InputValidator *validator)
{
    // Duplicates are skipped, so a validator is retranslated and has its tips hidden only once per
    // pass.
    if (!m_validators.contains(validator)) m_validators.append(validator);
}

void BasePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    if (!m_inited)
        init();
    else if (m_transed != lang().id())
        retranslate_page();
    retranslate_always();
    update_data();
    if (m_appwin) {
        m_appwin->set_curr_pagewx(this);
        // Made again on every show; hide drops it, so repeated shows do not stack duplicate
        // connections.
        connect_shown(m_appwin, &AppWin::signal_lang_changed, this, &BasePage::retranslate);
    }
    connect_signals();
}

void BasePage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A page never built has no validators or connections to undo.
    if (event->spontaneous() || !m_inited) return;
    for (InputValidator *v : std::as_const(m_validators))
        v->hide_tips();
    on_hidden();
    disconnect_shown();
}

void BasePage::disconnect_shown()
{
    for (const QMetaObject::Connection &c : std::as_const(m_shown_conns))
        disconnect(c);
    m_shown_conns.clear();
}
