/*
 * Runs the auto-run dialog for one tool. set_tool records the tool and its torque unit, and each
 * show asks the main window to switch the tool's job, keeping the controls disabled until
 * signal_sa_job_switched confirms the switch for this tool. The process buttons send actions
 * through on_autorun_act, and on_autorun_act_done turns a matching answer into the OK state. Each
 * result from signal_fasn_data_update becomes a row with a running count and a scaled torque,
 * mirrored in m_recs for copying, and the selected row sets the copy range. Losing the tool's
 * connection or closing the dialog ends the run.
 */
#include "views/tools/autorun.h"

#include "core/lang.h"
#include "core/textlit.h"
#include "qtx/wxutils.h"
#include "qtx/xtable.h"
#include "store/store.h"
#include "tooldata/units.h"
#include "views/frame/appwin.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>

namespace {

const QList<XColumn> &autorun_cols()
{
    // Run-count and torque columns, which set_item addresses through COL_CNT and COL_TOR.
    static const QList<XColumn> cols = {
        {S("RUNCNT"), Qt::AlignRight, 240},
        {S("TORQUE"), Qt::AlignRight, 240},
    };
    return cols;
}

} // namespace

AutoRun::AutoRun(AppWin *appwin, QWidget *parent) : BaseDialog(appwin)
{
    // Reparenting with Qt::Dialog added keeps the dialog a separate window over its parent instead
    // of a child widget inside it.
    if (parent) setParent(parent, windowFlags() | Qt::Dialog);
}

AutoRun::~AutoRun() = default;

QString AutoRun::act_ent(int act)
{
    switch (act) {
    case PROC_JOBRUN_EN:
        return S("JOBRUN_EN");
    case PROC_JOBRUN_DIS:
        return S("JOBRUN_DIS");
    case PROC_AUTORUN_EN:
        return S("AUTORUN_EN");
    case PROC_AUTORUN_DIS:
        return S("AUTORUN_DIS");
    case PROC_START:
        return S("START");
    case PROC_STOP:
        return S("STOP");
    default:
        // Any other code gives an empty key.
        return {};
    }
}

std::optional<std::pair<int, int>> AutoRun::row_range(std::optional<int> row, int rows)
{
    // Both ends are 1-based row numbers, and no row or a negative row gives no range. With M =
    // MAX_COPY_ROWS and p the selected row plus one: below M the range is rows 1 to min(rows, M);
    // at M or beyond it is the M rows that end at p, starting from p - M + 1.
    if (!row || *row < 0) return std::nullopt;
    const int p = *row + 1;
    const int b = p < MAX_COPY_ROWS ? std::min(rows, MAX_COPY_ROWS) : p;
    const int a = std::max(1, b - (MAX_COPY_ROWS - 1));
    return std::pair{a, b};
}

void AutoRun::set_tool(const QString &sn, int jblk)
{
    m_tool_sn = sn;
    m_tool_jblk = jblk;
    Record auth;
    {
        Store &st = store();
        const auto lock = st.mutex.scope();
        // Only the connection's auth record is copied under the lock. A tool that is not connected
        // leaves the record empty, so the name is empty and the unit becomes -1, which shows as an
        // error.
        if (const ToolConnPtr c = st.tool_conn_locked(sn)) auth = c->auth();
    }
    m_tool_name = auth.value(S("repr_name")).toString();
    const Record tool = auth.value(S("tool")).value<Record>();
    const QVariant unit = tool.value(S("Torque_Unit"));
    set_tor_unit(unit.isValid() ? unit.toLongLong() : -1);
}

void AutoRun::set_tor_unit(qint64 unit)
{
    if (is_tor_unit(unit)) {
        m_tor_unit = int(unit);
        // Once is_tor_unit accepts the unit, it indexes the decimals table directly.
        m_tor_dps = TOR_UNIT_DPS[size_t(unit)];
        return;
    }
    // Never an index past the unit table: the unit shows as an error and
    // the torques keep the finest decimals.
    qCritical("autorun: torque unit %lld of tool %s is not a unit", unit,
              qUtf8Printable(m_tool_sn));
    m_tor_unit = -1;
    m_tor_dps = TOR_UNIT_DPS[0];
}

// ---- Build -----------------------------------------------------------------------

void AutoRun::setup_ui()
{
    setupUi(this);
    for (QWidget *w : {wxHead, wxFoot, wxList})
        w->setAttribute(Qt::WA_StyledBackground);
}

