#include "store/fasnrec.h"

#include "core/numfmt.h"
#include "store/storelog.h"
#include "tooldata/msgcode.h"
#include "tooldata/units.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace {

// How a column of `data` is made from a result, and the result's value back
// from the column.
enum class Conv {
    Same,     // as it is
    Div10000, // torques: whole numbers x 10000 in the result, reals in the row
    Div100,   // times: whole numbers x 100 in the result, reals in the row
    Fixed,    // the station's own value (fixed_col_value), whatever the result says
};

struct ColFrom
{
    const char *col;
    const char *key; // result key; nullptr for a column the result has no key for
    Conv conv;
};

// Columns 1 to 58 of `data` and where their values come from.
const ColFrom kCols[] = {
    {"data_sn", "data_sn", Conv::Same},
    {"data_time", "db_ttag", Conv::Same},
    {"device_type", "device_type", Conv::Fixed},
    {"device_id", "device_id", Conv::Same},
    {"device_sn", nullptr, Conv::Fixed},
    {"tool_type", "tool_type", Conv::Same},
    {"tool_sn", "tool_sn", Conv::Same},
    {"tool_name", "tool_name", Conv::Same},
    {"tool_status", nullptr, Conv::Fixed},
    {"job_id", "job_id", Conv::Same},
    {"job_name", "job_name", Conv::Same},
    {"sequence_id", "sequence_id", Conv::Same},
    {"sequence_name", "sequence_name", Conv::Same},
    {"step_id", "step_id", Conv::Same},
    {"fasten_torque", "fasten_torque", Conv::Div10000},
    {"torque_unit", "torque_unit", Conv::Same},
    {"fasten_time", "fasten_time", Conv::Div100},
    {"fasten_angle", "fasten_angle", Conv::Same},
    {"total_angle", "total_angle", Conv::Same},
    {"count_direction", "batch_mode", Conv::Same},
    {"last_screw_count", "last_screw_count", Conv::Same},
    {"max_screw_count", "max_screw_count", Conv::Same},
    {"fasten_status", "fasten_status", Conv::Same},
    {"error_message", "error_message", Conv::Same},
    {"barcode", "barcode", Conv::Same},
    {"target_type", "target_type", Conv::Same},
    {"tool_direction", "tool_direction", Conv::Same},
    {"rpm", "rpm", Conv::Same},
    {"target_torque", "target_torque", Conv::Div10000},
    {"high_torque", "high_torque", Conv::Div10000},
    {"low_torque", "low_torque", Conv::Div10000},
    {"target_angle", "target_angle", Conv::Same},
    {"high_angle", "high_angle", Conv::Same},
    {"low_angle", "low_angle", Conv::Same},
    {"delay_time", "delay_time", Conv::Div100},
    {"threshold_torque", "threshold_torque", Conv::Div10000},
    {"threshold_angle", "threshold_angle", Conv::Same},
    {"downshift_torque", "downshift_torque", Conv::Div10000},
    {"downshift_angle", "downshift_angle", Conv::Same},
    {"downshift_speed", "downshift_speed", Conv::Same},
    {"seq_high_angle", "seq_high_angle", Conv::Same},
    {"seq_low_angle", "seq_low_angle", Conv::Same},
    {"total_count", "total_count", Conv::Same},
    {"step1_id", "step1_id", Conv::Same},
    {"step1_torque", "step1_torque", Conv::Div10000},
    {"step1_angle", "step1_angle", Conv::Same},
    {"step2_id", "step2_id", Conv::Same},
    {"step2_torque", "step2_torque", Conv::Div10000},
    {"step2_angle", "step2_angle", Conv::Same},
    {"step3_id", "step3_id", Conv::Same},
    {"step3_torque", "step3_torque", Conv::Div10000},
    {"step3_angle", "step3_angle", Conv::Same},
    {"step4_id", "step4_id", Conv::Same},
    {"step4_torque", "step4_torque", Conv::Div10000},
    {"step4_angle", "step4_angle", Conv::Same},
    {"step5_id", "step5_id", Conv::Same},
    {"step5_torque", "step5_torque", Conv::Div10000},
    {"step5_angle", "step5_angle", Conv::Same},
};

// Each column's result key, as texts made once. A record finds a key by the
// same text at its remembered place without hashing it, and no text is made
// for a look-up: a result's row is read through these.
using ColKeys = std::array<QString, std::size(kCols)>;
const ColKeys &col_keys()
{
    static const ColKeys keys = [] {
        ColKeys k;
        for (std::size_t i = 0; i < std::size(kCols); ++i)
            if (kCols[i].key) k[i] = QLatin1String(kCols[i].key);
        return k;
    }();
    return keys;
}

qint64 int_of(const Record &d, const QString &key, bool *ok)
{
    const QVariant v = d.value(key);
    bool good = false;
    const qint64 i = v.toLongLong(&good);
    if (!good || !v.isValid() || v.isNull()) *ok = false;
    return i;
}

