/*
 * Tests the export of stored fastening results from a yearly database into a CSV file, or into a
 * zip that holds that one CSV. The helpers build the 59 stored values of a result, write rows into
 * the database with `fill`, and read the output back, with `read_csv` splitting quoted fields as a
 * spreadsheet would. Each test runs `export_fasn_db_recs`, or its task-pool wrappers, on a
 * `FasnExportJob` and checks the returned path, the progress calls, the exact bytes or fields
 * written, and that errors or a set `finish` flag leave no file behind. Files are named from
 * `job.now`, and a suffix `_2`, `_3` is added when a name is already taken.
 */
#include "store/recexport.h"

#include "core/safefs.h"
#include "core/textlit.h"
#include "qtx/base/basetask.h"
#include "store/fasndb.h"
#include "store/fasnrec.h"
#include "support/filesizecap.h"
#include "support/logcapture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

#include <limits>

namespace {

// Gives fixed code texts so expected lines do not depend on the language: status 104 becomes "OK"
// and any other status "ST-<code>"; error 0 becomes an empty field and 5 becomes "ERR-5".
FasnOutTexts test_texts()
{
    FasnOutTexts t;
    t.header = QStringLiteral("H0,H1");
    t.stcode = [](qint64 c) {
        return c == 104 ? QStringLiteral("OK") : QStringLiteral("ST-%1").arg(c);
    };
    t.errmsg = [](qint64 c) { return c == 0 ? QString() : QStringLiteral("ERR-%1").arg(c); };
    return t;
}

// The 59 stored values of a result stamped `stamp` ("YYYYMMDD HH:MM:SS").
QVariantList stored_vals(qint64 data_sn, const QString &stamp,
                         const QString &barcode = QStringLiteral("BC"))
{
    QVariantList v;
    // The first column of `fasn_row_cols` is dropped because `fill` never sets it and the database
    // supplies it; `outLine` prepends it by hand.
    const QStringList cols = fasn_row_cols().mid(1);
    // Every column starts as integer 0, so only the columns named below carry other values.
    for (qsizetype i = 0; i < cols.size(); ++i)
        v << QVariant(qint64(0));
    auto set = [&](const char *col, const QVariant &val) {
        // Each name given to `set` must be one of `cols`, since `indexOf` returns -1 for an
        // unknown name.
        v[cols.indexOf(QLatin1String(col))] = val;
    };
    set("data_sn", data_sn);
    set("data_time", stamp);
    set("device_type", qint64(10));
    set("device_id", qint64(1));
    set("device_sn", QString(QLatin1String("")));
    set("tool_type", QStringLiteral("M"));
    set("tool_sn", QStringLiteral("SN1"));
    set("tool_name", QStringLiteral("Tool"));
    set("tool_status", qint64(1));
    set("job_name", QStringLiteral("JOB-1"));
    set("sequence_name", QStringLiteral("SEQ-1"));
    set("fasten_torque", 1.2345);
    set("torque_unit", qint64(1));
    set("fasten_time", 2.0);
    set("count_direction", qint64(0));
    set("fasten_status", qint64(104));
    set("error_message", qint64(5));
    set("barcode", barcode);
    set("target_type", qint64(2));
    set("tool_direction", qint64(1));
    set("delay_time", QVariant());
    set("datalog_frequency", QVariant());
    return v;
}

void fill(const QString &folder, int year, const QList<QVariantList> &rows)
{
    // `Sync` is the setup used for writing here; the Dbi is released when `fill` returns.
    std::unique_ptr<Dbi> dbi = get_fasn_dbi(folder, year, FasnDbSetup::Sync);
    const QStringList cols = fasn_row_cols().mid(1);
    QList<SqlStmt> sts;
    for (const QVariantList &vals : rows) {
        // Values are keyed by column name, so the insert does not depend on the table's column
        // order.
        Record rec;
        for (int i = 0; i < cols.size(); ++i)
            rec.insert(cols.at(i), vals.at(i));
        sts << sql_insert(QStringLiteral("data"), rec);
    }
    // All inserts go out in one `execbatch` call.
    dbi->execbatch(sts);
}

QList<QVariantList> numbered(int n, const QString &stamp)
{
    QList<QVariantList> rows;
    // `data_sn` runs from 1 to n and every row has the same stamp, so all rows fall in the same
    // day.
    for (int i = 1; i <= n; ++i)
        rows << stored_vals(i, stamp);
    return rows;
}

// A stored row's values with some columns set otherwise.
QVariantList with_cols(QVariantList v, std::initializer_list<std::pair<const char *, QVariant>> set)
{
    // `v` is taken by value, so the list passed in is left unchanged.
    const QStringList cols = fasn_row_cols().mid(1);
    for (const auto &[col, val] : set)
        v[cols.indexOf(QLatin1String(col))] = val;
    return v;
}

// Rows that reach every form a cell can take in an export: integers at
// their limits, reals in fixed and exponent form, NULLs, texts that need
// quoting, blobs, values of another type than their column's, and codes
// outside their tables.
QList<QVariantList> golden_rows()
{
    // The day is padded to two digits, so `at(3)` stamps day "03" at 08:00:00 and the ten rows
    // sort in insertion order.
    const auto at = [](int n) {
        return QStringLiteral("202601%1 08:00:00").arg(n, 2, 10, QLatin1Char('0'));
    };
    const double inf = std::numeric_limits<double>::infinity();
    QList<QVariantList> rows;
    rows << with_cols(stored_vals(1, at(1)), {{"fasten_torque", 12.5},
                                              {"target_torque", 20.0},
                                              {"high_torque", 25.0},
                                              {"low_torque", 15.0},
                                              {"rpm", qint64(300)},
                                              {"step1_torque", 0.1}});
    // The serial 4294967295 is the largest unsigned 32-bit value; the other columns reach both
    // qint64 limits, tiny and huge reals, and both infinities.
    rows << with_cols(stored_vals(4294967295LL, at(2)),
                      {{"device_id", qint64(-1)},
                       {"job_id", std::numeric_limits<qint64>::max()},
                       {"sequence_id", std::numeric_limits<qint64>::min()},
                       {"fasten_torque", 0.0001},
                       {"fasten_time", 1e-05},
                       {"target_torque", 1e16},
                       {"high_torque", 123456789012345.6},
                       {"low_torque", -0.5},
                       {"delay_time", 1e300},
                       {"threshold_torque", inf},
                       {"downshift_torque", -inf},
                       {"fasten_angle", qint64(-360)},
                       {"total_count", qint64(1) << 40}});
    // NULL in text, coded and numeric columns alike.
    rows << with_cols(stored_vals(3, at(3)), {{"tool_type", QVariant()},
                                              {"tool_name", QVariant()},
                                              {"barcode", QVariant()},
                                              {"tool_status", QVariant()},
                                              {"torque_unit", QVariant()},
                                              {"count_direction", QVariant()},
                                              {"fasten_status", QVariant()},
                                              {"error_message", QVariant()},
                                              {"target_type", QVariant()},
                                              {"tool_direction", QVariant()},
                                              {"fasten_torque", QVariant()},
                                              {"rpm", QVariant()}});
    // Texts that need quoting (comma, doubled quote, line feed, lone CR, leading space), non-ASCII
    // text, a character outside the Basic Multilingual Plane, and an empty serial.
    rows << with_cols(stored_vals(4, at(4), QStringLiteral("X,\"Y\"\nZ")),
                      {{"tool_name", QStringLiteral("工具 一號")},
                       {"job_name", QStringLiteral("a\rb")},
                       {"sequence_name", QStringLiteral(" lead, space")},
                       {"tool_sn", QString(QLatin1String(""))},
                       {"tool_type", QStringLiteral("\U0001F600M")},
                       {"device_sn", QStringLiteral("DEV=1")}});
    // Formula characters that are not at the start of the text, together with the low end of each
    // coded column.
    rows << with_cols(stored_vals(5, at(5), QStringLiteral("a=b+c-d@e")),
                      {{"tool_status", qint64(0)},
                       {"torque_unit", qint64(0)},
                       {"count_direction", qint64(1)},
                       {"fasten_status", qint64(999)},
                       {"error_message", qint64(33)},
                       {"target_type", qint64(1)},
                       {"tool_direction", qint64(0)}});
    // Codes outside their tables, including negative ones.
    rows << with_cols(stored_vals(6, at(6)), {{"tool_status", qint64(2)},
                                              {"torque_unit", qint64(4)},
                                              {"count_direction", qint64(-1)},
                                              {"fasten_status", qint64(105)},
                                              {"error_message", qint64(-7)},
                                              {"target_type", qint64(3)},
                                              {"tool_direction", qint64(-1)}});
    // Reals stored in coded columns.
    rows << with_cols(stored_vals(7, at(7)), {{"tool_status", 0.5},
                                              {"torque_unit", 1.5},
                                              {"count_direction", 0.5},
                                              {"fasten_status", 104.5},
                                              {"error_message", 5.25},
                                              {"target_type", 2.5},
                                              {"tool_direction", 0.25}});
    // Texts stored in coded and numeric columns; "E,1" also needs quoting.
    rows << with_cols(stored_vals(8, at(8)), {{"tool_status", QStringLiteral("abc")},
                                              {"torque_unit", QStringLiteral("N.m")},
                                              {"count_direction", QStringLiteral("0x")},
                                              {"fasten_status", QStringLiteral("OK?")},
                                              {"error_message", QStringLiteral("E,1")},
                                              {"target_type", QStringLiteral("two")},
                                              {"tool_direction", QStringLiteral("cw")},
                                              {"rpm", QStringLiteral("fast")},
                                              {"fasten_torque", QStringLiteral("n/a")}});
    // Blobs in text, numeric and coded columns, including a zero byte.
    rows << with_cols(stored_vals(9, at(9)), {{"barcode", QByteArray("\x00\xff\x10", 3)},
                                              {"tool_name", QByteArray("T")},
                                              {"rpm", QByteArray("\x01", 1)},
                                              {"tool_status", QByteArray("\x00", 1)},
                                              {"torque_unit", QByteArray("\x01", 1)}});
    // A plain row that `goldenExport` later rewrites in place by its `data_sn` of 10.
    rows << stored_vals(10, at(10));
    return rows;
}

// The fields of CSV lines as a spreadsheet reads them: quoted fields may hold
// commas, quotes (doubled) and line breaks; lines end with "\r\n".
QList<QStringList> read_csv(const QByteArray &bytes)
{
    // Inside quotes a doubled quote stands for one quote and commas or line breaks are kept;
    // outside quotes only "\r\n" ends a line, so a lone "\n" or "\r" stays in the field. Text
    // after the last "\r\n" is not returned.
    const QString text = QString::fromUtf8(bytes);
    QList<QStringList> lines;
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // The look-ahead must come before the closing-quote check, or a doubled quote would
            // end the field.
            if (c == QLatin1Char('"') && i + 1 < text.size() &&
                text.at(i + 1) == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() &&
                   text.at(i + 1) == QLatin1Char('\n')) {
            fields << field;
            lines << fields;
            fields.clear();
            field.clear();
            // Skips the "\n" of the pair that ends the line.
            ++i;
        } else {
            field += c;
        }
    }
    return lines;
}

