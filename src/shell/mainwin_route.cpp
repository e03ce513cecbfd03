// Page routing by name, with each route's entry check, and the keyboard
// shortcuts bound at `ready`.

#include "shell/mainwin.h"

#include "core/textlit.h"

#include "core/debug.h"
#include "core/env.h"
#include "core/lang.h"
#include "qtx/dimiconbtn.h"
#include "qtx/historylineedit.h"
#include "qtx/msgbox.h"
#include "qtx/spinner.h"
#include "shell/debugcon.h"
#include "shell/logviewer.h"
#include "shell/maintabs.h"
#include "shell/peekcon.h"
#include "shell/setuptabs.h"
#include "store/store.h"
#include "views/data/graphpage.h"
#include "views/frame/basetabs.h"
#include "workers/mainworker.h"

#include <QLayout>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// Route flag bit: goto_page disables the login button while a route with this bit is shown, and
// routes without it enable the button again.
constexpr int FLAG_DIS_LOGIN = 1;

// Which main page widget a route shows. route_mainpage maps each value to a member widget, and
// only the Tabs page has tab paths to walk.
enum class MainPage { Tabs, StepConf, SaJobSetup, CurvePage };

using EntryCheck = bool (*)(const QString &route, const QVariant &args);

// One row of the routing table. name is what goto_page and the shortcuts use, path is a
// dot-separated chain of tab names walked inside the page (empty for none), flags holds FLAG_
// bits, and a null check lets the route through once route_entry_ok's other tests pass.
struct Route
{
    const char *name;
    MainPage page;
    const char *path;
    int flags;
    EntryCheck check;
};

// True only when logged in and the store's permission map grants the key, so every route guarded
// by perm is refused while logged out.
bool perm(const char *key)
{
    const Store &s = store();
    return s.logined && s.perm.get(S(key));
}

// Entry check shared by the three sequence routes. It needs job_set, then passes if the sequence
// tab type in force equals seqtype, or else if the current sequence record's sequence_type does.
// For example, seqtype 2 with curr_conf_seq_tab 1 and a current record of type 2 passes by the
// second test.
bool seq_check(int seqtype)
{
    if (!perm("job_set")) return false;
    const Store &s = store();
    if (s.curr_conf_seq_tab == seqtype) return true;
    const Record &seq = s.curr_conf_seq();
    // With no current sequence record there is nothing to compare, so a type mismatch at the tab
    // is refused.
    return !seq.isEmpty() && seq.value(S("sequence_type")).toLongLong() == seqtype;
}

