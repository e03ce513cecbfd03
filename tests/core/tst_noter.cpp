/*
 * Exercises the logging library through Qt Test: formatters that turn a LogRecord into a padded,
 * plain or Base64 line; TimedRotatingFileHandler, which writes, rotates by time and size, prunes
 * and buffers files; Logger, which filters by level and hands one shared record to its handlers;
 * and the Noter and Env helpers, which pick folders and handlers. The helpers in the anonymous
 * namespace read files back as lines, write files with a chosen modification time, build records
 * at a fixed time, and wrap a buffered Base64 logger. Many tests pass a clock through
 * Options::clock and Logger::set_clock, then move a captured QDateTime to drive rotation. Tests
 * that change TZ restore it and call tzset before their comparisons, so a failed check cannot
 * leave the zone changed for later tests.
 */
#include "core/env.h"
#include "core/noter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <time.h>
#include <vector>

namespace {

// Returns the file's lines decoded as UTF-8, or an empty list when it cannot be opened. The empty
// piece after a final newline is dropped, so "a\nb\n" gives two lines and an empty file gives
// none.
QStringList read_lines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// Creates or truncates the file and sets its modification time. The flush comes first so that
// pending bytes written at close cannot move the time back to now. A failing QVERIFY only returns
// from this helper; the calling test goes on.
void write_file(const QString &path, const QByteArray &data, const QDateTime &mtime)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.flush();
    QVERIFY(f.setFileTime(mtime, QFileDevice::FileModificationTime));
}

// Builds a record at 2025-12-13 14:03:07 local time, so stamps read 14:03:07.045 by default. The
// level is a plain int, so unnamed values such as 25 can be passed.
LogRecord record_at(int level, const QString &msg, int ms = 45)
{
    LogRecord r;
    r.time = QDateTime(QDate(2025, 12, 13), QTime(14, 3, 7, ms));
    r.level = level;
    r.message = msg;
    return r;
}

// A logger whose one handler is a buffered Base64 file "<stem>.x" in a
// temporary folder; end() takes the handler away and ends it.
struct BufferedLog
{
    // The initializer list uses tmp.path(). That works only because tmp is declared before lg and
    // path, and so is built first.
    explicit BufferedLog(const QString &stem)
        : lg(QStringLiteral("t_") + stem), path(tmp.path() + "/" + stem + ".x")
    {
        TimedRotatingFileHandler::Options o;
        o.buffered = true;
        // Buffered, with the Base64 formatter, so lines reach the file later through the handler's
        // writer rather than in the logging call.
        h = std::make_shared<TimedRotatingFileHandler>(tmp.path(), stem, ".x", encode_fmtr(), o);
        lg.add_handler(h);
    }
    // The destructor body runs before any member is destroyed, so the handler is ended while the
    // temporary folder still exists.
    ~BufferedLog() { end(); }
    void end()
    {
        // Makes end() harmless to call twice, as when a test ends the log and the destructor runs
        // afterwards.
        if (!h) return;
        lg.remove_handler(h);
        h.reset();
    }
    // Decodes each physical line of the file back to its text. One decoded entry may hold
    // newlines, for example a message followed by its traceback.
    QStringList decoded() const
    {
        QStringList out;
        for (const QString &l : read_lines(path))
            out << decode_log_line(l);
        return out;
    }

    // Must stay the first field: lg and path are initialized from it.
    QTemporaryDir tmp;
    Logger lg;
    const QString path;
    std::shared_ptr<TimedRotatingFileHandler> h;
};

// A handler that keeps the records a logger shares with it.
class RecordKeeper : public LogHandler
{
public:
    using LogHandler::LogHandler;
    // Holds the very records the logger shares; a test compares pointers and use counts on them.
    std::vector<LogRecordPtr> kept;
    // Counts write calls. handle_shared never formats or writes, so a test expects this to stay
    // zero.
    int written = 0;
    // Keeps the record only when it reaches this handler's level, which the inherited constructor
    // can set.
    void handle_shared(const LogRecordPtr &r) override
    {
        if (r->level >= level()) kept.push_back(r);
    }

protected:
    void write(const QString &, const LogRecord &) override { ++written; }
};

} // namespace

