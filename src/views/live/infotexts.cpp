/*
 * Turns a tool's connection record and its real-time block into the texts of the information page.
 * Torque limits are scaled from hundredths, counters are grouped by thousands, and battery and
 * temperature get their signs. The sub-record helpers give an empty record when the block is
 * absent, so callers read zeros rather than checking.
 */
#include "views/live/infotexts.h"

#include "core/numfmt.h"
#include "tooldata/tool_mdata.h"

namespace {

Record sub_record(const Record &auth, const QString &key)
{
    const QVariant v = auth.value(key);
    // A value that cannot be converted to a record gives an empty one.
    return v.canConvert<Record>() ? v.value<Record>() : Record();
}

} // namespace

QString tool_tor_range_text(const Record &sys)
{
    const double lo = sys.value(QStringLiteral("Min_Torque")).toDouble() / 100;
    const double hi = sys.value(QStringLiteral("Max_Torque")).toDouble() / 100;
    return fmt_real(lo) + QStringLiteral(" ~ ") + fmt_real(hi);
}

QString tool_rpm_range_text(const Record &sys)
{
    return QStringLiteral("%1 ~ %2 rpm")
        .arg(sys.value(QStringLiteral("Min_RPM")).toLongLong())
        .arg(sys.value(QStringLiteral("Max_RPM")).toLongLong());
}

QString group_thousands(qint64 n)
{
    // The sign is taken off first; otherwise "-123" would get a comma after its minus. For
    // -1234567, the digits "1234567" get commas at 4 and then at 1, giving "-1,234,567".
    const bool neg = n < 0;
    QString digits = QString::number(n);
    if (neg) digits.remove(0, 1);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return neg ? QLatin1Char('-') + digits : digits;
}

std::optional<RtInfoTexts> rt_info_texts(const QByteArray &data)
{
    // A block shorter than its size gives none, and the caller keeps the old cells.
    if (data.size() < BLK_RT_INF_SIZE) return std::nullopt;
    const Record d = rt_inf_md().load_dict(data);
    RtInfoTexts t;
    t.cur_cnt = group_thousands(d.value(QStringLiteral("cur_fasn_cnt")).toLongLong());
    t.cum_cnt = group_thousands(d.value(QStringLiteral("cum_fasn_cnt")).toLongLong());
    t.bat = QString::number(d.value(QStringLiteral("bat_lvl")).toLongLong()) + QLatin1Char('%');
    t.temp = QString::number(d.value(QStringLiteral("pcb_temp")).toLongLong()) + QChar(0x2103);
    return t;
}

Record auth_sys(const Record &auth)
{
    return sub_record(auth, QStringLiteral("sys"));
}

Record auth_tool(const Record &auth)
{
    return sub_record(auth, QStringLiteral("tool"));
}
