/*
 * Runs the Store against a real database file in a temporary directory. Each test gets a fresh
 * file and Store from init, inserts any rows it needs, then calls load to preload tables and set
 * the store up. It then drives the store with FakeConn tool connections and checks both the
 * in-memory maps (tool_conns, reg_tools, reg_tool_pos, mbus_cid_tools) and the stored rows.
 * Several tests check that a failed database write leaves everything as it was, by comparing text
 * snapshots of memory and disk taken before and after. Messages are captured by a LogRecorder on a
 * logger that initTestCase hands to PeekFrame. The last tests use a second thread against the
 * store's mutex, or call RoadLoad and approx_bytes directly.
 */
#include "store/store.h"

#include "core/debug.h"
#include "core/textlit.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/dbi.h"
#include "db/sqlite_raii.h"
#include "store/dbrec.h"
#include "store/schemas.h"
#include "support/logrecorder.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {

// A tool connection as the tool link hands it over.
class FakeConn : public ToolConnRef
{
public:
    // Each instance takes the next id from a counter shared by all instances, so ids start at 1
    // and never repeat within a run. The serial is copied from the auth record's "sn" once, here,
    // so mid() keeps it even when a test later replaces the whole auth record.
    explicit FakeConn(Record auth)
        : m_id(++s_next), m_sn(auth.value(S("sn")).toString()), m_auth(std::move(auth))
    {
    }
    quint64 conn_id() const override { return m_id; }
    QString mid() const override { return m_sn; }
    Record &auth() override { return m_auth; }
    const Record &auth() const override { return m_auth; }
    // Nothing is closed; the reason is only appended so a test could see that a close was asked
    // for.
    void request_close(const QString &reason) override { closes.append(reason); }

    QStringList closes;

private:
    // Inline static, so it is not reset between test functions and keeps rising for the whole run.
    static inline quint64 s_next = 0;
    quint64 m_id;
    QString m_sn;
    Record m_auth;
};

// Builds a tool settings block with fixed values except User_Tool_Name and Tool_Connect_Mode.
// conn_rec passes the answer's own name and ctrl_mode here so that, by default, answer and block
// agree.
Record id1_block(const QString &name, qint64 ctrl)
{
    return Record{
        {S("Call_Job_ID"), qint64(1)},
        {S("Call_Sequence_ID"), qint64(1)},
        {S("Rec_Now_Count"), qint64(1)},
        {S("User_Tool_Name"), name},
        {S("Trigger_Source"), qint64(1)},
        {S("Trigger_Sensitivity_Percent"), qint64(55)},
        {S("Trigger_Interval"), qint64(0)},
        {S("Tool_LED"), qint64(2)},
        {S("Tool_LED_Mode3_Time"), qint64(3)},
        {S("Buzzer_En"), qint64(1)},
        {S("Language"), qint64(0)},
        {S("Tool_Connect_Mode"), ctrl},
        {S("Batch_Mode"), qint64(0)},
        {S("Torque_Unit"), qint64(1)},
        {S("Torque_Disp_Filter"), qint64(0)},
        {S("Global_DS_Trq_Percent"), qint64(0)},
        {S("Global_DS_RPM_Percent"), qint64(0)},
        {S("Disconnect_Dis_Mode"), qint64(1)},
        {S("Data_Retention_Cycle"), qint64(1)},
        {S("Fastening_Data_Type"), qint64(0)},
        {S("Data_Sample_Rate"), qint64(1)},
        {S("Curve_Lie_Mode"), qint64(0)},
        {S("Auto_PWR_Off"), qint64(0)},
        {S("Auto_LCD_Off"), qint64(0)},
        {S("UI_Jump_Job_En"), qint64(1)},
        {S("Graph_Ang_Mode"), qint64(0)},
    };
}

// The default max_torque of 1200 is what toolSpecLookup later reads back from disk for a connected
// tool.
Record id2_block(const QString &sn, const QString &model, qint64 max_torque = 1200)
{
    return Record{
        {S("Tool_SN"), sn},          {S("Type_Name"), model},        {S("Max_Torque"), max_torque},
        {S("Max_RPM"), qint64(700)}, {S("Min_Torque"), qint64(120)}, {S("Min_RPM"), qint64(60)}};
}

// The connection record of a tool whose answer and blocks agree.
Record conn_rec(const QString &sn, const QString &ip, const QString &name = QString(),
                qint64 ctrl = 1, const QString &model = S("M"))
{
    // The blocks are stored as Records wrapped in QVariant under "sys" and "tool"; tests unwrap
    // them with value<Record>().
    return Record{{S("sn"), sn},
                  {S("model"), model},
                  {S("name"), name},
                  {S("ctrl_mode"), ctrl},
                  {S("ip"), ip},
                  {S("sys"), QVariant::fromValue(id2_block(sn, model))},
                  {S("tool"), QVariant::fromValue(id1_block(name, ctrl))}};
}

std::shared_ptr<FakeConn> make_conn(const QString &sn, const QString &ip,
                                    const QString &name = QString(), qint64 ctrl = 1)
{
    return std::make_shared<FakeConn>(conn_rec(sn, ip, name, ctrl));
}

QString ip_of(int i)
{
    return QStringLiteral("10.0.0.%1:%2").arg(i).arg(40000 + i);
}

// Holds the write lock of a database file from a connection of its own.
struct WriteBlock
{
    SqliteConn conn;
    // "begin exclusive" takes the write lock at once rather than at the first write, so store
    // writes to the same file fail with DbError while this object lives. failedWriteChangesNothing
    // scopes it to the failing call.
    explicit WriteBlock(const QString &path)
    {
        conn.open(path);
        conn.exec(S("begin exclusive"));
    }
};

} // namespace

class TstStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void setupTakesRows();
    void onlineLimit();
    void sameSerialOrConnectionIdRefused();
    void sameSerialTakeOver();
    void shownNameAndBlocksWin();
    void registeredToolComesOnline();
    void failedSpecWriteEntersNothing();
    void registerAndDeregisterOnline();
    void registerRefusesTakenPosition();
    void swapWithEmptyPosition();
    void registerIsOneTransaction();
    void failedWriteChangesNothing_data();
    void failedWriteChangesNothing();
    void settingsOfUnregisteredTool();
    void longNameAndModbusMap();
    void toolSpecLookup();
    void readerCopiesUnderLock();
    void settingsRowsTakenUnderLock();
    void roadLoadWakesOnceAtItsMark();
    void roadLoadCountsWhatValuesHold();

private:
    // Lives in the per-test temporary directory, so each test starts on an empty file.
    QString path() const { return m_dir->filePath(S("tavocon.cfg")); }
    void open_db();
    void load(); // (re)loads the preloaded tables and sets the store up
    void open_gui();
    Record tool_row(const QString &sn);
    QString memory_text();
    QString disk_text();

    // Tests drain it with take_levelled just before the action under test, so only that action's
    // messages are compared.
    std::shared_ptr<LogRecorder> m_log = std::make_shared<LogRecorder>();
    LoggerPtr m_logger = std::make_shared<Logger>(QStringLiteral("tst_store"));
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<Store> m_st;
};

void TstStore::initTestCase()
{
    m_logger->add_handler(m_log);
    PeekFrame::use_logr(m_logger);
}

void TstStore::cleanupTestCase()
{
    PeekFrame::use_logr(nullptr);
}

void TstStore::init()
{
    // Rebuilt for every test so no rows or state carry over from the previous one.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    open_db();
    m_st = std::make_unique<Store>();
}

void TstStore::cleanup()
{
    // The store is set up with a raw pointer to the database, and the database file sits in the
    // directory, so they are released store first, directory last.
    m_st.reset();
    m_db.reset();
    m_dir.reset();
}

void TstStore::open_db()
{
    m_db = std::make_unique<Database>(path(), schemas(), cfg_setting_tables());
    m_db->open({}, {S("tool_spec")});
}

void TstStore::load()
{
    // Only tool rows with tool_id 1 to 10 are preloaded as registrations. For example, a row with
    // tool_id 0, like T5 in setupTakesRows, never reaches reg_tools.
    m_db->setup({Database::Preload(S("tool"), SqlWhere("tool_id>=1 and tool_id<=10")),
                 Database::Preload(S("modbus_tool")), Database::Preload(S("output")),
                 Database::Preload(S("tool_spec"))},
                {S("tool_spec")});
    m_st->setup(m_db.get());
    // Runs after m_st->setup, which is where the store reads the preloaded rows.
    m_db->delete_tables({S("tool"), S("modbus_tool"), S("output")});
}

void TstStore::open_gui()
{
    // Tests that register, rename, swap or save settings call this first; it gives the store its
    // own Dbi on the same file.
    m_st->wt_dbi = Dbi::open(path(), false, 100);
}

Record TstStore::tool_row(const QString &sn)
{
    // An empty Record stands for "no such row", which registerIsOneTransaction relies on through
    // isEmpty.
    return m_db->fetchone(sql_select(S("tool"), {}, SqlWhere(Record{{S("tool_sn"), sn}})))
        .value_or(Record());
}

// Taken under the store's mutex so the snapshot is consistent. Serials are sorted so the text does
// not depend on hash order, and each position prints as its tool's serial or "-". Equal texts
// before and after a call mean the call changed nothing in memory.
QString TstStore::memory_text()
{
    QStringList out;
    const auto lock = m_st->mutex.scope();
    for (const ToolConnPtr &c : m_st->tool_conns)
        out << S("conn ") + c->mid() + S(" ") + c->auth().toString();
    QStringList sns = m_st->reg_tools.keys();
    sns.sort();
    for (const QString &sn : sns) {
        const RegToolPtr r = m_st->reg_tools.value(sn);
        out << S("reg ") + sn + S(" ") + r->rec.toString() + r->sys.toString() +
                   (r->auth ? r->auth->mid() : S("-"));
    }
    for (const RegToolPtr &r : m_st->reg_tool_pos)
        out << (r ? r->rec.value(S("tool_sn")).toString() : S("-"));
    for (const Record &m : m_st->mbus_cid_tools)
        out << m.toString();
    return out.join('\n');
}

QString TstStore::disk_text()
{
    QStringList out;
    // Ordered by rowid so that the same rows always give the same text.
    for (const char *t : {"tool", "tool_spec", "modbus_tool"})
        for (const Record &r : m_db->fetch(SqlStmt(S("select * from %1 order by rowid").arg(S(t)))))
            out << r.toString();
    return out.join('\n');
}

// ---- Set-up ---------------------------------------------------------------------