// Each private slot is one test, run in declaration order. A slot ending in _data supplies the
// rows for the slot of the same name.
class TstNoter : public QObject
{
    Q_OBJECT

private slots:
    // Expected lines show the padded form right-aligning level names in seven columns after one
    // space, so DEBUG gets three spaces and INFO four. Longer names such as CRITICAL and
    // ModbusRead are not cut, and the plain form always uses a single space.
    void line_format_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("padded");
        QTest::addColumn<QString>("plain");
        QTest::newRow("debug") << LogLevel::Debug << "[14:03:07.045   DEBUG] m"
                               << "[14:03:07.045 DEBUG] m";
        QTest::newRow("info") << LogLevel::Info << "[14:03:07.045    INFO] m"
                              << "[14:03:07.045 INFO] m";
        QTest::newRow("warning") << LogLevel::Warning << "[14:03:07.045 WARNING] m"
                                 << "[14:03:07.045 WARNING] m";
        QTest::newRow("error") << LogLevel::Error << "[14:03:07.045   ERROR] m"
                               << "[14:03:07.045 ERROR] m";
        QTest::newRow("critical") << LogLevel::Critical << "[14:03:07.045 CRITICAL] m"
                                  << "[14:03:07.045 CRITICAL] m";
        QTest::newRow("mbread") << LogLevel::ModbusRead << "[14:03:07.045 ModbusRead] m"
                                << "[14:03:07.045 ModbusRead] m";
        QTest::newRow("mbwrite") << LogLevel::ModbusWrite << "[14:03:07.045 ModbusWrite] m"
                                 << "[14:03:07.045 ModbusWrite] m";
    }

    void line_format()
    {
        QFETCH(int, level);
        QFETCH(QString, padded);
        QFETCH(QString, plain);
        // default_fmtr gives the padded form and default_fmtr_c the plain one, for the same
        // record.
        QCOMPARE(default_fmtr()->format(record_at(level, "m")), padded);
        QCOMPARE(default_fmtr_c()->format(record_at(level, "m")), plain);
    }

    void line_format_example()
    {
        QCOMPARE(
            default_fmtr()->format(record_at(LogLevel::Debug, "======== AppWin started ========")),
            QStringLiteral("[14:03:07.045   DEBUG] ======== AppWin started ========"));
        // A millisecond value of 999 prints as .999, with three digits and no carry into the
        // seconds.
        QCOMPARE(default_fmtr()->format(record_at(LogLevel::Info, "x", 999)),
                 QStringLiteral("[14:03:07.999    INFO] x"));
    }

    // A UTC time of 13:03:07.045 on 13 December, read in a central European zone that is UTC+1 in
    // winter, must print as 14:03:07.045. This shows that stamps are shown in local time.
    void line_time_is_local()
    {
        const QByteArray old_tz = qgetenv("TZ");
        // tzset makes the C library read the changed TZ at once; without it, the conversion could
        // still use the old zone.
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        ::tzset();
        LogRecord r;
        r.time = QDateTime(QDate(2025, 12, 13), QTime(13, 3, 7, 45), Qt::UTC);
        r.level = LogLevel::Info;
        r.message = QStringLiteral("m");
        // Formats while the test zone is set and compares only after restoring it, because a
        // failing QCOMPARE returns early.
        const QString line = default_fmtr()->format(r);
        if (old_tz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", old_tz);
        ::tzset();
        QCOMPARE(line, QStringLiteral("[14:03:07.045    INFO] m"));
    }

    void base64_lines_decode_back()
    {
        LogRecord r = record_at(LogLevel::Error, QStringLiteral("第一行\nsecond line"));
        r.traceback = QStringLiteral("TavoError: ERR_X");
        const QString line = encode_fmtr()->format(r);
        // The encoded line holds no newline even though the message and traceback do, so one
        // record stays one physical line.
        QVERIFY(!line.contains(QLatin1Char('\n')));
        QCOMPARE(decode_log_line(line), default_fmtr()->format(r));
        // Decoding gives the padded line, with the traceback added after a newline.
        QCOMPARE(decode_log_line(line),
                 QStringLiteral("[14:03:07.045   ERROR] 第一行\nsecond line\nTavoError: ERR_X"));
        // Plain text stays as it is.
        QCOMPARE(decode_log_line(QStringLiteral("[14:03:07.045    INFO] x")),
                 QStringLiteral("[14:03:07.045    INFO] x"));
    }

    void file_lines_plain_and_base64()
    {
        QTemporaryDir tmp;
        Logger lg(QStringLiteral("t_lines"));
        auto plain = std::make_shared<TimedRotatingFileHandler>(tmp.path(), "p", ".log");
        auto enc = std::make_shared<TimedRotatingFileHandler>(tmp.path(), "b", ".x", encode_fmtr());
        lg.add_handler(plain);
        lg.add_handler(enc);
        // The plain file writes this two-line message as two physical lines, giving three lines
        // for two records. The Base64 file keeps one line per record, giving two.
        lg.info(QStringLiteral("a\nb"));
        // The debug record is written too, so neither the logger nor a handler filters anything by
        // default here.
        lg.debug(QStringLiteral("c"));
        const QStringList p = read_lines(tmp.path() + "/p.log");
        QCOMPARE(p.size(), 3);
        QVERIFY(p[0].endsWith(QLatin1String("    INFO] a")));
        QCOMPARE(p[1], QStringLiteral("b"));
        const QStringList b = read_lines(tmp.path() + "/b.x");
        QCOMPARE(b.size(), 2);
        // The first decoded Base64 line equals the plain file's first line joined with its
        // continuation line.
        QCOMPARE(decode_log_line(b[0]), p[0] + "\nb");
        QCOMPARE(decode_log_line(b[1]), p[2]);
    }

    void levels_filter()
    {
        QTemporaryDir tmp;
        // Two filters apply: the logger drops Debug, the handler drops Info. Only warn and fatal
        // get through, and fatal is shown as CRITICAL.
        Logger lg(QStringLiteral("t_levels"), LogLevel::Info);
        auto h = std::make_shared<TimedRotatingFileHandler>(tmp.path(), "lv", ".log");
        h->set_level(LogLevel::Warning);
        lg.add_handler(h);
        lg.debug("d");
        lg.info("i");
        lg.warn("w");
        lg.fatal("f");
        const QStringList lines = read_lines(tmp.path() + "/lv.log");
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].endsWith(QLatin1String("WARNING] w")));
        QVERIFY(lines[1].endsWith(QLatin1String("CRITICAL] f")));
    }

    void trace_adds_the_exception()
    {
        QTemporaryDir tmp;
        Logger lg(QStringLiteral("t_trace"));
        lg.add_handler(std::make_shared<TimedRotatingFileHandler>(tmp.path(), "tr", ".log"));
        try {
            throw TavoError(QStringLiteral("ERR_BROKEN"));
        } catch (...) {
            // trace is called inside the catch block, and it adds the exception in flight as
            // "TavoError: ERR_BROKEN" on a line below the ERROR message.
            lg.trace(QStringLiteral("failed"));
        }
        const QStringList lines = read_lines(tmp.path() + "/tr.log");
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].endsWith(QLatin1String("  ERROR] failed")));
        QCOMPARE(lines[1], QStringLiteral("TavoError: ERR_BROKEN"));
    }

    void restart_after_two_days_rotates_and_prunes()
    {
        QTemporaryDir tmp;
        const QString d = tmp.path();
        QDateTime now = QDateTime::currentDateTime();
        // The current file is stamped 48 hours old, older than the one-hour period, so the first
        // record must rotate it under a name built from this modification time.
        const QDateTime old_mtime = now.addSecs(-48 * 3600);
        write_file(d + "/L0.x", "old line\n", old_mtime);

        // Kept files of L0: deleted by modification time, not by the stamp.
        write_file(d + "/L0.250101-0000.x", "a", now.addSecs(-170 * 3600));
        // This stamp would sort as the newest, yet the file is expected to be deleted because its
        // modification time is 169 hours old. The 100-hour file must stay, so the age limit lies
        // between the two.
        write_file(d + "/L0.991231-2359.x", "b", now.addSecs(-169 * 3600));
        write_file(d + "/L0.250101-0100.x", "c", now.addSecs(-100 * 3600));
        // Files that are not kept names of L0 are never touched.
        const QStringList foreign{"L1.250101-0000.x", "L0.250101-0000.x.bak", "L0.log",
                                  "L0.250101-000.x",  "L0.250101-0000.y",     "notes.txt"};
        // The foreign names differ by stem, a trailing suffix, extension, a three-digit time part,
        // or are unrelated. They are 400 hours old and must still survive pruning.
        for (const QString &f : foreign)
            write_file(d + "/" + f, "f", now.addSecs(-400 * 3600));

        TimedRotatingFileHandler::Options o;
        // Captures now by reference, so assigning to now moves the handler's clock. now is
        // declared before h and lg, so it outlives both.
        o.clock = [&now] { return now; };
        auto h = std::make_shared<TimedRotatingFileHandler>(d, "L0", ".x", default_fmtr(), o);
        Logger lg(QStringLiteral("t_restart"));
        // Records get the same clock as the handler, so their stamps agree with its rotation
        // times.
        lg.set_clock(o.clock);
        lg.add_handler(h);

        const QString kept1 = h->kept_name(old_mtime);
        QCOMPARE(kept1, "L0." + old_mtime.toString("yyMMdd-HHmm") + ".x");
        // Constructing and adding the handler has not rotated yet; the rotation and pruning are
        // expected when the first record arrives.
        QVERIFY(!QFileInfo::exists(d + "/" + kept1));
        lg.info(QStringLiteral("first"));
        QCOMPARE(read_lines(d + "/" + kept1), QStringList{"old line"});
        QCOMPARE(read_lines(d + "/L0.x").size(), 1);
        QVERIFY(!QFileInfo::exists(d + "/L0.250101-0000.x"));
        QVERIFY(!QFileInfo::exists(d + "/L0.991231-2359.x"));
        QVERIFY(QFileInfo::exists(d + "/L0.250101-0100.x"));
        for (const QString &f : foreign)
            QVERIFY2(QFileInfo::exists(d + "/" + f), qPrintable(f));

        // Within the hour nothing rotates.
        const QDateTime t0 = now;
        // 3599 seconds after opening still falls in the first hour, so L0.x only grows to two
        // lines.
        now = t0.addSecs(3599);
        lg.info(QStringLiteral("second"));
        QCOMPARE(read_lines(d + "/L0.x").size(), 2);

        // An existing kept name is neither replaced nor added to (a kept file
        // never grows): the period is kept under the next free counter.
        const QString kept2 = h->kept_name(t0);
        write_file(d + "/" + kept2, "earlier\n", t0);
        now = t0.addSecs(3600);
        lg.info(QStringLiteral("third"));
        QCOMPARE(read_lines(d + "/" + kept2), QStringList{"earlier"});
        const QString kept3 = h->kept_name(t0, 2);
        QCOMPARE(kept3, "L0." + t0.toString("yyMMdd-HHmm") + "-2.x");
        const QStringList period = read_lines(d + "/" + kept3);
        QCOMPARE(period.size(), 2);
        QVERIFY(period[0].endsWith(QLatin1String("first")));
        QVERIFY(period[1].endsWith(QLatin1String("second")));
        const QStringList current = read_lines(d + "/L0.x");
        QCOMPARE(current.size(), 1);
        QVERIFY(current[0].endsWith(QLatin1String("third")));
    }

    // A flood of records: files rotate by size, and the logger's files stay
    // within the total, the oldest dropped first, the newest records kept.
    void size_caps_bound_the_files()
    {
        QTemporaryDir tmp;
        const QString d = tmp.path();
        QDateTime now = QDateTime::currentDateTime();
        TimedRotatingFileHandler::Options o;
        o.clock = [&now] { return now; };
        // Each line is 23 stamp characters plus "000 " and 200 x's plus a newline, 228 bytes. So 4
        // lines (912 bytes) fit under 1000, and the 13680 bytes of all 60 records far exceed the
        // 3500 total, forcing the oldest files out.
        o.max_bytes = 1000;
        o.max_total_bytes = 3500;
        auto h = std::make_shared<TimedRotatingFileHandler>(d, "L0", ".x", default_fmtr(), o);
        Logger lg(QStringLiteral("t_caps"));
        lg.set_clock(o.clock);
        lg.add_handler(h);
        const int records = 60;
        for (int i = 0; i < records; ++i) {
            // arg(i, 3, 10, '0') zero-pads the index to three digits, e.g. "007 ", so it can be
            // read back from a fixed spot.
            lg.info(QStringLiteral("%1 ").arg(i, 3, 10, QLatin1Char('0')) + QString(200, 'x'));
            // Ten milliseconds per record keeps all the size rotations within about 600 ms.
            // Rotations that share a minute stamp therefore need counters.
            now = now.addMSecs(10);
        }

        qint64 total = 0;
        QList<int> seen;
        const QFileInfoList files = QDir(d).entryInfoList(QDir::Files);
        QVERIFY(files.size() > 1);
        for (const QFileInfo &f : files) {
            QVERIFY2(f.size() <= o.max_bytes, qPrintable(f.fileName()));
            QVERIFY2(f.fileName() == "L0.x" || h->is_kept_name(f.fileName()),
                     qPrintable(f.fileName()));
            total += f.size();
            for (const QString &line : read_lines(f.filePath()))
                seen << line.section(QStringLiteral("] "), 1).left(3).toInt();
        }
        QVERIFY2(total <= o.max_total_bytes, qPrintable(QString::number(total)));
        // What is left is the newest records, without a gap.
        std::sort(seen.begin(), seen.end());
        QCOMPARE(seen.last(), records - 1);
        // After sorting, each index must be one more than the last: the records kept form a run
        // with no gap, ending at the newest.
        for (qsizetype i = 1; i < seen.size(); ++i)
            QCOMPARE(seen.at(i), seen.at(i - 1) + 1);
        QVERIFY(read_lines(d + "/L0.x").last().contains(QStringLiteral("%1 ").arg(records - 1)));
        // Rotations within one minute got counters.
        bool counters = false;
        for (const QFileInfo &f : files)
            counters = counters || h->kept_counter(f.fileName()) > 1;
        QVERIFY(counters);
    }

    void link_at_the_log_file_is_refused()
    {
        QTemporaryDir tmp;
        QTemporaryDir outside;
        write_file(outside.path() + "/victim", "keep\n", QDateTime::currentDateTime());
        // Puts a symbolic link at the log file's path, pointing at a file in another folder.
        QVERIFY(QFile::link(outside.path() + "/victim", tmp.path() + "/L0.x"));
        try {
            TimedRotatingFileHandler h(tmp.path(), "L0", ".x");
            QFAIL("a symbolic link was followed");
        } catch (const NoterError &e) {
            // The handler is expected to throw NoterError on construction, mentioning the link,
            // and to leave the target's content unchanged.
            QVERIFY2(e.message().contains(QStringLiteral("symbolic link")),
                     qPrintable(e.message()));
        }
        QCOMPARE(read_lines(outside.path() + "/victim"), QStringList{"keep"});
    }

    void daylight_saving_shifts_the_stamp()
    {
        const QByteArray old_tz = qgetenv("TZ");
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        ::tzset();
        QTemporaryDir tmp;
        // Opened at 01:20 CET; the first rotation comes after the clocks
        // went forward to summer time.
        QDateTime now = QDateTime(QDate(2025, 3, 30), QTime(0, 20), Qt::UTC).toLocalTime();
        QVERIFY(!now.isDaylightTime());
        TimedRotatingFileHandler::Options o;
        o.clock = [&now] { return now; };
        Logger lg(QStringLiteral("t_dst"));
        lg.add_handler(
            std::make_shared<TimedRotatingFileHandler>(tmp.path(), "L0", ".x", default_fmtr(), o));
        // 01:30 UTC is 03:30 summer time (UTC+2), more than an hour after opening, so this record
        // rotates the file. The expected stamp 0320 is the opening instant moved on one hour,
        // 01:20 UTC, shown in summer time, not the 01:20 wall time of opening.
        now = QDateTime(QDate(2025, 3, 30), QTime(1, 30), Qt::UTC).toLocalTime();
        QVERIFY(now.isDaylightTime());
        lg.info(QStringLiteral("after the change"));
        // Lists the files sorted by name while the test zone is still set; the comparison comes
        // after restoring TZ.
        const QStringList names = QDir(tmp.path()).entryList(QDir::Files, QDir::Name);
        if (old_tz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", old_tz);
        ::tzset();
        QCOMPARE(names, QStringList({"L0.250330-0320.x", "L0.x"}));
    }

    void kept_name_pattern()
    {
        QTemporaryDir tmp;
        TimedRotatingFileHandler h(tmp.path(), "L0", ".x");
        // The stamp has the form yyMMdd-HHmm and drops seconds, so 09:30:12 gives 0930.
        QCOMPARE(h.kept_name(QDateTime(QDate(2025, 12, 13), QTime(9, 30, 12))),
                 QStringLiteral("L0.251213-0930.x"));
        QVERIFY(h.is_kept_name("L0.251213-0930.x"));
        // A name with no counter counts as 1 and "-12" as 12. "-0" and an empty counter give 0, so
        // they are not read as a counter.
        QCOMPARE(h.kept_counter("L0.251213-0930.x"), 1);
        QCOMPARE(h.kept_counter("L0.251213-0930-12.x"), 12);
        QCOMPARE(h.kept_counter("L0.251213-0930-0.x"), 0);
        QCOMPARE(h.kept_counter("L0.251213-0930-.x"), 0);
        // A name must match the stem, the dot, and the exact extension; a longer extension,
        // another separator or a leading character is rejected.
        QVERIFY(!h.is_kept_name("L0.251213-0930.xx"));
        QVERIFY(!h.is_kept_name("L0x251213-0930.x"));
        QVERIFY(!h.is_kept_name("XL0.251213-0930.x"));
    }

    void noter_files_and_sharing()
    {
        QTemporaryDir tmp;
        NoterOptions o;
        o.disp = false;
        o.ext = QStringLiteral(".x");
        o.fmtr = encode_fmtr();
        // With disp false there is no console handler. The file is folder/name plus ext, with the
        // missing folders a and b made on the way.
        Noter n1(QStringLiteral("t_shared"), tmp.path() + "/a/b", o);
        QVERIFY(n1.hlog);
        QVERIFY(!n1.hcon);
        QCOMPARE(n1.hlog->path(), tmp.path() + "/a/b/t_shared.x");
        QCOMPARE(n1.logr->ext(), QStringLiteral(".x"));
        NoterOptions o2;
        o2.disp = false;
        // An empty folder string means no file handler. The same name gives the same Logger as n1,
        // the one get_logger returns.
        Noter n2(QStringLiteral("t_shared"), QString(), o2);
        QVERIFY(!n2.hlog);
        QCOMPARE(n1.logr, n2.logr);
        QCOMPARE(get_logger("t_shared"), n1.logr);

        // An empty name falls back to "noter".
        Noter dflt(QString(), QString(), o2);
        QCOMPARE(dflt.name, QStringLiteral("noter"));
    }

    void noter_default_folder()
    {
        QTemporaryDir tmp;
        const QString old = QDir::currentPath();
        QDir::setCurrent(tmp.path());
        NoterOptions o;
        o.disp = false;
        // std::nullopt, unlike an empty QString, picks the default folder logs under the current
        // directory, with the default .log extension.
        Noter n(QStringLiteral("t_dflt"), std::nullopt, o);
        n.logr->info("x");
        // The current directory is restored before the check, so a failure does not leave later
        // tests in the temporary folder.
        QDir::setCurrent(old);
        QVERIFY(QFileInfo::exists(tmp.path() + "/logs/t_dflt.log"));
    }

    void noter_fails_on_a_blocked_folder()
    {
        QTemporaryDir tmp;
        QFile blocker(tmp.path() + "/f");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        try {
            // A regular file named f blocks creating the folder f/g. The error names the blocking
            // path in an errno-style message, not the folder that was asked for.
            Noter(QStringLiteral("t_block"), tmp.path() + "/f/g");
            QFAIL("no error");
        } catch (const NoterError &e) {
            QCOMPARE(e.message(), "[Errno 20] Not a directory: '" + tmp.path() + "/f'");
        }
    }

    void program_loggers_data()
    {
        QTest::addColumn<bool>("coding");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("app_file");
        QTest::addColumn<bool>("app_b64");
        QTest::addColumn<QString>("events_file");
        // Expected file paths are relative to home/tavo. The release row Base64-encodes both
        // files; the in-house row keeps the app file plain and the events file encoded; the
        // developer row writes both plain under _logs.
        QTest::newRow("release") << false << "tavobench"
                                 << "l/L0.x" << true << "e/E1.x";
        QTest::newRow("in-house") << false << "tavoqov"
                                  << "l/L0.x" << false << "e/E1.x";
        QTest::newRow("developer") << true << "tavobench"
                                   << "_logs/app/app.log" << false << "_logs/events.log";
    }

    void program_loggers()
    {
        QFETCH(bool, coding);
        QFETCH(QString, program);
        QFETCH(QString, app_file);
        QFETCH(bool, app_b64);
        QFETCH(QString, events_file);
        QTemporaryDir tmp;
        EnvInputs in;
        in.platform = QStringLiteral("linux");
        in.cwd = tmp.path() + "/cwd";
        in.home = tmp.path();
        in.program = program;
        in.program_dir = tmp.path();
        QDir().mkpath(in.cwd + "/.dev");
        // An empty .dev/.coding file under the working folder switches Env to the developer layout
        // and adds an app console.
        if (coding) {
            QFile m(in.cwd + "/.dev/.coding");
            QVERIFY(m.open(QIODevice::WriteOnly));
        }
        const Env e = Env::load(in);
        const Noter app = make_app_noter(e);
        const Noter ev = make_events_noter(e);
        QVERIFY(!ev.hcon);
        QCOMPARE(bool(app.hcon), coding);
        QVERIFY(app.hlog->buffered());
        QVERIFY(!ev.hlog->buffered());
        app.logr->info(QStringLiteral("app line"));
        ev.logr->info(QStringLiteral("event line"));
        // Only the app file is buffered, so it alone needs a flush before reading; the events line
        // is expected already on disk.
        app.hlog->flush();
        const QStringList a = read_lines(tmp.path() + "/tavo/" + app_file);
        QCOMPARE(a.size(), 1);
        // A line differs from its decoding only when it was Base64, which tells the encoded rows
        // from the plain ones.
        QCOMPARE(a[0] != decode_log_line(a[0]), app_b64);
        QVERIFY(decode_log_line(a[0]).endsWith(QLatin1String("    INFO] app line")));
        const QStringList v = read_lines(tmp.path() + "/tavo/" + events_file);
        QCOMPARE(v.size(), 1);
        QCOMPARE(v[0] != decode_log_line(v[0]), !coding);
        QVERIFY(decode_log_line(v[0]).endsWith(QLatin1String("    INFO] event line")));
        // Loggers are shared by name, so they outlive these Noters. Removing the handlers keeps
        // this row's handlers, whose folder is about to go, out of later rows.
        app.logr->remove_handler(app.hlog);
        app.logr->remove_handler(app.hcon);
        ev.logr->remove_handler(ev.hlog);
    }

    // Nothing is made of a record that no handler takes, not even its time.
    void records_only_for_listening_handlers()
    {
        QTemporaryDir tmp;
        int stamps = 0;
        Logger lg(QStringLiteral("t_listen"));
        // The clock counts its calls, so the test can see whether a record was ever stamped.
        lg.set_clock([&stamps] {
            ++stamps;
            return QDateTime::currentDateTimeUtc();
        });
        QVERIFY(!lg.listens(LogLevel::Error));
        // No handler listens, so nothing is made, not even a stamp.
        lg.error(QStringLiteral("no handler"));
        auto h = std::make_shared<TimedRotatingFileHandler>(tmp.path(), "ls", ".log");
        h->set_level(LogLevel::Warning);
        lg.add_handler(h);
        QVERIFY(!lg.listens(LogLevel::Info));
        QVERIFY(lg.listens(LogLevel::Warning));
        lg.info(QStringLiteral("below"));
        // Info is below the handler's Warning level, so it is dropped before the clock is read;
        // the warning is stamped exactly once.
        QCOMPARE(stamps, 0);
        lg.warn(QStringLiteral("taken"));
        QCOMPARE(stamps, 1);
        // Raising the logger's own level stops it listening to warnings, even though the handler
        // would still take them.
        lg.set_level(LogLevel::Error);
        QVERIFY(!lg.listens(LogLevel::Warning));
        QCOMPARE(read_lines(tmp.path() + "/ls.log").size(), 1);
    }

    // The handlers of one record, and its copies, share its line: the
    // Base64 line is the plain one encoded, made once.
    void one_line_for_all_handlers()
    {
        LogRecord r = record_at(LogLevel::Info, QStringLiteral("once"));
        // The LogLines pointer is copied along with the record, so copy and r share one cache of
        // formatted lines.
        r.lines = std::make_shared<LogLines>();
        const LogRecord copy = r;
        const QString plain = default_fmtr()->format(r);
        // Made once: a second maker is not called.
        QCOMPARE(r.lines->padded.get([] { return QStringLiteral("made again"); }), plain);
        r.message = QStringLiteral("changed after the first format");
        // The Base64 line of the copy is encoded from the cached padded line, so the later change
        // of message does not reach it.
        QCOMPARE(decode_log_line(encode_fmtr()->format(copy)), plain);
        // The plain form was not cached before the change, so it is built from the new message.
        QCOMPARE(default_fmtr_c()->format(r),
                 QStringLiteral("[14:03:07.045 INFO] changed after the first format"));
        // A record made by hand, without shared lines, is formatted afresh.
        LogRecord own = record_at(LogLevel::Info, QStringLiteral("a"));
        QCOMPARE(default_fmtr()->format(own), QStringLiteral("[14:03:07.045    INFO] a"));
        own.message = QStringLiteral("b");
        QCOMPARE(default_fmtr()->format(own), QStringLiteral("[14:03:07.045    INFO] b"));
    }

    // A late message is made once and each line once, however many threads
    // format the record's copies at the same time.
    void late_message_made_once_across_threads()
    {
        std::atomic<int> made{0};
        LogRecord r = record_at(LogLevel::ModbusRead, QString());
        // Counts how often the message is made, across threads, hence the atomic.
        r.make_text = [&made] {
            ++made;
            return QStringLiteral("addr=1 cnt=2 data=[3, 4]");
        };
        r.lines = std::make_shared<LogLines>();
        // For ModbusRead the padded and plain forms are identical, because the name is longer than
        // the seven-column field. That lets one expected line serve all three formatters.
        const QString want = QStringLiteral("[14:03:07.045 ModbusRead] addr=1 cnt=2 data=[3, 4]");
        std::atomic<int> wrong{0};
        std::vector<std::thread> ts;
        // Six threads, each with its own copy of r sharing the cache: t % 3 gives two threads each
        // for padded, plain and Base64, and Base64 lines are decoded before comparing.
        for (int t = 0; t < 6; ++t)
            ts.emplace_back([r, t, &want, &wrong] {
                const LogFormatterPtr f =
                    t % 3 == 0 ? default_fmtr() : (t % 3 == 1 ? default_fmtr_c() : encode_fmtr());
                const QString line = f->format(r);
                if ((t % 3 == 2 ? decode_log_line(line) : line) != want) ++wrong;
            });
        for (auto &t : ts)
            t.join();
        QCOMPARE(wrong.load(), 0);
        QCOMPARE(made.load(), 1);
        // Reading the text afterwards reuses the made message and does not call the maker again.
        QCOMPARE(r.text(), QStringLiteral("addr=1 cnt=2 data=[3, 4]"));
        QCOMPARE(made.load(), 1);
    }

    // The log's Base64 is the standard one, for every length of tail.
    void base64_as_standard_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("1") << QByteArray("a");
        QTest::newRow("2") << QByteArray("ab");
        QTest::newRow("3") << QByteArray("abc");
        QTest::newRow("4") << QByteArray("abcd");
        QTest::newRow("high bytes") << QByteArray("\xff\xfe\x80\x00\x7f");
        QByteArray all;
        // Because 7 and 256 share no factor, i * 7 runs through every byte value in the first 256
        // steps, and the i / 256 term shifts later rounds.
        for (int i = 0; i < 1000; ++i)
            all.append(char(i * 7 + i / 256));
        QTest::newRow("every byte") << all;
        QTest::newRow("text") << QStringLiteral("[14:03:07.045   DEBUG] 鎖付資料(1): {}").toUtf8();
        // Around the six bytes taken at a time.
        for (int n = 5; n <= 20; ++n)
            QTest::newRow(qPrintable(QStringLiteral("%1 bytes").arg(n))) << all.left(n);
    }
    void base64_as_standard()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(log_base64(bytes), bytes.toBase64());
        QByteArray after("kept");
        // The append form must keep the bytes already in the buffer and add the encoding after
        // them.
        log_base64_append(bytes, after);
        QCOMPARE(after, QByteArray("kept") + bytes.toBase64());
    }

    // The file writer's bytes, made without a text on the way, are the
    // formatted line's, whatever the level, message, traceback and time.
    void file_bytes_are_the_line_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("traceback");
        QTest::addColumn<bool>("late");
        QTest::addColumn<bool>("stamped");
        QTest::newRow("info") << LogLevel::Info << "a"
                              << "" << false << true;
        QTest::newRow("empty") << LogLevel::Info << ""
                               << "" << false << true;
        QTest::newRow("late traffic") << LogLevel::ModbusRead << "addr=1 cnt=2 data=[3, 4]"
                                      << "" << true << true;
        // The rows cover an empty message, late text, a 1007-character ASCII run, non-ASCII text,
        // ASCII turning non-ASCII after 37 characters, a lone surrogate, a two-line traceback, an
        // unnamed level and an invalid time.
        QTest::newRow("long ascii")
            << LogLevel::ModbusWrite << QString(1000 + 7, QLatin1Char('x')) << "" << true << true;
        QTest::newRow("chinese") << LogLevel::Warning << QStringLiteral("鎖付資料(1): {}") << ""
                                 << false << true;
        QTest::newRow("ascii, then not")
            << LogLevel::Error
            << QString(37, QLatin1Char('a')) + QStringLiteral("é") + QString(40, QLatin1Char('b'))
            << "" << true << true;
        QTest::newRow("lone surrogate")
            << LogLevel::Info << QString(20, QLatin1Char('s')) + QChar(0xd800) + QStringLiteral("!")
            << "" << false << true;
        QTest::newRow("traceback") << LogLevel::Critical << "failed"
                                   << QStringLiteral("DbError: gone\nsecond line") << false << true;
        QTest::newRow("unnamed level") << 25 << "x"
                                       << "" << false << true;
        QTest::newRow("no time") << LogLevel::Debug << "x"
                                 << "" << false << false;
    }
    void file_bytes_are_the_line()
    {
        QFETCH(int, level);
        QFETCH(QString, message);
        QFETCH(QString, traceback);
        QFETCH(bool, late);
        QFETCH(bool, stamped);
        // Builds a fresh record each time. shared adds a LogLines cache; the reference line is
        // made without one, so it is formatted afresh.
        const auto make = [&](bool shared) {
            LogRecord r = record_at(level, late ? QString() : message);
            if (late) r.make_text = [message] { return message; };
            if (!stamped) r.time = QDateTime();
            r.traceback = traceback;
            if (shared) r.lines = std::make_shared<LogLines>();
            return r;
        };
        for (const LogFormatterPtr &f : {default_fmtr(), default_fmtr_c(), encode_fmtr()}) {
            const QByteArray want = f->format(make(false)).toUtf8();
            QByteArray out("kept");
            // Writing after "kept" checks that append_utf8 appends and does not overwrite.
            f->append_utf8(make(true), out);
            QCOMPARE(out, QByteArray("kept") + want);
            // A record whose line a console made first gives the same bytes.
            const LogRecord r = make(true);
            (void)f->format(r);
            QByteArray again;
            f->append_utf8(r, again);
            QCOMPARE(again, want);
        }
    }

    // A logger makes one record and hands that one to each handler that
    // keeps records; a handler below the record's level is not given it.
    void one_record_shared_by_the_handlers()
    {
        Logger lg(QStringLiteral("t_shared"));
        auto a = std::make_shared<RecordKeeper>();
        auto b = std::make_shared<RecordKeeper>();
        auto high = std::make_shared<RecordKeeper>(LogLevel::Error);
        lg.add_handler(a);
        lg.add_handler(b);
        lg.add_handler(high);
        int made = 0;
        lg.log(LogLevel::ModbusRead, [&made] {
            ++made;
            return QStringLiteral("addr=0 cnt=1 data=[7]");
        });
        // a and b each hold one record; high, at Error, was not given the ModbusRead record.
        QCOMPARE(a->kept.size(), size_t(1));
        QCOMPARE(b->kept.size(), size_t(1));
        QVERIFY(high->kept.empty());
        QCOMPARE(a->kept[0].get(), b->kept[0].get());
        // A use count of 2 means only a and b hold the record once log returns.
        QCOMPARE(a->kept[0].use_count(), 2L);
        // Neither the logger nor handle_shared made the late message.
        QCOMPARE(made, 0);
        QCOMPARE(default_fmtr_c()->format(*a->kept[0]).section(QLatin1Char(' '), 1),
                 QStringLiteral("ModbusRead] addr=0 cnt=1 data=[7]"));
        QCOMPARE(b->kept[0]->text(), QStringLiteral("addr=0 cnt=1 data=[7]"));
        // The plain format above made the message, and text() reused it, so the maker ran once in
        // all.
        QCOMPARE(made, 1);
        // Taking the record wrote nothing: the keepers format later.
        QCOMPARE(a->written + b->written + high->written, 0);
    }

    // The buffered Base64 file holds every record's line in order, over
    // more records than one batch, late messages, other scripts and
    // tracebacks among them.
    void buffered_file_lines_decode_to_the_records()
    {
        BufferedLog log(QStringLiteral("bl"));
        Logger &lg = log.lg;
        const QDateTime at = QDateTime(QDate(2025, 12, 13), QTime(14, 3, 7, 45));
        // A fixed clock makes every stamp the same, so the expected lines can be built beforehand
        // from log_time_text.
        lg.set_clock([at] { return at; });
        QStringList want;
        const QString stamp = QStringLiteral("[") + log_time_text(at);
        for (int i = 0; i < 700; ++i) {
            // Every seventh record is a non-ASCII warning with a traceback; the rest are late
            // ModbusRead messages. The 700 records are meant to exceed one write batch.
            if (i % 7 == 0) {
                const QString text = QStringLiteral("第%1行").arg(i);
                lg.log(LogLevel::Warning, text, QStringLiteral("Err: at %1").arg(i));
                want << stamp + QStringLiteral(" WARNING] ") + text + QStringLiteral("\nErr: at ") +
                            QString::number(i);
            } else {
                lg.log(LogLevel::ModbusRead,
                       [i] { return QStringLiteral("addr=%1 cnt=1 data=[%2]").arg(i).arg(i * 3); });
                want
                    << stamp +
                           QStringLiteral(" ModbusRead] addr=%1 cnt=1 data=[%2]").arg(i).arg(i * 3);
            }
        }
        // The file is buffered, so flush before reading it back.
        log.h->flush();
        QCOMPARE(log.decoded(), want);
    }

    // Threads that format one record at once get the one text, made once.
    void lazy_text_made_once_across_threads()
    {
        LazyText text;
        std::atomic<int> made{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        QList<QString> seen(8);
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                // Each thread spins until go is set, so the eight calls to get start together.
                while (!go.load()) {
                }
                seen[i] = text.get([&] {
                    ++made;
                    // The sleep keeps the maker busy while the other threads arrive, so they must
                    // wait for its result rather than make their own.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    return QStringLiteral("line");
                });
            });
        go = true;
        for (auto &t : threads)
            t.join();
        QCOMPARE(made.load(), 1);
        for (const QString &s : std::as_const(seen))
            QCOMPARE(s, QStringLiteral("line"));
    }

    void log_files_are_private()
    {
        QTemporaryDir tmp;
        {
            // Constructing the handler creates the file even though no record is written; the
            // block ends the handler at once.
            TimedRotatingFileHandler h(tmp.path(), "pv", ".x");
        }
        // Qt reports the User bits for the current user, who owns the file, so they match the
        // Owner bits and the file is expected readable and writable by the owner only.
        const QFileDevice::Permissions owner_rw =
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
        QCOMPARE(QFileInfo(tmp.path() + "/pv.x").permissions(), owner_rw);
        // A file an earlier run left open to others is closed to them.
        QVERIFY(QFile::setPermissions(tmp.path() + "/pv.x",
                                      owner_rw | QFile::ReadGroup | QFile::ReadOther));
        // Opening a file again narrows permissions widened to group and others.
        TimedRotatingFileHandler h(tmp.path(), "pv", ".x");
        QCOMPARE(QFileInfo(tmp.path() + "/pv.x").permissions(), owner_rw);
    }

    // A buffered file is written by the log writer a moment later, in
    // order, whole lines, and what is left when the handler ends.
    void buffered_file_is_written_later()
    {
        BufferedLog log(QStringLiteral("bf"));
        Logger &lg = log.lg;
        std::vector<std::thread> ts;
        for (int t = 0; t < 4; ++t)
            ts.emplace_back([&lg, t] {
                for (int i = 0; i < 300; ++i)
                    lg.info(QStringLiteral("thread %1 line %2").arg(t).arg(i));
            });
        for (auto &t : ts)
            t.join();
        // Polls for up to ten seconds, because the writer puts lines on disk after the logging
        // calls return: 4 threads times 300 records, 1200 lines.
        QTRY_COMPARE_WITH_TIMEOUT(read_lines(log.path).size(), 1200, 10000);
        const QStringList lines = read_lines(log.path);
        // Lines of different threads may interleave, but each thread's own lines must appear in
        // the order it logged them.
        for (int t = 0; t < 4; ++t) {
            int next = 0;
            for (const QString &l : lines) {
                const QString text = decode_log_line(l);
                if (!text.contains(QStringLiteral("thread %1 ").arg(t))) continue;
                QVERIFY2(text.endsWith(QStringLiteral("line %1").arg(next)), qPrintable(text));
                ++next;
            }
            QCOMPARE(next, 300);
        }
        // A critical record is in the file when the call returns.
        lg.critical(QStringLiteral("critical now"));
        // No wait or flush here: a critical record is expected on disk when critical returns.
        QVERIFY(
            decode_log_line(read_lines(log.path).last()).endsWith(QLatin1String("] critical now")));
        lg.info(QStringLiteral("last words"));
        log.end();
        const QStringList after = read_lines(log.path);
        // 1200 + the critical line + "last words", which end() has to write out.
        QCOMPARE(after.size(), 1202);
        QVERIFY(decode_log_line(after.last()).endsWith(QLatin1String("] last words")));
    }

    // The writer wakes by itself while lines keep coming and waits to be
    // woken when they stop: lines that come in bursts with pauses between,
    // or while it writes, all reach the file without a flush.
    void buffered_file_through_bursts_and_pauses()
    {
        BufferedLog log(QStringLiteral("bp"));
        Logger &lg = log.lg;
        int n = 0;
        for (int burst = 0; burst < 6; ++burst) {
            // Six bursts of 40 lines, 240 in all. The sleeps after them are 0, 15 and 30 ms in
            // turn.
            for (int i = 0; i < 40; ++i)
                lg.info(QStringLiteral("line %1").arg(n++));
            // Short of a gathering, past one, past the writer going idle.
            std::this_thread::sleep_for(std::chrono::milliseconds(burst % 3 * 15));
        }
        QTRY_COMPARE_WITH_TIMEOUT(read_lines(log.path).size(), n, 10000);
        std::atomic<bool> stop{false};
        // Logs a line about every 200 microseconds until stopped, so the writer keeps waking while
        // the error comes in mid-stream.
        std::thread stream([&lg, &stop] {
            for (int i = 0; !stop; ++i) {
                lg.info(QStringLiteral("stream %1").arg(i));
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        lg.error(QStringLiteral("an error amid the stream"));
        const auto has_error = [&log] {
            const QStringList lines = log.decoded();
            return std::any_of(lines.cbegin(), lines.cend(), [](const QString &l) {
                return l.endsWith(QLatin1String("] an error amid the stream"));
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(has_error(), 10000);
        stop = true;
        stream.join();
        // One last line after the stream stops must still reach the file without a flush, which
        // needs the idle writer to be woken.
        lg.info(QStringLiteral("after the stream"));
        const auto last_line = [&log] {
            const QStringList lines = log.decoded();
            return lines.isEmpty() ? QString() : lines.last();
        };
        QTRY_VERIFY_WITH_TIMEOUT(last_line().endsWith(QLatin1String("] after the stream")), 10000);
    }

    // The size cap holds for lines written in one go.
    void buffered_file_keeps_the_size_cap()
    {
        QTemporaryDir tmp;
        TimedRotatingFileHandler::Options o;
        o.buffered = true;
        o.max_bytes = 1000;
        Logger lg(QStringLiteral("t_bufcap"));
        auto h =
            std::make_shared<TimedRotatingFileHandler>(tmp.path(), "bc", ".log", default_fmtr(), o);
        lg.add_handler(h);
        // Each line is 23 stamp characters, 60 letters and a newline, 84 bytes, so about 11 lines
        // fit under 1000. 100 lines then need at least 9 files, and with no total cap none is
        // deleted.
        for (int i = 0; i < 100; ++i)
            lg.info(QString(60, QLatin1Char('a' + i % 26)));
        // Flush and remove the handler before reading, so every buffered line is on disk.
        h->flush();
        lg.remove_handler(h);
        const QFileInfoList files = QDir(tmp.path()).entryInfoList(QDir::Files);
        int lines = 0;
        for (const QFileInfo &f : files) {
            QVERIFY2(f.size() <= 1000, qPrintable(f.fileName()));
            lines += int(read_lines(f.filePath()).size());
        }
        QCOMPARE(lines, 100);
        QVERIFY(files.size() >= 9);
    }

    void many_threads_write_whole_lines()
    {
        QTemporaryDir tmp;
        Logger lg(QStringLiteral("t_threads"));
        // Not buffered: records are written within the logging calls of four threads at once.
        lg.add_handler(
            std::make_shared<TimedRotatingFileHandler>(tmp.path(), "mt", ".x", encode_fmtr()));
        std::vector<std::thread> ts;
        for (int t = 0; t < 4; ++t)
            ts.emplace_back([&lg, t] {
                for (int i = 0; i < 200; ++i)
                    lg.info(QStringLiteral("thread %1 line %2\nwith a break").arg(t).arg(i));
            });
        for (auto &t : ts)
            t.join();
        const QStringList lines = read_lines(tmp.path() + "/mt.x");
        QCOMPARE(lines.size(), 800);
        // 800 lines for 800 records, and each decodes to one whole record, so the concurrent
        // writes did not mix within a line.
        for (const QString &l : lines)
            QVERIFY(decode_log_line(l).endsWith(QLatin1String("\nwith a break")));
    }
};

// Runs the slots under a QCoreApplication without GUI. The moc include is needed because the
// Q_OBJECT class is defined in this file.
QTEST_GUILESS_MAIN(TstNoter)
#include "tst_noter.moc"
