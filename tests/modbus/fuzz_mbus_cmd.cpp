// Fuzz target for the command block and the job staging behind the register
// map: the input is a client's session of writes of any words at any address
// (with a bias towards the blocks' own addresses), reads, and the answers of a
// fake tool to every command handed on, right or stale, refused or cut short
// by a disconnection. Whatever is written:
// - a read gives exactly the words asked for, or an exception, and a refused
//   access changes nothing the client can read;
// - the result block is six words, and busy only while a command is pending;
// - what reaches the tool link is what the link takes: job chunks inside the
//   job block, a process action the tool knows, a job block and sequence in
//   range, a barcode of at most 100 bytes;
// - a job the fake tool is written decodes with every field in range.
#include "core/debug.h"
#include "core/noter.h"
#include "link/tool_conn.h"
#include "modbus/mbus_data.h"
#include "store/fasndb.h"
#include "store/fasnrec.h"
#include "store/store.h"
#include "support/fakeconn.h"
#include "tooldata/mdata.h"
#include "tooldata/tool_mdata.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <tuple>

namespace {

void check(bool ok)
{
    if (!ok) std::abort();
}

class Input
{
public:
    Input(const uint8_t *d, size_t n) : m_d(d), m_n(n) {}
    bool more() const { return m_at < m_n; }
    uint8_t u8() { return m_at < m_n ? m_d[m_at++] : 0; }
    quint16 u16()
    {
        const quint16 hi = u8();
        return quint16((hi << 8) | u8());
    }

private:
    const uint8_t *m_d;
    size_t m_n;
    size_t m_at = 0;
};

// A tool in N.m reaching 0.5 to 12 N.m at 100 to 1500 rpm.
Record tool_auth(const QString &sn)
{
    const Record tool{{QStringLiteral("Torque_Unit"), qint64(1)},
                      {QStringLiteral("Trigger_Source"), qint64(1)}};
    const Record sys{{QStringLiteral("Min_Torque"), qint64(50)},
                     {QStringLiteral("Max_Torque"), qint64(1200)},
                     {QStringLiteral("Min_RPM"), qint64(100)},
                     {QStringLiteral("Max_RPM"), qint64(1500)}};
    return Record{{QStringLiteral("sn"), sn},
                  {QStringLiteral("tool"), QVariant::fromValue(tool)},
                  {QStringLiteral("sys"), QVariant::fromValue(sys)}};
}

// The folder with this year's file, one stored result of tool A in it.
const QString &db_folder()
{
    static QTemporaryDir dir;
    static const bool made = [] {
        FasnDbGuard guard;
        FasnDbConn writer(guard, dir.path(), [] { return 2026; });
        Record rec = empty_mbus_fasndata(1);
        rec.insert(QStringLiteral("tool_sn"), QStringLiteral("A"));
        rec.insert(QStringLiteral("data_sn"), qint64(65536 + 3)); // d0 1, d1 3
        insert_fasn_row(writer.acquire(), make_fasn_rec_vals(rec));
        writer.close();
        // Held open for the run: a gateway's connection is then never the
        // year's last, whose closing merges the log each time.
        static FasnDbConn keeper(dir.path(), [] { return 2026; });
        keeper.acquire();
        return true;
    }();
    (void)made;
    static const QString path = dir.path();
    return path;
}

// The fake tool: takes the requests the gateway hands on, keeps the job
// block it is written, and answers when the session says so.
struct FakeTool : WorkerMsgSink
{
    QList<WorkerMsg> got;
    QByteArray job = QByteArray(BLK_JOB_FULL_SIZE, '\0');

    void put_msg(const WorkerMsg &m) override
    {
        switch (m.id) {
        case WorkerMsgId::mbus_set_procctrl:
            check(m.action >= 6 && m.action <= 11);
            break;
        case WorkerMsgId::mbus_switch_sa_job:
            check(m.job >= 1 && m.job <= SA_JOBS && m.seq >= 1 && m.seq <= SA_JOB_SEQS);
            break;
        case WorkerMsgId::mbus_input_barcode:
            check(!m.data.isEmpty() && m.data.size() <= 2 * SZ_BARCODE);
            break;
        case WorkerMsgId::mbus_config_sa_job:
            // What the tool link would refuse must never be asked of it.
            try {
                check_job_chunks(m.job, m.chunks);
            } catch (const ToolCommError &) {
                check(false);
            }
            break;
        default:
            check(false);
        }
        check(m.cmd != 0);
        got.append(m);
    }