void TstStore::setupTakesRows()
{
    // Pins map to outputs[pin - 1]: pin 1 lands at index 0 and pin 11 at index 10. Pin 12 is
    // skipped with a warning.
    for (const Record &r : {Record{{S("output_pin"), qint64(1)}, {S("output_event"), qint64(2)}},
                            Record{{S("output_pin"), qint64(11)}, {S("output_event"), qint64(3)}},
                            Record{{S("output_pin"), qint64(12)}, {S("output_event"), qint64(4)}}})
        m_db->insert(S("output"), m_db->get_table_default_rec(S("output"), r));
    // mbus_cid_tools is indexed directly by conf_id, so index 32 is filled while index 0 stays
    // empty; mbus_tool_cids maps the serial back to the conf_id.
    for (qint64 cid : {1, 32})
        m_db->insert(S("modbus_tool"),
                     m_db->get_table_default_rec(S("modbus_tool"),
                                                 Record{{S("conf_id"), cid},
                                                        {S("tool_sn"), S("MB%1").arg(cid)},
                                                        {S("tool_type"), S("M")},
                                                        {S("tool_name"), S("map %1").arg(cid)}}));
    auto tool = [&](const char *sn, qint64 id, qint64 mode) {
        m_db->insert(S("tool"), m_db->get_table_default_rec(
                                    S("tool"), Record{{S("tool_sn"), S(sn)},
                                                      {S("tool_type"), S("M")},
                                                      {S("tool_id"), id},
                                                      {S("tool_name"), S(sn)},
                                                      {S("tool_connect_mode"), mode}}));
    };
    // These rows cover each setup case. T3 is a normal registration at tool_id 3. T4 is refused
    // for connect mode 0. T5 has tool_id 0 and falls outside the preload. T7 sits at tool_id 7.
    tool("T3", 3, 1);
    tool("T4", 4, 0);
    tool("T5", 0, 1);
    tool("T7", 7, 1);
    // Inserted after T3, it takes position 3 and leaves T3 unregistered, as the third expected
    // message says.
    tool("T6", 3, 1); // a second row claiming position 3
    // A stored system block only for T7, so T7's sys carries Max_Torque 900 while T6's sys stays
    // empty.
    m_db->insert(S("tool_spec"), id2_block(S("T7"), S("M"), 900));

    m_log->take_levelled(LogLevel::Warning);
    load();
    QCOMPARE(m_log->take_levelled(LogLevel::Warning),
             (QStringList{S("WARNING: output row with pin 12 skipped"),
                          S("ERROR: registered tool T4 not in controlled mode, skipped"),
                          S("WARNING: tool T6 takes position 3 from tool T3")}));

    QCOMPARE(m_st->ready, -1);
    // The device row keeps its rowid as its first field, while datafield drops it and keeps it
    // apart in datafield_rowid.
    QCOMPARE(m_st->device.keys().first(), S("rowid"));
    QCOMPARE(m_st->device.value(S("server_port")).toLongLong(), 5000);
    QVERIFY(!m_st->datafield.contains(S("rowid")));
    QCOMPARE(m_st->datafield_rowid, 1);
    QCOMPARE(m_st->operator_.value(S("admin_account")).toString(), S("admin"));

    QCOMPARE(m_st->outputs[0].value(S("output_event")).toLongLong(), 2);
    QCOMPARE(m_st->outputs[10].value(S("output_event")).toLongLong(), 3);
    QVERIFY(m_st->outputs[1].isEmpty());

    QCOMPARE(m_st->mbus_cid_tools[32].value(S("tool_name")).toString(), S("map 32"));
    QVERIFY(m_st->mbus_cid_tools[0].isEmpty());
    QCOMPARE(m_st->mbus_tool_cids.value(S("MB1")), 1);

    // No registration is left without a position.
    QCOMPARE(m_st->reg_tools.keys().size(), 2);
    // Positions are tool_id minus one: T6 (tool_id 3) is at index 2 and T7 (tool_id 7) at index 6.
    QCOMPARE(m_st->reg_tool_pos[2], m_st->reg_tools.value(S("T6")));
    QCOMPARE(m_st->reg_tool_pos[6], m_st->reg_tools.value(S("T7")));
    QCOMPARE(m_st->reg_tools.value(S("T7"))->sys.value(S("Max_Torque")).toLongLong(), 900);
    QVERIFY(m_st->reg_tools.value(S("T6"))->sys.isEmpty());
    // T7 is registered but has no connection, so it is offline. T3 lost its position, so it counts
    // as unregistered.
    QCOMPARE(m_st->check_reg_tool_state(S("T7")), REGTOOL_ST_OFFLINE);
    QCOMPARE(m_st->check_reg_tool_state(S("T3")), REGTOOL_ST_UNREG);
}

// ---- Connections ------------------------------------------------------------------

void TstStore::onlineLimit()
{
    // The tenth tool is registered: the limit holds for it all the same.
    m_db->insert(S("tool"), m_db->get_table_default_rec(
                                S("tool"), Record{{S("tool_sn"), S("SN10")},
                                                  {S("tool_type"), S("M")},
                                                  {S("tool_id"), qint64(1)},
                                                  {S("tool_connect_mode"), qint64(1)}}));
    // SN10 is registered at tool_id 1, that is position 0.
    load();
    // As many connections as the server accepts sockets: two more than may come online.
    QList<std::shared_ptr<FakeConn>> conns;
    for (int i = 1; i <= 10; ++i)
        conns << make_conn(S("SN%1").arg(i), ip_of(i));
    // Eight connections go online; the ninth and tenth are refused with reason "max" and the
    // limit, 8, as the value. This holds even for SN10, which is registered.
    for (int i = 0; i < 8; ++i)
        QVERIFY(m_st->add_tool_conn(conns[i]).accepted);
    for (int i = 8; i < 10; ++i) {
        const ToolConnAdded r = m_st->add_tool_conn(conns[i]);
        QVERIFY(!r.accepted);
        QCOMPARE(r.reason, S("max"));
        QCOMPARE(r.value.toLongLong(), 8);
    }
    QCOMPARE(m_st->tool_conns.size(), 8);
    QCOMPARE(m_st->check_reg_tool_state(S("SN10")), REGTOOL_ST_OFFLINE);
    // The refused connection of the registered SN10 is not attached to its registration.
    QVERIFY(!m_st->reg_tool_pos[0]->auth);
    QCOMPARE(m_st->check_tool_conn_state(S("SN9")), ToolconnSt::TOOLCONN_ST_OFFLINE);

    // Removing an unregistered connection returns an empty RegToolPtr. It also frees a slot, so
    // conns[8] now gets in and is appended at the end.
    QVERIFY(!m_st->remove_tool_conn(conns[3]));
    QVERIFY(m_st->add_tool_conn(conns[8]).accepted);
    QCOMPARE(m_st->tool_conns.last(), conns[8]);
    QCOMPARE(m_st->check_tool_conn_state(S("SN9")), ToolconnSt::TOOLCONN_ST_ONLINE);
    // The removed connection's address is released along with it.
    QVERIFY(!m_st->tool_conn_ips.contains(ip_of(4)));
}

