#pragma once
// The job tab container: the job tree, the job list, the sequence and step
// list and the three sequence editors behind a vertical bar of image tabs.
// It decides which tabs may be used: the sequence list only while a job
// exists; of the editors only the one of the sequence type in force (the
// editor about to open, else the current sequence's type). Its connections
// to the facade last its whole life, so the tabs follow every change, also
// while it is hidden. Pages are made when their tab is first selected.
// GUI thread only.

#include "store/recdefs.h"
#include "ui_jobtabs.h"
#include "views/frame/basetabs.h"

#include <QHash>
#include <QMap>
#include <QString>

class JobTabs : public BaseTabs, public Ui_JobTabs
{
    Q_OBJECT

public:
    // stand_ins: pages to show in place of the container's own, by tab name
    // ("delayseq", "msgseq", ...): tests put stand-ins there.
    explicit JobTabs(AppWin *appwin, QHash<QString, PageFactory> stand_ins = {});

    // The editor tab of a sequence type (fastening, message, delay).
    QWidget *seqtype_tab(SeqType seqtype) const { return m_tabs.value(seqtype); }

public slots:
    // seqtype: a stored sequence type; -1: the current sequence's type (none
    // without one).
    void update_seqtype_tabs(int seqtype);
    void update_seq_tabs();

protected:
    void setup_ui() override;
    void before_init_tabs() override;
    void init_self() override;

private:
    QHash<QString, PageFactory> m_stand_ins;
    QMap<SeqType, QWidget *> m_tabs;
};
