/*
 * Tests the writing, reading and clearing of curve CSV files. Points are packed into fixed-size
 * little-endian records and grouped into chunks. The chunks go into a CurveFileJob with a torque
 * unit code, a tool sample-rate code, a station interval and a five-step result record.
 * export_curve_data writes the job as CSV, and the result is checked either as raw text lines or
 * by reading it back with import_curve_data and unpacking the chunks. Other cases cover the
 * file-stem and rate-tag helpers, interval parsing, removal of old CSV files under tool folders,
 * refusal of symbolic links, full-disk errors and write_bin_file.
 */
#include "store/curvefile.h"

#include "core/safefs.h"
#include "qtx/base/basetask.h"
#include "support/filesizecap.h"
#include "support/logcapture.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

// One curve sample as the tests build it; pack and unpack move it to and from the byte layout the
// curve code reads and writes.
struct Pt
{
    quint8 step;
    quint16 sn;
    quint32 torque;
    qint32 angle;
    quint16 rpm;
    qint16 step_angle;
};

// Fields sit at fixed offsets: step at 0, sn at 1, torque at 3, angle at 7, rpm at 11 and
// step_angle at 13, all little-endian. The last one ends at byte 15, so CURVE_POINT_SIZE must be
// at least that.
QByteArray pack(const Pt &p)
{
    uchar b[CURVE_POINT_SIZE];
    b[0] = p.step;
    qToLittleEndian<quint16>(p.sn, b + 1);
    qToLittleEndian<quint32>(p.torque, b + 3);
    qToLittleEndian<qint32>(p.angle, b + 7);
    qToLittleEndian<quint16>(p.rpm, b + 11);
    qToLittleEndian<qint16>(p.step_angle, b + 13);
    return QByteArray(reinterpret_cast<const char *>(b), CURVE_POINT_SIZE);
}

// Reads the i-th record of a chunk at offset i * CURVE_POINT_SIZE using the same offsets as pack;
// the caller keeps i below the chunk's point count.
Pt unpack(const QByteArray &c, int i)
{
    const auto *b = reinterpret_cast<const uchar *>(c.constData()) + i * CURVE_POINT_SIZE;
    return {b[0],
            qFromLittleEndian<quint16>(b + 1),
            qFromLittleEndian<quint32>(b + 3),
            qFromLittleEndian<qint32>(b + 7),
            qFromLittleEndian<quint16>(b + 11),
            qFromLittleEndian<qint16>(b + 13)};
}

// n points with varied values, signed angles included, in chunks of 7.
QList<Pt> make_points(int n)
{
    // Point i gets step 1 + i % 3, sn i + 100, torque 12345 i + 7, angle 3 i - 40 (negative up to
    // i = 13), rpm 10 i and step_angle -i. For example, i = 2 gives step 3, sn 102, torque 24697,
    // angle -34, rpm 20 and step_angle -2.
    QList<Pt> pts;
    for (int i = 0; i < n; ++i)
        pts.append({quint8(1 + i % 3), quint16(i + 100), quint32(i * 12345 + 7), qint32(i * 3 - 40),
                    quint16(i * 10 % 65536), qint16(-i)});
    return pts;
}

// A chunk is closed as soon as it holds `per` records. Any remainder becomes a shorter last chunk,
// so 23 points give chunks of 7, 7, 7 and 2 points, and no points give no chunks.
QList<QByteArray> chunked(const QList<Pt> &pts, int per = 7)
{
    QList<QByteArray> chunks;
    QByteArray c;
    for (const Pt &p : pts) {
        c += pack(p);
        if (c.size() == per * CURVE_POINT_SIZE) {
            chunks << c;
            c.clear();
        }
    }
    if (!c.isEmpty()) chunks << c;
    return chunks;
}

// Step k has id k, torque k * 10000 + 2345 and angle 90 k. Under the N.m unit, step 1's torque
// 12345 is written as 1.2345.
Record result_rec()
{
    Record d;
    for (int k = 1; k <= 5; ++k) {
        d.insert(QStringLiteral("step%1_id").arg(k), qint64(k));
        d.insert(QStringLiteral("step%1_torque").arg(k), qint64(k * 10000 + 2345));
        d.insert(QStringLiteral("step%1_angle").arg(k), qint64(k * 90));
    }
    return d;
}