void TstStore::sameSerialOrConnectionIdRefused()
{
    load();
    QVERIFY(m_st->add_tool_conn(make_conn(S("A1"), ip_of(1))).accepted);

    // Same serial from another address is refused as "sn", with the serial as the value.
    ToolConnAdded r = m_st->add_tool_conn(make_conn(S("A1"), ip_of(2)));
    QVERIFY(!r.accepted);
    QCOMPARE(r.reason, S("sn"));
    QCOMPARE(r.value.toString(), S("A1"));

    // Another serial from an address already in use is refused as "ip", with the address as the
    // value; neither refusal adds a connection.
    r = m_st->add_tool_conn(make_conn(S("B2"), ip_of(1)));
    QVERIFY(!r.accepted);
    QCOMPARE(r.reason, S("ip"));
    QCOMPARE(r.value.toString(), ip_of(1));
    QCOMPARE(m_st->tool_conns.size(), 1);
}

void TstStore::sameSerialTakeOver()
{
    load();
    const auto older = make_conn(S("A1"), ip_of(1));
    const auto newer = make_conn(S("A1"), ip_of(2));
    QVERIFY(m_st->add_tool_conn(older).accepted);

    // The link closes the older connection when the newer one authenticates.
    m_st->remove_tool_conn(older);
    QVERIFY(m_st->add_tool_conn(newer).accepted);

    // A late removal of the older connection leaves the newer one online.
    QVERIFY(!m_st->remove_tool_conn(older));
    QCOMPARE(m_st->tool_conns.size(), 1);
    QCOMPARE(m_st->tool_conn_locked(S("A1")), newer);
    QVERIFY(m_st->tool_conn_ips.contains(ip_of(2)));
    QCOMPARE(m_st->check_tool_conn_state(S("A1")), ToolconnSt::TOOLCONN_ST_ONLINE);
}

void TstStore::shownNameAndBlocksWin()
{
    load();
    const auto plain = make_conn(S("A1"), ip_of(1));
    QVERIFY(m_st->add_tool_conn(plain).accepted);
    // A tool with an empty name is shown as model, "_", serial: "M_A1". Connecting also stores one
    // tool_spec row.
    QCOMPARE(plain->auth().value(S("repr_name")).toString(), S("M_A1"));
    QCOMPARE(m_db->fetch(sql_select(S("tool_spec"), S("Tool_SN"))).size(), 1);

    // The tool's answer disagrees with the blocks read from it.
    Record rec = conn_rec(S("B2"), ip_of(2), S("Blk"), 1, S("X9"));
    // Answer and blocks now disagree: name "Ans" against "Blk", ctrl_mode 0 against 1, model "Y1"
    // against "X9".
    rec.insert(S("name"), S("Ans"));
    rec.insert(S("ctrl_mode"), qint64(0));
    rec.insert(S("model"), S("Y1"));
    const auto odd = std::make_shared<FakeConn>(rec);
    m_log->take_levelled(LogLevel::Warning);
    QVERIFY(m_st->add_tool_conn(odd).accepted);
    QCOMPARE(m_log->take_levelled(LogLevel::Warning),
             (QStringList{S("ERROR: tool B2 name 'Ans' differs from User_Tool_Name 'Blk'"),
                          S("ERROR: tool B2 ctrl_mode 0 differs from Tool_Connect_Mode 1"),
                          S("ERROR: tool B2 model 'Y1' differs from Type_Name 'X9'")}));
    // The block values replace the answer's in auth, and repr_name follows the block name. Each
    // mismatch is logged as an error.
    QCOMPARE(odd->auth().value(S("name")).toString(), S("Blk"));
    QCOMPARE(odd->auth().value(S("ctrl_mode")).toLongLong(), 1);
    QCOMPARE(odd->auth().value(S("repr_name")).toString(), S("Blk"));
}