void AutoRun::init_self()
{
    m_count = 0;
    m_recs.clear();
    m_rowrng.reset();
    m_last_sn.reset();
    XTableOptions o;
    o.fent = [](const QString &key) { return fent(key); };
    o.stretch_col = -1;
    m_tb = new XTable(wxList, autorun_cols(), o);
    wxList->layout()->addWidget(m_tb);
    m_tb->verticalHeader()->setVisible(true);
    m_tb->init_sorting(0, QSORT_NONE);
    // Moving the current cell, whether by the user or by a new row, recomputes the copy range.
    connect(m_tb, &QTableWidget::currentCellChanged, this, [this] { update_row_range(); });
    const std::array<std::pair<QPushButton *, int>, 6> acts{{{btnJobRunEn, PROC_JOBRUN_EN},
                                                             {btnJobRunDis, PROC_JOBRUN_DIS},
                                                             {btnAutoRunEn, PROC_AUTORUN_EN},
                                                             {btnAutoRunDis, PROC_AUTORUN_DIS},
                                                             {btnStart, PROC_START},
                                                             {btnStop, PROC_STOP}}};
    for (const auto &[btn, act] : acts)
        connect(btn, &QPushButton::clicked, this, [this, a = act] { on_autorun_act(a); });
    connect(btnClear, &QPushButton::clicked, this, &AutoRun::on_clear);
    connect(btnCopy, &QPushButton::clicked, this, &AutoRun::on_copy_rows);
    connect(btnClose, &QPushButton::clicked, this, &AutoRun::close);
    appwin()->add_debug_vars({{S("autorun"), QVariant::fromValue<QObject *>(this)}});
}

void AutoRun::retranslate_self()
{
    setWindowTitle(fent(S("AUTORUN")));
    lbTitle->setText(fent(S("AUTORUN")).toUpper());
    update_tor_unit();
    btnJobRunEn->setText(fent(S("JOBRUN_EN")));
    btnJobRunDis->setText(fent(S("JOBRUN_DIS")));
    btnAutoRunEn->setText(fent(S("AUTORUN_EN")));
    btnAutoRunDis->setText(fent(S("AUTORUN_DIS")));
    btnStart->setText(fent(S("START_WORK")));
    btnStop->setText(fent(S("STOP_WORK")));
    btnClear->setText(fent(S("CLEAR")));
    btnCopy->setText(fent(S("COPY")));
    btnClose->setText(fent(S("CLOSE")));
    update_act_st();
    if (!m_tb) return; // the first translation, while the form is built
    m_tb->retranslate();
    update_row_range();
}

void AutoRun::update_tor_unit()
{
    const QString unit = m_tor_unit >= 0 ? fent(S(TOR_UNITS[size_t(m_tor_unit)])) : fent(S("ERRs"));
    lbUnit->setText(fent(S("TOR_UNIT")) + QChar(0xFF1A) + unit);
}

// ---- Opening and the switch ---------------------------------------------------------

void AutoRun::expose_self()
{
    // The result log persists across showings of the same tool. It is cleared only on the first
    // showing or when a different serial number is shown.
    if (!m_last_sn || *m_last_sn != m_tool_sn) {
        m_last_sn = m_tool_sn;
        m_count = 0;
        m_recs.clear();
        m_tb->remove_all();
    }
    lbTool->setText(m_tool_name);
    update_tor_unit();
    m_curr_act.reset();
    m_curr_act_st = std::monostate{};
    lbCurrActSt->clear();
    update_row_range();
    // Each showing starts by waiting for the job switch with the main widget disabled; Start stays
    // disabled until an enable mode is confirmed.
    m_err_closing = false;
    m_job_switching = true;
    lbCurrAct->setText(fent(S("TOOL_JOB_SWICHING")));
    wxMain->setEnabled(false);
    disable_actions(false, true, false);

    // Dropped first, so a repeat showing never holds two connections to the same signal.
    disconnect_signals();
    AppWin *aw = appwin();
    m_conns << connect(aw, &AppWin::signal_fasn_data_update, this, &AutoRun::on_fasn_data_update)
            << connect(aw, &AppWin::signal_tool_conn_changed, this, &AutoRun::on_tool_conn_changed)
            << connect(aw, &AppWin::signal_procctrl_set_done, this, &AutoRun::on_autorun_act_done);
    // Kept apart from m_conns so it can be dropped as soon as the switch is confirmed while the
    // other connections stay.
    m_switch_conn =
        connect(aw, &AppWin::signal_sa_job_switched, this, &AutoRun::on_sa_job_switched);
    aw->switch_sa_job(m_tool_sn, m_tool_jblk, 1);
}

