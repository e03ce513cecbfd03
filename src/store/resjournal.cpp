#include "store/resjournal.h"

#include "store/storelog.h"

#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr quint32 kMagic = 0x314A5254; // "TRJ1" in file order
constexpr qsizetype kHead = 8;         // magic, payload size
constexpr qsizetype kTail = 4;         // CRC-32
// No payload of the station's comes near this: a larger size field is damage.
constexpr quint32 kMaxPayload = 16 * 1024;

// CRC-32 tables for eight bytes a step ("slicing by 8"): [0] is the byte-wise
// table, [k][i] the CRC of byte i followed by k zero bytes.
struct JournalCrcTables
{
    quint32 t[8][256];
};

constexpr JournalCrcTables make_journal_crc_tables()
{
    JournalCrcTables x{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        x.t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (quint32 i = 0; i < 256; ++i)
            x.t[k][i] = (x.t[k - 1][i] >> 8) ^ x.t[0][x.t[k - 1][i] & 0xFF];
    return x;
}

constexpr JournalCrcTables kJournalCrc = make_journal_crc_tables();

quint64 get_le(QByteArrayView b, qsizetype at, int n)
{
    quint64 v = 0;
    for (int i = 0; i < n; ++i)
        v |= quint64(uint8_t(b[at + i])) << (8 * i);
    return v;
}

void put_bytes(QByteArray &b, QByteArrayView v)
{
    const qsizetype n = std::min<qsizetype>(v.size(), 0xFFFF);
    char size[2];
    qToLittleEndian<quint16>(quint16(n), size);
    b.append(size, 2);
    b.append(v.data(), n);
}

// Reads the payload; false when its fields do not fill it exactly.
bool decode_payload(QByteArrayView p, quint64 &seq, JournalRec &r)
{
    qsizetype at = 0;
    const auto need = [&](qsizetype n) { return at + n <= p.size(); };
    const auto bytes = [&](QByteArray &out) {
        if (!need(2)) return false;
        const qsizetype n = qsizetype(get_le(p, at, 2));
        at += 2;
        if (!need(n)) return false;
        out = p.sliced(at, n).toByteArray();
        at += n;
        return true;
    };
    if (!need(8 + 1 + 2 + 8 + 1)) return false;
    seq = get_le(p, 0, 8);
    const uint8_t kind = uint8_t(p[8]);
    if (kind > JournalRec::Resent) return false;
    r.kind = JournalRec::Kind(kind);
    r.year = int(get_le(p, 9, 2));
    r.device_id = qint64(get_le(p, 11, 8));
    const int8_t sridx = int8_t(uint8_t(p[19]));
    r.sridx = sridx < 0 ? QVariant() : QVariant(qint64(sridx));
    at = 20;
    QByteArray sn, model, name;
    if (!bytes(sn) || !bytes(model) || !bytes(name) || !bytes(r.raw)) return false;
    r.sn = QString::fromUtf8(sn);
    r.model = QString::fromUtf8(model);
    r.repr_name = QString::fromUtf8(name);
    return at == p.size();
}

bool all_zero(QByteArrayView b)
{
    return std::all_of(b.begin(), b.end(), [](char c) { return c == 0; });
}

// The whole record at `at`, if one is there: its size in bytes, else 0.
// `torn` tells a record that runs past the end of the bytes.
qsizetype record_at(QByteArrayView b, qsizetype at, quint64 &seq, JournalRec &r, bool &torn)
{
    torn = false;
    if (b.size() - at < kHead) {
        torn = true;
        return 0;
    }
    if (quint32(get_le(b, at, 4)) != kMagic) return 0;
    const quint32 n = quint32(get_le(b, at + 4, 4));
    if (n > kMaxPayload) return 0;
    const qsizetype whole = kHead + qsizetype(n) + kTail;
    if (b.size() - at < whole) {
        torn = true;
        return 0;
    }
    const QByteArrayView payload = b.sliced(at + kHead, n);
    const quint32 crc = quint32(get_le(b, at + kHead + n, 4));
    if (crc != journal_crc32(payload)) {
        // In a file's room, a record cut short lies on zeros: its CRC was
        // never written, nor anything after it.
        torn = crc == 0 && all_zero(b.sliced(at + whole));
        return 0;
    }
    if (!decode_payload(payload, seq, r)) return 0;
    return whole;
}

const QRegularExpression &file_re()
{
    static const QRegularExpression re(QStringLiteral("^results-(\\d{1,9})\\.jnl$"));
    return re;
}

// The spare file's name: no journal file's, which recover() reads.
const QString &spare_name()
{
    static const QString name = QStringLiteral("results.spare");
    return name;
}

// Writes all of `data` at `at`.
ssize_t write_all(int fd, const char *data, size_t n, off_t at)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::pwrite(fd, data + done, n - done, at + off_t(done));
        if (w < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (w == 0) {
            errno = ENOSPC;
            return -1;
        }
        done += size_t(w);
    }
    return ssize_t(done);
}

