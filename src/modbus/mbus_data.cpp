/*
 * Carries out the gateway state's register handlers, the default staged images and the
 * stored-record lookup. Each read handler answers with a whole block or a slice of it through
 * mb_slice; a read handler answers DeviceBusy while its block has not been filled yet. Write
 * handlers check at most the first word of a block and copy the words into the held block; the
 * command block instead hands the words to run_req6, whose outcome shows in rst6. The constructor
 * settles the station serial, database folder and clock before staging the default images. The
 * fastening database is opened on the first stored-record load and closed by deinit.
 */
#include "modbus/mbus_data.h"

#include "core/textlit.h"

#include "core/env.h"
#include "db/dbi.h"
#include "db/sql.h"
#include "store/fasndb.h"
#include "store/fasnrec.h"
#include "store/store.h"
#include "tooldata/specs.h"

#include <QHostInfo>

#include <algorithm>

namespace {

MbRead illegal_address()
{
    return {{}, MbExc::IllegalAddress};
}

// The requested words of a block held whole.
void copy_in(Words &block, int offset, const Words &words)
{
    // The words overwrite the block from offset onward; the block is never grown, so the caller's
    // address must lie within it.
    std::copy(words.begin(), words.end(), block.begin() + offset);
}

Words name_words(const char *patn, int n, int nw)
{
    // Every "{}" in the pattern becomes the decimal n; the text is then packed into nw words by
    // ascii_to_words.
    return ascii_to_words(QString::fromLatin1(patn).replace(S("{}"), QString::number(n)), nw);
}

} // namespace

MbusData::MbusData(Store &store, LoggerPtr logr, Options opts)
    : store(store), logr(logr ? std::move(logr) : get_logger(S("ModbusWorker"))),
      device_sn(opts.device_sn.isNull() ? mbus_device_sn(QHostInfo::localHostName())
                                        : mbus_device_sn(opts.device_sn)),
      m_fasn_db_folder(opts.fasn_db_folder), m_year_now(std::move(opts.year_now))
{
    // Without an environment the folder stays empty.
    if (m_fasn_db_folder.isEmpty() && has_env()) m_fasn_db_folder = env().DPO_DATABASE;
    if (!m_year_now) m_year_now = fasndb_current_year;
    // Staged so that the job, sequence and step blocks can be read before any client writes them.
    reset_jss221();
}

MbusData::MbusData(Store &store, LoggerPtr logr) : MbusData(store, std::move(logr), Options{}) {}

MbusData::~MbusData() = default;

MbusStation MbusData::station() const
{
    const auto guard = store.mutex.scope();
    return {device_sn, store.device.value(S("device_id")).toLongLong()};
}

void MbusData::log_faults(const QStringList &faults, const QString &what)
{
    for (const QString &f : faults)
        logr->error(what + QStringLiteral(": ") + f);
}

// ---- Reads ------------------------------------------------------------------

MbRead MbusData::dump_rst6(const MbusAt &at)
{
    // Only reads that start at the block's first register are served; a shorter count gets the
    // first words.
    if (at.offset != 0) return illegal_address();
    return mb_slice(rst6, at);
}

MbRead MbusData::dump_toolcfg(const MbusAt &at)
{
    // Nothing to show before the tool settings were fetched once.
    if (toolcfg_buf.size() != SZ_TOOLCFG) return mb_busy();
    return mb_slice(toolcfg_buf, at);
}

MbRead MbusData::dump_barcode(const MbusAt &at)
{
    if (at.offset != 0) return illegal_address();
    // Truncated or padded with zeros to the count: a 3-word barcode read with cnt 5 gives the 3
    // words and 2 zeros.
    Words w = bc_buf.first(std::min<qsizetype>(at.cnt, bc_buf.size()));
    w.resize(at.cnt, 0);
    return {w, MbExc::None};
}

MbRead MbusData::dump_tool_manip(const MbusAt &at)
{
    // Built fresh on each read from the station-wide slot 0 of calling_job; the second word is
    // always 0.
    const Words block{tool_enabled, 0, quint16(calling_job[0].job), quint16(calling_job[0].seq),
                      proc_cfm_req};
    return mb_slice(block, at);
}

MbRead MbusData::dump_hist_fasndata(const MbusAt &at)
{
    // Busy both before any load and after a load that found no row, since both leave words empty.
    if (!hist_fasndata.words) return mb_busy();
    return mb_slice(*hist_fasndata.words, at);
}

MbRead MbusData::dump_job221(const MbusAt &at)
{
    return mb_slice(job221, at);
}

MbRead MbusData::dump_seq221(const MbusAt &at)
{
    return mb_slice(seq221, at);
}

MbRead MbusData::dump_step221(const MbusAt &at)
{
    return mb_slice(step221[std::size_t(at.index)], at);
}

// ---- Writes -----------------------------------------------------------------

MbExc MbusData::handle_req6(const MbusAt &at, const Words &words)
{
    if (at.offset != 0) return MbExc::IllegalAddress;
    // Padded with zeros so that run_req6 can read req[0] to req[3] from a short write; the answer
    // is always None, the outcome showing only in rst6.
    Words req = words;
    req.resize(SZ_REQ6, 0);
    logr->debug(QStringLiteral("(mbus) handle_req6 addr=%1 vals=%2")
                    .arg(at.addr)
                    .arg(QStringLiteral("[") + nums_repr(req, SZ_REQ6) + QStringLiteral("]")));
    run_req6(req);
    return MbExc::None;
}