void TstStore::registeredToolComesOnline()
{
    // Registered at tool_id 4, that is position 3, with the stored name "Station press" and
    // tool_led 1.
    m_db->insert(S("tool"),
                 m_db->get_table_default_rec(S("tool"), Record{{S("tool_sn"), S("R1")},
                                                               {S("tool_type"), S("M")},
                                                               {S("tool_id"), qint64(4)},
                                                               {S("tool_name"), S("Station press")},
                                                               {S("tool_connect_mode"), qint64(1)},
                                                               {S("tool_led"), qint64(1)}}));
    m_db->insert(S("tool_spec"), id2_block(S("R1"), S("M")));
    load();

    // It comes in standalone mode with the same system block as stored.
    const auto conn = make_conn(S("R1"), ip_of(1), S("own"), 0);
    // The tool comes with ctrl_mode 0 and its own name "own". The store switches it to controlled
    // mode and returns settings built from the registration row, so Tool_LED 1 comes from the row.
    const ToolConnAdded r = m_st->add_tool_conn(conn);
    QVERIFY(r.accepted);
    QCOMPARE(r.reg, m_st->reg_tool_pos[3]);
    QVERIFY(r.switched_to_ctrl);
    QCOMPARE(r.settings.toString(), make_tool_fwdat(r.reg->rec).toString());
    QCOMPARE(r.settings.value(S("Tool_Connect_Mode")).toLongLong(), 1);
    QCOMPARE(r.settings.value(S("Tool_LED")).toLongLong(), 1);
    // A registered tool is shown by its stored tool_name, not by the name it sent.
    QCOMPARE(conn->auth().value(S("repr_name")).toString(), S("Station press"));
    QCOMPARE(m_st->check_reg_tool_state(S("R1")), REGTOOL_ST_CTRLED);
    QCOMPARE(m_st->check_tool_conn_state(S("R1")), ToolconnSt::TOOLCONN_ST_REG);
    {
        // Online in standalone mode again (the tool was switched back on its panel).
        const auto lock = m_st->mutex.scope();
        // Changed under the store's mutex because the store reads auth under it, as
        // readerCopiesUnderLock shows. With ctrl_mode 0 the state reads UNCTRLED, whether looked
        // up by serial or by pointer.
        conn->auth().insert(S("ctrl_mode"), qint64(0));
    }
    QCOMPARE(m_st->check_reg_tool_state(S("R1")), REGTOOL_ST_UNCTRLED);
    QCOMPARE(m_st->check_reg_tool_state(r.reg), REGTOOL_ST_UNCTRLED);

    // Removing a registered connection returns its registration, which then reads OFFLINE.
    QCOMPARE(m_st->remove_tool_conn(conn), r.reg);
    QCOMPARE(m_st->check_reg_tool_state(r.reg), REGTOOL_ST_OFFLINE);

    // Back with a changed system block: kept in memory and stored.
    Record rec = conn_rec(S("R1"), ip_of(2), S("own"), 1);
    // Max_Torque 1500 against the stored 1200: a warning is logged, and both reg->sys and the
    // tool_spec row take the new block.
    rec.insert(S("sys"), QVariant::fromValue(id2_block(S("R1"), S("M"), 1500)));
    m_log->take_levelled(LogLevel::Warning);
    QVERIFY(m_st->add_tool_conn(std::make_shared<FakeConn>(rec)).accepted);
    QCOMPARE(m_log->take_levelled(LogLevel::Warning),
             QStringList{S("WARNING: tool R1 system block changed")});
    QCOMPARE(r.reg->sys.value(S("Max_Torque")).toLongLong(), 1500);
    QCOMPARE(m_db->fetchone(SqlStmt(S("select Max_Torque from tool_spec")))
                 ->value(S("Max_Torque"))
                 .toLongLong(),
             1500);
}

void TstStore::failedSpecWriteEntersNothing()
{
    load();
    // Renaming the table makes the spec write fail with DbError. The connection is then not
    // entered: no conn, no address held, no repr_name in auth.
    m_db->execute(SqlStmt(S("alter table tool_spec rename to tool_spec_gone")));
    const auto conn = make_conn(S("A1"), ip_of(1));
    QVERIFY_THROWS_EXCEPTION(DbError, m_st->add_tool_conn(conn));
    QVERIFY(m_st->tool_conns.isEmpty());
    QVERIFY(m_st->tool_conn_ips.isEmpty());
    QVERIFY(!conn->auth().contains(S("repr_name")));

    // The serial is not held: the tool's next connection comes online.
    m_db->execute(SqlStmt(S("alter table tool_spec_gone rename to tool_spec")));
    // A new connection with the same serial is accepted, so the failed attempt left the serial
    // free.
    QVERIFY(m_st->add_tool_conn(make_conn(S("A1"), ip_of(2))).accepted);
}

// ---- Registration ------------------------------------------------------------------

void TstStore::registerAndDeregisterOnline()
{
    load();
    open_gui();
    const auto conn = make_conn(S("A1"), ip_of(1));
    QVERIFY(m_st->add_tool_conn(conn).accepted);

    // Position 2 is stored as tool_id 3, and the row takes the connection's repr_name "M_A1" as
    // tool_name.
    const RegToolPtr reg = m_st->register_tool(conn, 2);
    QCOMPARE(reg->auth, conn);
    QCOMPARE(m_st->reg_tool_pos[2], reg);
    QCOMPARE(m_st->reg_tools.value(S("A1")), reg);
    QCOMPARE(m_st->check_reg_tool_state(S("A1")), REGTOOL_ST_CTRLED);
    QCOMPARE(tool_row(S("A1")).value(S("tool_id")).toLongLong(), 3);
    QCOMPARE(tool_row(S("A1")).value(S("tool_name")).toString(), S("M_A1"));

    // Renamed while registered, then deregistered: its own shown name returns.
    m_st->save_tool_name_rec(S("A1"), S("Line 4"));
    QCOMPARE(conn->auth().value(S("repr_name")).toString(), S("Line 4"));
    // The returned row still carries tool_id 3, while the stored row stays with tool_id 0, which
    // keeps it out of the preload.
    const Record row = m_st->deregister_tool(reg);
    QCOMPARE(row.value(S("tool_id")).toLongLong(), 3);
    QCOMPARE(conn->auth().value(S("repr_name")).toString(), S("Line 4"));
    QCOMPARE(tool_row(S("A1")).value(S("tool_id")).toLongLong(), 0);
    QVERIFY(!m_st->reg_tool_pos[2]);
    QVERIFY(m_st->reg_tools.isEmpty());
    QCOMPARE(m_st->check_tool_conn_state(S("A1")), ToolconnSt::TOOLCONN_ST_ONLINE);

    // A tool with an empty name of its own goes back to model and serial.
    const auto other = make_conn(S("B2"), ip_of(2));
    QVERIFY(m_st->add_tool_conn(other).accepted);
    const RegToolPtr reg2 = m_st->register_tool(other, 0);
    m_st->save_tool_name_rec(S("B2"), S("Named"));
    // auth is copied, changed and assigned back as a whole; mid() is unaffected because it was
    // fixed at construction.
    Record b2 = other->auth();
    b2.insert(S("name"), QString());
    other->auth() = b2;
    m_st->deregister_tool(reg2);
    // With an empty own name, repr_name falls back to model and serial.
    QCOMPARE(other->auth().value(S("repr_name")).toString(), S("M_B2"));
}

