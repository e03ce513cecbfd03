/*
 * Builds a tab container from a form, prunes the form's tabs to the subclass's definitions, and
 * fills each tab with a page from its definition's factory the first time that tab becomes
 * current. After init_tabs, a definition's index equals its tab's index, and on_tab_changed and
 * retranslate_tabs rely on that match.
 */
#include "views/frame/basetabs.h"

#include "core/debug.h"
#include "core/lang.h"
#include "qtx/wxutils.h"
#include "views/frame/appwin.h"
#include "views/frame/common.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLayout>
#include <QShowEvent>

BaseTabs::BaseTabs(AppWin *appwin) : QTabWidget(nullptr), m_appwin(appwin) {}

int BaseTabs::tab_index(QWidget *tab) const
{
    // Null maps to -1, the value indexOf gives for a widget that is no tab.
    return tab ? indexOf(tab) : -1;
}

void BaseTabs::disable_tabwx(QWidget *tab, bool disable)
{
    const int i = tab_index(tab);
    if (i >= 0) setTabEnabled(i, !disable);
}

void BaseTabs::enable_tabwx(QWidget *tab, bool enable)
{
    disable_tabwx(tab, !enable);
}

void BaseTabs::select_tabwx(QWidget *tab)
{
    const int i = tab_index(tab);
    if (i >= 0) setCurrentIndex(i);
}

QWidget *BaseTabs::tab_named(const QString &name) const
{
    for (int i = 0; i < count(); ++i)
        if (widget(i)->objectName() == name) return widget(i);
    return nullptr;
}

QWidget *BaseTabs::tab_page(QWidget *tab)
{
    QLayout *lay = tab ? tab->layout() : nullptr;
    // A tab with no layout, or whose layout holds only spacers or sub-layouts, yields null.
    for (int i = 0; lay && i < lay->count(); ++i)
        if (QWidget *w = lay->itemAt(i)->widget()) return w;
    return nullptr;
}

QWidget *BaseTabs::select_tab_named(const QString &name)
{
    QWidget *tab = tab_named(name);
    if (!tab) return nullptr;
    select_tabwx(tab);
    return tab_page(tab);
}

void BaseTabs::showEvent(QShowEvent *event)
{
    QTabWidget::showEvent(event);
    if (event->spontaneous()) return;
    if (!m_inited) {
        if (m_appwin) connect(m_appwin, &AppWin::signal_lang_changed, this, &BaseTabs::retranslate);
        setup_ui();
        retranslateUi();
        m_transed = lang().id();
        init_self();
        reset_data();
        m_inited = true;
    } else if (m_transed != lang().id()) {
        retranslate_page();
    }
    retranslate_always();
    update_data();
}

void BaseTabs::retranslateUi()
{
    before_init_tabs();
    init_tabs();
    retranslate_all();
}

void BaseTabs::init_tabs()
{
    int pos = 0;
    // Walks definitions and form tabs in step, removing form tabs that do not match the current
    // definition. Example: tabs tabHome, tabOld, tabSet with definitions home and set keep
    // tabHome, remove tabOld, keep tabSet; a definition with no tab left stops the walk.
    for (const TabDef &def : std::as_const(m_tabdefs)) {
        bool matched = false;
        while (pos < count()) {
            const QString name = widget(pos)->objectName();
            if (!name.startsWith(QLatin1String("tab"))) peekerr("不正確的 tab 命名", name);
            if (name.startsWith(QLatin1String("tab")) && name.mid(3).toLower() == def.name) {
                matched = true;
                ++pos;
                break;
            }
            removeTab(pos);
        }
        if (!matched) {
            peekerr("BaseTabs: the form has no tab for", def.name);
            break;
        }
    }
    for (int i = 0; i < count(); ++i) {
        // Tab texts are cleared because the tabs show only the images set by retranslate_tabs.
        setTabText(i, QString());
        QWidget *tab = widget(i);
        if (!tab->layout()) {
            auto *lay = new QHBoxLayout(tab);
            lay->setContentsMargins(0, 0, 0, 0);
            lay->setSpacing(0);
        }
        purge_layout(tab->layout(), false);
    }
    // UniqueConnection keeps repeated init_tabs calls from connecting on_tab_changed twice.
    connect(this, &QTabWidget::currentChanged, this, &BaseTabs::on_tab_changed,
            Qt::UniqueConnection);
    // Reset, then the current tab goes through on_tab_changed by hand, since currentChanged does
    // not fire for a tab that is already current.
    m_curr_tab = nullptr;
    on_tab_changed(currentIndex());
}

void BaseTabs::on_tab_changed(int index)
{
    if (index < 0 || index >= count()) return;
    QWidget *tab = widget(index);
    // A page is made only for a tab that has a definition with a factory and holds no page yet;
    // the index test guards tabs beyond the definitions.
    if (index < m_tabdefs.size() && m_tabdefs.at(index).page && !tab_page(tab)) {
        QWidget *page = m_tabdefs.at(index).page(m_appwin);
        tab->layout()->addWidget(page);
        // A widget added under an already visible parent stays hidden until shown.
        page->show();
    }
    m_curr_tab = tab;
}

void BaseTabs::retranslate_tabs()
{
    const int langid = lang().id();
    for (int i = 0; i < m_tabdefs.size() && i < count(); ++i) {
        const TabDef &def = m_tabdefs.at(i);
        if (def.stem.isEmpty()) continue;
        const TabPixmaps px = load_tab_pixmaps(def.stem, langid, def.include_disabled);
        QIcon icon;
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Active, QIcon::Selected}) {
            icon.addPixmap(px.on, mode, QIcon::On);
            icon.addPixmap(px.off, mode, QIcon::Off);
        }
        // The disabled image serves both the on and off states.
        icon.addPixmap(px.dis, QIcon::Disabled, QIcon::On);
        icon.addPixmap(px.dis, QIcon::Disabled, QIcon::Off);
        setTabIcon(i, icon);
    }
}

void BaseTabs::retranslate_all()
{
    retranslate_tabs();
    retranslate_self();
}

void BaseTabs::retranslate_page()
{
    retranslate_all();
    m_transed = lang().id();
}

void BaseTabs::retranslate()
{
    if (!isVisible() || m_transed == lang().id()) return;
    retranslate_page();
    retranslate_always();
}
