/*
 * Writes and reads tightening curves as CSV files, where each point is stored as a 15-byte binary
 * record inside chunks. make_curve_file_job gathers names, torque unit and rates from the result
 * and the tool's record, and start_export_curve_data runs export_curve_data as a task. That
 * function writes one text line per kept point, with a summary of steps 1 to 5 on the first five
 * lines. import_curve_data rebuilds the file name from a result row and reads the file through
 * SafeDir, and parse_curve_csv packs its lines back into chunks. cleanup_subdir_csvfiles deletes
 * old CSV files in each tool folder and removes the folders left empty.
 */
#include "store/curvefile.h"

#include "core/numfmt.h"
#include "core/safefs.h"
#include "core/safepath.h"
#include "qtx/base/basetask.h"
#include "store/storelog.h"
#include "tooldata/units.h"

#include <QDir>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Curves are the plant's production data: their owner alone reads them.
constexpr mode_t CURVE_FILE_MODE = 0600;

// kRateTags and kRateMs are parallel arrays: a sample-rate index picks the same entry in both, so
// index 0 gives "0p5" and 0.5 ms.
const std::array<const char *, 5> kRateTags = {"0p5", "1", "2", "5", "10"};
const std::array<double, 5> kRateMs = {0.5, 1, 2, 5, 10};
const std::array<const char *, 5> kUnitNames = {"Kgf.m", "N.m", "Kgf.cm", "In.lbs", "cN.m"};

std::optional<int> small_index(const QVariant &v, int count)
{
    // A null or invalid value, a value out of range, and a non-integral real all give no index:
    // 2.0 is index 2, but 1.5 gives none.
    if (!v.isValid() || v.isNull()) return std::nullopt;
    bool ok = false;
    const qint64 i = v.toLongLong(&ok);
    if (!ok || i < 0 || i >= count) return std::nullopt;
    // A real such as 1.5 is not an index.
    if (is_real_variant(v) && static_cast<double>(i) != v.toDouble()) return std::nullopt;
    return static_cast<int>(i);
}

// Appends the line of one 15-byte point (without its line end): the text is
// ASCII, formatted straight into the file's bytes without a string for each
// field (a curve has thousands of lines, written at every result).
void append_point_line(QByteArray &out, const char *p, int line, double interval)
{
    // Point layout, all little-endian: byte 0 step, 1-2 point number, 3-6 torque, 7-10 total
    // angle, 11-12 rpm, 13-14 step angle.
    const auto *b = reinterpret_cast<const uchar *>(p);
    const quint8 step = b[0];
    const quint32 torque = qFromLittleEndian<quint32>(b + 3);
    const qint32 angle = qFromLittleEndian<qint32>(b + 7);
    const quint16 rpm = qFromLittleEndian<quint16>(b + 11);
    const qint16 step_angle = qFromLittleEndian<qint16>(b + 13);
    // Two reals and four integers of at most 11 characters, with their commas.
    char buf[2 * FMT_REAL_MAX + 4 * 12 + 5];
    char *const end = buf + sizeof buf;
    char *o = buf;
    // The time: a whole number of ms at a whole interval, else as a real.
    const double t = line * interval;
    o = interval == std::floor(interval) ? std::to_chars(o, end, static_cast<qint64>(t)).ptr
                                         : fmt_real_to(o, t);
    *o++ = ',';
    // Torque is stored in ten-thousandths, so a raw value of 12345 is written as 1.2345.
    o = fmt_real_to(o, static_cast<double>(torque) / 10000.0);
    // Field order matches the header: total angle, step angle, rpm, step.
    for (const qint64 v : {qint64(angle), qint64(step_angle), qint64(rpm), qint64(step)}) {
        *o++ = ',';
        o = std::to_chars(o, end, v).ptr;
    }
    out.append(buf, o - buf);
}

QByteArray step_summary(const Record &d, int k)
{
    const QString pre = QStringLiteral("step%1_").arg(k);
    const QVariant id = d.value(pre + QLatin1String("id"));
    const QVariant tor = d.value(pre + QLatin1String("torque"));
    const QVariant ang = d.value(pre + QLatin1String("angle"));
    // Appends ",id,torque,angle" for step k; a null torque leaves its field empty.
    QString s = QLatin1Char(',') + value_text(id) + QLatin1Char(',');
    if (tor.isValid() && !tor.isNull()) s += fmt_real(tor.toDouble() / 10000.0);
    s += QLatin1Char(',') + value_text(ang);
    return s.toUtf8();
}