// Torque unit code 1 is written as N.m, and tool_rate is the tool's sample-rate code. The tool
// folder is "Tool A" and the stem is "curve", so the file lands at <root>/Tool A/curve.csv.
CurveFileJob make_job(const QString &root, int tool_rate, double sr, const QList<Pt> &pts)
{
    CurveFileJob job;
    job.curve_root = root;
    job.tool_name = QStringLiteral("Tool A");
    job.fname = QStringLiteral("curve");
    job.torque_unit = qint64(1);
    job.tool_sample_rate = qint64(tool_rate);
    job.result = result_rec();
    job.chunks = chunked(pts);
    job.station_rate_ms = sr;
    return job;
}

// Returns no lines when the file cannot be opened. The empty piece left after the last newline is
// dropped, so a file of n newline-ended lines gives n entries.
QStringList read_lines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// A stored row (60 values) naming a curve file.
QVariantList curve_row(qint64 dsn, const QVariant &sridx,
                       const QString &tool = QStringLiteral("Tool A"))
{
    // Only the fields the import reads are filled: 0 the record id, 2 the time as yyyyMMdd
    // hh:mm:ss, 7 the serial, 8 the tool folder and 59 the station rate index. Together they give
    // names such as SN001_20260315080910_DEVICE_0000000005_1.csv.
    QVariantList row;
    for (int i = 0; i < 60; ++i)
        row << QVariant();
    row[0] = dsn;
    row[2] = QStringLiteral("20260315 08:09:10");
    row[7] = QStringLiteral("SN001");
    row[8] = tool;
    row[59] = sridx;
    return row;
}

void set_mtime(const QString &path, const QDateTime &t)
{
    // Opens the file read-write so its modification time can be set; the file must already exist.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(t, QFileDevice::FileModificationTime));
}

void touch(const QString &path, const QDateTime &t)
{
    // WriteOnly creates or truncates the file. Its content "x\n" is what binFile later expects to
    // find unchanged.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x\n");
    f.close();
    set_mtime(path, t);
}

} // namespace

// Each slot builds its files in a fresh QTemporaryDir, so no case sees another's output.
class TstCurveFile : public QObject
{
    Q_OBJECT

private slots:
    void fileStem()
    {
        // The stem joins serial, time, device, the id padded to ten digits and the rate tag with
        // underscores.
        QCOMPARE(curve_file_stem(QStringLiteral("SN1"), QStringLiteral("20260102030405"),
                                 QStringLiteral("DEVICE"), 42, QStringLiteral("0p5")),
                 QStringLiteral("SN1_20260102030405_DEVICE_0000000042_0p5"));
        // Outside text never adds a folder level.
        QCOMPARE(curve_file_stem(QStringLiteral("../x"), QStringLiteral("20260102030405"),
                                 QStringLiteral("a/b"), 1, QStringLiteral("1")),
                 QStringLiteral(".._x_20260102030405_a_b_0000000001_1"));
        // Rate tags exist only for indexes 0 to 4. Index 0 gives "0p5" and index 4 gives "10";
        // index 5 and a null value give none.
        QCOMPARE(curve_rate_tag(QVariant()), std::nullopt);
        QCOMPARE(curve_rate_tag(qint64(5)), std::nullopt);
        QCOMPARE(*curve_rate_tag(qint64(0)), QStringLiteral("0p5"));
        QCOMPARE(*curve_rate_tag(qint64(4)), QStringLiteral("10"));
    }

    void writerTimes_data()
    {
        // tool_rate is the tool's code (0 is 0.5 ms, 1 is 1 ms, 2 is 2 ms), sr is the station
        // interval in ms, every is how many tool points make one written row, and times are the
        // first three time cells.
        QTest::addColumn<int>("tool_rate");
        QTest::addColumn<double>("sr");
        QTest::addColumn<int>("every");
        QTest::addColumn<QStringList>("times");
        QTest::newRow("1ms at 5ms") << 1 << 5.0 << 5 << QStringList{"5", "10", "15"};
        QTest::newRow("1ms at 0.5ms") << 1 << 0.5 << 1 << QStringList{"1", "2", "3"};
        QTest::newRow("0.5ms at 0.5ms") << 0 << 0.5 << 1 << QStringList{"0.5", "1.0", "1.5"};
        QTest::newRow("0.5ms at 1ms") << 0 << 1.0 << 2 << QStringList{"1", "2", "3"};
        // At 2 ms under a 5 ms station, every second point is kept and the rows are 2 * 2 = 4 ms
        // apart: 4, 8, 12.
        QTest::newRow("2ms at 5ms") << 2 << 5.0 << 2 << QStringList{"4", "8", "12"};
    }

