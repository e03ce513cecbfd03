/*
 * Gives worker messages their log form. Ids map to the station's spellings through a table that a
 * static assertion keeps in enumeration order, so an id is its own index. text_form() writes the
 * name, then key=value for each field that differs from its default, with bytes capped by
 * bytes_text(). approx_bytes() adds the heap of the fields that carry data to the struct's own
 * size, for the store's accounting.
 */
#include "workers/workermsg.h"

#include "core/numfmt.h"

#include <QStringList>

#include <array>
#include <utility>

namespace {

using enum WorkerMsgId;

// Id -> the station's spelling, in enumeration order.
constexpr std::array kNames{
    std::pair{none, "none"},
    std::pair{read_tool_rt_info, "read_tool_rt_info"},
    std::pair{read_sa_lijobs, "read_sa_lijobs"},
    std::pair{read_sa_jobs, "read_sa_jobs"},
    std::pair{switch_sa_job, "switch_sa_job"},
    std::pair{config_sa_job, "config_sa_job"},
    std::pair{write_sa_all, "write_sa_all"},
    std::pair{config_tool, "config_tool"},
    std::pair{config_tool_name, "config_tool_name"},
    std::pair{reset_tool_settings, "reset_tool_settings"},
    std::pair{reset_wifi_settings, "reset_wifi_settings"},
    std::pair{set_procctrl, "set_procctrl"},
    std::pair{close_conn, "close_conn"},
    std::pair{close_conns, "close_conns"},
    std::pair{tcpserv, "tcpserv"},
    std::pair{serv_shutdown, "serv_shutdown"},
    std::pair{serv_startup, "serv_startup"},
    std::pair{mbus_input_barcode, "mbus_input_barcode"},
    std::pair{mbus_switch_sa_job, "mbus_switch_sa_job"},
    std::pair{mbus_config_sa_job, "mbus_config_sa_job"},
    std::pair{mbus_set_procctrl, "mbus_set_procctrl"},
    std::pair{ready, "ready"},
    std::pair{tool_conn, "tool_conn"},
    std::pair{fasn_data, "fasn_data"},
    std::pair{fasn_resent_data, "fasn_resent_data"},
    std::pair{fasn_rows, "fasn_rows"},
    std::pair{fasn_curve, "fasn_curve"},
    std::pair{seq_onset, "seq_onset"},
    std::pair{synmsg, "synmsg"},
    std::pair{tool_conf_written, "tool_conf_written"},
    std::pair{tool_name_written, "tool_name_written"},
    std::pair{tool_factory_reset, "tool_factory_reset"},
    std::pair{tool_wifi_reset, "tool_wifi_reset"},
    std::pair{tool_rt_info_read, "tool_rt_info_read"},
    std::pair{sa_lijobs_read, "sa_lijobs_read"},
    std::pair{sa_jobs_reading, "sa_jobs_reading"},
    std::pair{sa_job_writing, "sa_job_writing"},
    std::pair{sa_all_writing, "sa_all_writing"},
    std::pair{sa_job_switched, "sa_job_switched"},
    std::pair{procctrl_set_done, "procctrl_set_done"},
    std::pair{mbus_procctrl_set_done, "mbus_procctrl_set_done"},
    std::pair{journal_state, "journal_state"},
    std::pair{stopping, "stopping"},
    std::pair{road_slow, "road_slow"},
    std::pair{input_barcode_rsp, "input_barcode_rsp"},
    std::pair{tool_disconn, "tool_disconn"},
    std::pair{data, "data"},
    std::pair{dr_fasn_data_stored, "dr_fasn_data_stored"},
    std::pair{store_state, "store_state"},
    std::pair{event, "event"},
    std::pair{batch, "batch"},
};

// True only when entry i holds id i for every i and the last id, batch, lands on the final slot;
// otherwise compilation fails.
constexpr bool names_in_order()
{
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (static_cast<std::size_t>(kNames[i].first) != i) return false;
    return static_cast<std::size_t>(batch) + 1 == kNames.size();
}
static_assert(names_in_order(), "every id has its name, in enumeration order");

// Bytes in logs: the first 32 in hex, then the size.
constexpr qsizetype kBytesShown = 32;

// Hex pairs separated by spaces, then the full size: the two bytes 01 ff give "<2 bytes: 01 ff>";
// a 40-byte array shows 32 pairs followed by " ..." after "<40 bytes: ".
QString bytes_text(const QByteArray &b)
{
    QString s = QString::fromLatin1(b.left(kBytesShown).toHex(' '));
    if (b.size() > kBytesShown) s += QStringLiteral(" ...");
    return QStringLiteral("<%1 bytes: %2>").arg(b.size()).arg(s);
}

} // namespace

