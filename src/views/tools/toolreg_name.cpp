/*
 * Drives the paging button and in-place renaming of tools on the tool register page. The paging
 * button sends PROC_FIND to a tool and stays disabled and styled until that command's done report
 * comes back. Renaming works on the name cell of either table. create_toolname_editor builds a
 * CellEdit that carries the table, the serial and the old name. eventFilter catches Enter on text
 * the validator refuses. on_toolname_editing_finished decides whether to keep the new name, and
 * update_toolname stores it through appwin(). When the tool is connected, m_changing_tool_name and
 * the loading overlay stay pending until on_tool_name_written reports the write for that serial.
 */
#include "views/tools/toolreg.h"

#include "core/textlit.h"

#include "core/lang.h"
#include "qtx/base/baseloading.h"
#include "qtx/wxutils.h"
#include "qtx/xdefs.h"
#include "qtx/xitemdelegate.h"
#include "qtx/xtable.h"
#include "tooldata/proccodes.h"
#include "views/frame/appwin.h"
#include "views/frame/celledit.h"
#include "views/frame/validators.h"
#include "views/tools/toolreg_p.h"

#include <QKeyEvent>

using namespace toolreg_p;

// ---- Paging ---------------------------------------------------------------------------

void ToolReg::on_paging_clicked(QAbstractButton *btn, const QString &sn)
{
    // The style property lets the style sheet show the button as waiting, and the button stays
    // disabled until on_procctrl_set_done clears both.
    refresh_style_prop(btn, PAGING_PROP, S(PAGING_WAIT));
    btn->setEnabled(false);
    appwin()->set_procctrl(sn, PROC_FIND);
}

// Only a PROC_FIND done report for a tool still in m_conns restores the button, and the third
// argument is ignored.
void ToolReg::on_procctrl_set_done(const QString &sn, int act, int)
{
    if (act != PROC_FIND || !m_conns.contains(sn)) return;
    QAbstractButton *btn = paging_button(sn);
    if (!btn) return;
    // An empty QVariant removes the waiting value, so the style sheet draws the button normally
    // again.
    refresh_style_prop(btn, PAGING_PROP, QVariant());
    btn->setEnabled(true);
}

// ---- Renaming -------------------------------------------------------------------------

QWidget *ToolReg::create_toolname_editor(XTable *table, QWidget *parent, const QModelIndex &index)
{
    // Each table keeps its name in a different column, and only that column gets an editor from
    // here.
    const int col = table == m_tbConn ? int(CONN_NAME) : int(REG_NAME);
    if (index.column() != col) return nullptr;
    const QString sn = table == m_tbConn ? conn_sn(index.row()) : reg_sn(index.row());
    // Rows with no serial, such as empty registration slots, get no editor.
    if (sn.isEmpty()) return nullptr;
    auto *ed = new CellEdit(parent);
    // The longest allowed name is the upper end of RNG_TOOL_NAME.
    ed->setMaxLength(int(RNG_TOOL_NAME.end().toLongLong()));
    ed->setValidator(common_obj_name_validator());
    // The list layout is fixed: 0 is the table, 1 is the serial and 2 is the name when editing
    // began. eventFilter and on_toolname_editing_finished read it by these positions.
    ed->data = QVariantList{QVariant::fromValue<QObject *>(table), sn,
                            table->get_item_value(index.row(), col).toString()};
    connect(ed, &CellEdit::signal_editing_finished, this,
            [this, ed](bool enter, bool valid) { on_toolname_editing_finished(ed, enter, valid); });
    // Enter on a text the validator refuses is swallowed by the table's own
    // editor filter; a filter installed after it sees the key first.
    m_name_editor = ed;
    // The QPointer keeps the deferred install from touching an editor that was destroyed before
    // the next tick.
    next_tick(
        [this, ed = QPointer<CellEdit>(ed)] {
            if (ed) ed->installEventFilter(this);
        },
        this);
    return ed;
}

bool ToolReg::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses on the current name editor are handled here.
    if (event->type() == QEvent::KeyPress && watched == m_name_editor.data()) {
        const auto *k = static_cast<QKeyEvent *>(event);
        auto *ed = qobject_cast<CellEdit *>(watched);
        if (ed && is_enter_key(k->key()) && !ed->hasAcceptableInput()) {
            auto *table = qobject_cast<XTable *>(ed->data.toList().value(0).value<QObject *>());
            // The Enter is reported as refused, so the old name goes back into the editor and the
            // cell.
            on_toolname_editing_finished(ed, true, false);
            if (table) {
                // Closed without its text going into the cell, and without
                // a second report when it loses the focus.
                ed->blockSignals(true);
                // RevertModelCache closes the editor without committing its text to the model.
                emit table->delegate()->closeEditor(ed, QAbstractItemDelegate::RevertModelCache);
            }
            // Consuming the key keeps the table's own filter from handling it a second time.
            return true;
        }
    }
    return BasePage::eventFilter(watched, event);
}