// Built once on first call. Its order is the order route_names reports and find_route searches, so
// a repeated name would always resolve to its first row. Lambdas without captures convert to the
// EntryCheck pointer.
const QList<Route> &app_pages()
{
    static const QList<Route> routes{
        {"home", MainPage::Tabs, "tabHome", 0, nullptr},
        {"barcode", MainPage::Tabs, "tabBarcode", 0,
         [](const QString &, const QVariant &) { return perm("barcode_set"); }},
        {"toolreg", MainPage::Tabs, "tabSetup.tabRegister", 0,
         [](const QString &, const QVariant &) { return perm("tool_conn"); }},
        {"toolconf", MainPage::Tabs, "tabSetup.tabTool", 0,
         [](const QString &, const QVariant &) { return perm("tool_set"); }},
        {"joblist", MainPage::Tabs, "tabSetup.tabJob.tabJobList", 0,
         [](const QString &, const QVariant &) { return perm("job_set"); }},
        {"seqlist", MainPage::Tabs, "tabSetup.tabJob.tabSeqList", 0,
         [](const QString &, const QVariant &) {
             // The sequence list also needs at least one job record.
             return perm("job_set") && !store().rec_jobs().isEmpty();
         }},
        {"seqconf", MainPage::Tabs, "tabSetup.tabJob.tabFasnSeq", 0,
         [](const QString &, const QVariant &) { return seq_check(1); }},
        {"seqmsg", MainPage::Tabs, "tabSetup.tabJob.tabMsgSeq", 0,
         [](const QString &, const QVariant &) { return seq_check(2); }},
        {"seqdelay", MainPage::Tabs, "tabSetup.tabJob.tabDelaySeq", 0,
         [](const QString &, const QVariant &) { return seq_check(3); }},
        {"stepconf", MainPage::StepConf, "", FLAG_DIS_LOGIN,
         [](const QString &, const QVariant &args) {
             // An argument of -1 asks for a new step, which needs no current step record. An
             // invalid or null QVariant is not that request, and any other number needs a current
             // step.
             const bool new_step = args.isValid() && !args.isNull() && args.toInt() == -1;
             return perm("job_set") && (new_step || !store().curr_conf_step().isEmpty());
         }},
        {"sajobsetup", MainPage::SaJobSetup, "", FLAG_DIS_LOGIN,
         [](const QString &, const QVariant &) {
             // Standalone job setup works on the current job, so it is refused without one.
             return perm("job_set") && !store().curr_conf_job().isEmpty();
         }},
        {"sajobsw", MainPage::Tabs, "tabJobs", 0,
         [](const QString &, const QVariant &) { return perm("jobseq_call"); }},
        // Through the setup container, which an account without any of its
        // rights is not offered.
        {"output", MainPage::Tabs, "tabSetup.tabOutput", 0,
         [](const QString &, const QVariant &) {
             // Needs a login and the setup container being offered for the account's rights as a
             // whole, not one named right.
             return store().logined && SetupTabs::offered(store().perm);
         }},
        {"syssettings", MainPage::Tabs, "tabSetup.tabSystem.tabSettings", 0,
         [](const QString &, const QVariant &) { return perm("system_set"); }},
        {"sysperm", MainPage::Tabs, "tabSetup.tabSystem.tabPermission", 0,
         [](const QString &, const QVariant &) { return perm("system_set"); }},
        {"mbusmap", MainPage::Tabs, "tabSetup.tabSystem.tabModbus", 0,
         [](const QString &, const QVariant &) { return perm("system_set"); }},
        {"histlist", MainPage::Tabs, "tabData.tabHistory", 0, nullptr},
        {"curvepage", MainPage::CurvePage, "", FLAG_DIS_LOGIN, nullptr},
    };
    return routes;
}

// Linear search by exact, case-sensitive name. It returns null for an unknown name, which
// route_entry_ok treats as a refusal.
const Route *find_route(const QString &name)
{
    for (const Route &r : app_pages())
        if (name == QLatin1String(r.name)) return &r;
    return nullptr;
}

// The key help box's rows.
struct KeyRow
{
    const char *key;
    const char *help;
};

// Listed by open_keyhelp in this order. It is kept apart from install_shortcuts, so a key bound
// there appears in the help only if it is added here too.
const QList<KeyRow> &keyhelp_rows()
{
    static const QList<KeyRow> rows{
        {"Ctrl+L", "Login / Logout"},
        {"Ctrl+H", "HOME 首頁"},
        {"Ctrl+R", "工具註冊"},
        {"Ctrl+T", "工具設定"},
        {"Ctrl+B", "條碼設定"},
        {"Ctrl+J", "Job 列表"},
        {"Ctrl+Q", "Seq 列表"},
        {"Ctrl+F", "Fastening Seq 設定"},
        {"Ctrl+M", "Modbus Tool Map"},
        {"Ctrl+P", "Step 設定"},
        {"Ctrl+Shift+H", "歷史資料"},
        {"Ctrl+W", "單機 Job 切換"},
        {"Ctrl+Shift+W", "單機 Job 設定"},
        {"Ctrl+S", "系統設定"},
        {"Ctrl+Shift+P", "權限設定"},
        {"Ctrl+F9", "TCP Server 統計資訊"},
        {"Ctrl+F11", "快速登入使用者(1)"},
        {"Ctrl+F12", "快速登入管理者"},
        {"F10", "Log View (Admin 權限)"},
        {"F11", "Debug Console"},
        {"F12", "Output Console"},
    };
    return rows;
}

} // namespace

QStringList MainWin::route_names()
{
    QStringList out;
    for (const Route &r : app_pages())
        out.append(S(r.name));
    return out;
}

