#include "store/fasnrec.h"

#include "core/numfmt.h"
#include "core/units.h"
#include "store/storelog.h"

#include <cmath>

namespace {

enum class Conv { Same, Div10000, Div100 };

struct ColFrom
{
    const char *col;
    const char *key; // result key; nullptr for a fixed value
    Conv conv;
};

// Columns 1 to 58 of `data` and where their values come from.
const ColFrom kCols[] = {
    {"data_sn", "data_sn", Conv::Same},
    {"data_time", "db_ttag", Conv::Same},
    {"device_type", nullptr, Conv::Same},
    {"device_id", "device_id", Conv::Same},
    {"device_sn", nullptr, Conv::Same},
    {"tool_type", "tool_type", Conv::Same},
    {"tool_sn", "tool_sn", Conv::Same},
    {"tool_name", "tool_name", Conv::Same},
    {"tool_status", nullptr, Conv::Same},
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

qint64 int_of(const Record &d, const char *key, bool *ok)
{
    const QVariant v = d.value(QLatin1String(key));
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

QString two(qint64 v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

QString db_ttag_of(qint64 y, qint64 mo, qint64 d, qint64 h, qint64 mi, qint64 s)
{
    return QStringLiteral("%1%2%3 %4:%5:%6")
        .arg(y, 4, 10, QLatin1Char('0'))
        .arg(two(mo), two(d), two(h), two(mi), two(s));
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

std::optional<Record> deco_fasn_data(Record d, const Record &auth, qint64 devid)
{
    d.insert(QStringLiteral("system_sn"), qint64(0));
    d.insert(QStringLiteral("device_id"), devid);
    d.insert(QStringLiteral("tool_type"), auth.value(QStringLiteral("model")));
    d.insert(QStringLiteral("tool_sn"), auth.value(QStringLiteral("sn")));
    d.insert(QStringLiteral("tool_name"), auth.value(QStringLiteral("repr_name")));

    bool ok = true;
    const qint64 st = int_of(d, "fasten_status", &ok);
    if (ok && st == 132) {
        d.insert(QStringLiteral("fasten_status"), qint64(105));
        d.insert(QStringLiteral("error_message"), qint64(32));
    } else if (ok && st == 133) {
        d.insert(QStringLiteral("fasten_status"), qint64(106));
        d.insert(QStringLiteral("error_message"), qint64(33));
    }

    ok = true;
    const qint64 y = int_of(d, "year", &ok);
    const qint64 mo = int_of(d, "month", &ok);
    const qint64 dd = int_of(d, "day", &ok);
    const qint64 h = int_of(d, "hour", &ok);
    const qint64 mi = int_of(d, "minute", &ok);
    const qint64 s = int_of(d, "second", &ok);
    if (!ok || y <= 2000 || y >= 2099 || mo < 1 || mo > 12 || dd < 1 || dd > 31 || h < 0 ||
        h >= 24 || mi < 0 || mi >= 60 || s < 0 || s >= 60) {
        store_peekwarn(QStringLiteral("fastening data of invalid date: %1").arg(d.toString()));
        return std::nullopt;
    }
    d.insert(QStringLiteral("db_ttag"), db_ttag_of(y, mo, dd, h, mi, s));
    d.insert(QStringLiteral("file_ttag"), QStringLiteral("%1%2%3%4%5%6")
                                              .arg(y, 4, 10, QLatin1Char('0'))
                                              .arg(two(mo), two(dd), two(h), two(mi), two(s)));
    return d;
}

QVariantList make_fasn_rec_vals(const Record &d, const QVariant &sridx)
{
    QVariantList vals;
    vals.reserve(FASN_ROW_COLS - 1);
    for (const ColFrom &f : kCols) {
        if (!f.key) {
            const QLatin1String col(f.col);
            if (col == QLatin1String("device_type"))
                vals << QVariant(FASN_DEVICE_TYPE);
            else if (col == QLatin1String("device_sn"))
                vals << QVariant(QString(QLatin1String("")));
            else
                vals << QVariant(qint64(1)); // tool_status
            continue;
        }
        const QVariant v = d.value(QLatin1String(f.key));
        switch (f.conv) {
        case Conv::Same:
            vals << v;
            break;
        case Conv::Div10000:
            vals << divided(v, 10000.0);
            break;
        case Conv::Div100:
            vals << divided(v, 100.0);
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
    const QStringList &cols = fasn_row_cols();
    auto col = [&](const char *name) { return row.at(cols.indexOf(QLatin1String(name))); };

    const QString dt = col("data_time").toString();
    auto part = [&](int from, int len, bool *ok) {
        const QString p = dt.mid(from, len);
        bool good = p.size() == len;
        for (const QChar c : p)
            good = good && c.isDigit();
        if (!good) *ok = false;
        return p.toLongLong();
    };
    bool ok = dt.size() >= 17;
    const qint64 y = part(0, 4, &ok), mo = part(4, 2, &ok), dd = part(6, 2, &ok);
    const qint64 h = part(9, 2, &ok), mi = part(12, 2, &ok), s = part(15, 2, &ok);
    if (!ok) {
        store_peekerr(QStringLiteral("make_db_fasndata: bad data_time '%1'").arg(dt));
        return empty_mbus_fasndata(devid);
    }

    Record d;
    d.insert(QStringLiteral("system_sn"), col("system_sn"));
    d.insert(QStringLiteral("data_sn"), col("data_sn"));
    d.insert(QStringLiteral("year"), y);
    d.insert(QStringLiteral("month"), mo);
    d.insert(QStringLiteral("day"), dd);
    d.insert(QStringLiteral("hour"), h);
    d.insert(QStringLiteral("minute"), mi);
    d.insert(QStringLiteral("second"), s);
    for (const char *k : {"device_type", "device_id", "tool_type", "tool_sn", "tool_name", "job_id",
                          "job_name", "sequence_id", "sequence_name", "step_id"})
        d.insert(QLatin1String(k), col(k));
    for (const char *k : {"fasten_torque", "target_torque", "high_torque", "low_torque",
                          "threshold_torque", "downshift_torque"}) {
        const auto v = round_times(col(k), 10000.0);
        if (!v) {
            store_peekerr(QStringLiteral("make_db_fasndata: bad %1 %2")
                              .arg(QLatin1String(k), value_repr(col(k))));
            return empty_mbus_fasndata(devid);
        }
        d.insert(QLatin1String(k), *v);
    }
    for (const char *k : {"fasten_time", "delay_time"}) {
        const auto v = round_times(col(k), 100.0);
        if (!v) {
            store_peekerr(QStringLiteral("make_db_fasndata: bad %1 %2")
                              .arg(QLatin1String(k), value_repr(col(k))));
            return empty_mbus_fasndata(devid);
        }
        d.insert(QLatin1String(k), *v);
    }
    d.insert(QStringLiteral("torque_unit"), col("torque_unit"));
    d.insert(QStringLiteral("fasten_angle"), col("fasten_angle"));
    d.insert(QStringLiteral("total_angle"), col("total_angle"));
    d.insert(QStringLiteral("batch_mode"), col("count_direction"));
    for (const char *k : {"last_screw_count", "max_screw_count", "fasten_status", "error_message",
                          "barcode", "target_type", "tool_direction", "rpm", "target_angle",
                          "high_angle", "low_angle", "threshold_angle", "downshift_angle",
                          "downshift_speed", "seq_high_angle", "seq_low_angle", "total_count"})
        d.insert(QLatin1String(k), col(k));
    d.insert(QStringLiteral("db_ttag"), db_ttag_of(y, mo, dd, h, mi, s));
    return d;
}

Record empty_mbus_fasndata(qint64 devid)
{
    const qint64 zero = 0;
    Record d{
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
    for (int k = 1; k <= 5; ++k) {
        d.insert(QStringLiteral("step%1_id").arg(k), qint64(k));
        d.insert(QStringLiteral("step%1_torque").arg(k), zero);
        d.insert(QStringLiteral("step%1_angle").arg(k), zero);
    }
    d.insert(QStringLiteral("db_ttag"), db_ttag_of(2026, 1, 1, 0, 0, 0));
    return d;
}
