// The barcode page against a simulated tool through the main worker: a
// barcode that the tool reports in its status flags reaches the editor
// while the page is shown, and does nothing here while it is hidden.

#include "core/lang.h"
#include "core/textlit.h"
#include "qtx/fontset.h"
#include "support/fakeappwin.h"
#include "support/workers/simstation.h"
#include "tooldata/msgcode.h"
#include "toolsim/simclient.h"
#include "views/frame/resbundle.h"
#include "views/jobs/bclist.h"

#include <QtTest>

namespace {
constexpr int kBcWait = 20000;
}

class TstBcListSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<WorkerMsg>();
        lang().setup(LANG_EN);
        install_font_stand_ins();
        init_icon_bundle();
    }

    void a_tool_reported_barcode_reaches_the_editor()
    {
        FakeAppWin aw;
        SimStation station(aw);
        QVERIFY(station.dir.isValid());
        station.start();
        QTRY_COMPARE_WITH_TIMEOUT(station.harness.count(WorkerMsgId::ready), 1, kBcWait);

        BcList page(&aw);
        page.resize(1218, 720);
        page.show();

        SimIdentity id;
        id.sn = S("SN0000040");
        id.name = S("T-040");
        SimClient sim(id);
        sim.connect_to(S("127.0.0.1"), station.tool_port());
        QTRY_VERIFY_WITH_TIMEOUT(station.harness.count(WorkerMsgId::tool_conn) > 0, kBcWait);

        sim.send_synmsg(SYNMSG_BC, S("PART-0042"));
        QTRY_COMPARE_WITH_TIMEOUT(page.teBc->toPlainText(), S("PART-0042"), kBcWait);
        QCOMPARE(page.leLen->text(), S("9"));
        QCOMPARE(page.btnSave->text(), S("Add"));

        // Hidden, the page no longer listens.
        page.hide();
        const int before = station.harness.count(WorkerMsgId::synmsg);
        sim.send_synmsg(SYNMSG_BC, S("OTHER-1"));
        QTRY_VERIFY_WITH_TIMEOUT(station.harness.count(WorkerMsgId::synmsg) > before, kBcWait);
        QCoreApplication::processEvents();
        QCOMPARE(page.teBc->toPlainText(), S("PART-0042"));
    }
};

QTEST_MAIN(TstBcListSim)
#include "tst_bclist_sim.moc"
