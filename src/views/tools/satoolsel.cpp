/*
 * Shared helpers for the standalone job pages' tool combo. sa_fill_tool_combo copies the store's
 * tool connections under its mutex and refills the combo and the serial list in parallel, keeping
 * the chosen serial if it is still online. sa_show_tool_state reads the chosen tool's sync flags
 * to colour the combo and state label and to decide whether the page may use the tool.
 * sa_show_write_done ends a write or switch with its box.
 */
#include "views/tools/satoolsel.h"

#include "core/lang.h"
#include "core/textlit.h"
#include "qtx/base/baseloading.h"
#include "store/fasnstat.h"
#include "store/recdefs.h"
#include "store/store.h"
#include "store/store_utils.h"
#include "views/frame/appwin.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>

namespace {

QString satoolsel_color(const char *c)
{
    // Builds a "color:...;" style sheet fragment.
    return S("color:%1;").arg(QLatin1StringView(c));
}

} // namespace

void sa_fill_tool_combo(QComboBox *cbx, QStringList &sns, std::optional<QString> &curr)
{
    // Serials and auth records are copied under the lock, so the combo is filled without holding
    // it.
    QList<std::pair<QString, Record>> conns;
    {
        Store &st = store();
        const auto lock = st.mutex.scope();
        for (const ToolConnPtr &c : std::as_const(st.tool_conns))
            conns.append({c->mid(), c->auth()});
    }
    const QSignalBlocker block(cbx);
    sns.clear();
    cbx->clear();
    for (const auto &[sn, auth] : conns) {
        cbx->addItem(make_tool_selitem_text(auth));
        sns.append(sn);
    }
    if (sns.isEmpty()) {
        cbx->setCurrentIndex(-1);
        curr.reset();
        return;
    }
    // With serials A and B and a chosen C that went offline, A becomes the chosen tool.
    if (!curr || !sns.contains(*curr)) curr = sns.first();
    cbx->setCurrentIndex(int(sns.indexOf(*curr)));
}

SaToolState sa_show_tool_state(QComboBox *cbx, QLabel *label, const std::optional<QString> &curr,
                               const QStringList &sns, bool bs_lock)
{
    SaToolState out;
    // No tool: placeholder, grey combo, empty label, not usable.
    if (!curr) {
        cbx->setPlaceholderText(fent(S("TOOL_SEL_EMPTY")));
        cbx->setStyleSheet(satoolsel_color("#888"));
        label->clear();
        return out;
    }
    SynInfo syn;
    {
        const auto lock = store().mutex.scope();
        syn = store().syn_info.value(*curr);
    }
    const char *combo = "#888";
    const char *text = "#888";
    // Checked in this order: in settings, then awaiting confirmation, then the barcode switch
    // lock.
    if (syn.setting || syn.cfm_req || (bs_lock && syn.bs_locked)) {
        out.st_ent = syn.setting   ? S("IN_SETTINGS")
                     : syn.cfm_req ? S("PEDDING_CFM")
                                   : S("SW_DISABLED");
        combo = text = "#f33";
    } else {
        out.st_ent = TOOLCONN_STS.label(store().check_tool_conn_state(*curr));
        // A tool no longer listed still gets its connection-state label but keeps grey colours and
        // stays unusable.
        out.usable = sns.contains(*curr);
        if (out.usable) {
            // A usable tool gets a black combo text and a white state label.
            combo = "#000";
            text = "#fff";
        }
    }
    cbx->setStyleSheet(satoolsel_color(combo));
    label->setStyleSheet(satoolsel_color(text));
    label->setText(fent(out.st_ent));
    return out;
}

void sa_show_write_done(AppWin *appwin, bool okay)
{
    // The overlay stops before the box opens.
    appwin->loading().stop();
    if (okay)
        appwin->open_infobox(fent(S("CONFIG_DONE")));
    else
        appwin->open_errbox(fent(S("CONFIG_FAIL")) + u'\n' + fent(S("TOOL_CONN_ERROR")),
                            fent(S("ERROR")));
}