// The payload's fields before the tool's texts: sequence number, kind,
// year, device id and curve rate.
constexpr qsizetype kJournalFixed = 8 + 1 + 2 + 8 + 1;

// The size of a record whose tool texts and record bytes have these sizes.
qsizetype journal_rec_size(qsizetype tool, qsizetype raw)
{
    return kHead + kJournalFixed + tool + 2 + std::min<qsizetype>(raw, 0xFFFF) + kTail;
}

// Writes one record at `out` (journal_rec_size bytes of room): head,
// payload and CRC, each field in its place. Returns where it ends.
char *encode_journal_rec_at(char *out, quint64 seq, JournalRec::Kind kind, const JournalRec &meta,
                            QByteArrayView tool, bool with_rate, QByteArrayView raw)
{
    const qsizetype n = std::min<qsizetype>(raw.size(), 0xFFFF);
    const qsizetype size = kJournalFixed + tool.size() + 2 + n;
    qToLittleEndian<quint32>(kMagic, out);
    qToLittleEndian<quint32>(quint32(size), out + 4);
    char *const payload = out + kHead;
    qToLittleEndian<quint64>(seq, payload);
    payload[8] = char(kind);
    qToLittleEndian<quint16>(quint16(std::clamp(meta.year, 0, 0xFFFF)), payload + 9);
    qToLittleEndian<quint64>(quint64(meta.device_id), payload + 11);
    const bool has_rate = with_rate && meta.sridx.isValid() && !meta.sridx.isNull();
    const qint64 rate = has_rate ? meta.sridx.toLongLong() : -1;
    payload[19] = char(int8_t(rate >= 0 && rate < 128 ? rate : -1));
    char *p = payload + kJournalFixed;
    if (!tool.isEmpty()) std::memcpy(p, tool.data(), size_t(tool.size()));
    p += tool.size();
    qToLittleEndian<quint16>(quint16(n), p);
    p += 2;
    if (n > 0) std::memcpy(p, raw.data(), size_t(n));
    p += n;
    qToLittleEndian<quint32>(journal_crc32(QByteArrayView(payload, size)), p);
    return p + kTail;
}

} // namespace

