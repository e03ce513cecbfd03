/*
 * Drives a Modbus TCP device from a console. One QModbusTcpClient connects in the constructor, and
 * each read or write waits in a local event loop until its reply finishes, so calls run one after
 * another on the calling thread. finish keeps the last answer's exception code in m_rsp and read
 * or write keep the words in m_data, which answer_text, rspn and dstr turn into text. The job,
 * sequence and five step images are kept as field records merged over table defaults, and
 * ImageWriter encodes them word by word before writing. The command helpers write the request
 * block, sleep, then read the result block.
 */
#include "shell/mbusclient.h"

#include "core/textlit.h"

#include "db/scheme.h"
#include "modbus/mbus_dmap.h"
#include "store/schemas.h"
#include "tooldata/units.h"

#include <QEventLoop>
#include <QModbusReply>
#include <QModbusTcpClient>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>

namespace {

// Serves both as the client's reply timeout and as the bound on the constructor's wait for a
// connection.
constexpr int REPLY_WAIT_MS = 3000;

// The code of an exception answer: its first data byte. (QModbusPdu's own
// getter reads the function code, exception bit and all, as a value of its
// function code enumeration, which it is not.)
int exception_code(const QModbusPdu &pdu)
{
    const QByteArray d = pdu.data();
    // The byte is cast through uint8_t so values from 0x80 up read as 128 to 255, not negative.
    // Empty data gives 0, the code exc_name calls OK.
    return d.isEmpty() ? 0 : int(uint8_t(d.at(0)));
}

// Later parts overwrite the same keys: table defaults, then extras, then d, then named. For
// example, d {step_rpm: 300} with named {step_rpm: 600} gives 600.
Record merged(const QString &table, const Record &extras, const Record &d, const Record &named)
{
    Record r = Scheme(schemas()).get_table_default_rec(table);
    for (const Record *part : {&extras, &d, &named})
        for (const auto &[k, v] : *part)
            r.insert(k, v);
    return r;
}

// 10 to the power of the record's torque unit decimals (N.m without one).
double tor_factor(const Record &r)
{
    // A missing torque_unit falls back to TOR_UNIT_NM. A negative or out-of-table unit gives
    // 1000.0 instead of a table entry.
    const qint64 unit = r.value(S("torque_unit"), qint64(TOR_UNIT_NM)).toLongLong();
    return unit >= 0 && unit < MAX_TOR_UNITS ? TOR_UNIT_MULS[std::size_t(unit)] : 1000.0;
}

// Appends words in call order, so the order of calls in step_data, seq_data and job_data is the
// register layout. It holds a reference to the record, so the record must outlive the writer.
class ImageWriter
{
public:
    ImageWriter(const Record &r) : m_r(r), m_f(tor_factor(r)) {}
    // One word. The rounded value is cut to 16 bits, so -1 becomes 65535.
    void w(const char *key) { m_words.append(quint16(fround_int(num(key)))); }
    void w2(const char *key) { append(int_to_w2(fround_int(num(key)))); }
    // Torque is scaled by the unit factor before rounding. For example, 1.25 with a factor of 100
    // gives 125, sent as two words.
    void tor2(const char *key) { append(int_to_w2(fround_int(num(key) * m_f))); }
    void scaled(const char *key, double k) { m_words.append(quint16(fround_int(num(key) * k))); }
    void zeros(int n)
    {
        for (int i = 0; i < n; ++i)
            m_words.append(0);
    }
    void lit(int v) { m_words.append(quint16(v)); }
    void append(const Words &ws) { m_words.append(ws); }
    const Words &words() const { return m_words; }
    // A missing key gives an invalid QVariant, which reads as 0.0.
    double num(const char *key) const { return m_r.value(S(key)).toDouble(); }
    const Record &rec() const { return m_r; }

private:
    static qint64 fround_int(double v) { return qint64(fround(v, 0)); }
    const Record &m_r;
    double m_f;
    Words m_words;
};

// A name as n words: a text as its UTF-8 (or ASCII) bytes, a list as the
// words themselves.
Words name_words(const QVariant &v, int n, bool utf8)
{
    // For a list, each element becomes one word, and resize pads with zeros or cuts to n. Text
    // goes through the byte or ASCII helper with the same count n.
    if (v.typeId() == QMetaType::QVariantList) {
        Words w;
        for (const QVariant &x : v.toList())
            w.append(quint16(x.toUInt()));
        w.resize(n);
        return w;
    }
    return utf8 ? bytes_to_words(v.toString().toUtf8(), n) : ascii_to_words(v.toString(), n);
}

QString words_text(const Words &w)
{
    QStringList parts;
    for (quint16 x : w)
        parts.append(QString::number(x));
    // For example, "[1, 65535]".
    return QLatin1Char('[') + parts.join(S(", ")) + QLatin1Char(']');
}

QString fields_text(const Record &r)
{
    return r.toString();
}

} // namespace