    // The job block as the tool holds it after the writes: every sequence
    // the header names, with its enabled steps, decodes in range.
    void write_job(const QList<JobChunk> &chunks)
    {
        job.fill('\0');
        for (const JobChunk &c : chunks)
            job.replace(c.offset, c.data.size(), c.data);
        const ToolRecord head = decode_checked(MemData(ID5_Job_fldd()), job);
        check(head.ok());
        check(head.rec.value(QStringLiteral("Job_Id")).toInt() == ID_JOB221);
        const int n = head.rec.value(QStringLiteral("Seq_Count")).toInt();
        check(n >= 1 && n <= SA_JOB_SEQS);
        for (int q = 0; q < n; ++q) {
            const ToolRecord seq = decode_checked(MemData(ID4_Seq_fldd()), job, job_seq_offset(q));
            check(seq.ok());
            const int steps = seq.rec.value(QStringLiteral("Step_En")).toInt();
            for (int p = 0; p < SA_SEQ_STEPS; ++p)
                if (steps & (1 << p))
                    check(
                        decode_checked(MemData(ID3_Step_fldd()), job, job_step_offset(q, p)).ok());
        }
    }
};

// The answer a tool gives to request `m`, as the main worker hands it on:
// `how` picks a right one, another action, a stale command number, a refusal
// or the connection's end.
WorkerMsg answer_to(const WorkerMsg &m, const ToolConnPtr &conn, uint8_t how, int index)
{
    WorkerMsg a{.conn = conn, .sn = m.sn, .cmd = m.cmd};
    switch (m.id) {
    case WorkerMsgId::mbus_set_procctrl:
        a.id = WorkerMsgId::procctrl_set_done;
        a.action = m.action;
        a.answer = how % 3 == 1 ? m.action + 100 : m.action;
        break;
    case WorkerMsgId::mbus_switch_sa_job:
        a.id = WorkerMsgId::sa_job_switched;
        break;
    case WorkerMsgId::mbus_input_barcode:
        a.id = WorkerMsgId::input_barcode_rsp;
        a.data = QByteArray(9, char(how & 1));
        break;
    case WorkerMsgId::mbus_config_sa_job:
        a.id = WorkerMsgId::sa_job_writing;
        a.index = index;
        break;
    default:
        break;
    }
    if (how % 7 == 3) a.cmd = m.cmd - 1;
    if (how % 11 == 5) a.state = MBUS_REQ_REFUSED;
    if (how % 13 == 7) a = WorkerMsg{.id = WorkerMsgId::tool_disconn, .conn = conn, .sn = m.sn};
    return a;
}

// Start addresses of the blocks, so that mutations land in them often.
constexpr int kHot[] = {ADR_RST6,         ADR_REQ6,        ADR_TOOLCFG,   ADR_BARCODE,
                        ADR_PROC_CONFIRM, ADR_TR_CLEAR,    ADR_SEQ_CLEAR, ADR_TOOL_ENABLE,
                        ADR_CALLJOB,      ADR_SEQ_SKIP,    ADR_FASNDATA,  ADR_SFD_01,
                        ADR_SFD_02,       ADR_FASNDATA_EX, ADR_SFD_32,    ADR_HIST_FASNDATA,
                        ADR_JOB221_RESET, ADR_JOB221,      ADR_SEQ221,    ADR_STEP221};

// Any address, or with bit 7 of `kind` one near a block's start.
int address(Input &in, uint8_t kind)
{
    int addr = 0;
    if (kind & 0x80) {
        addr = kHot[in.u8() % std::size(kHot)];
        addr += int(in.u8() % 16) - 2;
    } else {
        addr = in.u16();
    }
    return std::clamp(addr, 0, MB_SPACE_WORDS - 1);
}

constexpr quint16 kOps[] = {101, 102, 104, 105, 107, 109, 110, 111, 103};
constexpr quint16 kD0[] = {458, 459, 460, 461, 463, 465, 468, 462, 0, 1, 4, 28, 29};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const LoggerPtr quiet = [] {
        auto l = std::make_shared<Logger>(QStringLiteral("fuzz_mbus_cmd"));
        l->set_level(LogLevel::Critical + 10);
        PeekFrame::use_logr(l); // the database layer's lines
        return l;
    }();
    Input in(data, size);
    Store st;
    MbusData d(st, quiet, {QStringLiteral("STATION"), db_folder(), [] { return 2026; }});
    auto a = std::make_shared<FakeToolConn>(tool_auth(QStringLiteral("A")));
    auto b = std::make_shared<FakeToolConn>(tool_auth(QStringLiteral("B")));
    const char *sns[] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i)
        st.mbus_cid_tools[std::size_t(i + 1)] =
            Record{{QStringLiteral("conf_id"), qint64(i + 1)},
                   {QStringLiteral("tool_sn"), QString::fromLatin1(sns[i])}};
    st.tool_conns = {a, b};
    st.syn_info.insert(QStringLiteral("A"), SynInfo{});
    st.syn_info.insert(QStringLiteral("B"), SynInfo{});
    FakeTool tool;
    d.setup_worker({.tool_worker = &tool,
                    .get_tool_conn =
                        [&st](const QString &sn) {
                            const auto guard = st.mutex.scope();
                            return st.tool_conn_locked(sn);
                        },
                    .post = [](const WorkerMsg &) {}});

    int steps = 0;
    while (in.more() && ++steps < 400) {
        const uint8_t kind = in.u8();
        switch (kind % 6) {
        case 0: { // a write of any words at any address
            const int addr = address(in, kind);
            const int n = 1 + in.u8() % MB_MAX_WRITE_REGISTERS;
            Words w;
            for (int i = 0; i < n && addr + i < MB_SPACE_WORDS; ++i)
                w.append(in.u16());
            const auto state = [&d] {
                return std::make_tuple(d.rst6, d.bc_buf, d.job221, d.seq221, d.step221,
                                       d.calling_job, d.tool_enabled, d.cmd_seq);
            };
            const auto before = state();
            const MbExc exc = d.write(addr, w);
            check(exc == MbExc::None || exc == MbExc::IllegalAddress || exc == MbExc::IllegalValue);
            if (exc != MbExc::None) check(state() == before);
            break;
        }
        case 1: { // a command, mostly well formed
            const quint16 op = kOps[in.u8() % std::size(kOps)];
            const quint16 id = in.u8() % 5;
            const quint16 d0 = (kind & 0x40) ? in.u16() : kD0[in.u8() % std::size(kD0)];
            const quint16 d1 = in.u8() % 6;
            check(d.write(ADR_REQ6, {op, id, d0, d1}) == MbExc::None);
            break;
        }
        case 2: { // a read anywhere
            const int addr = address(in, kind);
            const int cnt = std::min(1 + in.u8() % MB_MAX_READ_REGISTERS, MB_SPACE_WORDS - addr);
            const MbRead r = d.read(addr, cnt);
            if (r.exc == MbExc::None)
                check(r.words.size() == cnt);
            else
                check(r.exc == MbExc::IllegalAddress || r.exc == MbExc::DeviceBusy);
            break;
        }
        case 3: { // the fake tool answers the last request
            if (tool.got.isEmpty()) break;
            const WorkerMsg req = tool.got.takeLast();
            const uint8_t how = in.u8();
            const ToolConnPtr conn = (how & 0x80) ? ToolConnPtr(b) : ToolConnPtr(a);
            if (req.id == WorkerMsgId::mbus_config_sa_job) {
                if (req.sn == QLatin1String("A")) tool.write_job(req.chunks);
                for (qsizetype i = 0; i < req.chunks.size(); ++i)
                    d.handle_conn_rsp(answer_to(req, conn, how, int(i)));
            } else {
                d.handle_conn_rsp(answer_to(req, conn, how, 0));
            }
            tool.got.clear();
            break;
        }
        case 4: { // the tool's state changes
            const auto guard = st.mutex.scope();
            SynInfo &s = st.syn_info[QStringLiteral("A")];
            const uint8_t f = in.u8();
            s.flag = f & 0x10 ? uint32_t(in.u16()) : 0;
            s.bs = f & 1;
            s.setting = f & 2;
            s.cfm_req = f & 4;
            s.tool_dis = f & 8;
            if (f & 0x20) s.bc = QString::fromLatin1(QByteArray(1 + f % 7, char('A' + f % 26)));
            if (f & 0x40) st.syn_info.remove(QStringLiteral("A"));
            break;
        }
        case 5: { // a well-formed step, sequence or job image at the staging
            const int which = in.u8() % 7;
            if (which < 5) {
                Words w = MbusData::default_step221(which + 1);
                for (int i = 0; i < 4; ++i)
                    w[in.u8() % w.size()] = in.u16() % 4000;
                d.write(ADR_STEP221 + STEP221_PERIOD * which, w);
            } else if (which == 5) {
                Words w = MbusData::default_seq221();
                w[0] = quint16(1 + in.u8() % SA_JOB_SEQS);
                d.write(ADR_SEQ221, w);
            } else {
                d.write(ADR_JOB221, MbusData::default_job221());
            }
            break;
        }
        }
        const MbRead rst = d.read(ADR_RST6, SZ_RST6);
        check(rst.exc == MbExc::None && rst.words.size() == SZ_RST6);
        // Busy shows only while a command waits (a barcode write may show
        // its own word over a pending one).
        check(rst.words[1] != CST_BUSY || d.pending.has_value());
    }
    d.deinit();
    return 0;
}
