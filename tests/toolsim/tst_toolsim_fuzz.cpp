// Random byte streams into one connection while a simulated tool keeps
// pushing results, curves and keep-alives: every result of the working tool
// is posted once and acknowledged, and the server stays open.
#include "../link/tst_tool_conn_fixture.h"
#include "toolsim/simclient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

#include <memory>

namespace {

// Picks one of four kinds with equal chance. Kind 0 is 1 to 299 random bytes. Kind 1 is a frame of
// a known message id with its last byte incremented. Kind 2 is such a frame cut to between 1 byte
// and one byte short of its length. Kind 3 is the frame left intact. The payload's first byte is
// kept in 0–5.
QByteArray noise(QRandomGenerator &rng)
{
    const int kind = rng.bounded(4);
    if (kind == 0) {
        QByteArray b(rng.bounded(1, 300), '\0');
        for (char &c : b)
            c = char(rng.bounded(256));
        return b;
    }
    static const uint8_t ids[] = {CMSG_NOTIFY,  CMSG_AUTHEN,  CMSG_C_READ,
                                  CMSG_C_WRITE, CMSG_TOOLREQ, CMSG_CTRL};
    QByteArray data(rng.bounded(0, 600), '\0');
    for (char &c : data)
        c = char(rng.bounded(256));
    if (!data.isEmpty()) data[0] = char(rng.bounded(6));
    QByteArray f = make_ccmd(ids[rng.bounded(int(std::size(ids)))], data);
    if (kind == 1) f[f.size() - 1] = char(f.at(f.size() - 1) + 1);
    if (kind == 2) f.truncate(rng.bounded(1, int(f.size())));
    return f;
}

} // namespace

class TstToolsimFuzz : public QObject
{
    Q_OBJECT

private slots:
    void random_streams_beside_a_working_tool()
    {
        Rig rig;
        SimClient sim;
        sim.connect_to(QStringLiteral("127.0.0.1"), quint16(rig.port()));
        // One step moves the station's clock 0.1 ms and lets the simulated tool's socket events
        // run.
        const auto step = [&] {
            rig.pass(1e-4);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        };
        QElapsedTimer clock;
        clock.start();
        while (rig.mngr.registered() == 0 && clock.elapsed() < 30000)
            step();
        // The start delay is passed in one go after registration rather than stepped through.
        rig.pass(SECS_START_COMM_DELAY + 0.001);
        while (!sim.is_online() && clock.elapsed() < 60000)
            step();
        QVERIFY(sim.is_online());
        sim.set_result_ms(5, 1, 10);
        sim.set_keepalive_ms(20);

        // A fixed seed makes every run send the same noise.
        QRandomGenerator rng(1214);
        std::unique_ptr<LoopClient> fuzz;
        int streams = 0;
        clock.restart(); // the fuzzing's own budget, whatever the set-up took
        // An optimised build sends the 300 streams before the tool has pushed
        // many results: the noise goes on until it has.
        const auto enough = [&] { return streams >= 300 && sim.tool().next_data_sn > 20; };
        while (!enough() && clock.elapsed() < 15000) {
            if (!fuzz) {
                fuzz = std::make_unique<LoopClient>();
                QVERIFY(fuzz->connect_to(rig.port()));
            }
            bool eof = false;
            // A failed send, or end of stream seen in any of the five reads, drops the fuzz
            // socket; the next stream then opens a new one.
            if (!fuzz->send(noise(rng))) eof = true;
            for (int i = 0; i < 5; ++i) {
                step();
                fuzz->read_some(0, &eof);
            }
            if (eof) fuzz.reset();
            ++streams;
        }
        sim.set_result_ms(0);
        // Result serials start at 1, so next_data_sn − 1 is the number of results sent.
        const uint32_t sent = sim.tool().next_data_sn - 1;
        QElapsedTimer settle;
        settle.start();
        // Waits until nothing is unacknowledged and every sent result has its ack, or 30 s of real
        // time pass.
        while ((!sim.tool().unacked.isEmpty() || sim.tool().acks.size() < int(sent)) &&
               settle.elapsed() < 30000)
            step();
        QVERIFY(sim.is_online());
        QVERIFY(!rig.serv->closed());
        QVERIFY(sent > 10);
        QCOMPARE(sim.tool().acks.size(), int(sent));
        QVERIFY(sim.tool().unacked.isEmpty());
        int posted = 0;
        for (const Record &r : std::as_const(rig.hooks.fasn))
            if (r.value(QStringLiteral("fasten_torque")).toLongLong() == 12000) ++posted;
        QCOMPARE(posted, int(sent));
        qInfo("%d streams, %u results", streams, sent);
    }
};

QTEST_GUILESS_MAIN(TstToolsimFuzz)
#include "tst_toolsim_fuzz.moc"