void AutoRun::disconnect_signals()
{
    for (const auto &c : std::as_const(m_conns))
        disconnect(c);
    m_conns.clear();
    disconnect(m_switch_conn);
}

void AutoRun::on_sa_job_switched(const QString &sn)
{
    // Only the tested tool's answer confirms its switch.
    if (!m_job_switching || sn != m_tool_sn) return;
    lbCurrAct->clear();
    wxMain->setEnabled(true);
    m_job_switching = false;
    // Later switch answers are no longer needed.
    disconnect(m_switch_conn);
}

// ---- Actions -----------------------------------------------------------------------

void AutoRun::disable_actions(bool dis, bool dis_start, bool dis_stop)
{
    for (QPushButton *b : {btnJobRunEn, btnJobRunDis, btnAutoRunEn, btnAutoRunDis})
        b->setEnabled(!dis);
    btnStart->setEnabled(!dis_start);
    btnStop->setEnabled(!dis_stop);
}

void AutoRun::on_autorun_act(int act)
{
    // Pressing the action that is already current sends it again without changing the display or
    // the buttons.
    if (!m_curr_act || act != *m_curr_act) {
        // The range test relies on the four mode codes lying between PROC_JOBRUN_EN and
        // PROC_AUTORUN_DIS. A mode action shows "..." and disables every button until its answer
        // arrives.
        if (act >= PROC_JOBRUN_EN && act <= PROC_AUTORUN_DIS) {
            m_curr_act = act;
            m_curr_act_st = S("...");
            disable_actions(true, true, true);
        } else {
            // For Start and Stop, the status names the action only while the current mode is an
            // enable mode. Start disables the mode buttons and itself. Stop re-enables the mode
            // buttons, and enables Start only under an enable mode.
            const bool enabled =
                m_curr_act && (*m_curr_act == PROC_JOBRUN_EN || *m_curr_act == PROC_AUTORUN_EN);
            m_curr_act_st = enabled ? ActSt(act) : ActSt(std::monostate{});
            const bool start = act == PROC_START;
            disable_actions(start, start || !enabled, false);
        }
        update_act_st();
    }
    appwin()->set_procctrl(m_tool_sn, act);
}

void AutoRun::on_autorun_act_done(const QString &sn, int act, int)
{
    if (sn != m_tool_sn || m_err_closing) return;
    // Only a mode action still waiting with "..." can be confirmed; answers to Start and Stop
    // change nothing here.
    const QString *st = std::get_if<QString>(&m_curr_act_st);
    if (!st || *st != S("...")) return;
    // A late answer to another action never confirms the mode now waited for.
    if (!m_curr_act || act != *m_curr_act) return;
    m_curr_act_st = S("OK");
    update_act_st();
    const bool enabled = *m_curr_act == PROC_JOBRUN_EN || *m_curr_act == PROC_AUTORUN_EN;
    // After OK the mode buttons come back, and Start comes back only if the mode enables running.
    disable_actions(false, !enabled, false);
    MsgBoxOpts o;
    o.pos = RelPos{0.5, 0.48};
    appwin()->open_infobox(fent(act_ent(*m_curr_act)), QString(), 0, {}, o);
}

void AutoRun::update_act_st()
{
    lbCurrAct->setText(m_curr_act ? fent(act_ent(*m_curr_act)) : QString());
    // The status variant holds either a literal to show, an action code to translate, or nothing.
    if (const auto *t = std::get_if<QString>(&m_curr_act_st))
        lbCurrActSt->setText(*t);
    else if (const auto *code = std::get_if<int>(&m_curr_act_st))
        lbCurrActSt->setText(fent(act_ent(*code)));
    else
        lbCurrActSt->clear();
}

// ---- Results and the copy range ------------------------------------------------------