quint32 journal_crc32(QByteArrayView bytes)
{
    const auto &t = kJournalCrc.t;
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    qsizetype n = bytes.size();
    quint32 c = 0xFFFFFFFFu;
    for (; n >= 8; p += 8, n -= 8) {
        const quint32 lo = qFromLittleEndian<quint32>(p) ^ c;
        const quint32 hi = qFromLittleEndian<quint32>(p + 4);
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
            t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    for (; n > 0; ++p, --n)
        c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

QByteArray journal_tool_text(const QString &sn, const QString &model, const QString &repr_name)
{
    QByteArray out;
    for (const QString *s : {&sn, &model, &repr_name})
        put_bytes(out, s->toUtf8());
    return out;
}

QByteArrayView JournalToolTexts::text(quint64 conn_id, const Record &auth)
{
    static const QString k_sn = QStringLiteral("sn"), k_model = QStringLiteral("model"),
                         k_repr_name = QStringLiteral("repr_name");
    Tool &t = m_tools[conn_id];
    // A text is never empty: it holds three sizes at least.
    if (t.text.isEmpty() || !t.auth.isSharedWith(auth)) {
        t.auth = auth;
        t.text = journal_tool_text(auth.value(k_sn).toString(), auth.value(k_model).toString(),
                                   auth.value(k_repr_name).toString());
    }
    return t.text;
}

QByteArray encode_journal_rec(quint64 seq, const JournalRec &rec)
{
    const QByteArray tool = journal_tool_text(rec.sn, rec.model, rec.repr_name);
    QByteArray out(journal_rec_size(tool.size(), rec.raw.size()), Qt::Uninitialized);
    encode_journal_rec_at(out.data(), seq, rec.kind, rec, tool, true, rec.raw);
    return out;
}

JournalScan scan_journal(QByteArrayView bytes)
{
    JournalScan s;
    qsizetype at = 0;
    while (at < bytes.size()) {
        // A file's unused room: zeros to its end (a record begins with its
        // magic, never with a zero).
        if (bytes[at] == 0 && all_zero(bytes.sliced(at))) break;
        quint64 seq = 0;
        JournalRec r;
        bool torn = false;
        if (const qsizetype n = record_at(bytes, at, seq, r, torn)) {
            s.recs.append(std::move(r));
            s.seqs.append(seq);
            at += n;
            s.good_end = at;
            continue;
        }
        // Damage: the next whole record after it, if there is one.
        qsizetype next = -1;
        for (qsizetype p = at + 1; p + kHead <= bytes.size(); ++p) {
            quint64 s2 = 0;
            JournalRec r2;
            bool t2 = false;
            if (uint8_t(bytes[p]) == (kMagic & 0xFF) && record_at(bytes, p, s2, r2, t2)) {
                next = p;
                break;
            }
        }
        if (next < 0) {
            s.warnings.append(
                QStringLiteral("%1 at byte %2 (%3 bytes): cut")
                    .arg(torn ? QStringLiteral("torn record") : QStringLiteral("damaged tail"))
                    .arg(at)
                    .arg(bytes.size() - at));
            break;
        }
        s.warnings.append(QStringLiteral("damaged record at byte %1 (%2 bytes): passed over")
                              .arg(at)
                              .arg(next - at));
        at = next;
    }
    return s;
}

ResultJournal::ResultJournal(const QString &folder) : ResultJournal(folder, Options()) {}

ResultJournal::ResultJournal(const QString &folder, Options opts) : m_folder(folder), m_opts(opts)
{
    m_dir = SafeDir::open(folder, {}, true);
    // The journal's thread flushes the folder after deletions through a
    // descriptor of its own: the kernel tells a refused flush to one open
    // file only, and the one a new file's name is flushed through must be
    // the appending thread's.
    m_delete_dir.reset(::openat(m_dir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    recover();
    // A spare that an earlier run left may be half made.
    m_dir.remove_file(spare_name());
    if (m_opts.spare_files) make_spare();
    start_file();
    m_syncer = std::thread([this] { sync_loop(); });
}

ResultJournal::~ResultJournal()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_syncer.joinable()) m_syncer.join();
    delete_retired();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_opts.spare_files) {
        m_spare.reset();
        m_dir.remove_file(spare_name());
    }
    if (m_unreleased == 0) {
        for (File &f : m_files)
            delete_file_locked(f);
        m_files.clear();
        if (::fsync(m_dir.fd()) != 0)
            store_peekwarn(
                QStringLiteral("result journal %1: %2").arg(m_folder, sys_reason(errno)));
    }
}

QString ResultJournal::file_name(int no) const
{
    return QStringLiteral("results-%1.jnl").arg(no, 8, 10, QLatin1Char('0'));
}

void ResultJournal::recover()
{
    QList<QPair<int, QString>> files;
    for (const QString &name : m_dir.entry_names()) {
        const QRegularExpressionMatch m = file_re().match(name);
        if (m.hasMatch()) files.append({m.captured(1).toInt(), name});
    }
    std::sort(files.begin(), files.end());
    quint64 max_seq = 0;
    int max_no = 0;
    for (const auto &[no, name] : std::as_const(files)) {
        max_no = std::max(max_no, no);
        const QString path = m_dir.file_path(name);
        if (m_dir.kind(name) != SafeDir::Kind::File) {
            store_peekwarn(
                QStringLiteral("result journal %1: not a plain file, left alone").arg(path));
            continue;
        }
        QByteArray bytes;
        try {
            bytes = m_dir.read_file(name);
        } catch (const SafeFsError &e) {
            store_peekerr(QStringLiteral("result journal %1: %2").arg(path, e.message()));
            continue;
        }
        const JournalScan s = scan_journal(bytes);
        for (const QString &w : s.warnings)
            store_peekwarn(QStringLiteral("result journal %1: %2").arg(path, w));
        if (s.good_end < bytes.size() && !s.warnings.isEmpty()) {
            // The torn tail goes, so that the file reads cleanly next time.
            try {
                const FileFd fd = m_dir.open_file(name, O_WRONLY);
                if (::ftruncate(fd.get(), s.good_end) != 0)
                    store_peekwarn(
                        QStringLiteral("result journal %1: %2").arg(path, sys_reason(errno)));
            } catch (const SafeFsError &e) {
                store_peekwarn(QStringLiteral("result journal %1: %2").arg(path, e.message()));
            }
        }
        for (const quint64 seq : s.seqs)
            max_seq = std::max(max_seq, seq);
        m_recovered += s.recs;
        m_recovered_files.append(no);
        if (!s.recs.isEmpty())
            store_peek(QStringLiteral("result journal %1: %2 records to store")
                           .arg(path)
                           .arg(s.recs.size()));
    }
    m_next_seq = max_seq + 1;
    // This run's first file comes after every earlier one.
    m_last_no = max_no;
}

void ResultJournal::drop_recovered()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const int no : std::as_const(m_recovered_files)) {
        QString why;
        if (!m_dir.remove_file(file_name(no), &why))
            store_peekwarn(
                QStringLiteral("result journal %1: %2").arg(m_dir.file_path(file_name(no)), why));
    }
    if (!m_recovered_files.isEmpty()) {
        m_dir_dirty = true;
        m_wake.notify_one();
    }
    m_recovered_files.clear();
    m_recovered.clear();
}

