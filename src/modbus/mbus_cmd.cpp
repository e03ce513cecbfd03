// The command block: operations that finish at once, those handed to a tool
// through the main worker, and the one pending tool command with the answers
// that end it.
//
// One tool command is pending at a time. It remembers the connection it went
// to, the answer it waits for and its number: an answer from another
// connection, of another kind, or to another command (an earlier one of the
// same kind for the same tool) never ends it. Any later command replaces it,
// so the result block always shows the last command given; a late answer of
// the replaced command is dropped. The tool link withdraws what of a replaced
// command the tool has not been sent yet, so a client that rewrites a
// command every scan leaves one request queued for the tool.
#include "modbus/mbus_data.h"

#include "core/textlit.h"

#include "store/store.h"
#include "tooldata/datautils.h"

namespace {

// Process-control actions the tool takes.
constexpr int ACT_TOOL_ENABLE = 6;
constexpr int ACT_TOOL_DISABLE = 7;
constexpr int ACT_CONFIRM = 8;
constexpr int ACT_TR_CLEAR = 9;
constexpr int ACT_SEQ_CLEAR = 10;
constexpr int ACT_SEQ_SKIP = 11;

// Status-flag bits that block a command: settings in progress, the
// confirmation requests and the barcode switch lock; a job write is not
// blocked by the lock.
constexpr uint32_t FLAG_BLOCKED = 1009;
constexpr uint32_t FLAG_WRITE_BLOCKED = 497;

constexpr quint16 OP_INPUT_BARCODE = MBUS_OP_INPUT_BARCODE;
constexpr quint16 OP_GET_BARCODE = 102;
constexpr quint16 OP_PROC = 104;
constexpr quint16 OP_REFRESH = 105;
constexpr quint16 OP_TOOLCFG = 107;
constexpr quint16 OP_CONFIG_JOB = 109;
constexpr quint16 OP_RELOAD_JOB = 110;
constexpr quint16 OP_LOAD_HIST = 111;

constexpr int REG_JOBBLK_ARG = 8;
constexpr int REG_SEQ_ARG = 9;

bool blocked(const std::optional<SynInfo> &syn, uint32_t mask)
{
    return !syn || (syn->flag & mask) != 0;
}

} // namespace

std::optional<SynInfo> MbusData::syn_of(const QString &sn) const
{
    const auto guard = store.mutex.scope();
    const auto it = store.syn_info.constFind(sn);
    if (it == store.syn_info.constEnd()) return std::nullopt;
    return *it;
}

void MbusData::run_req6(const Words &req)
{
    const quint16 op = req[0];
    const int id = req[1];
    const quint16 d0 = req[2];
    const quint16 d1 = req[3];

    // A new command replaces whatever was pending: the client has moved on.
    pending.reset();

    QString sn;
    if (id >= MBUS_MIN_ID && id <= MBUS_MAX_ID) {
        const auto guard = store.mutex.scope();
        sn = store.mbus_cid_tools[std::size_t(id)].value(S("tool_sn")).toString();
    }
    if (sn.isEmpty()) {
        set_rst6(op, CST_NG, NG_NA);
        return;
    }
    const ToolConnPtr conn = links.get_tool_conn ? links.get_tool_conn(sn) : nullptr;
    if (!conn) {
        set_rst6(op, CST_NG, NG_DISC);
        return;
    }
    Record auth;
    {
        const auto guard = store.mutex.scope();
        auth = conn->auth();
    }

    switch (op) {
    case OP_INPUT_BARCODE: {
        const QByteArray bc = words_to_ascii_bytes(bc_buf);
        if (bc.isEmpty()) {
            set_rst6(op, CST_NG, NG_DATA);
        } else if (blocked(syn_of(sn), FLAG_BLOCKED)) {
            set_rst6(op, CST_NG, NG_OTHER);
        } else {
            hand_to_tool(op, sn, {.id = WorkerMsgId::mbus_input_barcode, .sn = sn, .data = bc},
                         WorkerMsgId::input_barcode_rsp, 0, false);
        }
        return;
    }
    case OP_GET_BARCODE: {
        const auto syn = syn_of(sn);
        if (!syn) {
            set_rst6(op, CST_NG, NG_FAIL);
        } else if (!syn->bc || syn->bc->isEmpty()) {
            set_rst6(op, CST_NG, NG_DATA);
        } else {
            bc_buf = bytes_to_words(syn->bc->toUtf8(), SZ_BARCODE);
            set_rst6(op, CST_OK);
        }
        return;
    }
    case OP_PROC:
        run_proc_cmd(op, sn, d0);
        if (d0 == ADR_CALLJOB && rst6[1] == CST_BUSY) calling_job[std::size_t(id)] = calling_job[0];
        return;
    case OP_REFRESH:
        if (d0 == ADR_CALLJOB) {
            calling_job[0] = calling_job[std::size_t(id)];
        } else if (d0 == ADR_TOOL_ENABLE) {
            const auto syn = syn_of(sn);
            tool_enabled = !syn ? MBUS_STATE_UNKNOWN : syn->tool_dis ? 0 : 1;
        } else if (d0 == ADR_PROC_CFM_REQ) {
            const auto syn = syn_of(sn);
            proc_cfm_req = !syn ? MBUS_STATE_UNKNOWN : syn->cfm_req ? 1 : 0;
        } else {
            set_rst6(op, CST_NG, NG_FAIL, d0);
            return;
        }
        set_rst6(op, CST_OK);
        return;
    case OP_TOOLCFG:
        load_toolcfg(auth.value(S("tool")).value<Record>());
        set_rst6(op, CST_OK);
        return;
    case OP_CONFIG_JOB:
        run_config_job(op, id, sn, auth, d0, d1);
        return;
    case OP_RELOAD_JOB:
        if (d1 < 1 || d1 > SA_JOB_SEQS)
            set_rst6(op, CST_NG, NG_DATA, REG_SEQ_ARG);
        else if (!load_jss221(id, d1))
            set_rst6(op, CST_NG, NG_FAIL);
        else
            set_rst6(op, CST_OK);
        return;
    case OP_LOAD_HIST:
        run_load_hist(op, id, sn, qint64(d0) * 65536 + d1);
        return;
    default:
        set_rst6(op, CST_NG, NG_OP);
        return;
    }
}