void TstStore::registerRefusesTakenPosition()
{
    load();
    open_gui();
    const auto a = make_conn(S("A1"), ip_of(1));
    const auto b = make_conn(S("B2"), ip_of(2));
    QVERIFY(m_st->add_tool_conn(a).accepted);
    QVERIFY(m_st->add_tool_conn(b).accepted);
    m_st->register_tool(a, 5);
    try {
        m_st->register_tool(b, 5);
        QFAIL("no error");
    } catch (const StoreError &e) {
        // Positions are 0-based but the message shows tool_id, so index 5 reads as 6.
        QCOMPARE(e.message(), S("registration position 6 is taken by tool A1"));
    }
    // Index 10 is refused with StoreError; only indexes 0 to 9 exist, matching tool_id 1 to 10.
    QVERIFY_THROWS_EXCEPTION(StoreError, m_st->register_tool(b, 10));

    // The same tool moves: its former position is freed.
    const RegToolPtr moved = m_st->register_tool(a, 1);
    QVERIFY(!m_st->reg_tool_pos[5]);
    QCOMPARE(m_st->reg_tool_pos[1], moved);
    QCOMPARE(tool_row(S("A1")).value(S("tool_id")).toLongLong(), 2);
}

void TstStore::swapWithEmptyPosition()
{
    load();
    open_gui();
    const auto a = make_conn(S("A1"), ip_of(1));
    const auto b = make_conn(S("B2"), ip_of(2));
    QVERIFY(m_st->add_tool_conn(a).accepted);
    QVERIFY(m_st->add_tool_conn(b).accepted);
    const RegToolPtr ra = m_st->register_tool(a, 0);
    const RegToolPtr rb = m_st->register_tool(b, 1);

    // Returns the former occupants of the first and second index: ra from 0 and nothing from 7. ra
    // moves to index 7, that is tool_id 8, in memory and on disk.
    auto [e1, e2] = m_st->swap_tool_pos(0, 7);
    QCOMPARE(e1, ra);
    QVERIFY(!e2);
    QCOMPARE(m_st->reg_tool_pos[7], ra);
    QVERIFY(!m_st->reg_tool_pos[0]);
    QCOMPARE(ra->rec.value(S("tool_id")).toLongLong(), 8);
    QCOMPARE(tool_row(S("A1")).value(S("tool_id")).toLongLong(), 8);
    QCOMPARE(tool_row(S("B2")).value(S("tool_id")).toLongLong(), 2);

    // Both indexes are now filled, so the two tools trade places: A1 gets tool_id 2 and B2 gets
    // tool_id 8.
    std::tie(e1, e2) = m_st->swap_tool_pos(1, 7);
    QCOMPARE(e1, rb);
    QCOMPARE(e2, ra);
    QCOMPARE(tool_row(S("A1")).value(S("tool_id")).toLongLong(), 2);
    QCOMPARE(tool_row(S("B2")).value(S("tool_id")).toLongLong(), 8);
}

void TstStore::registerIsOneTransaction()
{
    load();
    open_gui();
    const auto a = make_conn(S("A1"), ip_of(1));
    QVERIFY(m_st->add_tool_conn(a).accepted);
    // The tool row would go in; its system block cannot.
    m_db->execute(SqlStmt(S("alter table tool_spec rename to tool_spec_gone")));
    QVERIFY_THROWS_EXCEPTION(DbError, m_st->register_tool(a, 0));
    m_db->execute(SqlStmt(S("alter table tool_spec_gone rename to tool_spec")));
    QVERIFY(tool_row(S("A1")).isEmpty());
    QVERIFY(m_st->reg_tools.isEmpty());
    QVERIFY(!m_st->reg_tool_pos[0]);
    QCOMPARE(a->auth().value(S("repr_name")).toString(), S("M_A1"));
}

void TstStore::failedWriteChangesNothing_data()
{
    QTest::addColumn<QString>("op");
    for (const char *op : {"register", "deregister", "swap", "settings", "name"})
        QTest::newRow(op) << S(op);
}

void TstStore::failedWriteChangesNothing()
{
    QFETCH(QString, op);
    // A Modbus map entry for A1 gives the "name" case a modbus_tool row that a successful rename
    // would also change.
    m_db->insert(S("modbus_tool"),
                 m_db->get_table_default_rec(S("modbus_tool"), Record{{S("conf_id"), qint64(3)},
                                                                      {S("tool_sn"), S("A1")},
                                                                      {S("tool_name"), S("old")}}));
    load();
    open_gui();
    const auto a = make_conn(S("A1"), ip_of(1));
    const auto b = make_conn(S("B2"), ip_of(2));
    QVERIFY(m_st->add_tool_conn(a).accepted);
    QVERIFY(m_st->add_tool_conn(b).accepted);
    const RegToolPtr ra = m_st->register_tool(a, 0);

    Record settings = ra->rec;
    // tool_led 0 differs from the stored value, so the "settings" case is a real change.
    settings.insert(S("tool_led"), qint64(0));
    const QString mem = memory_text();
    const QString disk = disk_text();
    {
        // Scoped so the lock covers only the failing call, not the comparisons after it.
        WriteBlock block(path());
        const std::function<void()> call = [&] {
            if (op == S("register"))
                m_st->register_tool(b, 4);
            else if (op == S("deregister"))
                m_st->deregister_tool(ra);
            else if (op == S("swap"))
                m_st->swap_tool_pos(0, 3);
            else if (op == S("settings"))
                m_st->save_tool_conf_rec(S("A1"), settings);
            else
                m_st->save_tool_name_rec(S("A1"), S("new"));
        };
        // Whatever the operation, a DbError must leave memory and disk texts exactly as they were
        // snapshotted.
        QVERIFY_THROWS_EXCEPTION(DbError, call());
    }
    QCOMPARE(memory_text(), mem);
    QCOMPARE(disk_text(), disk);
}