void ResultJournal::start_file()
{
    // Called with the lock held, or before the journal's thread runs.
    File f;
    f.no = m_last_no + 1;
    f.first = f.next = m_next_seq;
    if (m_spare.valid()) {
        QString why;
        if (m_dir.rename(spare_name(), file_name(f.no), &why)) {
            f.fd = std::make_shared<FileFd>(std::move(m_spare));
            f.room = m_opts.file_bytes;
        } else {
            store_peekwarn(
                QStringLiteral("result journal %1: %2").arg(m_dir.file_path(spare_name()), why));
            m_spare.reset();
        }
    }
    if (!f.fd)
        f.fd = std::make_shared<FileFd>(
            m_dir.open_file(file_name(f.no), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    if (m_opts.spare_files) {
        m_want_spare = true;
        m_wake.notify_one();
    }
    m_last_no = f.no;
    m_files.push_back(std::move(f));
    // Its name must be on disk before any record in it is acknowledged.
    m_new_file = true;
}

void ResultJournal::make_spare()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_want_spare = false;
        if (m_spare.valid()) return;
    }
    const qint64 size = m_opts.file_bytes;
    QString why;
    FileFd fd;
    try {
        fd = m_dir.open_file(spare_name(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        static const QByteArray zeros(256 * 1024, '\0');
        for (qint64 at = 0; at < size && why.isEmpty(); at += zeros.size()) {
            if (write_all(fd.get(), zeros.constData(),
                          size_t(std::min<qint64>(zeros.size(), size - at)), off_t(at)) < 0)
                why = sys_reason(errno);
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop) why = QStringLiteral("stopped");
        }
        if (why.isEmpty() && ::fdatasync(fd.get()) != 0) why = sys_reason(errno);
    } catch (const SafeFsError &e) {
        why = e.message();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!why.isEmpty()) {
        fd.reset();
        m_dir.remove_file(spare_name());
        // The next file is made as it is needed; the next start of a file
        // asks for a spare again.
        if (!std::exchange(m_spare_failed, true) && !m_stop)
            store_peekwarn(QStringLiteral("result journal %1: no spare file: %2")
                               .arg(m_dir.file_path(spare_name()), why));
        return;
    }
    m_spare_failed = false;
    m_spare = std::move(fd);
}

void ResultJournal::retire_locked(File &f)
{
    if (!f.fd) return;
    m_closed_unsynced.erase(std::remove(m_closed_unsynced.begin(), m_closed_unsynced.end(), f.fd),
                            m_closed_unsynced.end());
    m_retired.emplace_back(f.no, std::move(f.fd));
    f.fd.reset();
    m_wake.notify_one();
}

void ResultJournal::delete_file_locked(File &f)
{
    if (!f.fd) return;
    m_closed_unsynced.erase(std::remove(m_closed_unsynced.begin(), m_closed_unsynced.end(), f.fd),
                            m_closed_unsynced.end());
    f.fd.reset();
    QString why;
    if (!m_dir.remove_file(file_name(f.no), &why))
        store_peekwarn(
            QStringLiteral("result journal %1: %2").arg(m_dir.file_path(file_name(f.no)), why));
    m_dir_dirty = true;
    m_wake.notify_one();
}

bool ResultJournal::takes_locked(qint64 count)
{
    if (!m_refused.isEmpty()) {
        m_error = m_refused;
        return false;
    }
    if (m_unreleased + count > m_opts.max_unreleased) {
        m_error = QStringLiteral("%1 results are waiting to be stored").arg(m_unreleased);
        return false;
    }
    return true;
}

std::optional<quint64> ResultJournal::append(const QList<JournalRec> &recs)
{
    if (recs.isEmpty()) return std::nullopt;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!takes_locked(recs.size())) return std::nullopt;
    const quint64 first = m_next_seq;
    QByteArray bytes;
    for (qsizetype i = 0; i < recs.size(); ++i)
        bytes += encode_journal_rec(first + quint64(i), recs.at(i));
    return write_locked(bytes, first, recs.size());
}