QVariant divided(const QVariant &v, double by)
{
    if (!v.isValid() || v.isNull()) return Record::null();
    bool ok = false;
    const double x = v.toDouble(&ok);
    return ok ? QVariant(x / by) : Record::null();
}

// The value times `by`, rounded half away from zero.
std::optional<qint64> round_times(const QVariant &v, double by)
{
    if (!v.isValid() || v.isNull()) return std::nullopt;
    bool ok = false;
    const double x = v.toDouble(&ok) * by;
    if (!ok || !std::isfinite(x) || std::fabs(x) > 9.0e15) return std::nullopt;
    return fround_int(x);
}

// Writes `v` as `width` digits, zeros in front, and returns the place after
// them. Every caller's parts fit: a result's are checked before its stamps
// are made, a stored row's are read back as digits of these widths.
QChar *put_digits(QChar *at, qint64 v, int width)
{
    Q_ASSERT(v >= 0 && v < (width == 4 ? 10000 : 100));
    for (int i = width - 1; i >= 0; --i, v /= 10)
        at[i] = QLatin1Char(char('0' + v % 10));
    return at + width;
}

// "YYYYMMDD HH:MM:SS" (`sep` true) or "YYYYMMDDHHMMSS", written straight
// into the text: every result makes both.
QString stamp_text(qint64 y, qint64 mo, qint64 d, qint64 h, qint64 mi, qint64 s, bool sep)
{
    QString out(sep ? 17 : 14, Qt::Uninitialized);
    QChar *at = put_digits(out.data(), y, 4);
    at = put_digits(at, mo, 2);
    at = put_digits(at, d, 2);
    if (sep) *at++ = QLatin1Char(' ');
    at = put_digits(at, h, 2);
    if (sep) *at++ = QLatin1Char(':');
    at = put_digits(at, mi, 2);
    if (sep) *at++ = QLatin1Char(':');
    put_digits(at, s, 2);
    return out;
}

QString db_ttag_of(qint64 y, qint64 mo, qint64 d, qint64 h, qint64 mi, qint64 s)
{
    return stamp_text(y, mo, d, h, mi, s, true);
}

// The station's own value of a Fixed column.
QVariant fixed_col_value(QLatin1String col)
{
    if (col == QLatin1String("device_type")) return QVariant(FASN_DEVICE_TYPE);
    if (col == QLatin1String("device_sn")) return QVariant(QString(QLatin1String("")));
    return QVariant(qint64(1)); // tool_status
}

// The factor between a result's whole number and the stored real.
double scale_of(Conv conv)
{
    return conv == Conv::Div10000 ? 10000.0 : 100.0;
}

// Where `data_time` ("YYYYMMDD HH:MM:SS") holds each date part of a result.
struct DatePart
{
    const char *key;
    int from;
    int len;
};

constexpr DatePart kDateParts[] = {{"year", 0, 4}, {"month", 4, 2},   {"day", 6, 2},
                                   {"hour", 9, 2}, {"minute", 12, 2}, {"second", 15, 2}};

// The placeholder up to total_count: every key a stored row gives back, in
// result order.
Record placeholder_head(qint64 devid)
{
    const qint64 zero = 0;
    return Record{
        {QStringLiteral("system_sn"), zero},
        {QStringLiteral("data_sn"), zero},
        {QStringLiteral("year"), qint64(2026)},
        {QStringLiteral("month"), qint64(1)},
        {QStringLiteral("day"), qint64(1)},
        {QStringLiteral("hour"), zero},
        {QStringLiteral("minute"), zero},
        {QStringLiteral("second"), zero},
        {QStringLiteral("device_type"), FASN_DEVICE_TYPE},
        {QStringLiteral("device_id"), devid},
        {QStringLiteral("tool_type"), QString(QLatin1String(""))},
        {QStringLiteral("tool_sn"), QString(QLatin1String(""))},
        {QStringLiteral("tool_name"), QString(QLatin1String(""))},
        {QStringLiteral("job_id"), qint64(1)},
        {QStringLiteral("job_name"), QStringLiteral("JOB-1")},
        {QStringLiteral("sequence_id"), qint64(1)},
        {QStringLiteral("sequence_name"), QStringLiteral("SEQ-1")},
        {QStringLiteral("step_id"), qint64(1)},
        {QStringLiteral("fasten_torque"), zero},
        {QStringLiteral("target_torque"), zero},
        {QStringLiteral("high_torque"), zero},
        {QStringLiteral("low_torque"), zero},
        {QStringLiteral("threshold_torque"), zero},
        {QStringLiteral("downshift_torque"), zero},
        {QStringLiteral("fasten_time"), qint64(1)},
        {QStringLiteral("delay_time"), zero},
        {QStringLiteral("torque_unit"), qint64(1)},
        {QStringLiteral("fasten_angle"), zero},
        {QStringLiteral("total_angle"), zero},
        {QStringLiteral("batch_mode"), qint64(1)},
        {QStringLiteral("last_screw_count"), qint64(1)},
        {QStringLiteral("max_screw_count"), qint64(1)},
        {QStringLiteral("fasten_status"), qint64(100)},
        {QStringLiteral("error_message"), zero},
        {QStringLiteral("barcode"), QString(QLatin1String(""))},
        {QStringLiteral("target_type"), qint64(1)},
        {QStringLiteral("tool_direction"), zero},
        {QStringLiteral("rpm"), zero},
        {QStringLiteral("target_angle"), zero},
        {QStringLiteral("high_angle"), zero},
        {QStringLiteral("low_angle"), zero},
        {QStringLiteral("threshold_angle"), zero},
        {QStringLiteral("downshift_angle"), zero},
        {QStringLiteral("downshift_speed"), zero},
        {QStringLiteral("seq_high_angle"), zero},
        {QStringLiteral("seq_low_angle"), zero},
        {QStringLiteral("total_count"), zero},
    };
}

} // namespace