// A field of a curve line as an integer within [lo, hi].
bool int_field(const QString &text, qint64 lo, qint64 hi, qint64 *out)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// The inverse of append_point_line. The point number goes into bytes 1-2, which the export does
// not write out.
void put_point(QByteArray &chunk, qint64 step, qint64 sn, qint64 torque, qint64 angle, qint64 rpm,
               qint64 step_angle)
{
    uchar p[CURVE_POINT_SIZE];
    p[0] = static_cast<uchar>(step);
    qToLittleEndian<quint16>(static_cast<quint16>(sn), p + 1);
    qToLittleEndian<quint32>(static_cast<quint32>(torque), p + 3);
    qToLittleEndian<qint32>(static_cast<qint32>(angle), p + 7);
    qToLittleEndian<quint16>(static_cast<quint16>(rpm), p + 11);
    qToLittleEndian<qint16>(static_cast<qint16>(step_angle), p + 13);
    chunk.append(reinterpret_cast<const char *>(p), CURVE_POINT_SIZE);
}

} // namespace

std::optional<QString> curve_rate_tag(const QVariant &sridx)
{
    const auto i = small_index(sridx, static_cast<int>(kRateTags.size()));
    if (!i) return std::nullopt;
    return QString::fromLatin1(kRateTags[*i]);
}

std::optional<double> curve_rate_ms(const QVariant &sridx)
{
    const auto i = small_index(sridx, static_cast<int>(kRateMs.size()));
    if (!i) return std::nullopt;
    return kRateMs[*i];
}

std::optional<QString> curve_unit_name(const QVariant &unit)
{
    const auto i = small_index(unit, static_cast<int>(kUnitNames.size()));
    if (!i) return std::nullopt;
    return QString::fromLatin1(kUnitNames[*i]);
}

QString curve_file_stem(const QString &tool_sn, const QString &file_ttag,
                        const QString &device_name, qint64 system_sn, const QString &rate_tag)
{
    return safe_path_component(tool_sn, 40) + QLatin1Char('_') +
           safe_path_component(file_ttag, 20) + QLatin1Char('_') +
           safe_path_component(device_name, 80) + QLatin1Char('_') +
           QStringLiteral("%1").arg(system_sn, 10, 10, QLatin1Char('0')) + QLatin1Char('_') +
           safe_path_component(rate_tag, 8);
}

std::optional<QString> curve_tool_dir(const QString &curve_root, const QString &tool_name)
{
    const QString dir = QDir(curve_root).filePath(safe_path_component(tool_name));
    if (!path_is_under(curve_root, dir) || QDir::cleanPath(dir) == QDir::cleanPath(curve_root))
        return std::nullopt;
    return dir;
}

std::optional<QString> export_curve_data(const CurveFileJob &job, QString *error)
{
    // The name is clamped to one path component of at most 200 characters before ".csv" is added.
    const QString fname = safe_path_component(job.fname, 200) + QStringLiteral(".csv");
    auto fail = [&](const QString &why) -> std::optional<QString> {
        store_peekerr(QStringLiteral("%1 saving failed: %2").arg(fname, why));
        if (error) *error = why;
        return std::nullopt;
    };

    const auto dir = curve_tool_dir(job.curve_root, job.tool_name);
    if (!dir) return fail(QStringLiteral("folder outside the curve folder"));
    const auto unit = curve_unit_name(job.torque_unit);
    if (!unit)
        return fail(QStringLiteral("invalid torque unit %1").arg(value_repr(job.torque_unit)));
    bool ok = false;
    const qint64 rate = job.tool_sample_rate.toLongLong(&ok);
    if (!ok || rate < 0 || rate > 255)
        return fail(QStringLiteral("invalid sample rate %1").arg(value_repr(job.tool_sample_rate)));
    if (!(job.station_rate_ms > 0) || !std::isfinite(job.station_rate_ms))
        return fail(QStringLiteral("invalid station rate %1").arg(job.station_rate_ms));
    SafeDir folder;
    try {
        folder = SafeDir::open(job.curve_root, safe_path_component(job.tool_name), true);
    } catch (const SafeFsError &e) {
        return fail(e.message());
    }

    // A tool rate of 0 stands for 0.5 ms; any other rate is taken as whole milliseconds.
    double interval = rate == 0 ? 0.5 : static_cast<double>(rate);
    // Every point of the chunks in order, or every factor-th one when the
    // station keeps fewer than the tool sent; read in place.
    QByteArray all;
    for (const QByteArray &c : job.chunks)
        all += QByteArrayView(c).first(c.size() - c.size() % CURVE_POINT_SIZE);
    qsizetype step = 1;
    // At a 1 ms tool rate and a 5 ms station rate, every 5th point is kept at 5 ms. At 2.5 ms the
    // step is floor(2.5) = 2, so the interval becomes 2 ms. If the station rate is at or below the
    // tool rate, every point is kept.
    if (job.station_rate_ms > interval) {
        step = static_cast<qsizetype>(std::floor(job.station_rate_ms / interval));
        interval *= static_cast<double>(step);
    }
    const qsizetype count = all.size() / CURVE_POINT_SIZE;

    SafeSaveFile f(folder, fname, CURVE_FILE_MODE);
    f.set_sync(job.sync);
    if (!f.open()) return fail(f.errorString());
    QByteArray text = "time(ms),torque(" + unit->toLatin1() +
                      "),total angle,step angle,rpm,step,step,torque,angle\n";
    // Reserves about 48 bytes per kept line, so appending rarely reallocates.
    text.reserve(text.size() + (count / step + 1) * 48);
    int line = 0;
    for (qsizetype i = 0; i < count; i += step) {
        ++line;
        append_point_line(text, all.constData() + i * CURVE_POINT_SIZE, line, interval);
        if (line <= 5) text += step_summary(job.result, line);
        text += '\n';
    }
    // The file replaces any earlier one only on a successful commit; a failed write or commit
    // leaves the old file in place.
    if (f.write(text) < 0 || !f.commit()) return fail(f.errorString());
    return f.fileName();
}

