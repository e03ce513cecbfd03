// What the tool pages leave in the log while they are built, filled, shown
// and resized: nothing about sizes their style sheets ask for or pictures
// painted on nothing. Such lines, hundreds in half an hour of use, hid the
// warnings that count. Each page is shown with two tools connected (rows,
// cell and corner buttons), then resized from nothing up to full screen.

#include "core/lang.h"
#include "qtx/fontset.h"
#include "simstation.h"
#include "views/frame/resbundle.h"
#include "views/tools/mbusconf.h"
#include "views/tools/toolconf.h"
#include "views/tools/toolreg.h"

#include <QRegularExpression>

using namespace simstation;

namespace {

const QRegularExpression
    kNoise(QStringLiteral("setMaximumSize|setMinimumSize|QPainter::begin|Paint device returned"));

void resize_through(QWidget &page)
{
    for (const QSize &sz : {QSize(0, 0), QSize(1, 1), QSize(320, 200), QSize(1218, 720),
                            QSize(1920, 1080), QSize(1218, 724)}) {
        page.resize(sz);
        QCoreApplication::processEvents();
    }
}

void shown_and_resized(QWidget &page)
{
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    resize_through(page);
    page.hide();
    page.show();
    resize_through(page);
}

} // namespace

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
        QTest::failOnWarning(kNoise);
        ToolRegHost h;
        h.sa = sa;
        ToolReg page(&m_st.aw, h);
        shown_and_resized(page);
    }

    void modbus_mapping()
    {
        QTest::failOnWarning(kNoise);
        MbusConf page(&m_st.aw);
        shown_and_resized(page);
    }

    void tool_settings()
    {
        QTest::failOnWarning(kNoise);
        ToolConf page(&m_st.aw);
        shown_and_resized(page);
    }
};

QTEST_MAIN(TstPageLog)
#include "tst_pagelog.moc"
