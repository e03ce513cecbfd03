/*
 * Builds the delay-sequence form on the shared SpecSeqPage and sets its texts. bind hands the base
 * the widgets it drives.
 */
#include "views/jobs/delayconf.h"

#include "core/lang.h"
#include "core/textlit.h"
#include "views/frame/confqss.h"

DelayConf::DelayConf(AppWin *appwin, QWidget *parent)
    : SpecSeqPage(appwin, SeqType::SEQ_TYPE_DELAY, "delayconf", parent)
{
}

void DelayConf::setup_ui()
{
    // The sheet reaches every child the form makes after it.
    setStyleSheet(QssSheet::conf_base().text());
    setupUi(this);
    wxFooter->setAttribute(Qt::WA_StyledBackground);
    bind({wxMainForm, lbJobNameVal, lbSeqId, lbSeqIdVal, lbSeqName, lbTime, leSeqName, leTime,
          btnSave, btnClose});
}

void DelayConf::retranslate_self()
{
    lbJobName->setText(fent(S("JOB_NAME")));
    lbSeqId->setText(fent(S("SEQX_ID")));
    lbSeqName->setText(fent(S("SEQX_NAME")));
    lbTime->setText(fent(S("DELAY_TIME")));
    lbTimeUnit->setText(fent(S("TM_SEC")));
    btnClose->setText(fent(S("CLOSE")));
    // The three spare labels of the form are emptied at each retranslation.
    for (QLabel *lb : {label, label_2, label_3})
        lb->clear();
    // The texts that depend on the add or edit mode are left to retranslate_mode.
    retranslate_mode();
}