std::optional<quint64> ResultJournal::append_frames(const JournalFrame *frames, qsizetype n)
{
    qint64 count = 0;
    for (qsizetype i = 0; i < n; ++i)
        count += frames[i].cur + frames[i].nres;
    if (count == 0) return std::nullopt;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!takes_locked(count)) return std::nullopt;
    const quint64 first = m_next_seq;
    // Each frame's tool texts, made here for a frame that came without them;
    // then every record written in its place in one buffer.
    m_frame_tools.resize(size_t(n));
    qsizetype total = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const JournalFrame &f = frames[i];
        QByteArray &made = m_frame_tools[size_t(i)];
        if (f.tool.isEmpty())
            made = journal_tool_text(f.meta->sn, f.meta->model, f.meta->repr_name);
        else
            made.clear();
        const qsizetype tool = f.tool.isEmpty() ? made.size() : f.tool.size();
        if (f.cur > 0) total += f.cur * journal_rec_size(tool, f.current.size() / f.cur);
        if (f.nres > 0) total += f.nres * journal_rec_size(tool, f.resent.size() / f.nres);
    }
    QByteArray &bytes = m_frame_bytes;
    bytes.resize(total);
    char *out = bytes.data();
    quint64 seq = first;
    for (qsizetype i = 0; i < n; ++i) {
        const JournalFrame &f = frames[i];
        const QByteArrayView tool = f.tool.isEmpty() ? m_frame_tools[size_t(i)] : f.tool;
        const qsizetype size = f.cur > 0 ? f.current.size() / f.cur : 0;
        const qsizetype rsize = f.nres > 0 ? f.resent.size() / f.nres : 0;
        for (int r = 0; r < f.cur + f.nres; ++r) {
            const bool resent = r >= f.cur;
            const QByteArrayView raw = resent ? f.resent.sliced(rsize * (r - f.cur), rsize)
                                              : f.current.sliced(size * r, size);
            out =
                encode_journal_rec_at(out, seq++, resent ? JournalRec::Resent : JournalRec::Current,
                                      *f.meta, tool, r == 0, raw);
        }
    }
    Q_ASSERT(out == bytes.constData() + total);
    return write_locked(bytes, first, count);
}