    void writerTimes()
    {
        QFETCH(int, tool_rate);
        QFETCH(double, sr);
        QFETCH(int, every);
        QFETCH(QStringList, times);
        QTemporaryDir tmp;
        const QList<Pt> pts = make_points(23);
        QString err;
        const auto path = export_curve_data(make_job(tmp.path(), tool_rate, sr, pts), &err);
        QVERIFY2(path.has_value(), qPrintable(err));
        const QStringList lines = read_lines(*path);
        // Rows are the kept points at positions 0, every, 2 every and so on, so there are ceil(23
        // / every) of them; every = 5 gives 27 / 5 = 5 rows.
        QCOMPARE(lines.size() - 1, (23 + every - 1) / every);
        for (int i = 0; i < times.size(); ++i)
            QCOMPARE(lines.at(i + 1).section(QLatin1Char(','), 0, 0), times.at(i));
        // The second line written is the point at position `every`.
        const Pt &p = pts.at(every);
        // Column 2 is the total angle, which carries the point's angle unchanged.
        QCOMPARE(lines.at(2).section(QLatin1Char(','), 2, 2), QString::number(p.angle));
    }

    void contentAndSummaries()
    {
        QTemporaryDir tmp;
        QList<Pt> pts = make_points(6);
        // Point 0's torque 120000 is written as 12.0 and point 1's zero as 0.0, so the torque
        // column is the raw value divided by 10000.
        pts[0].torque = 120000;
        pts[1].torque = 0;
        pts[2].angle = -1;
        pts[2].step_angle = -2;
        const auto path = export_curve_data(make_job(tmp.path(), 1, 1, pts));
        QVERIFY(path);
        QCOMPARE(*path, QDir(tmp.path()).filePath(QStringLiteral("Tool A/curve.csv")));
        // Curves are production data: their owner alone reads them.
        QCOMPARE(QFileInfo(*path).permissions(),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        const QStringList lines = read_lines(*path);
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines.at(0),
                 QStringLiteral(
                     "time(ms),torque(N.m),total angle,step angle,rpm,step,step,torque,angle"));
        // A row is time, torque, total angle, step angle, rpm and step, followed on the first five
        // rows by one step's id, torque and angle from the result record.
        QCOMPARE(lines.at(1), QStringLiteral("1,12.0,-40,0,0,1,1,1.2345,90"));
        QCOMPARE(lines.at(2), QStringLiteral("2,0.0,-37,-1,10,2,2,2.2345,180"));
        QCOMPARE(lines.at(3), QStringLiteral("3,2.4697,-1,-2,20,3,3,3.2345,270"));
        // Rows 4 and 5 still carry summaries for steps 4 and 5, but the sixth point's row has only
        // the six point columns.
        QCOMPARE(lines.at(5).count(QLatin1Char(',')), 8);
        QCOMPARE(lines.at(6).count(QLatin1Char(',')), 5);

        QTemporaryDir tmp3;
        // With three points, each row gets a summary, and the file holds only those three rows: no
        // extra rows appear for steps 4 and 5.
        const auto p3 = export_curve_data(make_job(tmp3.path(), 1, 1, make_points(3)));
        const QStringList l3 = read_lines(*p3);
        QCOMPARE(l3.size(), 4);
        for (int i = 1; i <= 3; ++i)
            QCOMPARE(l3.at(i).count(QLatin1Char(',')), 8);
    }

    void unitNames_data()
    {
        QTest::addColumn<qint64>("unit");
        QTest::addColumn<QString>("name");
        // Unit codes 0 to 4 map to the header names Kgf.m, N.m (the default job's code 1), Kgf.cm,
        // In.lbs and cN.m.
        QTest::newRow("kgfm") << qint64(0) << "Kgf.m";
        QTest::newRow("kgfcm") << qint64(2) << "Kgf.cm";
        QTest::newRow("inlbs") << qint64(3) << "In.lbs";
        QTest::newRow("cnm") << qint64(4) << "cN.m";
    }

    void unitNames()
    {
        QFETCH(qint64, unit);
        QFETCH(QString, name);
        QTemporaryDir tmp;
        CurveFileJob job = make_job(tmp.path(), 1, 1, make_points(1));
        job.torque_unit = unit;
        const auto path = export_curve_data(job);
        QVERIFY(path);
        QCOMPARE(read_lines(*path).at(0).section(QLatin1Char(','), 1, 1),
                 QStringLiteral("torque(%1)").arg(name));
    }

    void badJobWritesNothing()
    {
        QTemporaryDir tmp;
        CurveFileJob job = make_job(tmp.path(), 1, 1, make_points(2));
        // Code 7 is outside the known units; the job fails with that message before any file or
        // folder content is written.
        job.torque_unit = qint64(7);
        QString err;
        QVERIFY(!export_curve_data(job, &err));
        QCOMPARE(err, QStringLiteral("invalid torque unit 7"));
        QVERIFY(!QFile::exists(QDir(tmp.path()).filePath(QStringLiteral("Tool A/curve.csv"))));
    }

