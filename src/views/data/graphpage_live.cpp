// The live curve graph page: the tool it follows, connections and
// disconnections, sequence onsets and results.

#include "views/data/graphpage.h"

#include "core/textlit.h"

#include "core/debug.h"
#include "core/lang.h"
#include "qtx/showpacer.h"
#include "store/recdefs.h"
#include "store/store.h"
#include "store/store_utils.h"
#include "tooldata/tool_mdata.h"
#include "views/frame/common.h"

#include <QSignalBlocker>

// Keeps the live curve page's tool selector and shown result in step with the tools.
// update_data_live rebuilds the selector on each show, and the connection, selection, onset and
// result handlers adjust it afterwards. m_tool_sns holds the serials in the selector's item order,
// so serial i belongs to item i. Every change of tool runs setup_tool_relatives, which sets the
// connection look, sample rate and unit, before setup_fasn_info, which loads the onset, result and
// curve to draw. Results are drawn through a pacer rather than on each signal.
void GraphPage::set_placeholder(const QString &text)
{
    cbxTool->setPlaceholderText(text);
}

void GraphPage::update_data_live()
{
    const ToolConnList conns = tool_conn_list();
    const QStringList &sns = conns.sns;
    const QStringList &texts = conns.texts;
    // Signals stay blocked while items are cleared and re-added, so on_tool_select_changed does
    // not run for the passing indexes; the index is set once below.
    const QSignalBlocker block(cbxTool);
    cbxTool->clear();
    cbxTool->addItems(texts);
    int idx = -1;
    // With no tool chosen, the first connected one is taken; a tool that is still connected keeps
    // its place and takes its current text.
    if (!m_curr_tool_sn) {
        if (!sns.isEmpty()) {
            idx = 0;
            m_curr_tool_sn = sns.first();
            m_curr_tool_text = texts.first();
        }
    } else if (const qsizetype i = sns.indexOf(*m_curr_tool_sn); i >= 0) {
        idx = int(i);
        m_curr_tool_text = texts.at(i);
    } else {
        // Gone while the page was hidden: the store's snapshot when it kept
        // one, else what the page showed.
        if (const std::optional<FasnStat> st = store().get_offline_fasnstat(*m_curr_tool_sn)) {
            m_curr_tool_text = st->tool_text;
            // A snapshot rate that is not positive falls back to 0.5.
            m_sr = st->curve_sr > 0 ? st->curve_sr : 0.5;
            const qint64 unit = st->tor_unit.toLongLong();
            // A null unit leaves the page's unit as it is.
            if (!st->tor_unit.isNull() && unit != m_src_unit) update_src_unit(int(unit));
            m_seq_onset = st->seq_onset;
            m_fasn_data = st->fasn_data;
            m_curve_rawdata = st->done_curve_rawdata;
        }
        set_placeholder(m_curr_tool_text);
    }
    // Stays -1 for a tool that is gone, so the placeholder with its text shows.
    cbxTool->setCurrentIndex(idx);
    // Assigned before setup_tool_relatives, which picks the connected or disconnected look by
    // whether the serial is in m_tool_sns.
    m_tool_sns = sns;
    setup_tool_relatives();
    setup_fasn_info();
}

void GraphPage::setup_tool_relatives(const std::optional<Record> &auth)
{
    // With no tool: the empty-selection look, offline state, and the graph's home slot cleared.
    if (!m_curr_tool_sn) {
        set_placeholder(fent(S("TOOL_SEL_EMPTY")));
        cbxTool->setStyleSheet(QString(CSS_CBX_NOSEL));
        lbConnSt->clear();
        m_curr_tool_st = ToolconnSt::TOOLCONN_ST_OFFLINE;
        store().change_home_tool(HOME_SLOT_GRAPH, QString());
        return;
    }
    const QString sn = *m_curr_tool_sn;
    cbxTool->setStyleSheet(QString(m_tool_sns.contains(sn) ? CSS_CBX_CONN : CSS_CBX_DISCONN));
    m_curr_tool_st = store().check_tool_conn_state(sn);
    if (m_curr_tool_st != ToolconnSt::TOOLCONN_ST_OFFLINE) {
        lbConnSt->clear();
        // An auth record handed in (a fresh connection) is used as is; otherwise it is read from
        // the store's connection under the store mutex.
        std::optional<Record> rec = auth;
        if (!rec) {
            const auto lock = store().mutex.scope();
            if (const ToolConnPtr conn = store().tool_conn_locked(sn)) rec = conn->auth();
        }
        if (!rec) {
            peekerr("graph page: tool", sn, "has no connection record");
            // Returning here skips change_home_tool, so the home slot keeps its earlier tool.
            return;
        }
        m_sr = tool_sample_rate(*rec);
        const int unit =
            tor_unit_or(rec->value(S("tool")).value<Record>(), S("Torque_Unit"), m_src_unit);
        if (unit != m_src_unit) update_src_unit(unit);
    } else {
        lbConnSt->setPixmap(m_pix_offline);
    }
    store().change_home_tool(HOME_SLOT_GRAPH, sn);
}

