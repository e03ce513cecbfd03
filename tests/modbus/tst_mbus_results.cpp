// The result blocks as clients poll them: built from the store's live
// results, once per record, with the placeholder standing in for a mapped
// tool that has no stored result yet.
#include "core/textlit.h"
#include "db/database.h"
#include "db/dbi.h"
#include "modbus/mbus_data.h"
#include "store/fasndb.h"
#include "store/fasnrec.h"
#include "store/schemas.h"
#include "store/store.h"
#include "support/logcapture.h"

#include <QtTest>

namespace {

LoggerPtr quiet()
{
    return std::make_shared<Logger>(S("test"));
}

// A live result of tool `sn`; system_sn 0 is one not stored (READY).
Record result(const QString &sn, qint64 system_sn, qint64 angle)
{
    return Record{
        {S("system_sn"), system_sn},
        {S("year"), qint64(2026)},
        {S("month"), qint64(12)},
        {S("day"), qint64(14)},
        {S("hour"), qint64(16)},
        {S("minute"), qint64(30)},
        {S("second"), qint64(5)},
        {S("tool_sn"), sn},
        {S("torque_unit"), qint64(1)},
        {S("fasten_torque"), qint64(123456)},
        {S("fasten_angle"), angle},
        {S("fasten_status"), system_sn ? qint64(104) : qint64(101)},
        {S("step1_torque"), qint64(-20000)},
        {S("step1_angle"), qint64(-5)},
    };
}

void map_tool(Store &st, int id, const QString &sn)
{
    st.mbus_cid_tools[std::size_t(id)] = Record{{S("conf_id"), qint64(id)}, {S("tool_sn"), sn}};
}

// Words of a 32-bit value as the blocks hold it.
Words w32(qint64 v)
{
    const auto u = quint32(v);
    return {quint16(u >> 16), quint16(u & 0xffff)};
}

} // namespace

class TstMbusResults : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void unmappedIsBusy();
    void placeholderCarriesMapId();
    void storedResultReplacesPlaceholder();
    void readyResultKeepsBlocks();
    void lastStoredResultOfAnyTool();
    void stepResults();
    void remappedIdShowsNewTool();
    void slices();
    void storedRecordsOnDemand();
};

void TstMbusResults::unmappedIsBusy()
{
    Store st;
    MbusData d(st, quiet(), {S("STATION"), {}, {}});
    st.last_fasndata[5] = result(S("SN5"), 9, 1);
    QCOMPARE(d.read(adr_fasndata_ex(5), 1).exc, MbExc::DeviceBusy);
    QCOMPARE(d.read(adr_sfd(5), 20).exc, MbExc::DeviceBusy);
    // Before the store holds a last stored result.
    QCOMPARE(d.read(ADR_FASNDATA, 1).exc, MbExc::DeviceBusy);
}

void TstMbusResults::placeholderCarriesMapId()
{
    Store st;
    st.device = Record{{S("device_id"), qint64(77)}};
    MbusData d(st, quiet(), {S("STATION"), {}, {}});
    map_tool(st, 7, S("SN7"));
    const MbRead r = d.read(adr_fasndata_ex(7), SZ_FASNREC - 85);
    QCOMPARE(r.exc, MbExc::None);
    const Words want =
        fasnrec_words(empty_mbus_fasndata(77), FasnSource::Live, 7, {S("STATION"), 77});
    QCOMPARE(r.words, want.first(SZ_FASNREC - 85));
    QCOMPARE(r.words[68], quint16(7));
    QCOMPARE(r.words[59], quint16(77));
    QCOMPARE(d.read(adr_fasndata_ex(7) + 6, 2).words, ascii_to_words(S("STATION"), 2));
}

