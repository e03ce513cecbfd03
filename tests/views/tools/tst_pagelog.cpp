// What the tool pages leave in the log while they are built, filled, shown
// and resized: nothing about sizes their style sheets ask for or pictures
// painted on nothing. Such lines, hundreds in half an hour of use, hid the
// warnings that count. Each page is shown with two tools connected (rows,
// cell and corner buttons), then resized from nothing up to full screen.

#include "core/lang.h"
#include "qtx/fontset.h"
#include "simstation.h"
#include "support/widgetnoise.h"
#include "views/frame/resbundle.h"
#include "views/tools/mbusconf.h"
#include "views/tools/toolconf.h"
#include "views/tools/toolreg.h"

using namespace simstation;

class TstPageLog : public QObject
{
    Q_OBJECT

    Station m_st;
    std::unique_ptr<SimClient> a, b;

private slots:
    void initTestCase()
    {
        lang().setup(LANG_EN);
        init_icon_bundle();
        install_font_stand_ins();
        QVERIFY(m_st.start());
        a = m_st.tool(S("PL-01"), S("L1"));
        b = m_st.tool(S("PL-02"), S("L2"));
        QVERIFY(a && b);
    }
    void cleanupTestCase()
    {
        m_st.reset({a.get(), b.get()});
        a.reset();
        b.reset();
        m_st.stop();
    }

    void tool_register_both_forms_data()
    {
        QTest::addColumn<bool>("sa");
        QTest::newRow("standalone jobs") << true;
        QTest::newRow("registry") << false;
    }
    void tool_register_both_forms()
    {
        QFETCH(bool, sa);
        fail_on_widget_noise();
        ToolRegHost h;
        h.sa = sa;
        ToolReg page(&m_st.aw, h);
        shown_and_resized(page);
    }

    void modbus_mapping()
    {
        fail_on_widget_noise();
        MbusConf page(&m_st.aw);
        shown_and_resized(page);
    }

    void tool_settings()
    {
        fail_on_widget_noise();
        ToolConf page(&m_st.aw);
        shown_and_resized(page);
    }
};

QTEST_MAIN(TstPageLog)
#include "tst_pagelog.moc"