void GraphPage::setup_fasn_info()
{
    if (!m_curr_tool_sn) {
        init_fasn_info();
        return;
    }
    const QString sn = *m_curr_tool_sn;
    // Offline, the values already in the members (the store's snapshot or what was last shown) are
    // drawn as they are.
    if (m_curr_tool_st == ToolconnSt::TOOLCONN_ST_OFFLINE) {
        if (!m_seq_onset) {
            init_fasn_info();
            return;
        }
    } else {
        std::optional<Record> onset, fasn;
        {
            const auto lock = store().mutex.scope();
            if (const auto it = store().seq_onset.constFind(sn); it != store().seq_onset.cend())
                onset = *it;
            if (const auto it = store().fasn_data.constFind(sn); it != store().fasn_data.cend())
                fasn = *it;
        }
        // Nothing is shown for a tool before its first sequence onset.
        if (!onset) {
            init_fasn_info();
            return;
        }
        m_seq_onset = onset;
        m_fasn_data = fasn;
        m_curve_rawdata = store().curve_recs.value(sn).done;
    }
    // Without a result only the result fields are reset, but the curve is still redrawn from
    // m_curve_rawdata.
    if (m_fasn_data)
        update_fasn_data();
    else
        reset_fasn_data();
    update_fasn_curve();
}

void GraphPage::on_tool_select_changed(int idx)
{
    // Ignored until the page's data is ready, and for -1, which the combo reports when emptied or
    // deselected.
    if (!data_ready() || idx < 0 || idx >= m_tool_sns.size()) return;
    m_curr_tool_sn = m_tool_sns.at(idx);
    m_curr_tool_text = cbxTool->itemText(idx);
    setup_tool_relatives();
    setup_fasn_info();
}

void GraphPage::on_tool_conn_changed(bool connected, const Record &auth)
{
    if (!data_ready()) return;
    // Blocked so the adding, removing and selecting below do not reach on_tool_select_changed.
    const QSignalBlocker block(cbxTool);
    const QString sn = auth.value(S("sn")).toString();
    const qsizetype i = m_tool_sns.indexOf(sn);
    if (connected) {
        if (i >= 0) {
            peekerr("new connected", sn, "in tool_sns");
            return;
        }
        // Serial and item are appended together, keeping m_tool_sns aligned with the combo's
        // items.
        m_tool_sns.append(sn);
        cbxTool->addItem(make_tool_selitem_text(auth));
        if (!m_curr_tool_sn) m_curr_tool_sn = sn;
        // A tool that is not the current one is only listed; a current tool that reconnects is
        // selected again and set up with its new auth.
        if (*m_curr_tool_sn != sn) return;
        const int idx = int(m_tool_sns.size() - 1);
        cbxTool->setCurrentIndex(idx);
        m_curr_tool_text = cbxTool->itemText(idx);
        setup_tool_relatives(auth);
        setup_fasn_info();
        return;
    }
    if (i < 0) {
        peekerr("disconnected", sn, "not in tool_sns");
        return;
    }
    // Read before removal; it becomes the placeholder.
    const QString text = cbxTool->itemText(int(i));
    m_tool_sns.removeAt(i);
    cbxTool->removeItem(int(i));
    if (m_curr_tool_sn != sn) return;
    // The result and curve shown stay until another tool is chosen.
    cbxTool->setCurrentIndex(-1);
    set_placeholder(text);
    // The tool is no longer in m_tool_sns, so it gets the disconnected look; setup_fasn_info is
    // not run.
    setup_tool_relatives();
}

void GraphPage::on_fasn_data_update(const QString &sn, const Record &d)
{
    if (m_curr_tool_sn != sn) return;
    // Every result is the newest one; the page draws what is newest when
    // its pacer runs.
    m_fasn_data = d;
    m_curve_rawdata = store().curve_recs.value(sn).done;
    // The pacer is made on the first result, parented to the page, and runs show_news.
    if (!m_news_pacer) m_news_pacer = new ShowPacer([this] { show_news(); }, SHOW_NEWS_MS, this);
    m_news_pacer->request();
}

bool GraphPage::news_due() const
{
    // False until the first result has created the pacer.
    return m_news_pacer && m_news_pacer->due();
}

void GraphPage::show_news()
{
    // Hidden meanwhile: the curve buffers are another page's now, and the
    // next show draws from the store anyway.
    if (!data_ready() || !m_fasn_data) return;
    update_fasn_data();
    update_fasn_curve();
}

void GraphPage::on_seq_onset_update(const QString &sn, const Record &d)
{
    if (m_curr_tool_sn != sn) return;
    m_seq_onset = d;
    // A result already held stays; the result fields are reset only when none is held.
    if (!m_fasn_data) reset_fasn_data();
}
