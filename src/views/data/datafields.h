#pragma once
// The history field page: one check box per optional column of the history
// list, a select-all box, Save (enabled while the choice differs from the
// stored one) and Close. Anyone may use it, logged in or not. Every show
// drops unsaved changes and loads the stored switches. GUI thread only.

#include "ui_datafields.h"
#include "views/frame/basepage.h"

#include <QList>

class QCheckBox;

class DataFields : public BasePage, public Ui_DataFields
{
    Q_OBJECT

public:
    explicit DataFields(AppWin *appwin, QWidget *parent = nullptr);

    int allcnt() const { return int(m_boxes.size()); }
    int selcnt() const { return m_selcnt; }
    const QList<bool> &sts() const { return m_sts; }
    QCheckBox *box(int idx) const { return m_boxes.value(idx); }

    void on_cb_toggled(int idx, bool st);
    void on_selall_toggled(bool st);
    void update_save_button();
    void on_save_clicked();
    void on_close_clicked();

protected:
    void setup_ui() override;
    void retranslate_self() override;
    void init_self() override;
    void update_data() override;
    void on_hidden() override;

private:
    void set_selall(bool st);

    QList<QCheckBox *> m_boxes;
    QList<bool> m_sts;
    QList<bool> m_org_sts;
    int m_selcnt = 0;
    int m_orgcnt = 0;
};