MbusClient::MbusClient(int mid, const QString &addr, int port, int t, QObject *parent)
    : QObject(parent), m_conn(std::make_unique<QModbusTcpClient>()), m_mid(mid), m_t(t)
{
    m_conn->setConnectionParameter(QModbusDevice::NetworkAddressParameter, addr);
    m_conn->setConnectionParameter(QModbusDevice::NetworkPortParameter, port);
    m_conn->setTimeout(REPLY_WAIT_MS);
    m_conn->setNumberOfRetries(0);
    // If the connect cannot start, the object stays unconnected, and connected() reports that.
    if (!m_conn->connectDevice()) return;
    QEventLoop loop;
    QTimer::singleShot(REPLY_WAIT_MS, &loop, &QEventLoop::quit);
    // The wait ends on reaching the connected or unconnected state, or after REPLY_WAIT_MS,
    // whichever comes first.
    connect(m_conn.get(), &QModbusDevice::stateChanged, &loop, [&loop](QModbusDevice::State s) {
        if (s == QModbusDevice::ConnectedState || s == QModbusDevice::UnconnectedState) loop.quit();
    });
    // Skips the wait when the client is already connected.
    if (m_conn->state() != QModbusDevice::ConnectedState) loop.exec();
}

MbusClient::~MbusClient()
{
    m_conn->disconnectDevice();
}

bool MbusClient::connected() const
{
    return m_conn->state() == QModbusDevice::ConnectedState;
}

QString MbusClient::exc_name(int code)
{
    switch (code) {
    case 0:
        return S("OK");
    case 1:
        return S("ILLEGAL_FUNCTION");
    case 2:
        return S("ILLEGAL_ADDRESS");
    case 3:
        return S("ILLEGAL_VALUE");
    case 4:
        return S("DEVICE_FAILURE");
    case 5:
        return S("ACKNOWLEDGE");
    case 6:
        return S("DEVICE_BUSY");
    case 7:
        return S("NEGATIVE_ACKNOWLEDGE");
    case 8:
        return S("MEMORY_PARITY_ERROR");
    case 10:
        return S("GATEWAY_PATH_UNAVIABLE");
    case 11:
        return S("GATEWAY_NO_RESPONSE");
    // Codes not listed, such as 9, come back as their number.
    default:
        break;
    }
    return QString::number(code);
}

std::optional<QString> MbusClient::rspn() const
{
    // Empty when there was no reply, or when the last error was not a protocol exception.
    if (!m_rsp) return std::nullopt;
    return exc_name(*m_rsp);
}

std::optional<QString> MbusClient::dstr() const
{
    if (!m_data) return std::nullopt;
    return words_to_ascii(*m_data);
}

QString MbusClient::set_mid(int mid)
{
    m_mid = mid;
    return S("mid=%1").arg(mid);
}