    void unsafeToolName()
    {
        QTemporaryDir tmp;
        const QString root = QDir(tmp.path()).filePath(QStringLiteral("graph"));
        CurveFileJob job = make_job(root, 1, 1, make_points(2));
        // Both the tool folder and the stem have each '/' replaced by '_', so the file stays
        // directly under a folder within the root. The root "graph" does not exist yet and is
        // created by the export.
        job.tool_name = QStringLiteral("../../etc");
        job.fname = QStringLiteral("../x");
        const auto path = export_curve_data(job);
        QVERIFY(path);
        QCOMPARE(*path, QDir(root).filePath(QStringLiteral(".._.._etc/.._x.csv")));
    }

    void roundTrip_data()
    {
        QTest::addColumn<qint64>("sridx");
        QTest::addColumn<int>("tool_rate");
        QTest::addColumn<int>("every");
        QTest::addColumn<double>("interval");
        // Columns are the station rate index, the tool's rate code, the tool points per kept point
        // and the interval the import must report.
        QTest::newRow("0p5") << qint64(0) << 0 << 1 << 0.5;
        QTest::newRow("1") << qint64(1) << 1 << 1 << 1.0;
        QTest::newRow("2") << qint64(2) << 1 << 2 << 2.0;
        QTest::newRow("5") << qint64(3) << 1 << 5 << 5.0;
        QTest::newRow("10") << qint64(4) << 2 << 5 << 10.0;
        // A tool at 2 ms under a station at 5 ms: every 2nd point, 4 ms apart.
        QTest::newRow("5 of 2") << qint64(3) << 2 << 2 << 4.0;
        // The tool's own interval when it is coarser than the station's.
        QTest::newRow("1 of 5") << qint64(1) << 5 << 1 << 5.0;
    }

    void roundTrip()
    {
        QFETCH(qint64, sridx);
        QFETCH(int, tool_rate);
        QFETCH(int, every);
        QFETCH(double, interval);
        QTemporaryDir tmp;
        const QList<Pt> pts = make_points(523);
        const QVariantList row = curve_row(77, sridx);
        // The station interval comes from curve_rate_ms for the same index the stored row holds,
        // and the stem matches the name import_curve_data builds from that row.
        CurveFileJob job = make_job(tmp.path(), tool_rate, *curve_rate_ms(sridx), pts);
        job.fname = curve_file_stem(QStringLiteral("SN001"), QStringLiteral("20260315080910"),
                                    QStringLiteral("DEVICE"), 77, *curve_rate_tag(sridx));
        QVERIFY(export_curve_data(job));

        const CurveImport back = import_curve_data(tmp.path(), 77, row, QStringLiteral("DEVICE"));
        QVERIFY2(back.ok(), qPrintable(back.error_key));
        QCOMPARE(back.interval_ms, interval);
        QList<Pt> expect;
        // The import must return exactly the kept points, every `every`-th from position 0; with
        // 523 points and every 5 that is 105 points.
        for (int i = 0; i < pts.size(); i += every)
            expect << pts.at(i);
        int total = 0;
        for (int c = 0; c < back.chunks.size(); ++c) {
            const int n = static_cast<int>(back.chunks.at(c).size() / CURVE_POINT_SIZE);
            QCOMPARE(back.chunks.at(c).size() % CURVE_POINT_SIZE, 0);
            // Every chunk but the last holds exactly CURVE_CHUNK_POINTS points, whatever chunking
            // the export was given.
            if (c + 1 < back.chunks.size()) QCOMPARE(n, CURVE_CHUNK_POINTS);
            for (int i = 0; i < n; ++i, ++total) {
                const Pt got = unpack(back.chunks.at(c), i);
                const Pt &want = expect.at(total);
                // Imported points are numbered again from 0 in file order instead of keeping their
                // original sn of i + 100.
                QCOMPARE(got.sn, quint16(total));
                QCOMPARE(got.step, want.step);
                QCOMPARE(got.torque, want.torque);
                QCOMPARE(got.angle, want.angle);
                QCOMPARE(got.rpm, want.rpm);
                QCOMPARE(got.step_angle, want.step_angle);
            }
        }
        QCOMPARE(total, expect.size());
    }