std::optional<quint64> ResultJournal::write_locked(const QByteArray &bytes, quint64 first,
                                                   qint64 count)
{
    try {
        // The current file is the last one, unless it was let go of (all its
        // records released): then the last is a closed one, which only
        // shrinks to its deletion, and a new file is started.
        File *cur = m_files.empty() ? nullptr : &m_files.back();
        if (!cur || !cur->fd || cur->closed) {
            start_file();
        } else if (cur->size > 0 && cur->size + bytes.size() > m_opts.file_bytes) {
            cur->closed = true;
            if (cur->unreleased == 0) {
                retire_locked(*cur);
                m_files.pop_back();
            } else {
                m_closed_unsynced.push_back(cur->fd);
            }
            start_file();
        }
    } catch (const SafeFsError &e) {
        m_error = e.message();
        return std::nullopt;
    }
    File &f = m_files.back();
    if (write_all(f.fd->get(), bytes.constData(), size_t(bytes.size()), off_t(f.size)) < 0) {
        const int err = errno;
        // Nothing of the records stays half written: the next record starts
        // where these would have, and what follows it reads as room. The
        // reader passes over whatever of it this cannot undo.
        const qint64 end = f.size + bytes.size();
        if (end > f.room && ::ftruncate(f.fd->get(), std::max(f.size, f.room)) != 0) {
            // The reader passes over what is left of it.
        }
        if (f.room > f.size) {
            const QByteArray zeros(std::min(end, f.room) - f.size, '\0');
            write_all(f.fd->get(), zeros.constData(), size_t(zeros.size()), off_t(f.size));
        }
        m_error = sys_error_text(err, m_dir.file_path(file_name(f.no)));
        return std::nullopt;
    }
    f.size += bytes.size();
    f.next = first + quint64(count);
    f.unreleased += count;
    m_unreleased += count;
    m_next_seq = f.next;
    ++m_writes;
    m_error.clear();
    return first;
}

QString ResultJournal::error() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

void ResultJournal::release(quint64 first, int count)
{
    if (first == 0 || count <= 0) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_files.begin(); it != m_files.end(); ++it) {
        File &f = *it;
        if (first < f.first || first >= f.next) continue;
        const qint64 n = std::min<qint64>(count, qint64(f.next - first));
        f.unreleased -= n;
        m_unreleased -= n;
        if (f.unreleased > 0) return;
        // Everything in it is stored. The current file goes too when it
        // holds enough (the next record starts a new one): emptying it here
        // would hold the thread that appends while the disk finishes
        // writing its pages out.
        if (f.closed || (f.size >= m_opts.empty_bytes && f.fd)) {
            retire_locked(f);
            m_files.erase(it);
        }
        return;
    }
}

