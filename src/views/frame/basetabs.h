#pragma once
// A tab container whose pages are made only when their tab first becomes
// current, with image tabs in the current language. It is made without a
// parent and builds nothing until its first show (not the window system's
// own show events):
//   1. signal_lang_changed is connected to retranslate for good;
//   2. the form is built (setup_ui), then before_init_tabs (the subclass
//      sets its tab definitions), init_tabs and retranslate_all; the
//      language is noted;
//   3. init_self, reset_data.
// On every show, after building or after catching up on a language change:
// retranslate_always, then update_data. The container does not register as
// the current page; the pages inside it do. GUI thread only.

#include <QList>
#include <QPointer>
#include <QString>
#include <QTabWidget>

#include <functional>

class AppWin;

// Makes the page that fills a tab.
using PageFactory = std::function<QWidget *(AppWin *appwin)>;

template <typename Page> PageFactory page_of()
{
    return [](AppWin *appwin) -> QWidget * { return new Page(appwin); };
}

struct TabDef
{
    // The form tab's object name without "tab", in lower case.
    QString name;
    // First part of the tab's image file names.
    QString stem;
    // The tab has its own disabled image; otherwise the off image serves.
    bool include_disabled = true;
    // None: the tab stays empty.
    PageFactory page;
};

class BaseTabs : public QTabWidget
{
    Q_OBJECT

public:
    explicit BaseTabs(AppWin *appwin);

    AppWin *appwin() const { return m_appwin; }
    bool inited() const { return m_inited; }
    int transed() const { return m_transed; }
    bool data_ready() const { return m_data_ready; }
    const QList<TabDef> &tabdefs() const { return m_tabdefs; }

    // Disables (enables) the tab whose tab widget is `tab`, its page with
    // it; a widget that is no tab is ignored.
    void disable_tabwx(QWidget *tab, bool disable = true);
    void enable_tabwx(QWidget *tab, bool enable = true);
    // Makes that tab current, enabled or not (its page is made before this
    // returns); a widget that is no tab is ignored.
    void select_tabwx(QWidget *tab);

    // The tab widget of that object name ("tabHome"), or null.
    QWidget *tab_named(const QString &name) const;
    // The page that fills a tab: the first widget of its layout, or null.
    static QWidget *tab_page(QWidget *tab);
    // Selects the tab of that object name and returns its page (null when
    // the name is no tab or the tab has no page).
    QWidget *select_tab_named(const QString &name);

public slots:
    // Slot of signal_lang_changed: while visible and in another language,
    // retranslate_page and retranslate_always; a hidden container catches
    // up at its next show.
    void retranslate();

protected:
    // Hooks, in the order they run. reset_data clears data_ready and
    // update_data sets it; the others do nothing by default.
    virtual void before_init_tabs() {}
    virtual void setup_ui() {}
    virtual void retranslate_self() {}
    virtual void init_self() {}
    virtual void retranslate_always() {}
    virtual void reset_data() { m_data_ready = false; }
    virtual void update_data() { m_data_ready = true; }

    void set_tabdefs(QList<TabDef> defs) { m_tabdefs = std::move(defs); }

    void retranslateUi();
    void retranslate_all();
    void retranslate_tabs();
    void init_tabs();
    void retranslate_page();
    void on_tab_changed(int index);

    void showEvent(QShowEvent *event) override;

private:
    int tab_index(QWidget *tab) const;

    AppWin *m_appwin;
    bool m_inited = false;
    int m_transed = -1;
    bool m_data_ready = false;
    QList<TabDef> m_tabdefs;
    QPointer<QWidget> m_curr_tab;
};