void TstStore::settingsOfUnregisteredTool()
{
    load();
    open_gui();
    const auto a = make_conn(S("A1"), ip_of(1));
    QVERIFY(m_st->add_tool_conn(a).accepted);
    // Starts from the database form of the connection's auth, then changes tool_led and
    // start_delay.
    Record rec = make_tool_dbrec(a->auth());
    rec.insert(S("tool_led"), qint64(0));
    rec.insert(S("start_delay"), 1.5);

    // For a tool with no registration, registered is false. The forwarded block scales start_delay
    // by 100: 1.5 gives Trigger_Interval 150.
    const auto [registered, fwd] = m_st->save_tool_conf_rec(S("A1"), rec);
    QVERIFY(!registered);
    QCOMPARE(fwd.value(S("Trigger_Interval")).toLongLong(), 150);
    const Record row = tool_row(S("A1"));
    // The settings are stored in a row with tool_id 0, and the auth "tool" block takes Tool_LED 0
    // while keeping its other fields, such as Call_Job_ID 1.
    QCOMPARE(row.value(S("tool_id")).toLongLong(), 0);
    QCOMPARE(row.value(S("tool_led")).toLongLong(), 0);
    const Record block = a->auth().value(S("tool")).value<Record>();
    QCOMPARE(block.value(S("Tool_LED")).toLongLong(), 0);
    QCOMPARE(block.value(S("Call_Job_ID")).toLongLong(), 1);

    // Saved again with other values: the same row is updated.
    rec.insert(S("tool_led"), qint64(1));
    // A second save changes the stored row's tool_led to 1.
    m_st->save_tool_conf_rec(S("A1"), rec);
    QCOMPARE(tool_row(S("A1")).value(S("tool_led")).toLongLong(), 1);
}

void TstStore::longNameAndModbusMap()
{
    m_db->insert(S("modbus_tool"),
                 m_db->get_table_default_rec(S("modbus_tool"), Record{{S("conf_id"), qint64(3)},
                                                                      {S("tool_sn"), S("A1")},
                                                                      {S("tool_name"), S("old")}}));
    load();
    open_gui();
    const auto a = make_conn(S("A1"), ip_of(1));
    QVERIFY(m_st->add_tool_conn(a).accepted);
    m_st->register_tool(a, 0);

    // 300 characters: the stored name is cut to 250, and the name sent to the tool and kept in
    // auth is cut to 20.
    const QString name = QString(S("n")).repeated(300);
    const ToolNameSaved r = m_st->save_tool_name_rec(S("A1"), name);
    QVERIFY(r.registered);
    QCOMPARE(r.name.size(), 250);
    QCOMPARE(r.tool_name.value_or(QString()), name.left(20));
    QCOMPARE(a->auth().value(S("name")).toString(), name.left(20));
    QCOMPARE(a->auth().value(S("tool")).value<Record>().value(S("User_Tool_Name")).toString(),
             name.left(20));
    QCOMPARE(tool_row(S("A1")).value(S("tool_name")).toString().size(), 250);
    // The Modbus map in memory and its modbus_tool row take the 250-character name too.
    QCOMPARE(m_st->mbus_cid_tools[3].value(S("tool_name")).toString(), r.name);
    QCOMPARE(m_db->fetchone(SqlStmt(S("select tool_name from modbus_tool")))
                 ->value(S("tool_name"))
                 .toString(),
             r.name);

    // An offline tool: stored, nothing sent.
    const ToolNameSaved off = m_st->save_tool_name_rec(S("Z9"), S("none"));
    QVERIFY(!off.registered);
    QVERIFY(!off.tool_name);
}

void TstStore::toolSpecLookup()
{
    m_db->insert(S("tool_spec"), id2_block(S("U1"), S("M"), 800));
    load();
    open_gui();
    // An empty serial or an unknown one gives an empty result; U1 is read from its stored row.
    QVERIFY(!m_st->get_tool_spec(QString()));
    QVERIFY(!m_st->get_tool_spec(S("nobody")));
    QCOMPARE(m_st->get_tool_spec(S("U1"))->value(S("Max_Torque")).toLongLong(), 800);

    const auto a = make_conn(S("A1"), ip_of(1));
    QVERIFY(m_st->add_tool_conn(a).accepted);
    const RegToolPtr reg = m_st->register_tool(a, 0);
    // Changed only in memory. get_tool_spec prefers a registered tool's in-memory sys, while
    // fetch_tool_spec reads the stored 1200.
    reg->sys.insert(S("Max_Torque"), qint64(1111)); // memory, not disk
    QCOMPARE(m_st->get_tool_spec(S("A1"))->value(S("Max_Torque")).toLongLong(), 1111);
    QCOMPARE(m_st->fetch_tool_spec(S("A1"))->value(S("Max_Torque")).toLongLong(), 1200);
}

void TstStore::readerCopiesUnderLock()
{
    load();
    open_gui();
    // A tool that went offline before its registration was stored is registered offline.
    const auto gone = make_conn(S("G1"), ip_of(9));
    QVERIFY(m_st->add_tool_conn(gone).accepted);
    m_st->remove_tool_conn(gone);
    // Index 9, tool_id 10. A tool that is gone by the time it is registered starts OFFLINE.
    QCOMPARE(m_st->check_reg_tool_state(m_st->register_tool(gone, 9)), REGTOOL_ST_OFFLINE);

    // Another thread (the Modbus worker's way) copies the map under the lock
    // while the main worker's side adds and removes tools.
    std::atomic<bool> stop = false;
    std::atomic<int> bad = 0;
    // The reader copies shown names under the mutex and counts a fault whenever a copy has too
    // many entries or a duplicate name.
    std::thread reader([&] {
        while (!stop) {
            QStringList sns;
            {
                const auto lock = m_st->mutex.scope();
                for (const ToolConnPtr &c : m_st->tool_conns)
                    sns << c->auth().value(S("repr_name")).toString();
            }
            if (sns.size() > MAX_TOOL_CONNS || sns.removeDuplicates() != 0) ++bad;
        }
    });
    QList<std::shared_ptr<FakeConn>> conns;
    for (int round = 0; round < 10; ++round) {
        conns.clear();
        // Nine connections per round against the limit of eight, so every round also includes one
        // refused add and one removal of a connection that was never entered.
        for (int i = 1; i <= 9; ++i) {
            conns << make_conn(S("SN%1").arg(i), ip_of(i));
            m_st->add_tool_conn(conns.last());
        }
        for (const auto &c : conns)
            m_st->remove_tool_conn(c);
    }
    stop = true;
    reader.join();
    QCOMPARE(bad.load(), 0);
    QVERIFY(m_st->tool_conns.isEmpty());
    // After all rounds every connection and address is gone.
    QVERIFY(m_st->tool_conn_ips.isEmpty());
}