void AutoRun::on_fasn_data_update(const QString &sn, const Record &data)
{
    if (sn != m_tool_sn || m_err_closing) return;
    // The table and m_recs drop their oldest entry together, so a row's 1-based number still
    // indexes m_recs when copying.
    if (m_recs.size() >= size_t(MAX_LIST_ROWS)) {
        m_recs.pop_front();
        m_tb->remove_row(0);
    }
    // A result whose unit differs from the tool's unit is logged, and from then on the dialog uses
    // that unit, so later torques get its decimals. A missing unit reads as 0.
    const qint64 unit = data.value(S("torque_unit")).toLongLong();
    if (unit != m_tor_unit) {
        const auto key = [](qint64 u) {
            return is_tor_unit(u) ? QString::fromLatin1(TOR_UNITS[size_t(u)]) : QString::number(u);
        };
        qCritical("%s", qUtf8Printable(S("dataout torque unit changed ") + key(m_tor_unit) +
                                       S(" -> ") + key(unit)));
        set_tor_unit(unit);
        update_tor_unit();
    }
    // The raw torque is scaled down by 10000: 125000 with one decimal shows as "12.5".
    const QString tor =
        QString::number(data.value(S("fasten_torque")).toDouble() / 10000.0, 'f', m_tor_dps);
    // Neither Clear nor dropped rows reset the count, so it keeps numbering the whole run.
    ++m_count;
    m_recs.push_back(tor);
    const int row = m_tb->insert_row() - 1;
    // The English locale gives the same group separators whatever the UI language, for example
    // 1,234.
    m_tb->set_item(row, COL_CNT, QLocale(QLocale::English).toString(m_count));
    m_tb->set_item(row, COL_TOR, tor);
    // Selecting the new row makes the copy range follow the latest results.
    m_tb->setCurrentCell(row, COL_CNT);
    update_row_range();
}

void AutoRun::update_row_range()
{
    const int r = m_tb ? m_tb->currentRow() : -1;
    m_rowrng =
        row_range(r >= 0 ? std::optional<int>(r) : std::nullopt, m_tb ? m_tb->rowCount() : 0);
    if (!m_rowrng)
        lbCopyCnt->clear();
    else
        lbCopyCnt->setText(
            fent(S("ROW_A2B"), {{S("a"), m_rowrng->first}, {S("b"), m_rowrng->second}}));
}

void AutoRun::on_clear()
{
    m_recs.clear();
    m_tb->remove_all();
    update_row_range();
}

void AutoRun::on_copy_rows()
{
    if (!m_rowrng) return;
    QStringList lines;
    // Also stops at the size of m_recs, and turns the 1-based row numbers into 0-based indexes.
    for (int i = m_rowrng->first; i <= m_rowrng->second && i <= int(m_recs.size()); ++i)
        lines << m_recs[size_t(i - 1)];
    // One torque per line, without the count column.
    QGuiApplication::clipboard()->setText(lines.join(u'\n'));
}

// ---- Disconnection and closing -----------------------------------------------------

void AutoRun::on_tool_conn_changed(bool connected, const Record &auth)
{
    // Only this tool's disconnection counts, and only once. After that, m_err_closing also makes
    // results and action answers be ignored until the next showing.
    if (connected || m_err_closing || auth.value(S("sn")).toString() != m_tool_sn) return;
    if (m_job_switching) {
        m_job_switching = false;
        lbCurrAct->setText(fent(S("ERROR")).toUpper());
        disconnect(m_switch_conn);
    }
    m_err_closing = true;
    // The dialog closes when the error box is answered, provided it still exists.
    QPointer<AutoRun> self(this);
    appwin()->open_errbox(fent(S("TOOL_CONN_ERROR")), fent(S("ERROR")), 0,
                          [self](const MsgBoxResult &) {
                              if (self) self->close();
                          });
}

void AutoRun::closeEvent(QCloseEvent *event)
{
    if (m_job_switching) {
        // Never confirmed: the tool was not switched, so nothing to stop.
        m_job_switching = false;
        disconnect(m_switch_conn);
    } else if (isVisible()) {
        appwin()->set_procctrl(m_tool_sn, PROC_STOP);
    }
    event->accept();
    // Hiding runs hideEvent, which drops the signal connections.
    hide();
}

void AutoRun::reject()
{
    // Escape and any other reject go through closeEvent, so they also send Stop to a confirmed
    // run.
    close();
}

void AutoRun::hideEvent(QHideEvent *event)
{
    // Disconnecting on every hide means a hidden dialog ignores results and action answers.
    if (inited()) disconnect_signals();
    BaseDialog::hideEvent(event);
}