MbExc MbusData::store_barcode(const MbusAt &at, const Words &words)
{
    if (at.offset != 0) return MbExc::IllegalAddress;
    bc_buf = words;
    // Shows operation 101 with status OK and no reason.
    rst6 = Words{MBUS_OP_INPUT_BARCODE, 0, 0, 0, 0, 0};
    return MbExc::None;
}

MbExc MbusData::store_tool_enabled_stat(const MbusAt &, const Words &words)
{
    // Any nonzero word counts as 1.
    tool_enabled = words[0] ? 1 : 0;
    return MbExc::None;
}

MbExc MbusData::store_calling_job(const MbusAt &at, const Words &words)
{
    if (at.offset != 0) return MbExc::IllegalAddress;
    // A one-word write means sequence 1; a rejected pair leaves calling_job untouched.
    const CallingJob cj{words[0], words.size() > 1 ? words[1] : 1};
    if (cj.job < 1 || cj.job > SA_JOBS || cj.seq < 1 || cj.seq > SA_JOB_SEQS)
        return MbExc::IllegalValue;
    calling_job[0] = cj;
    return MbExc::None;
}

MbExc MbusData::accept_proc_cmd(const MbusAt &, const Words &)
{
    return MbExc::None;
}

MbExc MbusData::reset_job221(const MbusAt &, const Words &words)
{
    // Only the value 1 resets; any other value is refused.
    if (words[0] != 1) return MbExc::IllegalValue;
    reset_jss221();
    return MbExc::None;
}

MbExc MbusData::store_job221(const MbusAt &at, const Words &words)
{
    // The identifier is checked only when the write covers the first register; later registers are
    // stored unchecked.
    if (at.offset == 0 && words[0] != ID_JOB221) return MbExc::IllegalValue;
    copy_in(job221, at.offset, words);
    return MbExc::None;
}

MbExc MbusData::store_seq221(const MbusAt &at, const Words &words)
{
    // The same rule as the job block, with the first word a sequence number from 1 to SA_JOB_SEQS.
    if (at.offset == 0 && (words[0] < 1 || words[0] > SA_JOB_SEQS)) return MbExc::IllegalValue;
    copy_in(seq221, at.offset, words);
    return MbExc::None;
}

MbExc MbusData::store_step221(const MbusAt &at, const Words &words)
{
    copy_in(step221[std::size_t(at.index)], at.offset, words);
    return MbExc::None;
}

// ---- Operations -------------------------------------------------------------

void MbusData::set_rst6(quint16 op, quint16 status, quint16 reason, quint16 value)
{
    rst6 = Words{op, status, reason, value, 0, 0};
}

void MbusData::load_toolcfg(const Record &tool)
{
    toolcfg_buf = toolcfg_words(tool);
}

Words MbusData::default_job221()
{
    Words w{quint16(ID_JOB221)};
    w += name_words(DEF_JOB_NAME_PATN, ID_JOB221, 6);
    w += Words{1, 0};
    return w;
}

Words MbusData::default_seq221()
{
    Words w{1};
    w += name_words(DEF_SEQ_NAME_PATN, 1, 6);
    w += Words{1, 0, 1, 0, 0, 600, 50, 200, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30600, 0, 0};
    return w;
}

Words MbusData::default_step221(int n)
{
    // The first word is 1 only for step 1.
    Words w{quint16(n == 1 ? 1 : 0)};
    w += name_words(DEF_STEP_NAME_PATN, n, 8);
    w += Words{2, 0, 1800,  0, 1500, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 0, 1600, 0, 0,
               0, 0, 30600, 0, 0,    1, 0, 1, 0, 0, 0, 0, 0, 0,   0, 0, 0, 0, 0,    0, 60};
    return w;
}

void MbusData::reset_jss221()
{
    job221 = default_job221();
    seq221 = default_seq221();
    for (int n = 1; n <= STEP221_COUNT; ++n)
        step221[std::size_t(n - 1)] = default_step221(n);
}

// ---- Stored records ------------------------------------------------------------

Dbi &MbusData::acquire_fasn_dbi()
{
    // Opened on first use.
    if (!m_fasn_db) m_fasn_db = std::make_unique<FasnDbConn>(m_fasn_db_folder, m_year_now);
    return m_fasn_db->acquire();
}

std::optional<QList<Record>> MbusData::load_hist_fasndata(const QString &tool_sn, qint64 data_sn)
{
    try {
        Dbi &dbi = acquire_fasn_dbi();
        // At most one row; an empty list means no such record (NG_ND), while nullopt below means
        // the database failed (NG_OTHER).
        return dbi.select(S("data"), {}, SqlWhere(S("tool_sn=? AND data_sn=?"), {tool_sn, data_sn}),
                          {}, SqlLimit(1));
    } catch (const std::exception &) {
        logr->error(S("load_hist_fasndata error: ") + current_exception_text());
        return std::nullopt;
    }
}

void MbusData::deinit()
{
    if (m_fasn_db) m_fasn_db->close();
}

MbusData &mbusdata()
{
    // Built once on the first call, over the global store.
    static MbusData data(store());
    return data;
}

MbRead mb_busy()
{
    return {{}, MbExc::DeviceBusy};
}

MbRead mb_slice(const Words &block, const MbusAt &at)
{
    // A whole-block read returns the block itself; any other read gets cnt words from offset.
    if (at.offset == 0 && at.cnt == block.size()) return {block, MbExc::None};
    return {block.mid(at.offset, at.cnt), MbExc::None};
}