// The Modbus gateway already serves while the main worker sets the store
// up, and reads the device row under the store's mutex: the settings rows are
// assigned under it too, so while the gateway holds it they stay as they were.
void TstStore::settingsRowsTakenUnderLock()
{
    m_db->setup({Database::Preload(S("tool"), SqlWhere("tool_id>=1 and tool_id<=10")),
                 Database::Preload(S("modbus_tool")), Database::Preload(S("output")),
                 Database::Preload(S("tool_spec"))},
                {S("tool_spec")});
    bool untouched = false;
    std::thread setter;
    {
        // The test holds the mutex while setup runs on another thread. After 200 ms the settings
        // rows must still be empty, so setup assigns them only under the mutex.
        const auto lock = m_st->mutex.scope();
        setter = std::thread([this] { m_st->setup(m_db.get()); });
        QThread::msleep(200);
        untouched =
            m_st->device.isEmpty() && m_st->operator_.isEmpty() && m_st->datafield.isEmpty();
    }
    setter.join();
    QVERIFY(untouched);
    // Once setup has the mutex and finishes, the rows are filled; server_port takes the default
    // DEF_TCP_SERV_PORT.
    QCOMPARE(m_st->device.value(S("server_port")).toLongLong(), qint64(DEF_TCP_SERV_PORT));
    QVERIFY(!m_st->operator_.isEmpty());
    QVERIFY(!m_st->datafield.isEmpty());
}

// The main worker holds reading the tools' sockets while the road is full
// and sleeps until room is made: the thread that takes load off wakes it
// once, when the load reaches the mark, and never after it has gone.
void TstStore::roadLoadWakesOnceAtItsMark()
{
    RoadLoad load;
    int woken = 0;
    load.set_waker([&woken] { ++woken; });
    load.add(1000);
    // The load falls from 1000 to 100, but wake_at has not armed the waker, so it is not called.
    load.sub(900); // unarmed: nobody waits
    QCOMPARE(woken, 0);
    // The load is already at the mark, so wake_at returns false and arms nothing.
    QVERIFY(!load.wake_at(100)); // there already: no hold, no call
    load.add(900);
    // At 1000 the call arms the waker. Subtracting 500 leaves 500, above the mark, so there is no
    // call yet.
    QVERIFY(load.wake_at(100));
    load.sub(500);
    QCOMPARE(woken, 0);
    // 100 reaches the mark: one call. The drop to 50 that follows does not call again, because the
    // waker fired once and is no longer armed.
    load.sub(400); // 100 left
    QCOMPARE(woken, 1);
    load.sub(50);
    QCOMPARE(woken, 1);
    // Taken from another thread, as the writer and the lane do.
    load.add(950);
    QVERIFY(load.wake_at(100));
    // From 1000 down to 50 on another thread, crossing the mark: the second call.
    std::thread([&load] { load.sub(950); }).join();
    QCOMPARE(woken, 2);
    load.add(100);
    QVERIFY(load.wake_at(100));
    // Clearing the waker after arming means the drop from 150 to 50 calls nothing.
    load.set_waker({});
    load.sub(100);
    QCOMPARE(woken, 2);
}

// Texts and bytes count their length, lists and records what they hold,
// numbers and NULL the variant alone.
void TstStore::roadLoadCountsWhatValuesHold()
{
    const qint64 var = qint64(sizeof(QVariant));
    QCOMPARE(approx_bytes(QVariant()), var);
    QCOMPARE(approx_bytes(QVariant(qint64(7))), var);
    QCOMPARE(approx_bytes(QVariant(2.5)), var);
    const qint64 text = approx_bytes(QVariant(QStringLiteral("0123456789")));
    // Ten UTF-16 characters count 20 bytes on top of an empty string.
    QCOMPARE(text - approx_bytes(QVariant(QString())), 20);
    QCOMPARE(approx_bytes(QVariant(QByteArray(100, 'x'))) - approx_bytes(QVariant(QByteArray())),
             100);
    const QVariantList list{QStringLiteral("0123456789"), qint64(1)};
    QCOMPARE(approx_bytes(QVariant(list)), var + approx_bytes(list));
    // A list counts each element's approx_bytes: the text plus one bare variant for the number.
    QCOMPARE(approx_bytes(list) - approx_bytes(QVariantList{}), text + var);
    const Record rec{{S("a"), QStringLiteral("0123456789")}, {S("b"), qint64(1)}};
    QCOMPARE(approx_bytes(QVariant::fromValue(rec)), var + approx_bytes(rec));
    // Each key counts as sizeof(QString) alone, without its characters, and each value as its
    // approx_bytes: two keys, plus text, plus one variant.
    QCOMPARE(approx_bytes(rec) - approx_bytes(Record()), 2 * qint64(sizeof(QString)) + text + var);
}

QTEST_GUILESS_MAIN(TstStore)
#include "tst_store.moc"