CurveImport import_curve_data(const QString &curve_root, qint64 dsn, const QVariantList &row,
                              const QString &device_name)
{
    CurveImport res;
    // A row needs at least 60 values, because the sample-rate index sits at position 59.
    if (row.size() < 60) {
        store_peekerr(
            QStringLiteral("import_curve_data %1: row of %2 values").arg(dsn).arg(row.size()));
        res.error_key = QStringLiteral("REC_ERROR");
        return res;
    }
    QString ttag = row.at(2).toString();
    // Spaces and colons are stripped from the time, and what remains must be exactly 14 digits to
    // form the file name.
    ttag.remove(QLatin1Char(' ')).remove(QLatin1Char(':'));
    const auto tag = curve_rate_tag(row.at(59));
    const QString tool = row.at(8).toString();
    const QString sn = row.at(7).toString();
    bool digits = ttag.size() == 14;
    for (const QChar c : ttag)
        digits = digits && c.isDigit();
    const auto dir = curve_tool_dir(curve_root, tool);
    if (!tag || !digits || !dir || sn.isEmpty()) {
        store_peekerr(QStringLiteral("import_curve_data %1: no curve file name for row").arg(dsn));
        res.error_key = QStringLiteral("REC_ERROR");
        return res;
    }
    const QString doc = curve_file_stem(sn, ttag, device_name, dsn, *tag) + QStringLiteral(".csv");
    const Record vals{{QStringLiteral("tool"), tool}, {QStringLiteral("doc"), doc}};
    auto fail = [&](const QString &key, const QString &why) {
        if (!why.isEmpty()) store_peekerr(QStringLiteral("import_curve_data %1").arg(why));
        res.error_key = key;
        res.error_vals = vals;
        return res;
    };
    QByteArray text;
    try {
        const SafeDir folder = SafeDir::open(curve_root, safe_path_component(tool));
        // A missing file or a directory reads as no curve file, while a link is refused as bad
        // content.
        switch (folder.kind(doc)) {
        case SafeDir::Kind::Missing:
        case SafeDir::Kind::Dir:
            return fail(QStringLiteral("CURVE_FILE_NOT_EXIST"), {});
        case SafeDir::Kind::Link:
            return fail(QStringLiteral("CURVE_FILE_BAD_CONTENT"),
                        link_refused_text(folder.file_path(doc)));
        default:
            break;
        }
        text = folder.read_file(doc);
    } catch (const SafeFsError &e) {
        // A folder or file that vanished reads as no curve file; any other error is bad content.
        if (e.sys_errno() == ENOENT) return fail(QStringLiteral("CURVE_FILE_NOT_EXIST"), {});
        return fail(QStringLiteral("CURVE_FILE_BAD_CONTENT"), e.message());
    }
    CurveCsv csv = parse_curve_csv(text);
    if (!csv.ok())
        return fail(QStringLiteral("CURVE_FILE_BAD_CONTENT"),
                    QStringLiteral("%1: %2").arg(QDir(*dir).filePath(doc), csv.error));
    res.chunks = std::move(csv.chunks);
    res.interval_ms = csv.interval_ms;
    return res;
}