const QStringList &fasn_row_cols()
{
    static const QStringList cols = [] {
        QStringList c{QStringLiteral("system_sn")};
        for (const ColFrom &f : kCols)
            c << QLatin1String(f.col);
        c << QStringLiteral("datalog_frequency");
        return c;
    }();
    return cols;
}

Record fasn_row_record(const QVariantList &row)
{
    Record r;
    const QStringList &cols = fasn_row_cols();
    for (qsizetype i = 0; i < row.size() && i < cols.size(); ++i)
        r.insert(cols.at(i), row.at(i));
    return r;
}

namespace {

// The keys a decoded result has once completed: its own, then those
// deco_fasn_data adds, in the order it adds them, and the caller's stamp key
// last. Made once a thread for the layout its results come in (and again
// should another come): a result decoded from the layout takes them at once
// and shares their index, so completing it hashes no key and copies no index.
// Empty (not used) for a record without the status keys, whose completion
// may add keys in another order.
const Record &completed_keys(const Record &d, const QString &stamp_key)
{
    struct Shape
    {
        Record base;
        QString stamp;
        Record done;
    };
    thread_local Shape s;
    if (!s.base.sameKeys(d) || s.stamp != stamp_key) {
        s.base = Record::shaped(d, [](qsizetype, auto put) { put(QVariant()); });
        s.stamp = stamp_key;
        s.done = Record();
        if (!s.base.contains(QStringLiteral("fasten_status")) ||
            !s.base.contains(QStringLiteral("error_message")))
            return s.done;
        Record done = s.base;
        for (const char *k : {"system_sn", "device_id", "tool_type", "tool_sn", "tool_name",
                              "db_ttag", "file_ttag"})
            if (!done.contains(QLatin1String(k))) done.insert(QLatin1String(k), QVariant());
        if (!stamp_key.isEmpty() && !done.contains(stamp_key)) done.insert(stamp_key, QVariant());
        s.done = std::move(done);
    }
    return s.done;
}

} // namespace

std::optional<Record> deco_fasn_data(Record d, const Record &auth, qint64 devid,
                                     const QString &stamp_key)
{
    // The keys added below (and the caller's stamp after them) are there at
    // once, with their index.
    if (!d.extendTo(completed_keys(d, stamp_key))) d.reserve(d.size() + 10);
    d.insert(QStringLiteral("system_sn"), qint64(0));
    d.insert(QStringLiteral("device_id"), devid);
    d.insert(QStringLiteral("tool_type"), auth.value(QStringLiteral("model")));
    d.insert(QStringLiteral("tool_sn"), auth.value(QStringLiteral("sn")));
    d.insert(QStringLiteral("tool_name"), auth.value(QStringLiteral("repr_name")));

    bool ok = true;
    const qint64 st = int_of(d, QStringLiteral("fasten_status"), &ok);
    if (ok && st == 132) {
        d.insert(QStringLiteral("fasten_status"), qint64(105));
        d.insert(QStringLiteral("error_message"), qint64(32));
    } else if (ok && st == 133) {
        d.insert(QStringLiteral("fasten_status"), qint64(106));
        d.insert(QStringLiteral("error_message"), qint64(33));
    }

    ok = true;
    const qint64 y = int_of(d, QStringLiteral("year"), &ok);
    const qint64 mo = int_of(d, QStringLiteral("month"), &ok);
    const qint64 dd = int_of(d, QStringLiteral("day"), &ok);
    const qint64 h = int_of(d, QStringLiteral("hour"), &ok);
    const qint64 mi = int_of(d, QStringLiteral("minute"), &ok);
    const qint64 s = int_of(d, QStringLiteral("second"), &ok);
    if (!ok || y <= 2000 || y >= 2099 || mo < 1 || mo > 12 || dd < 1 || dd > 31 || h < 0 ||
        h >= 24 || mi < 0 || mi >= 60 || s < 0 || s >= 60) {
        store_peekwarn(QStringLiteral("fastening data of invalid date: %1").arg(d.toString()));
        return std::nullopt;
    }
    d.insert(QStringLiteral("db_ttag"), db_ttag_of(y, mo, dd, h, mi, s));
    d.insert(QStringLiteral("file_ttag"), stamp_text(y, mo, dd, h, mi, s, false));
    if (!stamp_key.isEmpty() && !d.contains(stamp_key)) d.insert(stamp_key, QVariant());
    return d;
}