qint64 ResultJournal::unreleased() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_unreleased;
}

bool ResultJournal::spare_ready() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_spare.valid();
}

void ResultJournal::sync()
{
    if (!flush()) store_peekerr(QStringLiteral("result journal %1: %2").arg(m_folder, error()));
    delete_retired();
}

int ResultJournal::datasync(int fd) const
{
    return m_opts.datasync ? m_opts.datasync(fd) : ::fdatasync(fd);
}

bool ResultJournal::flush()
{
    std::vector<std::shared_ptr<FileFd>> fds;
    quint64 target = 0;
    bool dir = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_refused.isEmpty()) {
            m_error = m_refused;
            return false;
        }
        target = m_writes;
        if (m_flushed >= target && !m_new_file) return true;
        if (!m_files.empty() && m_files.back().fd && !m_files.back().closed)
            fds.push_back(m_files.back().fd);
        fds.insert(fds.end(), m_closed_unsynced.begin(), m_closed_unsynced.end());
        m_closed_unsynced.clear();
        dir = std::exchange(m_new_file, false);
    }
    QString failure;
    for (const auto &fd : fds)
        if (datasync(fd->get()) != 0) {
            failure = sys_error_text(errno, m_folder);
            break;
        }
    if (failure.isEmpty() && dir && ::fsync(m_dir.fd()) != 0)
        failure = sys_error_text(errno, m_folder);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!failure.isEmpty()) {
        // Never tried again: the pages that failed are clean in the cache
        // now, and the next flush would return 0 without writing them.
        m_refused = QStringLiteral("the disk refused to flush the result journal (%1): results "
                                   "are not acknowledged until the station starts again")
                        .arg(failure);
        m_error = m_refused;
        store_peekerr(QStringLiteral("result journal %1: %2").arg(m_folder, m_refused));
        return false;
    }
    m_flushed = std::max(m_flushed, target);
    return true;
}

void ResultJournal::delete_retired()
{
    const std::lock_guard<std::mutex> deleting(m_delete_mutex);
    std::vector<std::pair<int, std::shared_ptr<FileFd>>> retired;
    bool dir = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        retired.swap(m_retired);
        dir = std::exchange(m_dir_dirty, false);
    }
    // Their records are released: closed and deleted, none flushed.
    for (auto &[no, fd] : retired) {
        fd.reset();
        QString why;
        if (!m_dir.remove_file(file_name(no), &why))
            store_peekwarn(
                QStringLiteral("result journal %1: %2").arg(m_dir.file_path(file_name(no)), why));
        dir = true;
    }
    // A deletion lost at a power cut only has its file replayed again.
    const int dfd = m_delete_dir.valid() ? m_delete_dir.get() : m_dir.fd();
    if (dir && ::fsync(dfd) != 0)
        store_peekwarn(QStringLiteral("result journal %1: %2").arg(m_folder, sys_reason(errno)));
}

void ResultJournal::sync_loop()
{
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(m_opts.sync_msecs);
    Clock::time_point last = Clock::now() - period;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Woken for a spare to make or files to delete: records are flushed
        // by the thread that wrote them, before it acknowledges, never here.
        m_wake.wait(lock,
                    [this] { return m_stop || m_want_spare || m_dir_dirty || !m_retired.empty(); });
        if (m_stop) break;
        if (m_want_spare) {
            lock.unlock();
            make_spare();
            lock.lock();
            continue;
        }
        // At most one deletion a period: what comes meanwhile joins it. A
        // spare asked for meanwhile is made first.
        if (m_wake.wait_until(lock, last + period, [this] { return m_stop || m_want_spare; })) {
            if (m_stop) break;
            continue;
        }
        lock.unlock();
        delete_retired();
        lock.lock();
        last = Clock::now();
    }
}