// Returns null for an unknown route, or when the member widget for its page is null.
// route_entry_ok refuses in both cases.
QWidget *MainWin::route_mainpage(const QString &route) const
{
    const Route *r = find_route(route);
    if (!r) return nullptr;
    switch (r->page) {
    case MainPage::Tabs:
        return m_maintabs;
    case MainPage::StepConf:
        return m_step_conf_page;
    case MainPage::SaJobSetup:
        return m_sajob_setup_page;
    case MainPage::CurvePage:
        return m_curve_page;
    }
    // Reached only for a value outside the listed cases.
    return nullptr;
}

// Tests in order: the route and its page widget exist, no loading spinner is running, then the
// route's own check with the same route and args. goto_seq_conf_page also calls this before it
// commits a state change.
bool MainWin::route_entry_ok(const QString &route, const QVariant &args) const
{
    const Route *r = find_route(route);
    if (!r || !route_mainpage(route)) return false;
    if (m_loading && m_loading->running()) return false;
    return !r->check || r->check(route, args);
}

void MainWin::goto_page(const QString &route, const QVariant &args)
{
    // A refusal clears the stored args, so take_page_args cannot hand a page args left from an
    // earlier visit.
    if (!route_entry_ok(route, args)) {
        m_page_args = QVariant();
        return;
    }
    const Route *r = find_route(route);
    // Stored before the page is exposed and shown, so anything the page reads through
    // take_page_args while being shown sees these args.
    m_page_args = args;
    QWidget *page = route_mainpage(route);
    expose_mainpage(page, nullptr);
    // Tests for a non-empty path by its first character.
    if (*r->path) walk_tab_path(page, S(r->path));
    // Set on every successful route, so leaving a flagged page by any other route enables login
    // again.
    btnLogin->setEnabled(!(r->flags & FLAG_DIS_LOGIN));
}

// For "tabSetup.tabJob.tabFasnSeq", it selects tabSetup in the main tabs, then tabJob inside the
// widget that tab returns, then tabFasnSeq. A non-BaseTabs page or tab content makes qobject_cast
// give null, which ends the loop.
void MainWin::walk_tab_path(QWidget *mainpage, const QString &path)
{
    auto *tabs = qobject_cast<BaseTabs *>(mainpage);
    const QStringList parts = path.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < parts.size() && tabs; ++i) {
        QWidget *filled = tabs->select_tab_named(parts.at(i));
        // A tab whose container is not part of the station yet ends the walk.
        tabs = qobject_cast<BaseTabs *>(filled);
    }
}

void MainWin::expose_mainpage(QWidget *page, QWidget *)
{
    // Returns early on null or on the page already shown, so a repeated route does not overwrite
    // m_prev_mainpage with the current page.
    if (!page || page == m_curr_mainpage) return;
    // The old page is hidden and taken out of layMain before the new one is added, so the layout
    // holds one main page at a time.
    if (m_curr_mainpage) {
        m_curr_mainpage->hide();
        layMain->removeWidget(m_curr_mainpage);
    }
    m_prev_mainpage = m_curr_mainpage;
    m_curr_mainpage = page;
    layMain->addWidget(page);
    page->show();
}

void MainWin::set_curr_pagewx(QWidget *page)
{
    m_curr_pagewx = page;
}

QVariant MainWin::take_page_args()
{
    // Hands the args over once: the caller gets them and the member is left invalid, so a second
    // call gets an invalid QVariant.
    return std::exchange(m_page_args, QVariant());
}

void MainWin::goto_tool_conf_page(const std::optional<QString> &sn)
{
    // A serial number goes as a string argument, and none as an invalid QVariant.
    goto_page(S("toolconf"), sn ? QVariant(*sn) : QVariant());
}

void MainWin::goto_job_list_page()
{
    goto_page(S("joblist"), {});
}

void MainWin::goto_seq_list_page()
{
    goto_page(S("seqlist"), {});
}