QString worker_msg_name(WorkerMsgId id)
{
    // A value past the table, such as one cast from an unknown integer, prints as WorkerMsgId(N)
    // rather than reading beyond the array.
    const auto i = static_cast<std::size_t>(id);
    return i < kNames.size() ? QString::fromLatin1(kNames[i].second)
                             : QStringLiteral("WorkerMsgId(%1)").arg(i);
}

QString WorkerMsg::name() const
{
    return worker_msg_name(id);
}

QString WorkerMsg::text_form() const
{
    // Fields follow the name in a fixed order, each only when set: set_procctrl with sn A1 and
    // action 3 gives "set_procctrl sn=A1 action=3".
    QStringList parts{name()};
    const auto add = [&parts](const char *key, const QString &val) {
        parts << QStringLiteral("%1=%2").arg(QLatin1String(key), val);
    };
    if (conn) add("conn", QStringLiteral("#%1(%2)").arg(conn->conn_id()).arg(conn->mid()));
    // isNull rather than isEmpty: a serial set to an empty string is still listed, as "sn=".
    if (!sn.isNull()) add("sn", sn);
    if (!sns.isEmpty()) add("sns", sns.join(QLatin1Char(',')));
    if (!text.isNull()) add("text", text);
    if (value.isValid()) add("value", value_repr(value));
    if (state) add("state", QString::number(state));
    if (job) add("job", QString::number(job));
    if (seq) add("seq", QString::number(seq));
    if (index) add("index", QString::number(index));
    if (action) add("action", QString::number(action));
    if (answer) add("answer", QString::number(answer));
    if (port) add("port", QString::number(port));
    // Four hex digits, zero-padded: flags 26 print as flags=0x001a.
    if (flags) add("flags", QStringLiteral("0x%1").arg(flags, 4, 16, QLatin1Char('0')));
    if (onset) add("onset", QStringLiteral("true"));
    // Listed whenever present, even when the barcode is empty.
    if (barcode) add("barcode", *barcode);
    if (!rec.isEmpty()) add("rec", rec.toString());
    if (!data.isNull()) add("data", bytes_text(data));
    if (!chunks.isEmpty()) add("chunks", QString::number(chunks.size()));
    if (!job_chunks.isEmpty()) add("job_chunks", QString::number(job_chunks.size()));
    // The registration's fields belong to the store's lock: only its presence.
    if (reg) add("reg", QStringLiteral("yes"));
    if (!row.isEmpty()) add("row", values_repr(row));
    if (!curves.isEmpty()) add("curves", QString::number(curves.size()));
    if (count) add("count", QString::number(count));
    if (cmd) add("cmd", QString::number(cmd));
    if (!level.isNull()) add("level", level);
    // Listed whenever present, a show of 0 included.
    if (show) add("show", QString::number(*show));
    if (jseq) add("jseq", QString::number(jseq));
    if (!rows.isEmpty()) add("rows", QString::number(rows.size()));
    if (syn) add("syn", QStringLiteral("yes"));
    if (left) add("left", QStringLiteral("yes"));
    if (resent) add("resent", QStringLiteral("true"));
    if (ticket)
        add("ticket", QStringLiteral("%1+%2 in %3")
                          .arg(ticket.jseq())
                          .arg(ticket.count())
                          .arg(ticket.year()));
    if (batch) add("batch", QString::number(batch->msgs.size()));
    return parts.join(QLatin1Char(' '));
}

qint64 approx_bytes(const WorkerMsg &m)
{
    // The struct's own size plus an estimate for each field that holds heap; a byte buffer counts
    // 32 bytes of overhead besides its size, so 100 bytes of data add 132.
    qint64 n = qint64(sizeof(WorkerMsg));
    if (!m.rec.isEmpty()) n += approx_bytes(m.rec);
    if (!m.data.isNull()) n += 32 + m.data.size();
    if (!m.row.isEmpty()) n += approx_bytes(m.row);
    // Each curve chunk counts its struct, 32 bytes of overhead and its bytes: two 500-byte chunks
    // add 2 × (sizeof(CurveChunkMsg) + 532).
    for (const CurveChunkMsg &c : m.curves)
        n += qint64(sizeof(CurveChunkMsg)) + 32 + c.chunk.size();
    if (m.syn) n += qint64(sizeof(SynInfo));
    if (m.left) {
        // Only the parts the tool actually left are counted.
        if (m.left->onset) n += approx_bytes(*m.left->onset);
        if (m.left->fasn) n += approx_bytes(*m.left->fasn);
    }
    return n;
}
