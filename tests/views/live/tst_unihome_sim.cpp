// The single-tool view against a simulated tool through the main worker: a
// rundown shown live and then final, the six process-control buttons
// through the password gate to the tool and back (the gate open while the
// tool produces), and a Modbus-driven command locking and releasing the
// buttons. The dispatcher's stand-in runs
// the store's live operations; a second receiver emits the facade's signals
// from what the store then holds, as the dispatcher does.

#include "core/debug.h"
#include "core/lang.h"
#include "core/textlit.h"
#include "link/tool_codes.h"
#include "qtx/fontset.h"
#include "store/store.h"
#include "support/fakeappwin.h"
#include "support/workers/simstation.h"
#include "toolsim/simclient.h"
#include "views/frame/resbundle.h"
#include "views/live/funcgate.h"
#include "views/live/procbtns.h"
#include "views/live/unihome.h"
#include "views/plot/fasnplot.h"
#include "workers/mainworker.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtEndian>
#include <QtTest>

#include <memory>

namespace {

using Id = WorkerMsgId;
constexpr int kWait = 20000;
const QString kSn = QStringLiteral("SN0000031");

// The facade: process actions go to the main worker.
class SimAppWin : public FakeAppWin
{
public:
    MainWorker *main = nullptr;
    QList<int> sent;
    void set_procctrl(const QString &sn, int action) override
    {
        FakeAppWin::set_procctrl(sn, action);
        sent << action;
        main->put_msg({.id = Id::set_procctrl, .sn = sn, .action = action});
    }
};

// The tool the view shows, connecting to the station.
std::unique_ptr<SimClient> connect_tool(SimStation &station)
{
    SimIdentity id;
    id.sn = kSn;
    id.name = S("T-031");
    id.ctrl_mode = 1;
    auto sim = std::make_unique<SimClient>(id);
    sim->connect_to(S("127.0.0.1"), station.tool_port());
    return sim;
}

} // namespace

class TstUniHomeSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<WorkerMsg>();
        lang().setup(LANG_EN);
        init_icon_bundle();
        install_font_stand_ins();
    }

    // The worker posts the chunks that came together in one message: the
    // view gets each, in order, and once the result comes the curve holds
    // every point, the last chunk's too (seven chunks: not a multiple of the
    // three a live draw waits for).
    void curve_whole_when_its_result_comes()
    {
        SimAppWin aw;
        SimStation station(aw);
        QVERIFY(station.dir.isValid());
        DispatchHarness &harness = station.harness;
        aw.main = station.main.get();
        station.start();
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(Id::ready), 1, kWait);
        UniHome view(&aw, nullptr);
        view.resize(1218, 736);
        view.show();
        const std::unique_ptr<SimClient> tool = connect_tool(station);
        SimClient &sim = *tool;
        QTRY_COMPARE_WITH_TIMEOUT(view.curr_tool_sn(), std::optional<QString>(kSn), kWait);

        QList<int> firsts; // the first point's index of each chunk the view got
        connect(&aw, &AppWin::signal_fasn_curve_update, this,
                [&](const QString &sn, const QByteArray &chunk) {
                    if (sn == kSn) firsts << qFromLittleEndian<quint16>(chunk.constData() + 1);
                });
        sim.send_onset();
        QTRY_COMPARE_WITH_TIMEOUT(view.findChild<QLabel *>(S("lbStMsg"))->text(), S("READY"),
                                  kWait);
        sim.send_result(7, 20);
        QTRY_COMPARE_WITH_TIMEOUT(harness.updates.size(), 1, kWait);
        QCOMPARE(firsts, (QList<int>{1, 21, 41, 61, 81, 101, 121}));
        QVERIFY(harness.count(Id::fasn_curve) < 7);
        // The view draws at its own pace.
        QTRY_VERIFY(!view.show_due());
        const FasnPlot *plot = view.plot();
        QCOMPARE(plot->dcnt(), 1 + 7 * 20);
        QVERIFY(plot->cur_curve());
        // From the origin to the last point.
        QCOMPARE(plot->cur_curve()->data()->size(), 1 + 7 * 20);
    }

    void rundown_and_buttons_with_a_tool()
    {
        SimAppWin aw;
        SimStation station(aw);
        QVERIFY(station.dir.isValid());
        Store &st = station.st;
        MainWorker *main = station.main.get();
        DispatchHarness &harness = station.harness;
        aw.main = main;
        station.start();
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(Id::ready), 1, kWait);
        st.operator_.insert(S("clear_pwd"), S("2468"));

        UniHome view(&aw, nullptr);
        view.resize(1218, 736);
        view.show();
        QVERIFY(!view.curr_tool_sn());
        const auto text = [&view](const char *name) {
            return view.findChild<QLabel *>(S(name))->text();
        };
        const auto btn = [&view](const char *name) {
            return view.findChild<QPushButton *>(S(name));
        };

        const std::unique_ptr<SimClient> tool = connect_tool(station);
        SimClient &sim = *tool;
        QTRY_COMPARE_WITH_TIMEOUT(view.curr_tool_sn(), std::optional<QString>(kSn), kWait);
        QCOMPARE(text("lbStMsg"), S("INIT"));

        // Live, then final: what the view holds at each chunk (it shows the
        // newest of it at its own pace).
        QStringList live;
        connect(&aw, &AppWin::signal_fasn_curve_update, this,
                [&] { live << view.rules().show().st_msg + S(" ") + view.rules().show().tor; });
        sim.send_onset();
        QTRY_COMPARE_WITH_TIMEOUT(text("lbStMsg"), S("READY"), kWait);
        sim.send_result(2, 20);
        QTRY_COMPARE_WITH_TIMEOUT(harness.updates.size(), 1, kWait);
        QCOMPARE(live.size(), 2);
        QVERIFY2(live.first().startsWith(S("RUNNING ")), qPrintable(live.first()));
        QTRY_VERIFY(!view.show_due());
        const Record fasn = harness.updates.last();
        QCOMPARE(text("lbStMsg"), get_stcode(fasn.value(S("fasten_status")).toLongLong()));
        QCOMPARE(text("lbTorVal"),
                 frounds(fasn.value(S("fasten_torque")).toDouble() / 10000, view.rules().tor_dp()));
        QVERIFY(view.plot()->dcnt() > 1);

        // The status flags enable the buttons.
        sim.send_synmsg(0);
        QTRY_VERIFY_WITH_TIMEOUT(btn("btnClear")->isEnabled(), kWait);

        // Clear asks for the password; the tool answers and the buttons come back.
        btn("btnClear")->click();
        QTRY_VERIFY(view.gate()->isVisible());
        QTest::keyClicks(view.gate()->input(), S("2468"));
        view.gate()->confirm_button()->click();
        QCOMPARE(aw.sent, QList<int>{PROC_TR_CLR});
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(Id::procctrl_set_done), 1, kWait);
        QVERIFY(btn("btnClear")->isEnabled());
        QVERIFY(btn("btnSkip")->isEnabled());

        // Sequence clear and skip: released by the tool's answer.
        for (const char *name : {"btnClrSeq", "btnSkip"}) {
            const int before = harness.count(Id::procctrl_set_done);
            btn(name)->click();
            QVERIFY(!btn(name)->isEnabled());
            QTRY_COMPARE_WITH_TIMEOUT(harness.count(Id::procctrl_set_done), before + 1, kWait);
            QVERIFY2(btn(name)->isEnabled(), name);
        }
        // Disable, then enable: pending until the tool's next status flags.
        btn("btnDisable")->click();
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(Id::procctrl_set_done), 4, kWait);
        QVERIFY(!btn("btnDisable")->isEnabled());
        sim.send_synmsg(SYNMSG_TOOL_DIS);
        QTRY_VERIFY_WITH_TIMEOUT(btn("btnEnable")->isEnabled(), kWait);
        QCOMPARE(btn("btnDisable")->property(PROP_STAT).toString(), QString(STAT_VIVID));
        btn("btnEnable")->click();
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(Id::procctrl_set_done), 5, kWait);
        // Confirm, refused by the tool: released.
        sim.tool().refused_actions.insert(PROC_CONFIRM);
        sim.send_synmsg(SYNMSG_EOC);
        QTRY_VERIFY_WITH_TIMEOUT(btn("btnConfirm")->isEnabled(), kWait);
        btn("btnConfirm")->click();
        QVERIFY(!btn("btnConfirm")->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(Id::procctrl_set_done), 6, kWait);
        QVERIFY(btn("btnConfirm")->isEnabled());
        QCOMPARE(aw.sent, (QList<int>{PROC_TR_CLR, PROC_SEQ_CLR, PROC_SEQ_SKIP, PROC_TOOL_DIS,
                                      PROC_TOOL_EN, PROC_CONFIRM}));
        QCOMPARE(harness.of(Id::procctrl_set_done).last().answer, int(PROC_CONFIRM_ERR));

        // A Modbus client's confirm: locked as pending, released by its answer.
        main->put_msg({.id = Id::mbus_set_procctrl, .sn = kSn, .action = PROC_CONFIRM});
        emit aw.signal_mbus_set_procctrl(kSn, PROC_CONFIRM);
        QVERIFY(!btn("btnConfirm")->isEnabled());
        QCOMPARE(btn("btnConfirm")->property(PROP_STAT).toString(), QString(STAT_SETTING));
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(Id::mbus_procctrl_set_done), 1, kWait);
        QVERIFY(btn("btnConfirm")->isEnabled());
        QCOMPARE(aw.sent.size(), 6);

        // The tool goes away: disconnected look, buttons off.
        sim.disconnect_from();
        QTRY_COMPARE_WITH_TIMEOUT(text("lbSysMsg"), S("WARN-MCB-COMM"), kWait);
        for (QPushButton *b : view.procbtns()->buttons())
            QVERIFY(!b->isEnabled());
    }

    // A tool producing results and status flags while the password is
    // typed: the gate stays open, and the password then reaches the tool.
    void gate_stays_open_while_the_tool_produces()
    {
        SimAppWin aw;
        SimStation station(aw);
        QVERIFY(station.dir.isValid());
        DispatchHarness &harness = station.harness;
        aw.main = station.main.get();
        station.start();
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(Id::ready), 1, kWait);
        station.st.operator_.insert(S("clear_pwd"), S("2468"));
        UniHome view(&aw, nullptr);
        view.resize(1218, 736);
        view.show();
        const std::unique_ptr<SimClient> tool = connect_tool(station);
        SimClient &sim = *tool;
        QTRY_COMPARE_WITH_TIMEOUT(view.curr_tool_sn(), std::optional<QString>(kSn), kWait);
        auto *clear = view.findChild<QPushButton *>(S("btnClear"));
        sim.send_synmsg(0);
        QTRY_VERIFY_WITH_TIMEOUT(clear->isEnabled(), kWait);

        clear->click();
        QTRY_VERIFY(view.gate()->isVisible());
        QTest::keyClicks(view.gate()->input(), S("24"));
        const int results = int(harness.updates.size());
        const int flags = harness.count(Id::synmsg);
        sim.send_onset();
        sim.set_result_ms(50, 2, 20);
        sim.set_synmsg_ms(40, 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            harness.updates.size() >= results + 5 && harness.count(Id::synmsg) >= flags + 5, kWait);
        sim.set_result_ms(0);
        sim.set_synmsg_ms(0, 0);
        QVERIFY(view.gate()->isVisible());
        QTest::keyClicks(view.gate()->input(), S("68"));
        view.gate()->confirm_button()->click();
        QVERIFY(!view.gate()->isVisible());
        QCOMPARE(aw.sent, QList<int>{PROC_TR_CLR});
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(Id::procctrl_set_done), 1, kWait);
        QCOMPARE(harness.of(Id::procctrl_set_done).last().answer, int(PROC_TR_CLR));
    }
};

QTEST_MAIN(TstUniHomeSim)
#include "tst_unihome_sim.moc"