CurveCsv parse_curve_csv(QByteArrayView text)
{
    CurveCsv res;
    auto bad = [&](const QString &why) {
        res.chunks.clear();
        res.error = why;
        return res;
    };
    QList<QByteArrayView> lines;
    // Splits on '\n'. A last line without '\n' is kept, and a final '\n' adds no empty line:
    // "h\na\n" gives "h" and "a".
    for (qsizetype from = 0; from < text.size();) {
        qsizetype end = text.indexOf('\n', from);
        if (end < 0) end = text.size();
        lines.append(text.sliced(from, end - from));
        from = end + 1;
    }
    QByteArray chunk;
    double times[2] = {0, 0};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype no = i - 1;
        if (no > CURVE_MAX_POINT_NO)
            return bad(QStringLiteral("more than %1 points").arg(CURVE_MAX_POINT_NO + 1));
        QByteArrayView line = lines.at(i);
        // Tolerates files with CRLF line ends.
        if (line.endsWith('\r')) line.chop(1);
        const QStringList fs = QString::fromUtf8(line).split(QLatin1Char(','));
        if (fs.size() < 6)
            return bad(QStringLiteral("line %1: %2 fields").arg(i + 1).arg(fs.size()));
        bool ok = false;
        const double tor = fs.at(1).trimmed().toDouble(&ok);
        const double raw_tor = tor * 10000.0;
        // Torque must round into the unsigned 32-bit range, which is why the bounds are -0.5 and
        // 4294967295.5.
        if (!ok || !std::isfinite(raw_tor) || raw_tor < -0.5 || raw_tor >= 4294967295.5)
            return bad(QStringLiteral("line %1: torque '%2'").arg(i + 1).arg(fs.at(1)));
        qint64 angle = 0, step_angle = 0, rpm = 0, step = 0;
        if (!int_field(fs.at(2), std::numeric_limits<qint32>::min(),
                       std::numeric_limits<qint32>::max(), &angle) ||
            !int_field(fs.at(3), std::numeric_limits<qint16>::min(),
                       std::numeric_limits<qint16>::max(), &step_angle) ||
            !int_field(fs.at(4), 0, 65535, &rpm) || !int_field(fs.at(5), 0, 255, &step))
            return bad(QStringLiteral("line %1: bad number").arg(i + 1));
        // Only the first two times are kept, because the interval is taken from them.
        if (no < 2) times[no] = fs.at(0).trimmed().toDouble();
        put_point(chunk, step, no, fround_int(raw_tor), angle, rpm, step_angle);
        // A full chunk of CURVE_CHUNK_POINTS points is flushed, and the last partial chunk follows
        // the loop.
        if (chunk.size() == CURVE_CHUNK_POINTS * CURVE_POINT_SIZE) {
            res.chunks.append(chunk);
            chunk.clear();
        }
    }
    if (!chunk.isEmpty()) res.chunks.append(chunk);
    const qsizetype points = lines.size() - 1;
    // With a single point, its own time is the interval, since the export writes the first point
    // at one interval. A non-positive or non-finite result leaves interval_ms at its default.
    const double interval = points >= 2 ? times[1] - times[0] : times[0];
    if (points >= 1 && times[0] > 0 && interval > 0 && std::isfinite(interval))
        res.interval_ms = interval;
    return res;
}

