/*
 * A page that lets the user choose which optional history columns are shown, with one check box
 * per HIST_FIELDS entry. m_sts mirrors the boxes and m_org_sts holds the stored choice. Save is
 * enabled only while the two differ. m_selcnt keeps the select-all box in step. data_ready guards
 * every handler, so changes made while loading or hidden are ignored.
 */
#include "views/data/datafields.h"

#include "core/textlit.h"

#include "core/lang.h"
#include "store/store.h"
#include "views/data/histcols.h"
#include "views/frame/appwin.h"

#include <QCheckBox>
#include <QPointer>
#include <QSignalBlocker>

DataFields::DataFields(AppWin *appwin, QWidget *parent) : BasePage(appwin, parent)
{
    setObjectName(S("DataFields"));
}

void DataFields::setup_ui()
{
    setupUi(this);
    for (int i = 0; i < HIST_FIELD_CNT; ++i)
        m_boxes.append(findChild<QCheckBox *>(S("cb%1").arg(i)));
    m_sts.fill(false, HIST_FIELD_CNT);
    m_org_sts = m_sts;
}

void DataFields::retranslate_self()
{
    lbTitle->setText(fent(S("SEL_DATA_FIELDS")));
    cbSelAll->setText(fent(S("SEL_ALL")));
    for (int i = 0; i < HIST_FIELD_CNT; ++i)
        m_boxes.at(i)->setText(fent(QString::fromLatin1(HIST_FIELDS[size_t(i)].ent)));
    btnSave->setText(fent(S("SAVE")));
    btnClose->setText(fent(S("CLOSE")));
}

void DataFields::init_self()
{
    for (int i = 0; i < HIST_FIELD_CNT; ++i)
        connect(m_boxes.at(i), &QCheckBox::toggled, this,
                [this, i](bool st) { on_cb_toggled(i, st); });
    connect(cbSelAll, &QCheckBox::toggled, this, &DataFields::on_selall_toggled);
    connect(btnSave, &QPushButton::clicked, this, &DataFields::on_save_clicked);
    connect(btnClose, &QPushButton::clicked, this, &DataFields::on_close_clicked);
    appwin()->add_debug_vars({{S("datafields"), QVariant::fromValue<QObject *>(this)}});
}

void DataFields::update_data()
{
    set_data_ready(false);
    const Record &fields = store().datafield;
    m_selcnt = 0;
    for (int i = 0; i < HIST_FIELD_CNT; ++i) {
        // A field is on when its stored value is a non-zero integer.
        const bool on =
            fields.value(QString::fromLatin1(HIST_FIELDS[size_t(i)].name)).toLongLong() != 0;
        m_boxes.at(i)->setChecked(on);
        m_sts[i] = on;
        m_selcnt += on ? 1 : 0;
    }
    m_org_sts = m_sts;
    m_orgcnt = m_selcnt;
    set_selall(m_selcnt == HIST_FIELD_CNT);
    btnSave->setEnabled(false);
    set_data_ready(true);
}

void DataFields::on_hidden()
{
    // Toggles while hidden are ignored until the next update_data.
    set_data_ready(false);
}

void DataFields::set_selall(bool st)
{
    // The box is blocked so that setting it does not run on_selall_toggled and check or clear
    // every box.
    const QSignalBlocker block(cbSelAll);
    cbSelAll->setChecked(st);
}

void DataFields::on_cb_toggled(int idx, bool st)
{
    // A repeated state is ignored so that m_selcnt cannot drift.
    if (!data_ready() || idx < 0 || idx >= HIST_FIELD_CNT || m_sts[idx] == st) return;
    m_sts[idx] = st;
    m_selcnt += st ? 1 : -1;
    set_selall(m_selcnt == HIST_FIELD_CNT);
    update_save_button();
}

void DataFields::on_selall_toggled(bool st)
{
    if (!data_ready()) return;
    for (QCheckBox *cb : std::as_const(m_boxes)) {
        // Each box is blocked so that on_cb_toggled does not run for every box. The state is then
        // set in one step.
        const QSignalBlocker block(cb);
        cb->setChecked(st);
    }
    m_sts.fill(st, HIST_FIELD_CNT);
    m_selcnt = st ? HIST_FIELD_CNT : 0;
    update_save_button();
}

void DataFields::update_save_button()
{
    if (!data_ready()) return;
    btnSave->setEnabled(m_sts != m_org_sts);
}

void DataFields::on_save_clicked()
{
    Record fields;
    for (int i = 0; i < HIST_FIELD_CNT; ++i)
        fields.insert(QString::fromLatin1(HIST_FIELDS[size_t(i)].name), qint64(m_sts[i] ? 1 : 0));
    // A failed write was shown by the facade; the choice stays for another try.
    if (!appwin()->update_datafields(fields)) return;
    m_org_sts = m_sts;
    m_orgcnt = m_selcnt;
    update_save_button();

    QString vname = fent(S("DATA_FIELDS"));
    // The capitals are adjusted, so a text such as "DATA FIELDS" becomes "Data fields".
    vname = vname.left(1).toUpper() + vname.mid(1).toLower();
    QPointer<DataFields> self(this);
    appwin()->open_infobox(fent(S("MSG_CHANGE_REC_DONE"), {{S("vname"), vname}}), {}, 0,
                           [self](const MsgBoxResult &) {
                               if (self) self->appwin()->goto_page(S("histlist"));
                           });
}

void DataFields::on_close_clicked()
{
    appwin()->goto_page(S("histlist"));
}
