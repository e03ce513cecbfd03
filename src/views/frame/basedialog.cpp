/*
 * Runs the dialog protocol from setVisible, so any path that makes the dialog visible does
 * first-time setup or a language catch-up before expose_self.
 */
#include "views/frame/basedialog.h"

#include "core/lang.h"
#include "views/frame/appwin.h"

BaseDialog::BaseDialog(AppWin *appwin) : QDialog(appwin), m_appwin(appwin) {}

void BaseDialog::expose()
{
    if (!m_inited) {
        init_before_ui_setup();
        setup_ui();
        retranslate_self();
        m_transed = lang().id();
        init_self();
        m_inited = true;
    } else if (m_transed != lang().id()) {
        retranslate_page();
    }
    expose_self();
}

void BaseDialog::setVisible(bool visible)
{
    // Every road to the screen (show, open, exec) passes here.
    if (visible && !isVisible()) expose();
    // expose runs before the base call, so the hooks finish while the dialog is still hidden;
    // showing an already visible dialog skips them.
    QDialog::setVisible(visible);
}

void BaseDialog::retranslate_page()
{
    retranslate_self();
    m_transed = lang().id();
}

void BaseDialog::retranslate()
{
    if (isVisible() && m_transed != lang().id()) retranslate_page();
}