// seqtype 1 to 3 picks seqconf, seqmsg or seqdelay by index seqtype - 1. For example, seqtype 3
// with ordidx 4 gives route "seqdelay" and args 4, sets curr_conf_seq_tab to 3, and so passes
// seq_check(3) by its first test when job_set is granted.
void MainWin::goto_seq_conf_page(int seqtype, std::optional<int> ordidx)
{
    static const char *const routes[] = {"seqconf", "seqmsg", "seqdelay"};
    if (seqtype < 1 || seqtype > 3) {
        m_page_args = QVariant();
        return;
    }
    const QString route = S(routes[seqtype - 1]);
    const QVariant args = ordidx ? QVariant(*ordidx) : QVariant();
    if (ordidx) {
        // The route's check reads the type in force, so it is set first;
        // a refused route puts the former type back and tells nobody.
        Store &s = store();
        const int before = s.curr_conf_seq_tab;
        s.curr_conf_seq_tab = seqtype;
        if (!route_entry_ok(route, args)) {
            s.curr_conf_seq_tab = before;
            m_page_args = QVariant();
            return;
        }
        emit signal_set_curr_conf_seq_tab(seqtype);
    }
    // Without ordidx the store is left as it is, so the route's check compares against the type
    // already in force.
    goto_page(route, args);
}

void MainWin::goto_step_conf_page(std::optional<int> ordidx)
{
    goto_page(S("stepconf"), ordidx ? QVariant(*ordidx) : QVariant());
}

void MainWin::goto_sa_jobset_page(const QString &ret_route)
{
    // This early return leaves m_page_args as it was, unlike the refusals inside goto_page.
    if (store().curr_conf_job().isEmpty()) return;
    // The args name the route to return to, with joblist used for an empty name.
    goto_page(S("sajobsetup"), ret_route.isEmpty() ? S("joblist") : ret_route);
}

void MainWin::goto_sa_jobsw_page()
{
    goto_page(S("sajobsw"), {});
}

void MainWin::goto_curve_page(const FasnStatPtr &fasnstat)
{
    // Kept by the curve page, which shows it at its next show.
    if (auto *page = qobject_cast<GraphPage *>(m_curve_page)) page->set_fasnstat(fasnstat);
    goto_page(S("curvepage"), {});
}

// ---- Keys --------------------------------------------------------------------------

bool MainWin::debug_mode() const
{
    // Also true in a developer environment whatever the store's flag says. when_debug reads this
    // at each key press, not at install.
    return env().ENV_FOR_DEV || store().debug_mode;
}

// Clears only the store's flag, so with ENV_FOR_DEV set debug_mode still returns true afterwards.
void MainWin::end_debug_mode()
{
    store().set_debug_mode(false);
    if (m_logviewer) m_logviewer->close();
    if (m_debugcon) m_debugcon->close();
}

QStringList MainWin::shortcut_keys() const
{
    QStringList out;
    // Key texts in binding order.
    for (const QShortcut *sc : m_shortcuts)
        out.append(sc->key().toString());
    return out;
}