bool MbusClient::finish(QModbusReply *reply)
{
    // Reset first, so a null reply or a non-protocol error leaves no code.
    m_rsp.reset();
    if (!reply) return false;
    // Blocks until the reply finishes. The client's timeout bounds the wait.
    if (!reply->isFinished()) {
        QEventLoop loop;
        connect(reply, &QModbusReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const bool ok = reply->error() == QModbusDevice::NoError;
    if (ok)
        m_rsp = 0;
    else if (reply->error() == QModbusDevice::ProtocolError)
        m_rsp = exception_code(reply->rawResult());
    return ok;
}

QString MbusClient::answer_text(int addr, const QString &tail) const
{
    const QString name = m_rsp ? exc_name(*m_rsp) : S("None");
    const qsizetype n = m_data ? m_data->size() : 0;
    const QString data = m_data ? words_text(*m_data) : S("None");
    // For example, "rsp=OK addr=6 cnt=4 data=[104, 1, 0, 0]" followed by the tail.
    return S("rsp=%1 addr=%2 cnt=%3 data=%4%5").arg(name).arg(addr).arg(n).arg(data, tail);
}

QString MbusClient::read(int addr, int cnt, const QString &tail)
{
    QModbusReply *reply = m_conn->sendReadRequest(
        QModbusDataUnit(QModbusDataUnit::HoldingRegisters, addr, quint16(cnt)), m_mid);
    const bool ok = finish(reply);
    // Cleared after the reply, so a failed read leaves no data. The result is copied before the
    // reply is released.
    m_data.reset();
    if (ok) m_data = Words(reply->result().values());
    if (reply) reply->deleteLater();
    return answer_text(addr, tail);
}

QString MbusClient::write(int addr, const Words &words, const QString &tail)
{
    QModbusDataUnit unit(QModbusDataUnit::HoldingRegisters, addr, words);
    QModbusReply *reply = m_conn->sendWriteRequest(unit, m_mid);
    finish(reply);
    // Holds the words sent, whether or not the write succeeded, so the answer text shows the
    // request.
    m_data = words;
    if (reply) reply->deleteLater();
    return answer_text(addr, tail);
}

Words MbusClient::step_data(const Record &d, const Record &named) const
{
    // The step name and enable defaults sit under d and named, so either one can override them.
    const Record r =
        merged(S("step"), {{S("enable"), qint64(1)}, {S("step_name"), S("STEP-1")}}, d, named);
    ImageWriter w(r);
    w.lit(r.value(S("enable")).toBool() ? 1 : 0);
    w.append(name_words(r.value(S("step_name")), 8, true));
    w.w("target_type");
    w.w2("target_angle");
    w.tor2("target_torque");
    w.zeros(6);
    // The factor 100 / 10 is 10, so a delay_time of 1.5 becomes 15.
    w.scaled("delay_time", 100.0 / 10.0);
    w.w("tool_direction");
    w.w("step_rpm");
    w.w("offset_direction");
    w.tor2("torque_jointoffset");
    w.tor2("high_torque");
    w.tor2("low_torque");
    w.w("monitoring_angle");
    w.w2("high_angle");
    w.w2("low_angle");
    w.w("angle_mode");
    w.zeros(1);
    w.w("interrupt_alarm");
    w.w("threshold_mode");
    w.tor2("threshold_torque");
    w.w2("threshold_angle");
    w.zeros(2);
    w.w("downshift_mode");
    w.tor2("downshift_torque");
    w.w2("downshift_angle");
    w.w("downshift_speed");
    return w.words();
}

Words MbusClient::seq_data(const Record &d, const Record &named) const
{
    const Record r = merged(S("sequence"), {{S("sequence_name"), S("SEQ-1")}}, d, named);
    ImageWriter w(r);
    w.w("sequence_id");
    w.append(name_words(r.value(S("sequence_name")), 6, false));
    w.w("tightening_repeat");
    w.w("ng_stop");
    w.w("ok_sequence");
    w.w("ok_sequence_stop");
    w.zeros(1);
    // A timeout of 2.5 becomes 25.
    w.scaled("sequence_timeout", 10);
    w.w("rev_force");
    w.w("rev_rpm");
    w.w("rev_direction");
    w.zeros(1);
    w.w("rev_cnt_mode");
    w.tor2("rev_threshold_torque");
    w.w2("rev_threshold_angle");
    w.w("ok_rev_disable");
    w.w("ng_rev_disable");
    w.w2("seq_high_angle");
    w.w2("seq_low_angle");
    return w.words();
}

Words MbusClient::job_data(const Record &d, const Record &named) const
{
    const Record r = merged(S("job"), {{S("job_name"), S("JOB-221")}}, d, named);
    ImageWriter w(r);
    // The first word is the literal 221, whatever the record holds.
    w.lit(221);
    w.append(name_words(r.value(S("job_name")), 6, false));
    w.w("ok_job");
    w.w("ok_job_stop");
    return w.words();
}

QString MbusClient::write_job(const std::optional<Record> &d, const Record &named)
{
    // With no d the kept record is emptied. Otherwise d and then named are merged into it, so
    // fields set by earlier calls persist. For example, {ok_job: 1} and then a later name change
    // still send ok_job 1.
    if (!d)
        m_job = Record();
    else
        for (const Record *part : {&*d, &named})
            for (const auto &[k, v] : *part)
                m_job.insert(k, v);
    return write(ADR_JOB221, job_data(m_job), S("\njob=") + fields_text(m_job));
}

QString MbusClient::write_seq(const std::optional<Record> &d, const Record &named)
{
    if (!d)
        m_seq = Record();
    else
        for (const Record *part : {&*d, &named})
            for (const auto &[k, v] : *part)
                m_seq.insert(k, v);
    return write(ADR_SEQ221, seq_data(m_seq), S("\nseq=") + fields_text(m_seq));
}

QString MbusClient::write_step(int n, const std::optional<Record> &d, const Record &named)
{
    // n picks m_step[n - 1] and address ADR_STEP221 + STEP221_PERIOD * (n - 1). n = 3, for
    // example, writes two periods past the base.
    if (n < 1 || n > 5) return S("step must be 1 to 5");
    Record &m = m_step[std::size_t(n - 1)];
    // Resetting keeps the name STEP-n, so step 4 reset is named STEP-4 rather than the default
    // STEP-1. The tail shows the zero-based index.
    if (!d)
        m = Record{{S("step_name"), S("STEP-%1").arg(n)}};
    else
        for (const Record *part : {&*d, &named})
            for (const auto &[k, v] : *part)
                m.insert(k, v);
    return write(ADR_STEP221 + STEP221_PERIOD * (n - 1), step_data(m),
                 S("\nstep[%1]=%2").arg(n - 1).arg(fields_text(m)));
}

QString MbusClient::w6(int op, int mid, int d0, int d1)
{
    // The block is op, map id, d0, d1. A mid of 0 uses the client's m_mid.
    return write(ADR_REQ6,
                 Words{quint16(op), quint16(mid ? mid : m_mid), quint16(d0), quint16(d1)});
}

QString MbusClient::w6r(int op, int mid, int d0, int d1, std::optional<int> wait)
{
    const QString req = w6(op, mid, d0, d1);
    // The pause defaults to the t given to the constructor, in milliseconds.
    sleep(wait.value_or(m_t));
    const QString rst = read(ADR_RST6, SZ_RST6);
    return S("(write-req) %1\n(read-rst) %2").arg(req, rst);
}

QString MbusClient::write_bc(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // The word count rounds the byte count up, so 5 bytes take 3 words.
    return write(ADR_BARCODE, bytes_to_words(bytes, int((bytes.size() + 1) / 2)));
}

QString MbusClient::set_bc(const std::optional<QString> &text, int mid)
{
    QString out;
    // The barcode is written only when text is given. Command 101 is sent either way.
    if (text) out = S("(write-bc) ") + write_bc(*text) + QLatin1Char('\n');
    return out + w6r(101, mid);
}

QString MbusClient::set_en(std::optional<bool> state, int mid)
{
    QString out;
    if (state)
        out = S("(write-en) ") + write(ADR_TOOL_ENABLE, Words{quint16(*state ? 1 : 0)}) +
              QLatin1Char('\n');
    // d0 carries the address of the enable flag.
    return out + w6r(104, mid, ADR_TOOL_ENABLE);
}

QString MbusClient::swjob(int jblk, int seq, int mid)
{
    const QString wr = write(ADR_CALLJOB, Words{quint16(jblk), quint16(seq)});
    // The command follows only when the job-switch write was answered with 0. Otherwise the
    // write's text is returned alone.
    if (!m_rsp || *m_rsp != 0) return wr;
    return S("(write-job) ") + wr + QLatin1Char('\n') + w6r(104, mid, ADR_CALLJOB);
}

QString MbusClient::get_hist(qint64 data_sn, int mid)
{
    // data_sn is split into its high and low 16 bits. For example, 0x12345 gives d0 1 and d1
    // 0x2345 (9029).
    return w6r(111, mid, int((data_sn >> 16) & 0xffff), int(data_sn & 0xffff));
}

void MbusClient::sleep(int ms)
{
    // A local event loop keeps the thread's events, the client's among them, running during the
    // pause.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString MbusClient::help()
{
    return S("MbusClient(mid=1, addr='127.0.0.1', port=502, t=20)\n"
             "  set_mid(mid)                     default map id\n"
             "  read(addr, cnt=1)                read holding registers\n"
             "  write(addr, words)               write registers\n"
             "  write_job(d, **fields)           job image at 40001 (d none: forget)\n"
             "  write_seq(d, **fields)           sequence image at 40059\n"
             "  write_step(n, d, **fields)       step n (1-5) image at 40187 + 151 x (n - 1)\n"
             "  w6(op, mid=0, d0=0, d1=0)        command block at 6\n"
             "  w6r(op, mid=0, d0=0, d1=0, wait) command, wait, read the result\n"
             "  write_bc(text), set_bc(text), bc barcode at 396, then command 101\n"
             "  cfm, skip, clr, seqclr(mid=0)    command 104 with 458, 468, 459, 460\n"
             "  set_en(state), en, dis           enable flag at 461, command 104\n"
             "  swjob(job=1, seq=1, mid=0)       job switch at 463, command 104\n"
             "  get_hist(data_sn, mid=0)         command 111\n"
             "  r1, rspn, dstr                   first words, last answer's name, words as text\n"
             "  step_data, seq_data, job_data    images without sending\n"
             "  sleep(ms)\n"
             "Examples: write_step(2, {}, step_rpm=600); write_step(3, None); "
             "bc('AB-12'); swjob(3, 2)");
}