void ToolReg::on_toolname_editing_finished(CellEdit *editor, bool enter_pressed, bool is_valid)
{
    const QVariantList d = editor->data.toList();
    auto *table = qobject_cast<XTable *>(d.value(0).value<QObject *>());
    const QString sn = d.value(1).toString();
    const QString old = d.value(2).toString();
    if (!table) return;
    const QString name = editor->text();
    // All four must hold. Enter on the unchanged name, Escape, or losing focus all count as not
    // taken, and the old name is restored.
    const bool take = enter_pressed && is_valid && !name.isEmpty() && name != old;
    const int col = table == m_tbConn ? int(CONN_NAME) : int(REG_NAME);
    // The table writes the editor's text into the cell after this: the editor
    // carries the name the cell is to show.
    if (!take) {
        // Both the editor and the cell get the old name, because the table copies the editor's
        // text into the cell afterwards.
        editor->setText(old);
        const int row = table->find_row(sn, table == m_tbConn ? CONN_SN : int(REG_SN));
        if (row >= 0) table->set_item(row, col, old);
        return;
    }
    update_toolname(table, sn, name, old);
    const int row = table->find_row(sn, table == m_tbConn ? CONN_SN : int(REG_SN));
    // The shown name can differ from what was typed, for example a tool's own name in the
    // connection table. So the editor is set to what the cell now holds.
    if (row >= 0) editor->setText(table->get_item_value(row, col).toString());
    // And once the table has written it, the cell's value follows its text.
    next_tick(
        [this, t = QPointer<XTable>(table), sn, col] {
            if (!t) return;
            const int r = t->find_row(sn, t == m_tbConn ? CONN_SN : int(REG_SN));
            if (r >= 0) {
                QTableWidgetItem *it = t->item(r, col);
                // Writing the cell's text back through set_item aligns the item's stored value
                // with the text the table has just written.
                if (it) t->set_item(r, col, it->text());
            }
        },
        this);
}

void ToolReg::show_tool_name(const QString &sn, const QString &name, bool in_conn, bool in_reg)
{
    // Each table is updated only where it has a row for this serial.
    if (in_conn) {
        const int r = conn_row(sn);
        if (r >= 0) m_tbConn->set_item(r, CONN_NAME, name);
    }
    if (in_reg) {
        const int r = reg_row(sn);
        if (r >= 0) m_tbReg->set_item(r, REG_NAME, name);
    }
}

void ToolReg::update_toolname(XTable *table, const QString &sn, const QString &name,
                              const QString &old_name)
{
    bool connected = false;
    {
        // The lock is held only for the lookup, not for the save that follows.
        const auto lock = store().mutex.scope();
        connected = bool(store().tool_conn_locked(sn));
    }
    if (connected) {
        // Only a connected tool gets the name written to it, so only then does the overlay wait
        // for on_tool_name_written.
        appwin()->loading().start(QStringLiteral(""), fent(S("CONFIGURING")));
        m_changing_tool_name = std::make_pair(sn, old_name);
    }
    const ToolNameSaved r = appwin()->save_tool_name(sn, name);
    // An empty stored name means the save failed. The pending change is dropped and the old name
    // shown again.
    if (r.name.isEmpty()) {
        // Not stored (the facade has shown why): nothing is written to the tool.
        if (connected) {
            m_changing_tool_name.reset();
            appwin()->loading().stop();
        }
        show_tool_name(sn, old_name, table == m_tbConn, table == m_tbReg);
        return;
    }
    // For an unregistered connected tool, the name the tool reports becomes its repr_name in the
    // local copy.
    if (r.tool_name && m_conns.contains(sn) && !r.registered)
        m_conns[sn].insert(S("repr_name"), *r.tool_name);
    if (table == m_tbReg) {
        // A rename from the registered table shows the stored name in both tables, in the
        // connection table only if the tool is connected.
        show_tool_name(sn, r.name, m_conns.contains(sn), true);
        return;
    }
    // From the connection table, a registered tool shows its stored name. An unregistered one
    // shows the tool's own name if given, else the stored name, and its registered row is left
    // alone.
    const QString shown = r.registered ? r.name : r.tool_name.value_or(r.name);
    show_tool_name(sn, shown, true, r.registered);
}

void ToolReg::on_tool_name_written(const QString &sn)
{
    // Reports for any serial other than the pending one are ignored.
    if (!m_changing_tool_name || m_changing_tool_name->first != sn) return;
    m_changing_tool_name.reset();
    // The overlay is closed with success 300 ms later, and only if it is still running.
    if (appwin()->loading().running())
        after_msec(
            300, [this] { handle_update_toolname_result(true); }, this);
}

void ToolReg::handle_update_toolname_result(bool okay)
{
    appwin()->loading().stop();
    // Failure adds the connection error text to the configuration failure message.
    if (!okay) open_errbox(fent(S("CONFIG_FAIL")) + S("\n") + fent(S("TOOL_CONN_ERROR")));
}