void MainWin::install_shortcuts()
{
    // A second call returns here, so the keys are not bound twice.
    if (!m_shortcuts.isEmpty()) return;
    const auto bind = [this](const char *key, std::function<void()> fn) {
        auto *sc = new QShortcut(QKeySequence(S(key)), this);
        sc->setContext(Qt::WindowShortcut);
        connect(sc, &QShortcut::activated, this, std::move(fn));
        m_shortcuts.append(sc);
    };
    // r points at a string literal, which lives for the whole program, so capturing the pointer is
    // enough.
    const auto route = [this](const char *r) { return [this, r] { goto_page(S(r), {}); }; };
    // Wraps fn in a test made at each press, so a later change of debug mode takes effect without
    // binding again.
    const auto when_debug = [this](std::function<void()> fn) {
        return [this, fn] {
            if (debug_mode()) fn();
        };
    };

    // Always bound, but it acts only in a developer environment.
    bind("F1", [this] {
        if (env().ENV_FOR_DEV) open_keyhelp();
    });
    bind("Ctrl+L", [this] {
        // Uses the same loading test as route_entry_ok and the login button's enabled state, so
        // the key obeys FLAG_DIS_LOGIN just as the button does.
        if (!(m_loading && m_loading->running()) && btnLogin->isEnabled()) on_click_login();
    });
    // Each route key goes through goto_page, so the route's entry check applies. A refused key
    // only clears the page args.
    bind("Ctrl+H", route("home"));
    bind("Ctrl+B", route("barcode"));
    bind("Ctrl+R", route("toolreg"));
    bind("Ctrl+T", route("toolconf"));
    bind("Ctrl+J", route("joblist"));
    bind("Ctrl+Q", route("seqlist"));
    // Goes straight to seqconf, not through goto_seq_conf_page, so seq_check(1) sees
    // curr_conf_seq_tab as it already is.
    bind("Ctrl+F", route("seqconf"));
    bind("Ctrl+M", route("mbusmap"));
    bind("Ctrl+P", route("stepconf"));
    bind("Ctrl+W", route("sajobsw"));
    bind("Ctrl+O", route("output"));
    bind("Ctrl+Shift+W", route("sajobsetup"));
    bind("Ctrl+Shift+H", route("histlist"));
    bind("Ctrl+S", route("syssettings"));
    bind("Ctrl+Shift+P", route("sysperm"));
    // Not gated by debug mode, unlike the F9 to F12 keys.
    bind("F8", [this] { m_mbuscon->pop_up(); });
    bind("F9", when_debug([] { print_sepline(); }));
    bind("Ctrl+F9",
         when_debug([this] { post_main({.id = WorkerMsgId::tcpserv, .text = S("sumup")}); }));
    bind("Ctrl+Shift+F9", when_debug([] {
             console_print(S("Qt %1, QCustomPlot 2.1").arg(S(qVersion())));
             report_env_paths();
         }));
    bind("F10", when_debug([this] { open_logviewer(); }));
    bind("F12", when_debug([this] { m_peekcon->pop_up(); }));
    // Outside a developer build the debug console only reads.
    bind("F11", when_debug([this] { open_debugcon(); }));
    // The quick log-in keys exist only in a build made with the developer
    // option: renaming the program or creating the developer marker must not
    // give anybody an administrator log-in.
    if (developer_build()) {
        // Guarded twice: bound only in a developer build, and acting only when ENV_FOR_DEV holds
        // at the time of the press.
        bind("Ctrl+F11", [this] {
            if (env().ENV_FOR_DEV) quick_login(1);
        });
        bind("Ctrl+F12", [this] {
            if (env().ENV_FOR_DEV) quick_login(0);
        });
    }
}

// no 0 reads the admin account and password from the operator record, and any other value reads
// the u1 pair. The login result goes to login either way.
void MainWin::quick_login(int no)
{
    Store &s = store();
    const QString acc =
        s.operator_.value(no == 0 ? S("admin_account") : S("u1_account")).toString();
    const QString pwd = s.operator_.value(no == 0 ? S("adminpwd") : S("u1pwd")).toString();
    const auto [done, a] = s.login(acc, pwd);
    login(done, a);
}

void MainWin::open_keyhelp()
{
    // One HTML line per row, with the key in bold green followed by its help text.
    QStringList lines;
    for (const KeyRow &r : keyhelp_rows())
        lines.append(S("<span style=\"color:#0f0;font-weight:bold\">[%1] </span>%2")
                         .arg(S(r.key), S(r.help)));
    MsgBoxOpts o;
    o.mode = QString(MB_INFO);
    open_msgbox(S("<h3>Keymap:</h3>") + lines.join(S("<br>")), S("快速鍵說明"), {MBB_OK}, o);
}

void MainWin::open_debugcon()
{
    // Created on first use without a parent and kept in m_debugcon. Later calls only show, raise
    // and focus the same window. The close callback writes m_debug_cmds to the history file.
    if (!m_debugcon) {
        auto *con =
            new DebugCon(m_debug_vars, m_debug_cmds, developer_build(), nullptr, 800, 600, 12,
                         S("Debug Console"), false, [this](DebugCon *) {
                             // A history that cannot be written is only not kept.
                             write_history_file(env().PATH_DEBUGCON_CMDS_JSON, m_debug_cmds);
                         });
        m_debugcon = con;
        con->show();
        return;
    }
    m_debugcon->show();
    m_debugcon->raise();
    m_debugcon->activateWindow();
}

void MainWin::open_logviewer()
{
    // Created once, on first use, over the journal's and the logger's sources, then reused.
    if (!m_logviewer) m_logviewer = new LogViewer({m_journal->ext(), m_logr->ext()});
    m_logviewer->show();
    m_logviewer->raise();
    m_logviewer->activateWindow();
}
