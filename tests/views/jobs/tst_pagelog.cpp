// What the job pages leave in the log while they are built, filled, shown
// and resized: nothing about sizes their style sheets ask for or pictures
// painted on nothing. Such lines, hundreds in half an hour of use, hid the
// warnings that count. Each page is shown with rows (and their cell
// buttons), then resized from nothing up to full screen.

#include "jobsfixture.h"

#include "support/widgetnoise.h"
#include "views/jobs/bclist.h"
#include "views/jobs/joblist.h"
#include "views/jobs/seqconf.h"
#include "views/jobs/seqlist.h"
#include "views/jobs/stepconf.h"

#include <QtTest>

using namespace jobsfix;

class TstPageLog : public PageTest
{
    Q_OBJECT

    template <class Page> void quiet(const QVariant &arg = {})
    {
        fail_on_widget_noise();
        m_win->page_args = arg;
        {
            Page page(m_win.get());
            shown_and_resized(page);
        }
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase() { init_gui(); }

    void init()
    {
        start();
        m_db->seed_job(1, 3, 3);
        m_db->seed_jobs(2, 4);
        m_db->db().execute(sql_insert(
            S("barcode"),
            m_db->row("barcode",
                      {{S("barcode"), S("BC-1")}, {S("mask_count"), 4}, {S("selected_job"), 1}})));
        m_db->reload();
        store().setup_curr_conf_job(1);
    }

    void cleanup()
    {
        std::unique_ptr<QWidget> none;
        stop(none);
    }

    void job_list() { quiet<JobList>(); }
    void sequence_list() { quiet<SeqList>(); }
    void barcode_list() { quiet<BcList>(); }
    void sequence_page() { quiet<SeqConf>(0); }
    void step_editor() { quiet<StepConf>(0); }
};

QTEST_MAIN(TstPageLog)
#include "tst_pagelog.moc"