void MbusData::run_proc_cmd(quint16 op, const QString &sn, quint16 d0)
{
    const auto syn = syn_of(sn);
    if (d0 == ADR_CALLJOB) {
        if (blocked(syn, FLAG_BLOCKED)) {
            set_rst6(op, CST_NG, NG_OTHER, d0);
            return;
        }
        const CallingJob cj = calling_job[0];
        const WorkerMsg req{
            .id = WorkerMsgId::mbus_switch_sa_job, .sn = sn, .job = cj.job, .seq = cj.seq};
        hand_to_tool(op, sn, req, WorkerMsgId::sa_job_switched, 0, true);
        return;
    }
    if (d0 != ADR_PROC_CONFIRM && d0 != ADR_TR_CLEAR && d0 != ADR_SEQ_CLEAR && d0 != ADR_SEQ_SKIP &&
        d0 != ADR_TOOL_ENABLE) {
        set_rst6(op, CST_NG, NG_FAIL, d0);
        return;
    }
    int action = 0;
    if (syn && !syn->bs && !syn->setting) {
        if (syn->cfm_req) {
            if (d0 == ADR_PROC_CONFIRM) action = ACT_CONFIRM;
        } else if (d0 == ADR_TR_CLEAR) {
            action = ACT_TR_CLEAR;
        } else if (d0 == ADR_SEQ_CLEAR) {
            action = ACT_SEQ_CLEAR;
        } else if (d0 == ADR_SEQ_SKIP) {
            action = ACT_SEQ_SKIP;
        } else if (d0 == ADR_TOOL_ENABLE) {
            if (tool_enabled == 1 && syn->tool_dis)
                action = ACT_TOOL_ENABLE;
            else if (tool_enabled == 0 && !syn->tool_dis)
                action = ACT_TOOL_DISABLE;
        }
    }
    if (!action) {
        set_rst6(op, CST_NG, NG_OTHER, d0);
        return;
    }
    hand_to_tool(op, sn, {.id = WorkerMsgId::mbus_set_procctrl, .sn = sn, .action = action},
                 WorkerMsgId::procctrl_set_done, action, true);
}

void MbusData::run_config_job(quint16 op, int id, const QString &sn, const Record &auth, int j,
                              int q)
{
    if (j > SA_JOBS) {
        set_rst6(op, CST_NG, NG_DATA, REG_JOBBLK_ARG);
        return;
    }
    if (q < 1 || q > SA_JOB_SEQS) {
        set_rst6(op, CST_NG, NG_DATA, REG_SEQ_ARG);
        return;
    }
    if (seq221[0] != q) {
        set_rst6(op, CST_NG, NG_DATA, ADR_SEQ221);
        return;
    }
    if (const auto bad = verify_jss221(j, q, sn, auth)) {
        set_rst6(op, CST_NG, NG_DATA, quint16(*bad));
        return;
    }
    if (j == 0) {
        keep_seq221(q);
        set_rst6(op, CST_OK);
        return;
    }
    if (blocked(syn_of(sn), FLAG_WRITE_BLOCKED)) {
        set_rst6(op, CST_NG, NG_OTHER);
        return;
    }
    const auto chunks = dump_jss221_fwraw(q, sn);
    if (!chunks) {
        set_rst6(op, CST_NG, NG_FAIL);
        return;
    }
    keep_seq221(q);
    save_jss221(id, q);
    bool onset = false;
    {
        const auto guard = store.mutex.scope();
        const auto it = store.seq_onset.constFind(sn);
        onset = it != store.seq_onset.constEnd() && it->contains(S("job_adr")) &&
                it->value(S("job_adr")).toLongLong() == j;
    }
    const WorkerMsg req{.id = WorkerMsgId::mbus_config_sa_job,
                        .sn = sn,
                        .job = j - 1,
                        .onset = onset,
                        .chunks = *chunks};
    hand_to_tool(op, sn, req, WorkerMsgId::sa_job_writing, int(chunks->size()) - 1, false);
}