std::optional<QVariantList> fasn_row_vals(const Record &d, const Record &auth, qint64 devid,
                                          const QVariant &sridx)
{
    if (d.value(QStringLiteral("fasten_status")).toLongLong() == ST_READY) return std::nullopt;
    const std::optional<Record> done = deco_fasn_data(d, auth, devid);
    if (!done) return std::nullopt;
    return make_fasn_rec_vals(*done, sridx);
}

QVariantList make_fasn_rec_vals(const Record &d, const QVariant &sridx)
{
    QVariantList vals;
    vals.reserve(FASN_ROW_COLS - 1);
    const ColKeys &keys = col_keys();
    for (std::size_t i = 0; i < std::size(kCols); ++i) {
        const ColFrom &f = kCols[i];
        switch (f.conv) {
        case Conv::Fixed:
            vals << fixed_col_value(QLatin1String(f.col));
            break;
        case Conv::Same:
            vals << d.value(keys[i]);
            break;
        case Conv::Div10000:
        case Conv::Div100:
            vals << divided(d.value(keys[i]), scale_of(f.conv));
            break;
        }
    }
    vals << sridx;
    return vals;
}

Record make_db_fasndata(const QVariantList &row, qint64 devid)
{
    if (row.isEmpty()) return empty_mbus_fasndata(devid);
    if (row.size() < FASN_ROW_COLS) {
        store_peekerr(QStringLiteral("make_db_fasndata: row of %1 values").arg(row.size()));
        return empty_mbus_fasndata(devid);
    }

    // The placeholder gives the result its key order; the row overwrites every value.
    Record d = placeholder_head(devid);
    d.insert(QStringLiteral("system_sn"), row.at(0));

    const QString dt = row.at(fasn_row_cols().indexOf(QLatin1String("data_time"))).toString();
    bool ok = dt.size() >= 17;
    std::array<qint64, std::size(kDateParts)> when{};
    for (std::size_t i = 0; i < when.size(); ++i) {
        const DatePart &part = kDateParts[i];
        const QString p = dt.mid(part.from, part.len);
        ok = ok && p.size() == part.len &&
             std::all_of(p.begin(), p.end(), [](QChar c) { return c.isDigit(); });
        when[i] = p.toLongLong();
        d.insert(QLatin1String(part.key), when[i]);
    }
    if (!ok) {
        store_peekerr(QStringLiteral("make_db_fasndata: bad data_time '%1'").arg(dt));
        return empty_mbus_fasndata(devid);
    }

    for (std::size_t i = 0; i < std::size(kCols); ++i) {
        const ColFrom &f = kCols[i];
        // A row gives back only the keys of the head: not the step columns, and
        // data_time came back above as the date parts.
        if (!f.key || !d.contains(QLatin1String(f.key))) continue;
        const QVariant &v = row.at(static_cast<qsizetype>(i) + 1);
        const QLatin1String key(f.key);
        if (f.conv == Conv::Div10000 || f.conv == Conv::Div100) {
            const auto n = round_times(v, scale_of(f.conv));
            if (!n) {
                store_peekerr(
                    QStringLiteral("make_db_fasndata: bad %1 %2").arg(key, value_repr(v)));
                return empty_mbus_fasndata(devid);
            }
            d.insert(key, *n);
        } else {
            d.insert(key, v);
        }
    }
    d.insert(QStringLiteral("db_ttag"),
             db_ttag_of(when[0], when[1], when[2], when[3], when[4], when[5]));
    return d;
}

Record empty_mbus_fasndata(qint64 devid)
{
    Record d = placeholder_head(devid);
    for (int k = 1; k <= 5; ++k) {
        d.insert(QStringLiteral("step%1_id").arg(k), qint64(k));
        d.insert(QStringLiteral("step%1_torque").arg(k), qint64(0));
        d.insert(QStringLiteral("step%1_angle").arg(k), qint64(0));
    }
    d.insert(QStringLiteral("db_ttag"), db_ttag_of(2026, 1, 1, 0, 0, 0));
    return d;
}
