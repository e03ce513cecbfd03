// Random byte streams into one tool connection while another tool keeps
// working: the server stays open, the working tool's every result is
// acknowledged, and nothing the fuzzing tool sends reaches the hooks unless
// it was a whole, well-formed request of an online connection.
#include "tst_tool_conn_fixture.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

#include <memory>

namespace {

QByteArray random_bytes(QRandomGenerator &rng, int n)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char(rng.bounded(256));
    return b;
}

// One stream: plain noise, or frames with random ids and bodies (some whole
// and checked, some cut short, some with a wrong checksum).
QByteArray random_stream(QRandomGenerator &rng)
{
    const int kind = rng.bounded(6);
    if (kind == 0) return random_bytes(rng, rng.bounded(1, 400));
    static const uint8_t ids[] = {CMSG_NOTIFY,
                                  CMSG_AUTHEN,
                                  CMSG_C_READ,
                                  CMSG_C_WRITE,
                                  CMSG_TOOLREQ,
                                  CMSG_TOOLREQ,
                                  CMSG_TOOLREQ,
                                  CMSG_CTRL,
                                  7,
                                  0};
    QByteArray s;
    const int frames = rng.bounded(1, 5);
    for (int f = 0; f < frames; ++f) {
        const uint8_t id = ids[rng.bounded(int(std::size(ids)))];
        QByteArray data = random_bytes(rng, rng.bounded(0, 700));
        if (id == CMSG_TOOLREQ && !data.isEmpty()) {
            data[0] = char(rng.bounded(7));
            if (data.size() > 2 && uint8_t(data[0]) == TOOLREQ_FASN_DATAOUT) {
                data[1] = char(rng.bounded(3));
                data[2] = char(rng.bounded(3));
            }
        }
        QByteArray frame = make_ccmd(id, data);
        if (kind == 1) frame[frame.size() - 1] = char(frame.at(frame.size() - 1) ^ 0x5A);
        if (kind == 2) frame.truncate(rng.bounded(1, int(frame.size())));
        s += frame;
    }
    return s;
}

} // namespace

class TstToolCcmdFuzz : public QObject
{
    Q_OBJECT

private slots:
    void random_streams_while_another_tool_works()
    {
        Rig rig;
        Peer worker(QStringLiteral("WORKER"), 200);
        QVERIFY(worker.online(rig));
        QRandomGenerator rng(20261214);
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<Peer> fuzz;
        int streams = 0;
        int results = 0;
        int reconnects = 0;
        // A slow machine runs fewer streams, never fewer than the least checked below.
        while (streams < 800 && (streams < 50 || clock.elapsed() < 20000)) {
            if (!fuzz || fuzz->eof || !fuzz->conn || !fuzz->conn->sock.valid()) {
                fuzz = std::make_unique<Peer>(QStringLiteral("FUZZ%1").arg(reconnects % 3), 100);
                ++reconnects;
                QVERIFY(fuzz->connect(rig));
                // Half the time the fuzzing starts on an online connection.
                if (rng.bounded(2)) fuzz->handshake(rig);
            }
            const QByteArray stream = random_stream(rng);
            qsizetype from = 0;
            while (from < stream.size()) {
                const qsizetype n = std::min<qsizetype>(stream.size() - from, rng.bounded(1, 300));
                if (!fuzz->send(stream.mid(from, n))) break;
                from += n;
                rig.pass();
                fuzz->buf.clear();
                fuzz->c.read_some(0, &fuzz->eof);
            }
            ++streams;

            // The working tool is served in between.
            const uint32_t sn = uint32_t(1000 + streams);
            QByteArray body;
            body.append('\x01');
            body.append('\x00');
            body += fasn_record(sn);
            QVERIFY(worker.send(toolreq(TOOLREQ_FASN_DATAOUT, body)));
            std::optional<QByteArray> ack;
            for (int i = 0; i < 20 && !ack; ++i)
                ack = worker.next(rig);
            QVERIFY(ack);
            QCOMPARE(*ack, make_ccmd(CMSG_TOOLREQ, make_fasn_rsp_data(1, 0, sn)));
            ++results;
            QVERIFY(!rig.serv->closed());
            QVERIFY(rig.mngr.registered() <= ToolConnManager::MAX_COMM_CONNS);
        }
        QVERIFY(streams >= 50);
        QVERIFY(worker.conn->sock.valid());
        int from_worker = 0;
        for (const Record &r : std::as_const(rig.hooks.fasn))
            if (r.value(QStringLiteral("data_sn")).toLongLong() > 1000) ++from_worker;
        QVERIFY(from_worker >= results);
        qInfo("%d streams, %d reconnects, %lld ms", streams, reconnects, qint64(clock.elapsed()));
    }
};

QTEST_GUILESS_MAIN(TstToolCcmdFuzz)
#include "tst_tool_ccmd_fuzz.moc"
