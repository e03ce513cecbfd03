#pragma once
// The delay-sequence editor: the name of a delay sequence of the job being
// configured and its delay in seconds (0 to 60, two decimals). It loads on
// every show and saves through the facade, then returns to the sequence
// list. GUI thread only.

#include "ui_delayconf.h"
#include "views/jobs/specseqpage.h"

class DelayConf : public SpecSeqPage, public Ui_DelayConf
{
    Q_OBJECT

public:
    explicit DelayConf(AppWin *appwin, QWidget *parent = nullptr);

protected:
    void setup_ui() override;
    void retranslate_self() override;
};