void TstMbusResults::storedResultReplacesPlaceholder()
{
    Store st;
    MbusData d(st, quiet(), {S("STATION"), {}, {}});
    map_tool(st, 1, S("SN1"));
    QCOMPARE(d.read(adr_fasndata_ex(1) + 87, 2).words, w32(0));
    st.last_fasndata[1] = result(S("SN1"), 41, -5);
    QCOMPARE(d.read(adr_fasndata_ex(1) + 87, 2).words, w32(41));
    // An angle of -5 in two's complement, high word first.
    QCOMPARE(d.read(adr_fasndata_ex(1) + 77, 2).words, Words({65535, 65531}));
    // 12.3456 N.m x1000, rounded.
    QCOMPARE(d.read(adr_fasndata_ex(1) + 69, 2).words, w32(12346));
    st.last_fasndata[1] = result(S("SN1"), 42, 90);
    QCOMPARE(d.read(adr_fasndata_ex(1) + 77, 2).words, w32(90));
}

void TstMbusResults::readyResultKeepsBlocks()
{
    Store st;
    MbusData d(st, quiet(), {S("STATION"), {}, {}});
    map_tool(st, 2, S("SN2"));
    st.last_fasndata[2] = result(S("SN2"), 50, 30);
    st.fasn_data[S("SN2")] = st.last_fasndata[2];
    const Words block = d.read(adr_fasndata_ex(2), 125).words;
    const Words steps = d.read(adr_sfd(2), 20).words;
    st.last_fasndata[2] = result(S("SN2"), 0, 0);
    st.fasn_data[S("SN2")] = st.last_fasndata[2];
    QCOMPARE(d.read(adr_fasndata_ex(2), 125).words, block);
    QCOMPARE(d.read(adr_sfd(2), 20).words, steps);
    // A READY result before any stored one shows the placeholder.
    map_tool(st, 3, S("SN3"));
    st.last_fasndata[3] = result(S("SN3"), 0, 0);
    QCOMPARE(d.read(adr_fasndata_ex(3) + 86, 1).words,
             Words({quint16(empty_mbus_fasndata(0).value(S("fasten_status")).toLongLong() - 100)}));
}

void TstMbusResults::lastStoredResultOfAnyTool()
{
    Store st;
    MbusData d(st, quiet(), {S("STATION"), {}, {}});
    st.last_fasndata[0] = result(S("SN9"), 7, 12);
    const MbRead r = d.read(ADR_FASNDATA, 125);
    QCOMPARE(r.exc, MbExc::None);
    QCOMPARE(r.words, fasndata_words(st.last_fasndata[0], {S("STATION"), 0}).first(125));
    QCOMPARE(d.read(ADR_FASNDATA + 63, 2).words, w32(12));
    QCOMPARE(d.read(ADR_FASNDATA + 58, 1).words, Words({1}));
    // No map needed for this block.
    QCOMPARE(d.read(ADR_FASNDATA + 69, 2).words, w32(7));
}

void TstMbusResults::stepResults()
{
    Store st;
    MbusData d(st, quiet(), {S("STATION"), {}, {}});
    for (int id : {1, 2, 31, 32}) {
        const QString sn = S("T") + QString::number(id);
        map_tool(st, id, sn);
        st.fasn_data[sn] = result(sn, id, 0);
    }
    for (int id : {1, 2, 31, 32}) {
        const MbRead r = d.read(adr_sfd(id), SZ_SFD);
        QCOMPARE(r.exc, MbExc::None);
        // -2.0 N.m x1000, then -5 degrees, both two's complement.
        QCOMPARE(r.words.first(4), Words({65535, 63536, 65535, 65531}));
    }
}