void MbusData::run_load_hist(quint16 op, int id, const QString &sn, qint64 data_sn)
{
    if (hist_fasndata.tool_sn == sn && hist_fasndata.data_sn == data_sn && hist_fasndata.words) {
        set_rst6(op, CST_OK);
        return;
    }
    const auto rows = load_hist_fasndata(sn, data_sn);
    if (!rows) {
        hist_fasndata = {};
        set_rst6(op, CST_NG, NG_OTHER);
        return;
    }
    if (rows->isEmpty()) {
        hist_fasndata = {sn, data_sn, std::nullopt};
        set_rst6(op, CST_NG, NG_ND);
        return;
    }
    QStringList faults;
    Words words = fasnrec_words(rows->first(), FasnSource::Stored, id, station(), &faults);
    log_faults(faults, S("load_hist_fasndata"));
    hist_fasndata = {sn, data_sn, std::move(words)};
    set_rst6(op, CST_OK);
}

void MbusData::hand_to_tool(quint16 op, const QString &sn, WorkerMsg req, WorkerMsgId expect,
                            int arg, bool to_gui)
{
    // The connection current now: the tool may have gone a moment ago.
    const ToolConnPtr conn = links.get_tool_conn ? links.get_tool_conn(sn) : nullptr;
    if (!conn || !links.tool_worker) {
        set_rst6(op, CST_NG, NG_DISC);
        return;
    }
    set_rst6(op, CST_BUSY);
    req.cmd = ++cmd_seq;
    pending = MbusPending{conn, op, expect, arg, req.cmd};
    links.tool_worker->put_msg(req);
    if (to_gui && links.post) links.post(req);
}

void MbusData::handle_conn_rsp(const WorkerMsg &msg)
{
    logr->debug(S("handle_conn_rsp %1 %2 %3").arg(msg.name(), msg.sn).arg(msg.index));
    if (!pending || !msg.conn || msg.conn != pending->conn) {
        logr->debug(S("no pending modbus command for ") + msg.name() + S(" of ") + msg.sn);
        return;
    }
    if (msg.id == WorkerMsgId::tool_disconn) {
        set_rst6(pending->op, CST_NG, NG_DISC);
        pending.reset();
        return;
    }
    if (msg.id != pending->expect) {
        logr->debug(S("modbus command waits for ") + worker_msg_name(pending->expect) +
                    S(", dropped ") + msg.name());
        return;
    }
    if (msg.cmd != pending->cmd) {
        logr->debug(S("modbus command %1 pending, dropped %2 of command %3")
                        .arg(pending->cmd)
                        .arg(msg.name())
                        .arg(msg.cmd));
        return;
    }
    handle_req6_rsp(msg);
}

void MbusData::handle_req6_rsp(const WorkerMsg &msg)
{
    const quint16 op = pending->op;
    if (msg.state == MBUS_REQ_REFUSED) {
        // The tool link could not queue the request: no answer will come.
        set_rst6(op, CST_NG, NG_OTHER);
        pending.reset();
        return;
    }
    switch (msg.id) {
    case WorkerMsgId::input_barcode_rsp:
        if (!msg.data.isEmpty() && msg.data[0] != 0)
            set_rst6(op, CST_OK);
        else
            set_rst6(op, CST_NG, NG_OTHER);
        break;
    case WorkerMsgId::procctrl_set_done:
        if (msg.answer == pending->arg)
            set_rst6(op, CST_OK);
        else
            set_rst6(op, CST_NG, NG_RSP);
        break;
    case WorkerMsgId::sa_job_switched:
        set_rst6(op, CST_OK);
        break;
    case WorkerMsgId::sa_job_writing:
        // Busy until the last chunk is written.
        if (msg.index != pending->arg) return;
        set_rst6(op, CST_OK);
        break;
    default:
        return;
    }
    pending.reset();
}