    void csvInterval_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<double>("interval");
        const QByteArray head = "time(ms),torque(N.m),total angle,step angle,rpm,step\n";
        // The interval is the gap between the first two times. A single point gives its own time,
        // while no points, a non-numeric time or a falling time give 0, and the parse still
        // succeeds in each case.
        QTest::newRow("two points") << head + "4,1.0,1,0,0,1\n8,1.0,2,0,0,1\n" << 4.0;
        QTest::newRow("half ms") << head + "0.5,1.0,1,0,0,1\n1.0,1.0,2,0,0,1\n" << 0.5;
        QTest::newRow("one point") << head + "2,1.0,1,0,0,1\n" << 2.0;
        QTest::newRow("no points") << head << 0.0;
        QTest::newRow("no time") << head + "x,1.0,1,0,0,1\n8,1.0,2,0,0,1\n" << 0.0;
        QTest::newRow("going back") << head + "8,1.0,1,0,0,1\n4,1.0,2,0,0,1\n" << 0.0;
    }

    void csvInterval()
    {
        QFETCH(QByteArray, text);
        QFETCH(double, interval);
        const CurveCsv csv = parse_curve_csv(text);
        QVERIFY2(csv.ok(), qPrintable(csv.error));
        QCOMPARE(csv.interval_ms, interval);
    }

    void importErrors()
    {
        QTemporaryDir tmp;
        const QString dev = QStringLiteral("DEVICE");
        // A null rate index and a time not in yyyyMMdd hh:mm:ss form both fail as REC_ERROR,
        // before any file is looked for.
        QCOMPARE(import_curve_data(tmp.path(), 5, curve_row(5, QVariant()), dev).error_key,
                 QStringLiteral("REC_ERROR"));
        QVariantList badtime = curve_row(5, qint64(1));
        badtime[2] = QStringLiteral("2026-03-15");
        QCOMPARE(import_curve_data(tmp.path(), 5, badtime, dev).error_key,
                 QStringLiteral("REC_ERROR"));

        // A missing file reports the tool folder and the file name the row leads to, so the
        // message can name both.
        const CurveImport missing = import_curve_data(tmp.path(), 5, curve_row(5, qint64(1)), dev);
        QCOMPARE(missing.error_key, QStringLiteral("CURVE_FILE_NOT_EXIST"));
        QCOMPARE(missing.error_vals.value(QStringLiteral("tool")).toString(),
                 QStringLiteral("Tool A"));
        QCOMPARE(missing.error_vals.value(QStringLiteral("doc")).toString(),
                 QStringLiteral("SN001_20260315080910_DEVICE_0000000005_1.csv"));

        QDir(tmp.path()).mkpath(QStringLiteral("Tool A"));
        const QString path =
            QDir(tmp.path())
                .filePath(QStringLiteral("Tool A/SN001_20260315080910_DEVICE_0000000005_1.csv"));
        // The lambda truncates on each call, so every case below reads only the text it just
        // wrote.
        auto write = [&](const QByteArray &text) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text);
        };
        write("time(ms),torque(N.m),total angle,step angle,rpm,step,step,torque,angle\n");
        // A header with no rows is a valid, empty curve and not an error.
        const CurveImport empty = import_curve_data(tmp.path(), 5, curve_row(5, qint64(1)), dev);
        QVERIFY(empty.ok());
        QVERIFY(empty.chunks.isEmpty());

        // Each text breaks one rule: a non-numeric torque, rpm 70000 beyond 16 bits, only five
        // columns, step angle 40000 beyond a signed 16-bit value, and a negative torque. Every
        // failing case returns no chunks at all.
        const QList<QByteArray> bad = {"h\n1,abc,1,1,1,1\n", "h\n1,1.0,1,1,70000,1\n",
                                       "h\n1,1.0,1,1,1\n", "h\n1,1.0,1,40000,1,1\n",
                                       "h\n1,-1.0,1,1,1,1\n"};
        for (const QByteArray &text : bad) {
            write(text);
            const CurveImport r = import_curve_data(tmp.path(), 5, curve_row(5, qint64(1)), dev);
            QCOMPARE(r.error_key, QStringLiteral("CURVE_FILE_BAD_CONTENT"));
            QVERIFY(r.chunks.isEmpty());
            QCOMPARE(r.error_vals.value(QStringLiteral("doc")).toString(),
                     QStringLiteral("SN001_20260315080910_DEVICE_0000000005_1.csv"));
        }
        // CRLF line ends are accepted. Torque 1.00005 at a scale of 10000 is exactly 10000.5 and
        // becomes 10001.
        write("h\r\n1,1.00005,2,3,4,5\r\n");
        const CurveImport crlf = import_curve_data(tmp.path(), 5, curve_row(5, qint64(1)), dev);
        QVERIFY(crlf.ok());
        QCOMPARE(unpack(crlf.chunks.at(0), 0).torque,
                 quint32(10001)); // rounded half away from zero
    }

    void cleanupOldCurves()
    {
        QTemporaryDir tmp;
        QDir root(tmp.path());
        // The call is given `now` explicitly, so the cut-off does not depend on the wall clock.
        const QDateTime now(QDate(2026, 3, 10), QTime(15, 0));
        const QDateTime today(QDate(2026, 3, 10), QTime(0, 0, 1));
        const QDateTime yesterday(QDate(2026, 3, 9), QTime(23, 59, 59));
        root.mkpath(QStringLiteral("a"));
        root.mkpath(QStringLiteral("b"));
        root.mkpath(QStringLiteral("c"));
        touch(root.filePath(QStringLiteral("a/old.csv")), yesterday);
        touch(root.filePath(QStringLiteral("b/old.csv")), yesterday);
        touch(root.filePath(QStringLiteral("b/new.csv")), today);
        touch(root.filePath(QStringLiteral("c/old.csv")), yesterday);
        // An upper-case .CSV, a .txt file and a .csv directly in the root are all set up to be
        // kept.
        touch(root.filePath(QStringLiteral("c/old.CSV")), yesterday);
        touch(root.filePath(QStringLiteral("c/note.txt")), yesterday);
        touch(root.filePath(QStringLiteral("top.csv")), yesterday);

        // The outside folder reached through a link is never entered.
        QTemporaryDir outside;
        touch(QDir(outside.path()).filePath(QStringLiteral("keep.csv")), yesterday);
        QVERIFY(QFile::link(outside.path(), root.filePath(QStringLiteral("link"))));

        // Zero, negative and out-of-range day counts all remove nothing.
        for (int days : {0, -1, -100000, 100000}) {
            QCOMPARE(cleanup_subdir_csvfiles(tmp.path(), days, nullptr, now), 0);
            QVERIFY(QFile::exists(root.filePath(QStringLiteral("a/old.csv"))));
        }
        // A finish flag already set stops the walk before any file is removed.
        std::atomic_bool finish{true};
        QCOMPARE(cleanup_subdir_csvfiles(tmp.path(), 1, &finish, now), 0);
        QVERIFY(QFile::exists(root.filePath(QStringLiteral("a/old.csv"))));

        // Two days keep yesterday's files.
        QCOMPARE(cleanup_subdir_csvfiles(tmp.path(), 2, nullptr, now), 0);

        finish = false;
        // With one day and the flag cleared, only the three lower-case .csv files in subfolders
        // from yesterday go. Folder "a", left empty, is removed as well, while "b" keeps its newer
        // file.
        QCOMPARE(cleanup_subdir_csvfiles(tmp.path(), 1, &finish, now), 3);
        QVERIFY(!root.exists(QStringLiteral("a")));
        QVERIFY(!QFile::exists(root.filePath(QStringLiteral("b/old.csv"))));
        QVERIFY(QFile::exists(root.filePath(QStringLiteral("b/new.csv"))));
        QVERIFY(!QFile::exists(root.filePath(QStringLiteral("c/old.csv"))));
        QVERIFY(QFile::exists(root.filePath(QStringLiteral("c/old.CSV"))));
        QVERIFY(QFile::exists(root.filePath(QStringLiteral("c/note.txt"))));
        QVERIFY(QFile::exists(root.filePath(QStringLiteral("top.csv"))));
        QVERIFY(QFile::exists(QDir(outside.path()).filePath(QStringLiteral("keep.csv"))));
    }

    // The cut-off is local midnight `days` - 1 days before today.
    void cleanupCutoff_data()
    {
        // Each row gives the day count, the file's modification time and whether the file (and so
        // its emptied folder) must be removed.
        QTest::addColumn<int>("days");
        QTest::addColumn<QDateTime>("mtime");
        QTest::addColumn<bool>("deleted");
        const QDate today(2026, 3, 10);
        // With one day the cut-off is today's midnight, so a file dated exactly 00:00 today is
        // kept.
        QTest::newRow("1 day, today's first second") << 1 << QDateTime(today, QTime(0, 0)) << false;
        QTest::newRow("1 day, last second of yesterday")
            << 1 << QDateTime(today.addDays(-1), QTime(23, 59, 59)) << true;
        QTest::newRow("7 days, six days ago")
            << 7 << QDateTime(today.addDays(-6), QTime(0, 0)) << false;
        QTest::newRow("7 days, seven days ago")
            << 7 << QDateTime(today.addDays(-7), QTime(23, 59, 59)) << true;
        // A modification time later than `now` is never old enough.
        QTest::newRow("7 days, in an hour") << 7 << QDateTime(today, QTime(16, 0)) << false;
    }

    void cleanupCutoff()
    {
        QFETCH(int, days);
        QFETCH(QDateTime, mtime);
        QFETCH(bool, deleted);
        QTemporaryDir tmp;
        QDir root(tmp.path());
        QVERIFY(root.mkpath(QStringLiteral("tool")));
        const QString file = root.filePath(QStringLiteral("tool/c.csv"));
        touch(file, mtime);
        const QDateTime now(QDate(2026, 3, 10), QTime(15, 0));
        QCOMPARE(cleanup_subdir_csvfiles(tmp.path(), days, nullptr, now), deleted ? 1 : 0);
        QCOMPARE(QFile::exists(file), !deleted);
        QCOMPARE(root.exists(QStringLiteral("tool")), !deleted);
    }

    void jobFromConnection()
    {
        QTemporaryDir tmp;
        // In the tool record, Torque_Unit 3 selects In.lbs and Data_Sample_Rate 2 is the tool's 2
        // ms code.
        const Record tool{{QStringLiteral("Torque_Unit"), qint64(3)},
                          {QStringLiteral("Data_Sample_Rate"), qint64(2)}};
        const Record auth{{QStringLiteral("sn"), QStringLiteral("SN7")},
                          {QStringLiteral("repr_name"), QStringLiteral("Press 1")},
                          {QStringLiteral("tool"), QVariant::fromValue(tool)}};
        Record d = result_rec();
        d.insert(QStringLiteral("system_sn"), qint64(12));
        d.insert(QStringLiteral("file_ttag"), QStringLiteral("20260102030405"));
        // With no chunks and a null rate index, no job is made.
        QVERIFY(!make_curve_file_job(tmp.path(), auth, d, {}, QStringLiteral("DEV"), QVariant()));
        const auto job = make_curve_file_job(tmp.path(), auth, d, chunked(make_points(10)),
                                             QStringLiteral("DEV"), qint64(3));
        QVERIFY(job);
        // The stem takes auth's sn, d's file_ttag, the device and system_sn padded to ten digits,
        // and the tag of rate index 3. The folder comes from repr_name.
        QCOMPARE(job->fname, QStringLiteral("SN7_20260102030405_DEV_0000000012_5"));
        QCOMPARE(job->station_rate_ms, 5.0);
        // The export runs on qthread_pool, so the test waits for the pool to finish before it
        // reads the file.
        start_export_curve_data(*job);
        qthread_pool()->waitForDone();
        const QStringList lines = read_lines(
            QDir(tmp.path())
                .filePath(QStringLiteral("Press 1/SN7_20260102030405_DEV_0000000012_5.csv")));
        QCOMPARE(lines.size(), 6); // header and every second point, 4 ms apart
        QCOMPARE(lines.at(0).section(QLatin1Char(','), 1, 1), QStringLiteral("torque(In.lbs)"));
        // Ten points at 2 ms under a 5 ms station keep every second point; the fifth row is at 5 *
        // 4 = 20 ms.
        QCOMPARE(lines.at(5).section(QLatin1Char(','), 0, 0), QStringLiteral("20"));
    }

    // A link planted where the tool's folder or the curve file should be:
    // refused and logged, nothing written where it points, and the curve is
    // not read back through it either.
    void plantedLinksRefused_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("tool folder") << true;
        QTest::newRow("curve file") << false;
    }

    void plantedLinksRefused()
    {
        QFETCH(bool, folder);
        LogCapture log;
        QTemporaryDir tmp;
        QTemporaryDir outside;
        // The name the job writes and the import later looks for, built from the same fields as
        // curve_row(77, 1).
        const QString doc = QStringLiteral("SN001_20260315080910_DEVICE_0000000077_1.csv");
        // What the link leads to: a curve file of the same name.
        const QString victim = QDir(outside.path()).filePath(doc);
        // The link target is a real curve file, so the later import fails on the link and not
        // because the content is missing or empty.
        QVERIFY(QFile::copy(QStringLiteral(TAVO_TEST_DATA "/fuzz_curvecsv/three_points"), victim));
        const QByteArray before = read_lines(victim).join(QLatin1Char('\n')).toUtf8();
        QDir root(tmp.path());
        if (folder) {
            QVERIFY(QFile::link(outside.path(), root.filePath(QStringLiteral("Tool A"))));
        } else {
            QVERIFY(root.mkpath(QStringLiteral("Tool A")));
            QVERIFY(QFile::link(victim, root.filePath(QStringLiteral("Tool A/") + doc)));
        }
        CurveFileJob job = make_job(tmp.path(), 1, 1, make_points(3));
        // The stem drops ".csv", so the export targets exactly the linked name.
        job.fname = doc.chopped(4);
        QString err;
        QVERIFY(!export_curve_data(job, &err));
        QVERIFY2(err.endsWith(QStringLiteral("is a symbolic link: refused")), qPrintable(err));
        // The log line is the file name, " saving failed: " and the same error text the caller
        // got.
        QVERIFY(log.has(doc + QStringLiteral(" saving failed: ") + err));
        // Only the original file is in the linked folder, so no temporary or new file was written
        // through the link.
        QCOMPARE(QDir(outside.path()).entryList(QDir::Files | QDir::Hidden), QStringList{doc});
        QCOMPARE(read_lines(victim).join(QLatin1Char('\n')).toUtf8(), before);

        // Nor is the curve read back through the link.
        const CurveImport back =
            import_curve_data(tmp.path(), 77, curve_row(77, qint64(1)), QStringLiteral("DEVICE"));
        // The refused read reports bad content and not a missing file.
        QCOMPARE(back.error_key, QStringLiteral("CURVE_FILE_BAD_CONTENT"));
        QVERIFY(back.chunks.isEmpty());
        QVERIFY(log.has(QStringLiteral("is a symbolic link: refused")));
    }

    // A disk that fills up while a curve or a tool image is written gives the
    // system's reason to the caller and the log, and leaves no file behind.
    void fullDiskGivesTheReason()
    {
        LogCapture log;
        QTemporaryDir tmp;
        CurveFileJob job = make_job(tmp.path(), 1, 1, make_points(2000));
        QString err;
        std::optional<QString> bin;
        {
            // The cap is held only inside this block, so both writes meet it and the checks that
            // follow run without it.
            const FileSizeCap cap(8192);
            QVERIFY(!export_curve_data(job, &err));
            bin = write_bin_file(tmp.path(), QStringLiteral("T1.IMG"), QByteArray(20000, '\x5a'));
        }
        // The error given back is the system's text for EFBIG, for the curve and for the image
        // alike.
        QCOMPARE(err, sys_reason(EFBIG));
        QVERIFY(log.has(QStringLiteral("curve.csv saving failed: ") + sys_reason(EFBIG)));
        QCOMPARE(bin, std::optional<QString>(sys_reason(EFBIG)));
        QVERIFY(log.has(QStringLiteral("T1.IMG saving failed: ") + sys_reason(EFBIG)));
        // No temporary file is left behind either.
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(QDir(tmp.path() + QStringLiteral("/Tool A")).entryList(QDir::Files | QDir::Hidden),
                 QStringList());
    }

    void binFile()
    {
        QTemporaryDir tmp;
        const QString folder = QDir(tmp.path()).filePath(QStringLiteral("tools/M1"));
        // Success returns no error text, and the nested folder tools/M1 is created on the way.
        QCOMPARE(write_bin_file(folder, QStringLiteral("T1.IMG"), QByteArray("\x01\x02", 2)),
                 std::nullopt);
        QFile f(QDir(folder).filePath(QStringLiteral("T1.IMG")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("\x01\x02", 2));
        // As with curves, '/' in the name becomes '_', so the image stays inside the folder.
        QCOMPARE(write_bin_file(folder, QStringLiteral("../../evil"), QByteArray("x")),
                 std::nullopt);
        QVERIFY(QFile::exists(QDir(folder).filePath(QStringLiteral(".._.._evil"))));

        // A link at the image's name is refused; what it points to stays.
        QTemporaryDir outside;
        const QString victim = QDir(outside.path()).filePath(QStringLiteral("victim"));
        touch(victim, QDateTime::currentDateTime());
        // The link must be refused, and the file it points to keeps its single line "x".
        QVERIFY(QFile::link(victim, QDir(folder).filePath(QStringLiteral("T2.IMG"))));
        const auto err = write_bin_file(folder, QStringLiteral("T2.IMG"), QByteArray("new"));
        QVERIFY(err && err->endsWith(QStringLiteral("is a symbolic link: refused")));
        QCOMPARE(read_lines(victim), QStringList{QStringLiteral("x")});
    }
};

// Runs without a GUI application object.
QTEST_GUILESS_MAIN(TstCurveFile)
#include "tst_curvefile.moc"
