/*
 * Turns the numeric codes of fastening results and of the station into display names. Each of the
 * three code tables is a function-local static, built on first call and returned by reference.
 * Fault and system lookups go through code_name, which falls back to a prefix and the zero-padded
 * number, and the name then passes through render_name for the current or given language. Status
 * names skip that language step.
 */
#include "tooldata/msgcode.h"

#include "core/lang.h"

namespace {

// The code zero-filled after its sign to at least `width` characters, sign included.
QString padded(qint64 code, int width)
{
    // Examples: 7 at width 2 gives "07" and -5 at width 3 gives "-05", while a code already wider
    // than width is left as it is.
    const QString digits = QString::number(code);
    if (code >= 0) return digits.rightJustified(width, u'0');
    // The digits after the sign: negating the code itself overflows at the minimum.
    return u'-' + digits.mid(1).rightJustified(width - 1, u'0');
}

// A code's name shown in the current language: the name itself in English,
// else its glossary text (a name without one stays as it is).
QString render_name(const QString &name, const Lang &lang)
{
    if (lang.id() == LANG_EN) return name;
    return lang.fent(name);
}

QString code_name(const QMap<int, QString> &table, qint64 code, const char *prefix)
{
    // The key is the code cast to int, which can land a code outside int's range on a listed key.
    // The range test on the next line decides, so such a code always takes the fallback with its
    // full digits.
    const auto it = table.constFind(int(code));
    if (code >= INT_MIN && code <= INT_MAX && it != table.constEnd()) return *it;
    return QLatin1String(prefix) + padded(code, 2);
}

} // namespace

const QMap<int, QString> &ErrCodes()
{
    static const QMap<int, QString> t = {
        {0, "NO-ERR"},
        {1, "ERR-CONT-TEMP"},
        {2, "ERR-MOT-TEMP"},
        {3, "ERR-MOT-CURR"},
        {4, "ERR-MOT-PEAK-CURR"},
        {5, "ERR-HIGH-TORQUE"},
        {6, "ERR-DEADLOCK"},
        {7, "ERR-PROC-MINTIME"},
        {8, "ERR-PROC-MAXTIME"},
        {9, "ERR-ENCODER"},
        {10, "ERR-HALL"},
        {11, "ERR-BUSVOLT-HIGH"},
        {12, "ERR-BUSVOLT-LOW"},
        {13, "ERR-PROC-NA"},
        {14, "ERR-STEP-NA"},
        {15, "ERR-DMS-COMM"},
        {16, "ERR-FLASH"},
        {17, "ERR-FRAM"},
        {18, "ERR-HIGH-ANGLE"},
        {19, "ERR-PROTECT-CIRCUIT"},
        {20, "ERR-SWITCH-CONFIG"},
        {21, "ERR-STEP-NOT-REC"},
        {22, "ERR-TMD-FRAM"},
        {23, "ERR-LOW-TORQUE"},
        {24, "ERR-LOW-ANGLE"},
        {25, "ERR-MALOPERATION"},
        {26, "ERR-SEQ-HIGH-ANGLE"},
        {27, "ERR-SEQ-LOW-ANGLE"},
        {32, "SEQ-COMPLETED"},
        {33, "JOB-COMPLETED"},
        {34, "WORKPIECE-RECOVERY"},
        {35, "NOT-ACCEPT-BARCODE"},
        {36, "ERR-MOS-TEMP"},
        {37, "ERR-BATTERY-TEMP"},
    };
    return t;
}

const QMap<int, QString> &StCodes()
{
    static const QMap<int, QString> t = {
        {100, "INIT"},   {101, "READY"},  {102, "RUNNING"}, {103, "REVERSE"}, {104, "OK"},
        {105, "OK-SEQ"}, {106, "OK-JOB"}, {107, "NG"},      {108, "NS"},      {109, "SETTING"},
        {110, "EOC"},    {111, "C1"},     {112, "C1-ERR"},  {113, "C2"},      {114, "C2-ERR"},
        {115, "C4"},     {116, "C4-ERR"}, {117, "C5"},      {118, "C5-ERR"},  {119, "BS"},
        {120, "NAB"},
    };
    return t;
}

const QMap<int, QString> &SysCodes()
{
    static const QMap<int, QString> t = {
        {0, "INITIAL"},
        {1, "NORMAL"},
        {2, "REMOTE-GPIO"},
        {3, "REMOTE-LAN"},
        {4, "REMOTE-RS232"},
        {5, "MODE-AUTO-LEARNING"},
        {6, "MODE-ADV-TEST"},
        {7, "DISK-FULL"},
        {8, "WARN-DISK-FULL"},
        {9, "WARN-LAN-COMM"},
        {10, "WARN-DB-VERSION"},
        {11, "WARN-MCB-COMM"},
        {12, "TOOL-MOTOR-NSUPPORT"},
        {13, "WORKPIECE-READY"},
        {14, "WORKPIECE-NOT-READY"},
        {15, "DATA-UPLOAD"},
        {16, "DATA-FULL"},
    };
    return t;
}

QString fent_errmsg(qint64 err, const Lang &lang)
{
    // Zero gives an empty text rather than the table's name for 0.
    if (err == 0) return QString();
    return render_name(code_name(ErrCodes(), err, "ERR-"), lang);
}

QString fent_errmsg(qint64 err)
{
    // Renders in the language returned by lang().
    return fent_errmsg(err, lang());
}

QString get_stcode(qint64 st)
{
    const auto it = StCodes().constFind(int(st));
    if (st >= INT_MIN && st <= INT_MAX && it != StCodes().constEnd()) return *it;
    // An unknown status is padded to three digits, so 5 gives "ST-005", and the result never goes
    // through the glossary.
    return QStringLiteral("ST-") + padded(st, 3);
}

QString fent_sysmsg(qint64 sc, const Lang &lang)
{
    // As with faults, zero gives an empty text even though the table names it.
    if (sc == 0) return QString();
    return render_name(code_name(SysCodes(), sc, "SYS-"), lang);
}

QString fent_sysmsg(qint64 sc)
{
    return fent_sysmsg(sc, lang());
}
