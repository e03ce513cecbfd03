// The data block's traffic lines: their text word for word, and their
// order when the last one waits for the answers to be sent.
#include "core/textlit.h"
#include "modbus/mbus_data.h"
#include "modbus/mbus_dblk.h"
#include "modbus/mbus_dmap.h"
#include "store/store.h"
#include "support/logcapture.h"

#include <QtTest>

class TstMbusDblk : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void trafficText_data();
    void trafficText();
    void lastLineWaitsAndKeepsItsPlace();
};

void TstMbusDblk::trafficText_data()
{
    QTest::addColumn<int>("addr");
    QTest::addColumn<Words>("words");
    QTest::newRow("none") << 0 << Words{};
    QTest::newRow("one zero") << 461 << Words{0};
    QTest::newRow("limits") << 65535 << Words{65535, 0, 1, 10, 9999, 10000};
    Words many;
    for (int i = 0; i < 125; ++i)
        many.append(quint16(i * 523));
    QTest::newRow("a whole read") << 4096 << many;
    QTest::newRow("coils") << 7 << Words(2000, 1);
    Words every;
    for (int v = 0; v <= 65535; ++v)
        every.append(quint16(v));
    QTest::newRow("every word") << 0 << every;
}

// As QString::arg wrote them.
void TstMbusDblk::trafficText()
{
    QFETCH(int, addr);
    QFETCH(Words, words);
    QStringList parts;
    for (quint16 w : words)
        parts.append(QString::number(w));
    const QString list = S("[") + parts.join(S(", ")) + S("]");
    QCOMPARE(mbus_words_text(words), list);
    QCOMPARE(mbus_traffic_text(addr, int(words.size()), words),
             S("addr=%1 cnt=%2 data=%3").arg(addr).arg(words.size()).arg(list));
}

// The last request's line is written by log_held (or by the block's end);
// the next access writes it first, before the lines of its own.
void TstMbusDblk::lastLineWaitsAndKeepsItsPlace()
{
    Store st;
    LogCapture log(LogCapture::LoggerOnly, S("ModbusWorker"));
    MbusData data(st, log.logr(), {S("STATION"), {}, {}});
    {
        MbusDataBlock block(data, log.logr());
        QCOMPARE(block.read(ADR_PROC_MANIP_R, 2).exc, MbExc::None);
        QVERIFY2(!log.has(S("addr=461")), qPrintable(log.all()));
        block.log_held();
        QCOMPARE(log.count(S("addr=461 cnt=2 data=")), 1);
        block.log_held();
        QCOMPARE(log.count(S("addr=461 cnt=2 data=")), 1);

        QCOMPARE(block.write(ADR_PROC_MANIP_R, {5}), MbExc::None);
        QCOMPARE(block.read(2, 1).exc, MbExc::IllegalAddress);
        QCOMPARE(block.read(ADR_PROC_MANIP_R, 3).exc, MbExc::None);
    }
    const QStringList lines = log.lines();
    const auto at = [&](const QString &part) {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].contains(part)) return i;
        return qsizetype(-1);
    };
    const qsizetype written = at(S("addr=461 cnt=1 data=[5]"));
    const qsizetype refused = at(S("ModbusRead addr=2 cnt=1 ILLEGAL_ADDRESS"));
    const qsizetype last = at(S("addr=461 cnt=3 data="));
    // The write's line before the refusal; the last read's, written by the
    // block's end, after it.
    QVERIFY2(written >= 0 && refused > written && last == lines.size() - 1 && last > refused,
             qPrintable(log.all()));
}

QTEST_GUILESS_MAIN(TstMbusDblk)
#include "tst_mbus_dblk.moc"
