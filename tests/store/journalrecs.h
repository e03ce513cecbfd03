#pragma once
// What the result journal's tests and its replay's share: a journal record
// of the tool simulator's result, the data_sn of a year's stored rows, and
// a file written whole.
// Header only, included as "store/journalrecs.h".

#include "core/textlit.h"
#include "db/sql.h"
#include "store/fasndb.h"
#include "store/resjournal.h"
#include "toolsim/simrecords.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QVariant>
#include <QtTest>

#include <cstdint>

// A result of the tool simulator's as the journal keeps it.
inline JournalRec rec(uint32_t data_sn, int year = 2030,
                      JournalRec::Kind kind = JournalRec::Current, uint8_t status = 1)
{
    simrec::FasnResult r;
    r.data_sn = data_sn;
    r.total_count = data_sn;
    r.fasten_status = status;
    JournalRec j;
    j.kind = kind;
    j.year = year;
    j.device_id = 7;
    j.sn = S("SN-J");
    j.model = S("SIM-T12");
    j.repr_name = S("Bench 工具");
    j.raw = simrec::fasn_record(r);
    return j;
}

// The data_sn of `year`'s rows in `folder`, in order; none without a file.
inline QList<qint64> data_sns(const QString &folder, int year)
{
    auto dbi = get_fasn_dbi(folder, year, FasnDbSetup::None, true);
    if (!dbi) return {};
    QList<qint64> out;
    for (const QVariant &v : dbi->fetch_col0(S("select data_sn from data order by data_sn")))
        out << v.toLongLong();
    dbi->close();
    return out;
}

// Writes `b` as the whole of the file at `path` (a check of the calling test).
inline void write_all(const QString &path, const QByteArray &b)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(b), b.size());
}
