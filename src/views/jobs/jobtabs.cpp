#include "views/jobs/jobtabs.h"

#include "core/textlit.h"
#include "store/recdefs.h"
#include "store/store.h"
#include "views/frame/appwin.h"
#include "views/jobs/delayconf.h"
#include "views/jobs/joblist.h"
#include "views/jobs/jobtree.h"
#include "views/jobs/msgconf.h"
#include "views/jobs/seqconf.h"
#include "views/jobs/seqlist.h"

JobTabs::JobTabs(AppWin *appwin, QHash<QString, PageFactory> stand_ins)
    : BaseTabs(appwin), m_stand_ins(std::move(stand_ins))
{
}

void JobTabs::setup_ui()
{
    setupUi(this);
}

void JobTabs::before_init_tabs()
{
    auto page = [this](const char *name, PageFactory own) {
        const QString key = S(name);
        return m_stand_ins.contains(key) ? m_stand_ins.value(key) : own;
    };
    set_tabdefs({
        {S("tree"), S("tree"), true, page("tree", page_of<JobTree>())},
        {S("joblist"), S("editjob"), false, page("joblist", page_of<JobList>())},
        {S("seqlist"), S("seq"), true, page("seqlist", page_of<SeqList>())},
        {S("fasnseq"), S("fasten"), true, page("fasnseq", page_of<SeqConf>())},
        {S("delayseq"), S("delay"), true, page("delayseq", page_of<DelayConf>())},
        {S("msgseq"), S("msgseq"), true, page("msgseq", page_of<MsgConf>())},
    });
}

void JobTabs::init_self()
{
    // The tree was current while the form was built; the container opens on
    // the job list.
    setCurrentWidget(tabJobList);
    // update_seq_tabs walks this map, so it must be filled first; with an empty map no editor tab
    // would be enabled.
    m_tabs = {{SeqType::SEQ_TYPE_FASN, tabFasnSeq},
              {SeqType::SEQ_TYPE_DELAY, tabDelaySeq},
              {SeqType::SEQ_TYPE_MSG, tabMsgSeq}};
    update_seq_tabs();
    AppWin *w = appwin();
    connect(w, &AppWin::signal_conf_job_changed, this, &JobTabs::update_seq_tabs);
    connect(w, &AppWin::signal_conf_seq_changed, this, &JobTabs::update_seq_tabs);
    connect(w, &AppWin::signal_set_curr_conf_seq_tab, this, &JobTabs::update_seqtype_tabs);
}

void JobTabs::update_seqtype_tabs(int seqtype)
{
    // -1 asks for the current sequence's type; without a current sequence the value stays -1 and
    // goes to from_int unchanged.
    if (seqtype == -1) {
        const Record &seq = store().curr_conf_seq();
        if (!seq.isEmpty()) seqtype = int(seq.value(S("sequence_type")).toLongLong());
    }
    const std::optional<SeqType> type = SEQ_TYPES.from_int(seqtype);
    // At most one editor tab is enabled, the one whose key equals the type; when from_int yields
    // no type, every key compares unequal and all three are disabled.
    for (auto it = m_tabs.cbegin(); it != m_tabs.cend(); ++it)
        enable_tabwx(it.value(), it.key() == type);
}

void JobTabs::update_seq_tabs()
{
    // The sequence list is usable only while the job cache holds at least one job; the editor tabs
    // are then judged from the current sequence.
    enable_tabwx(tabSeqList, !store().rec_jobs().isEmpty());
    update_seqtype_tabs(-1);
}
