/*
 * Builds simulated result records and reads back what a yearly file stored, for checking the road
 * of a result.
 */
#include "support/workers/fasnrows.h"

#include "db/dbi.h"
#include "store/fasndb.h"
#include "toolsim/simrecords.h"

#include <QDateTime>

QByteArray sim_result_record(uint32_t data_sn, uint8_t status, int month, int day)
{
    simrec::FasnResult r;
    r.data_sn = data_sn;
    // total_count simply follows data_sn.
    r.total_count = data_sn;
    r.fasten_status = status;
    // The QDate's month is always 1, so the day must be valid in January; the requested month is
    // written into the bytes afterwards.
    r.stamp = QDateTime(QDate(2026, 1, day), QTime(3, 4, 5));
    QByteArray b = simrec::fasn_record(r);
    // The month's byte set apart from the date, so that an impossible one
    // can be sent.
    b[11] = char(month);
    return b;
}

QByteArray joined_records(const QList<QByteArray> &recs)
{
    QByteArray out;
    for (const QByteArray &r : recs)
        out += r;
    return out;
}

QList<qint64> stored_data_sns(const QString &folder, int year)
{
    auto dbi = get_fasn_dbi(folder, year, FasnDbSetup::None, true);
    // When no handle comes back, the caller gets an empty list.
    if (!dbi) return {};
    QList<qint64> out;
    for (const QVariant &v :
         dbi->fetch_col0(QStringLiteral("select data_sn from data order by system_sn")))
        out << v.toLongLong();
    dbi->close();
    return out;
}

JournalRec earlier_journal_rec(int year, uint32_t data_sn)
{
    JournalRec r;
    r.year = year;
    r.device_id = 3;
    r.sn = QStringLiteral("SN-OLD");
    r.model = QStringLiteral("M");
    r.repr_name = QStringLiteral("Old");
    // The raw bytes are a regular record with the default status and stamp.
    r.raw = sim_result_record(data_sn);
    return r;
}