// A map id that another tool takes, through the store's own map operations:
// its blocks show the placeholder until the new tool's first stored result,
// never the old tool's result.
void TstMbusResults::remappedIdShowsNewTool()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(S("tavocon.cfg"));
    Database db(path, schemas(), cfg_setting_tables());
    db.open({}, {});
    Store st;
    st.setup(&db);
    st.wt_dbi = Dbi::open(path, false, 100);
    MbusData d(st, quiet(), {S("STATION"), {}, {}});
    const auto map = [&st](const char *sn, bool update) {
        st.save_mbus_tool_rec(Record{{S("conf_id"), qint64(4)}, {S("tool_sn"), S(sn)}}, update);
    };
    map("SN4", false);
    st.last_fasndata[4] = result(S("SN4"), 60, 44);
    st.fasn_data[S("SN4")] = st.last_fasndata[4];
    QCOMPARE(d.read(adr_fasndata_ex(4) + 77, 2).words, w32(44));
    QCOMPARE(d.read(adr_sfd(4), 4).words.mid(2), w32(-5));

    // Mapped to another tool that has no stored result yet.
    map("OTHER", true);
    const qint64 devid = st.device.value(S("device_id")).toLongLong();
    const Words placeholder =
        fasnrec_words(empty_mbus_fasndata(devid), FasnSource::Live, 4, {S("STATION"), devid});
    QCOMPARE(d.read(adr_fasndata_ex(4), 125).words, placeholder.first(125));
    QCOMPARE(d.read(adr_sfd(4), 4).words, Words(4, 0));
    // Its first stored result replaces the placeholder.
    st.last_fasndata[4] = result(S("OTHER"), 61, 7);
    QCOMPARE(d.read(adr_fasndata_ex(4) + 77, 2).words, w32(7));

    // Deleted: busy; mapped again to the first tool: the placeholder again.
    st.delete_mbus_tool_recs({4});
    QCOMPARE(d.read(adr_fasndata_ex(4) + 77, 2).exc, MbExc::DeviceBusy);
    map("SN4", false);
    QCOMPARE(d.read(adr_fasndata_ex(4) + 87, 2).words, w32(0));
    st.wt_dbi->close();
}

void TstMbusResults::slices()
{
    Store st;
    MbusData d(st, quiet(), {S("STATION"), {}, {}});
    map_tool(st, 32, S("SN32"));
    st.last_fasndata[32] = result(S("SN32"), 3, 1);
    Words whole = d.read(adr_fasndata_ex(32), 125).words;
    whole += d.read(adr_fasndata_ex(32) + 125, 85).words;
    QCOMPARE(whole.size(), qsizetype(SZ_FASNREC));
    for (int off : {0, 1, 68, 124, 125, 209})
        QCOMPARE(d.read(adr_fasndata_ex(32) + off, 1).words, Words({whole[off]}));
}

void TstMbusResults::storedRecordsOnDemand()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        FasnDbGuard guard;
        FasnDbConn writer(guard, dir.path(), [] { return 2026; });
        Record r = empty_mbus_fasndata(1);
        r.insert(S("tool_sn"), S("SN1"));
        r.insert(S("data_sn"), qint64(77));
        QCOMPARE(insert_fasn_row(writer.acquire(), make_fasn_rec_vals(r)).outcome,
                 FasnInsert::Stored);
        writer.close();
    }
    Store st;
    LogCapture log(LogCapture::LoggerOnly);
    int year = 2026;
    MbusData d(st, log.logr(), {S("STATION"), dir.path(), [&year] { return year; }});
    const auto rows = d.load_hist_fasndata(S("SN1"), 77);
    QVERIFY(rows);
    QCOMPARE(rows->size(), 1);
    QCOMPARE(rows->first().value(S("data_sn")).toLongLong(), 77);
    QCOMPARE(d.load_hist_fasndata(S("SN1"), 78)->size(), 0);
    // A quote in the serial is a value, never SQL.
    QCOMPARE(d.load_hist_fasndata(S("SN1' OR '1'='1"), 77)->size(), 0);
    // A new year whose file holds no table yet: no rows, logged.
    year = 2027;
    QVERIFY(!d.load_hist_fasndata(S("SN1"), 77));
    QVERIFY(log.has(S("load_hist_fasndata error: ")));
    d.deinit();
}

QTEST_GUILESS_MAIN(TstMbusResults)
#include "tst_mbus_results.moc"