int cleanup_subdir_csvfiles(const QString &root, int days, const std::atomic_bool *finish,
                            const QDateTime &now)
{
    // A setting of 0 keeps everything; a negative or absurd one must never
    // turn into a cut-off in the future that would delete every curve.
    if (days < 1 || days > 36500) return 0;
    // The cut-off is midnight of the oldest day kept: days 1 keeps only today's files, and days 7
    // keeps today and the six days before it.
    const QDate day = now.date().addDays(-(days - 1));
    const QDateTime cutoff(day, QTime(0, 0));
    // If the cut-off is invalid or lies after now, nothing is deleted.
    if (!cutoff.isValid() || cutoff > now) return 0;
    // A null finish pointer means the clean-up is never stopped early.
    auto finishing = [finish] { return finish && finish->load(); };

    // Every level is opened without following links: a link planted in the
    // curve folder is never entered, and only what lies below it is deleted.
    SafeDir top;
    QStringList subs;
    try {
        top = SafeDir::open(root);
        subs = top.entry_names();
    } catch (const SafeFsError &e) {
        store_peekerr(QStringLiteral("handle %1 fail: %2").arg(root, e.message()));
        return 0;
    }
    // Names are sorted, so folders and files are handled in a fixed order.
    std::sort(subs.begin(), subs.end());
    int deleted = 0;
    for (const QString &subname : std::as_const(subs)) {
        if (finishing()) return deleted;
        // Only real directories are entered; links and files at the top are skipped.
        if (top.kind(subname) != SafeDir::Kind::Dir) continue;
        SafeDir dir;
        QStringList entries;
        try {
            dir = top.sub(subname);
            entries = dir.entry_names();
        } catch (const SafeFsError &e) {
            store_peekerr(
                QStringLiteral("handle %1 fail: %2").arg(top.file_path(subname), e.message()));
            continue;
        }
        std::sort(entries.begin(), entries.end());
        bool nonempty = false;
        for (const QString &name : std::as_const(entries)) {
            if (finishing()) return deleted;
            // A bare ".csv" with no stem does not count as a curve file.
            const bool csv =
                name.size() > 4 && name.endsWith(QLatin1String(".csv"), Qt::CaseSensitive);
            struct stat st;
            if (!csv || dir.kind(name, &st) != SafeDir::Kind::File) {
                nonempty = true;
                continue;
            }
            // A file changed at or after the cut-off is kept, which makes the folder count as not
            // empty.
            if (stat_mtime(st) >= cutoff) {
                nonempty = true;
                continue;
            }
            QString why;
            if (dir.remove_file(name, &why)) {
                ++deleted;
            } else {
                store_peekerr(QStringLiteral("handle %1 fail: %2").arg(dir.file_path(name), why));
                nonempty = true;
            }
        }
        QString why;
        // A folder is removed only when every entry in it was deleted; a non-CSV entry, a kept
        // file or a failed deletion keeps it.
        if (!nonempty && !top.remove_dir(subname, &why))
            store_peekerr(QStringLiteral("handle %1 fail: %2").arg(dir.path(), why));
    }
    return deleted;
}

std::optional<QString> write_bin_file(const QString &folder, const QString &fname,
                                      const QByteArray &raw)
{
    const QString name = safe_path_component(fname, 120);
    auto fail = [&](const QString &why) -> std::optional<QString> {
        store_peekerr(QStringLiteral("%1 saving failed: %2").arg(name, why));
        return why;
    };
    SafeDir dir;
    try {
        // The folder is created when it is missing.
        dir = SafeDir::open(folder, {}, true);
    } catch (const SafeFsError &e) {
        return fail(e.message());
    }
    SafeSaveFile f(dir, name);
    if (!f.open()) return fail(f.errorString());
    if (f.write(raw) < 0 || !f.commit()) return fail(f.errorString());
    store_peek(QStringLiteral("write_bin_file %1").arg(f.fileName()));
    return std::nullopt;
}

std::optional<CurveFileJob> make_curve_file_job(const QString &curve_root, const Record &auth,
                                                const Record &d, const QList<QByteArray> &chunks,
                                                const QString &device_name, const QVariant &sridx)
{
    const auto tag = curve_rate_tag(sridx);
    const auto rate = curve_rate_ms(sridx);
    // An unknown sample-rate index makes no job, so no file is written.
    if (!tag || !rate) return std::nullopt;
    const Record tool = auth.value(QStringLiteral("tool")).value<Record>();
    CurveFileJob job;
    job.curve_root = curve_root;
    job.tool_name = auth.value(QStringLiteral("repr_name")).toString();
    job.fname = curve_file_stem(auth.value(QStringLiteral("sn")).toString(),
                                d.value(QStringLiteral("file_ttag")).toString(), device_name,
                                d.value(QStringLiteral("system_sn")).toLongLong(), *tag);
    job.torque_unit = tool.value(QStringLiteral("Torque_Unit"));
    job.tool_sample_rate = tool.value(QStringLiteral("Data_Sample_Rate"));
    job.result = d;
    job.chunks = chunks;
    job.station_rate_ms = *rate;
    return job;
}

void start_export_curve_data(CurveFileJob job)
{
    // The task ignores the result; a failure shows only in the store log.
    start_task([job = std::move(job)] { export_curve_data(job); });
}

void start_cleanup_subdir_csvfiles(const QString &root, int days, const std::atomic_bool *finish)
{
    // The task reads finish while it runs, so the flag it points to must outlive the task.
    start_task([root, days, finish] { cleanup_subdir_csvfiles(root, days, finish); });
}