QByteArray read_all(const QString &path)
{
    QFile f(path);
    // Returns an empty array when the file cannot be opened, so a missing export never matches
    // expected content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList folder_files(const QString &folder)
{
    // Hidden files are listed too, so a leftover temporary file in the output folder would make
    // the "no files" checks fail.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// An export of January 2026 from `db_folder` to `out`, started on 3 February
// at 04:05.
FasnExportJob january_job(const QString &db_folder, const QString &out, const QString &fmt)
{
    FasnExportJob job;
    job.db_folder = db_folder;
    job.out_folder = out;
    job.sd = QDate(2026, 1, 1);
    job.ed = QDate(2026, 1, 31);
    job.fmt = fmt;
    job.texts = test_texts();
    // A fixed `now` makes the file name stable: this moment gives "data_2026_02_03_0405".
    job.now = QDateTime(QDate(2026, 2, 3), QTime(4, 5));
    return job;
}

} // namespace

class TstRecExport : public QObject
{
    Q_OBJECT

private slots:
    void bounds_data()
    {
        QTest::addColumn<QDate>("sd");
        QTest::addColumn<QDate>("ed");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        // The end bound is the last day's date text with its day number raised by one, not the
        // next calendar date: day 31 gives day "32", and day 9 gives day "10". Stamps of the last
        // day therefore all sort below it as text.
        QTest::newRow("january") << QDate(2026, 1, 1) << QDate(2026, 1, 31) << "20260101"
                                 << "20260132";
        QTest::newRow("one day") << QDate(2026, 3, 9) << QDate(2026, 3, 9) << "20260309"
                                 << "20260310";
        QTest::newRow("year end") << QDate(2026, 12, 1) << QDate(2026, 12, 31) << "20261201"
                                  << "20261232";
    }

    void bounds()
    {
        QFETCH(QDate, sd);
        QFETCH(QDate, ed);
        QFETCH(QString, start);
        QFETCH(QString, end);
        const FasnRecBounds b = fasn_rec_bounds(sd, ed);
        QCOMPARE(b.start, start);
        QCOMPARE(b.end, end);
        // The year comes from the start date, which picks the one yearly database that is read.
        QCOMPARE(b.year, sd.year());
    }

    void csvFields_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // A field is quoted only when it holds a comma, a quote, "\n" or "\r"; quotes inside are
        // doubled, and an empty text stays empty.
        QTest::newRow("plain") << "ABC 1"
                               << "ABC 1";
        QTest::newRow("comma") << "A,B"
                               << "\"A,B\"";
        QTest::newRow("quote") << "say \"hi\""
                               << "\"say \"\"hi\"\"\"";
        QTest::newRow("newline") << "a\nb"
                                 << "\"a\nb\"";
        QTest::newRow("cr") << "a\rb"
                            << "\"a\rb\"";
        QTest::newRow("empty") << ""
                               << "";
    }

    void csvFields()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(csv_field(in), out);
    }

    void outLine()
    {
        // The leading 7 stands in the database's first column, which comes out as the first field.
        QVariantList row{qint64(7)};
        row += stored_vals(3, QStringLiteral("20260101 08:00:00"), QStringLiteral("X,\"Y\"\nZ"));
        // Code columns come out as text: tool status 1 as "Enable", unit 1 as "N.m", direction 0
        // as "Decrease", target 2 as "Torque", tool direction 1 as "CCW". The NULL delay gives an
        // empty field, and the real 2.0 keeps its ".0".
        const QString line = QString::fromUtf8(fasn_out_line(row, test_texts()));
        QVERIFY(line.endsWith(QLatin1String("\r\n")));
        QCOMPARE(line, QStringLiteral(
                           "7,3,20260101 "
                           "08:00:00,10,1,,M,SN1,Tool,Enable,0,JOB-1,0,SEQ-1,0,1.2345,N.m,2.0,0,0,"
                           "Decrease,0,0,OK,ERR-5,\"X,\"\"Y\"\"\nZ\",Torque,CCW,0,0,0,0,0,0,0,,0,0,"
                           "0,0,0,0,0,0\r\n"));
        // For the first 28 positions the row index and the output field index coincide, so the
        // same numbers are used on both sides.
        row[9] = qint64(0);
        // Unit 9 has no text and comes out as the bare number "9".
        row[16] = qint64(9);
        row[20] = qint64(1);
        row[26] = qint64(1);
        row[27] = qint64(0);
        // The barcode is replaced with a plain "B" so that splitting on commas finds the fields at
        // their positions.
        row[25] = QStringLiteral("B");
        const QStringList f =
            QString::fromUtf8(fasn_out_line(row, test_texts())).split(QLatin1Char(','));
        QCOMPARE(f.at(9), QStringLiteral("Disable"));
        QCOMPARE(f.at(16), QStringLiteral("9"));
        QCOMPARE(f.at(20), QStringLiteral("Increment"));
        QCOMPARE(f.at(26), QStringLiteral("Angle"));
        QCOMPARE(f.at(27), QStringLiteral("CW"));
    }

    void headerInCurrentLanguage()
    {
        // Uses the real texts for the current language; the header must hold 44 comma-separated
        // names.
        const FasnOutTexts t = fasn_out_texts();
        QVERIFY(t.header.startsWith(QLatin1String("System Number,Tool Data Number,")));
        QCOMPARE(t.header.split(QLatin1Char(',')).size(), 44);
        QVERIFY(t.header.endsWith(QLatin1String("Total Screw Count")));
        QCOMPARE(t.stcode(104), QStringLiteral("OK"));
        QCOMPARE(t.errmsg(0), QString());
        // Unlike `test_texts`, the real table gives error 5 a descriptive text.
        QCOMPARE(t.errmsg(5), QStringLiteral("ERR-HIGH-TORQUE"));
    }

    void countByDateText()
    {
        QTemporaryDir tmp;
        // The stamps straddle January at both ends, all stored in the 2026 database.
        fill(tmp.path(), 2026,
             {stored_vals(1, QStringLiteral("20251231 23:59:59")),
              stored_vals(2, QStringLiteral("20260101 00:00:00")),
              stored_vals(3, QStringLiteral("20260115 12:00:00")),
              stored_vals(4, QStringLiteral("20260131 23:59:59")),
              stored_vals(5, QStringLiteral("20260201 00:00:00"))});
        // Counting is done by comparing stamp texts: data_sn 2 to 4 are inside January. The row
        // stamped in the previous year sits in this database but is outside the range.
        QCOMPARE(count_fasn_db_recs(tmp.path(), QDate(2026, 1, 1), QDate(2026, 1, 31)), 3);
        // From the 31st to the 1st of February counts data_sn 4 and 5.
        QCOMPARE(count_fasn_db_recs(tmp.path(), QDate(2026, 1, 31), QDate(2026, 2, 1)), 2);
        QCOMPARE(count_fasn_db_recs(tmp.path(), QDate(2027, 1, 1), QDate(2027, 1, 31)), 0);
        // Counting a year with no database neither creates one nor finds anything.
        QVERIFY(!QFile::exists(fasndb_path(tmp.path(), 2027)));
        // Counting must not leave a connection in the pool for that database.
        QCOMPARE(fasn_dbi_pool_count(tmp.path(), 2026), 0);

        get_fasn_dbi(tmp.path(), 2026)->execute(SqlStmt("update info set ver=2000"));
        // Once the stored version in `info` is changed, the same database counts as holding
        // nothing.
        QCOMPARE(count_fasn_db_recs(tmp.path(), QDate(2026, 1, 1), QDate(2026, 1, 31)), 0);
    }

    void exportCsv()
    {
        QTemporaryDir tmp;
        const QString out = QDir(tmp.path()).filePath(QStringLiteral("data"));
        QList<QVariantList> rows = numbered(2500, QStringLiteral("20260105 10:00:00"));
        // A row outside the range that must be left out of the file.
        rows << stored_vals(9999, QStringLiteral("20260301 00:00:00"));
        fill(tmp.path(), 2026, rows);

        FasnExportJob job = january_job(tmp.path(), out, QStringLiteral("CSV"));
        QStringList progress;
        job.progress = [&progress](qint64 n, qint64 total) {
            progress << S("%1 of %2").arg(n).arg(total);
        };
        const QString path = export_fasn_db_recs(job);
        QCOMPARE(path, QDir(out).filePath(QStringLiteral("data_2026_02_03_0405.csv")));
        // Progress is reported after each batch of 1200 rows and then at the end, always against
        // the total of 2500.
        QCOMPARE(progress, (QStringList{S("1200 of 2500"), S("2400 of 2500"), S("2500 of 2500")}));

        const QByteArray text = read_all(path);
        // The file starts with the UTF-8 byte-order mark, and the header ends in a bare "\n" while
        // data lines end in "\r\n".
        QVERIFY(text.startsWith("\xEF\xBB\xBFH0,H1\n"));
        const QList<QByteArray> lines = text.mid(3).split('\n');
        QCOMPARE(lines.size(), 2502); // header, 2500 rows, the empty rest after the last break
        QVERIFY(lines.last().isEmpty());
        QSet<QByteArray> data_sns;
        for (int i = 1; i <= 2500; ++i) {
            QVERIFY(lines.at(i).endsWith('\r'));
            const QList<QByteArray> f = lines.at(i).chopped(1).split(',');
            QCOMPARE(f.size(), 44);
            data_sns << f.at(1);
        }
        QCOMPARE(data_sns.size(), 2500);
        QVERIFY(!data_sns.contains("9999"));
        QCOMPARE(folder_files(out), QStringList{QStringLiteral("data_2026_02_03_0405.csv")});

        // A second export in the same minute keeps the first file.
        progress.clear();
        // The same `now` gives the same base name, so the second export takes the `_2` suffix and
        // leaves the first file's bytes intact.
        const QString again = export_fasn_db_recs(job);
        QCOMPARE(again, QDir(out).filePath(QStringLiteral("data_2026_02_03_0405_2.csv")));
        QCOMPARE(read_all(again), text);
        QCOMPARE(read_all(path), text);
    }

    // The station keeps storing results while a file is written: those of the
    // range stored after the export began are not in it, and the total the
    // progress is taken against is what the file holds. The next export has
    // them.
    void resultsStoredDuringAnExport()
    {
        QTemporaryDir tmp;
        const QString out = QDir(tmp.path()).filePath(S("data"));
        fill(tmp.path(), 2026, numbered(2500, S("20260105 10:00:00")));
        FasnExportJob job = january_job(tmp.path(), out, S("csv"));
        QStringList progress;
        job.progress = [&](qint64 n, qint64 total) {
            progress << S("%1 of %2").arg(n).arg(total);
            // The late rows are stored only on the first progress call, that is, after the first
            // batch has been read.
            if (progress.size() > 1) return;
            QList<QVariantList> late;
            for (int i = 1; i <= 700; ++i)
                late << stored_vals(10000 + i, S("20260106 10:00:00"));
            fill(tmp.path(), 2026, late);
        };
        const QString first = export_fasn_db_recs(job);
        // The total and the row count stay at 2500 even though 700 more rows in range were stored
        // partway through.
        QCOMPARE(progress, (QStringList{S("1200 of 2500"), S("2400 of 2500"), S("2500 of 2500")}));
        QCOMPARE(read_all(first).count('\n'), 1 + 2500);

        progress.clear();
        job.progress = [&](qint64 n, qint64 total) { progress << S("%1 of %2").arg(n).arg(total); };
        const QString second = export_fasn_db_recs(job);
        // The next export sees 2500 plus the 700 late rows.
        QCOMPARE(progress.last(), S("3200 of 3200"));
        QCOMPARE(read_all(second).count('\n'), 1 + 3200);
    }

    // The export of every cell form, byte for byte, across batch ends.
    void goldenExport()
    {
        QTemporaryDir tmp;
        fill(tmp.path(), 2026, golden_rows());
        {
            // Texts that are not UTF-8, or hold a NUL, can only come from elsewhere.
            std::unique_ptr<Dbi> dbi = get_fasn_dbi(tmp.path(), 2026);
            // Writes text values that are not valid UTF-8 or that hold a zero byte straight into
            // row 10.
            dbi->execute(SqlStmt("update data set barcode=cast(x'41ff42c3' as text), "
                                 "job_name=cast(x'410042' as text) where data_sn=10"));
            // Closed here before the export opens the same database.
            dbi->close();
        }
        FasnExportJob job;
        job.db_folder = tmp.path();
        job.out_folder = QDir(tmp.path()).filePath(QStringLiteral("data"));
        job.sd = QDate(2026, 1, 1);
        job.ed = QDate(2026, 1, 31);
        job.fmt = QStringLiteral("csv");
        job.texts = fasn_out_texts();
        // With 10 rows, batches of 4 end after rows 4 and 8, so batch joins fall between golden
        // rows.
        job.batch = 4;
        const QByteArray got = read_all(export_fasn_db_recs(job));
        const QByteArray want = read_all(QStringLiteral(TAVO_TEST_DATA "/export_golden.csv"));
        QVERIFY(!want.isEmpty());
        // On a mismatch, comparing line by line reports the first line that differs instead of two
        // whole files.
        if (got != want) {
            const QList<QByteArray> g = got.split('\n');
            const QList<QByteArray> w = want.split('\n');
            for (qsizetype i = 0; i < std::min(g.size(), w.size()); ++i)
                QCOMPARE(g.at(i), w.at(i));
            QCOMPARE(g.size(), w.size());
        }
    }

    void formulaCells_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("cell");
        const QString link = QStringLiteral("=HYPERLINK(\"http://x.example/?a,b\",\"open\")");
        // Texts starting with `=`, `+`, `-`, `@`, a tab or a CR get a leading apostrophe; the same
        // characters later in the text, or after a leading space, do not.
        QTest::newRow("barcode link") << "barcode" << QVariant(link) << (QLatin1Char('\'') + link);
        QTest::newRow("plus") << "tool_name" << QVariant(QStringLiteral("+1+2")) << "'+1+2";
        QTest::newRow("minus") << "job_name" << QVariant(QStringLiteral("-2")) << "'-2";
        QTest::newRow("at") << "sequence_name" << QVariant(QStringLiteral("@SUM(A1)"))
                            << "'@SUM(A1)";
        QTest::newRow("tab") << "tool_sn" << QVariant(QStringLiteral("\t=1")) << "'\t=1";
        QTest::newRow("cr") << "tool_type" << QVariant(QStringLiteral("\r=1")) << "'\r=1";
        // An integer stored in the barcode column is treated as text and guarded, while negative
        // numbers in numeric columns stay plain.
        QTest::newRow("number as text") << "barcode" << QVariant(qint64(-5)) << "'-5";
        QTest::newRow("inside") << "barcode" << QVariant(QStringLiteral("a=b")) << "a=b";
        QTest::newRow("space first") << "barcode" << QVariant(QStringLiteral(" =1")) << " =1";
        QTest::newRow("negative angle") << "fasten_angle" << QVariant(qint64(-360)) << "-360";
        QTest::newRow("negative torque") << "fasten_torque" << QVariant(-0.5) << "-0.5";
        // A text stored in a coded column is guarded too.
        QTest::newRow("coded text")
            << "error_message" << QVariant(QStringLiteral("=1+1")) << "'=1+1";
    }

    // A cell that a spreadsheet would run as a formula is exported as text.
    void formulaCells()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        QFETCH(QString, cell);
        QTemporaryDir tmp;
        const QStringList cols = fasn_row_cols().mid(1);
        QVariantList vals = stored_vals(1, QStringLiteral("20260105 10:00:00"));
        // The field's position in the line is its stored index plus one, because the line also
        // carries the first column.
        vals[cols.indexOf(column)] = value;
        fill(tmp.path(), 2026, {vals});
        FasnExportJob job;
        job.db_folder = tmp.path();
        job.out_folder = tmp.path();
        job.sd = job.ed = QDate(2026, 1, 5);
        job.fmt = QStringLiteral("csv");
        job.texts = test_texts();
        const QByteArray file = read_all(export_fasn_db_recs(job));
        // Skips the header, which ends at the first "\n".
        const QList<QStringList> lines = read_csv(file.mid(file.indexOf('\n') + 1));
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().size(), 44);
        const qsizetype at = cols.indexOf(column) + 1;
        QCOMPARE(lines.first().at(at), cell);

        // The same row as the database gives it back, written as a line.
        const auto stored =
            get_fasn_dbi(tmp.path(), 2026)->fetchone_list(SqlStmt("select * from data"));
        QVERIFY(stored);
        // Running the fetched row through `fasn_out_line` gives the same cell, so the guard is
        // part of building the line.
        const QList<QStringList> line = read_csv(fasn_out_line(*stored, test_texts()));
        QCOMPARE(line.size(), 1);
        QCOMPARE(line.first().at(at), cell);
    }

    void exportZip()
    {
        QTemporaryDir tmp;
        const QString out = QDir(tmp.path()).filePath(QStringLiteral("data"));
        fill(tmp.path(), 2026, numbered(1300, QStringLiteral("20260610 10:00:00")));
        FasnExportJob job;
        job.db_folder = tmp.path();
        job.out_folder = out;
        job.sd = QDate(2026, 6, 1);
        job.ed = QDate(2026, 6, 30);
        job.fmt = QStringLiteral("csv");
        job.texts = test_texts();
        // Just before midnight, the name takes the minute: "2359".
        job.now = QDateTime(QDate(2026, 7, 1), QTime(23, 59));
        const QByteArray csv = read_all(export_fasn_db_recs(job));

        QTemporaryDir tmp2;
        job.out_folder = tmp2.path();
        // The format name is matched regardless of case: "CSV", "csv", "Zip" and "zip" are all
        // accepted across these tests.
        job.fmt = QStringLiteral("Zip");
        const QString path = export_fasn_db_recs(job);
        // Only the zip is left in the output folder; no CSV beside it.
        QCOMPARE(path, QDir(tmp2.path()).filePath(QStringLiteral("data_2026_07_01_2359.zip")));
        QCOMPARE(folder_files(tmp2.path()),
                 QStringList{QStringLiteral("data_2026_07_01_2359.zip")});

        int err = 0;
        zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
        QVERIFY(z);
        QCOMPARE(zip_get_num_entries(z, 0), 1);
        zip_stat_t st;
        zip_stat_init(&st);
        QCOMPARE(zip_stat_index(z, 0, 0, &st), 0);
        QCOMPARE(QString::fromUtf8(st.name), QStringLiteral("data_2026_07_01_2359.csv"));
        // The single entry is named like the zip but with ".csv", and is stored uncompressed.
        QCOMPARE(int(st.comp_method), int(ZIP_CM_STORE));
        QByteArray content(static_cast<qsizetype>(st.size), '\0');
        zip_file_t *zf = zip_fopen_index(z, 0, 0);
        QVERIFY(zf);
        QCOMPARE(zip_fread(zf, content.data(), st.size), zip_int64_t(st.size));
        zip_fclose(zf);
        zip_close(z);
        // The entry's bytes equal the CSV export of the same job.
        QCOMPARE(content, csv);
    }

    void stopInTheMiddle()
    {
        QTemporaryDir tmp;
        const QString out = QDir(tmp.path()).filePath(QStringLiteral("data"));
        fill(tmp.path(), 2026, numbered(3000, QStringLiteral("20260105 10:00:00")));
        std::atomic_bool finish{false};
        FasnExportJob job;
        job.db_folder = tmp.path();
        job.out_folder = out;
        job.sd = QDate(2026, 1, 1);
        job.ed = QDate(2026, 1, 5);
        job.fmt = QStringLiteral("zip");
        job.texts = test_texts();
        // The export checks the shared `finish` flag between batches.
        job.finish = &finish;
        QList<qint64> progress;
        job.progress = [&](qint64 n, qint64) {
            progress << n;
            // Setting `finish` during the first progress call stops the export before the second
            // batch.
            finish = true;
        };
        try {
            export_fasn_db_recs(job);
            QFAIL("the export went on after finish was set");
        } catch (const RecExportError &e) {
            // Stopping is reported by throwing RecExportError, not by returning a path.
            QCOMPARE(e.message(), QStringLiteral("Recs export break cuz app finished"));
        }
        QCOMPARE(progress, QList<qint64>{1200});
        // No partial zip or temporary file is left behind.
        QCOMPARE(folder_files(out), QStringList());
    }

    void poolTasksAnswer()
    {
        QTemporaryDir tmp;
        fill(tmp.path(), 2026, numbered(5, QStringLiteral("20260105 10:00:00")));
        TaskContext ctx;
        QList<qint64> counts;
        QStringList paths;
        QStringList failures;
        const auto failed = [&failures](const TaskError &e) { failures << e.message; };
        // The tasks run on a pool and answer through the callbacks tied to `ctx`;
        // QTRY_COMPARE_WITH_TIMEOUT keeps the event loop running for up to 60 s while waiting for
        // the answer.
        count_fasn_recs({&ctx, [&counts](qint64 n) { counts << n; }, failed}, QDate(2026, 1, 1),
                        QDate(2026, 1, 31), tmp.path());
        QTRY_COMPARE_WITH_TIMEOUT(counts, QList<qint64>{5}, 60000);
        QVERIFY(failures.isEmpty());

        const QString out = QDir(tmp.path()).filePath(QStringLiteral("data"));
        FasnExportJob job;
        job.db_folder = tmp.path();
        job.out_folder = out;
        job.sd = QDate(2026, 1, 1);
        job.ed = QDate(2026, 1, 31);
        job.fmt = QStringLiteral("zip");
        // Progress is called from the pool's thread, so the last count is kept in an atomic.
        std::atomic<qint64> last{0};
        job.progress = [&last](qint64 n, qint64) { last = n; };
        const TaskReply<QString> reply{&ctx, [&paths](const QString &p) { paths << p; }, failed};
        export_fasn_recs(reply, job);
        QTRY_COMPARE_WITH_TIMEOUT(paths.size(), 1, 60000);
        const QString path = paths.at(0);
        QVERIFY(path.startsWith(out) && path.endsWith(QLatin1String(".zip")));
        QVERIFY(QFile::exists(path));
        QCOMPARE(last.load(), 5);

        job.sd = job.ed = QDate(2031, 1, 1);
        export_fasn_recs(reply, job);
        // An export with no rows answers through the failure callback with that message.
        QTRY_COMPARE_WITH_TIMEOUT(failures, QStringList{QStringLiteral("No records found")}, 60000);
    }

    // Links planted at the names an export would take are passed over, never
    // written through.
    void exportPassesOverPlantedLinks()
    {
        QTemporaryDir tmp;
        QTemporaryDir outside;
        const QString out = QDir(tmp.path()).filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(out));
        const QString victim = QDir(outside.path()).filePath(QStringLiteral("victim"));
        {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep");
        }
        // Links to a file in another folder sit at the plain CSV name and at the `_2` zip name.
        QVERIFY(
            QFile::link(victim, QDir(out).filePath(QStringLiteral("data_2026_02_03_0405.csv"))));
        QVERIFY(
            QFile::link(victim, QDir(out).filePath(QStringLiteral("data_2026_02_03_0405_2.zip"))));
        fill(tmp.path(), 2026, numbered(3, QStringLiteral("20260105 10:00:00")));
        const FasnExportJob job = january_job(tmp.path(), out, QStringLiteral("zip"));
        // Both taken names are skipped, and the zip lands at `_3`.
        QCOMPARE(export_fasn_db_recs(job),
                 QDir(out).filePath(QStringLiteral("data_2026_02_03_0405_3.zip")));
        // The linked-to file keeps its bytes, and no file is added beside it.
        QCOMPARE(read_all(victim), QByteArray("keep"));
        QCOMPARE(QDir(outside.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("victim")});
    }

    // A disk that fills up during an export: the page and the log get the
    // system's reason, and no partial file is left.
    void exportOnFullDiskGivesTheReason()
    {
        LogCapture log;
        QTemporaryDir tmp;
        const QString out = QDir(tmp.path()).filePath(QStringLiteral("data"));
        fill(tmp.path(), 2026, numbered(3000, QStringLiteral("20260105 10:00:00")));
        const FasnExportJob job = january_job(tmp.path(), out, QStringLiteral("csv"));
        QString msg;
        {
            // The cap of 64 KiB applies only inside this block, so the 3000 rows cannot all be
            // written.
            const FileSizeCap cap(64 * 1024);
            try {
                export_fasn_db_recs(job);
            } catch (const RecExportError &e) {
                msg = e.message();
            }
        }
        // The message names the file being written and the system's reason for the EFBIG error.
        QCOMPARE(msg, QStringLiteral("cannot write %1: %2")
                          .arg(QDir(out).filePath(QStringLiteral("data_2026_02_03_0405.csv")),
                               sys_reason(EFBIG)));
        // The same message reaches the log, after the function and error names.
        QVERIFY(log.has(QStringLiteral("export_fasn_db_recs error: RecExportError ") + msg));
        QCOMPARE(folder_files(out), QStringList());
    }

    void errorsWriteNothing()
    {
        QTemporaryDir tmp;
        const QString out = QDir(tmp.path()).filePath(QStringLiteral("data"));
        FasnExportJob job;
        job.db_folder = tmp.path();
        job.out_folder = out;
        job.sd = QDate(2030, 1, 1);
        job.ed = QDate(2030, 1, 31);
        job.fmt = QStringLiteral("csv");
        job.texts = test_texts();
        // No database exists for that year, so the export throws; the second call reads the
        // message.
        QVERIFY_THROWS_EXCEPTION(RecExportError, export_fasn_db_recs(job));
        try {
            export_fasn_db_recs(job);
        } catch (const RecExportError &e) {
            QCOMPARE(e.message(), QStringLiteral("No records found"));
        }
        // A failed export must not create the yearly database.
        QVERIFY(!QFile::exists(fasndb_path(tmp.path(), 2030)));
        QVERIFY(!QDir(out).exists() || folder_files(out).isEmpty());

        fill(tmp.path(), 2030, numbered(1, QStringLiteral("20300105 10:00:00")));
        // Once a row exists, an unknown format is refused without writing a file.
        job.fmt = QStringLiteral("xls");
        try {
            export_fasn_db_recs(job);
            QFAIL("an unknown format was exported");
        } catch (const RecExportError &e) {
            QCOMPARE(e.message(), QStringLiteral("unknown export format 'xls'"));
        }
        QVERIFY(!QDir(out).exists() || folder_files(out).isEmpty());
    }
};

// The moc include is needed because the Q_OBJECT test class is declared in this .cpp.
QTEST_GUILESS_MAIN(TstRecExport)
#include "tst_recexport.moc"
