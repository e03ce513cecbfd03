// The log viewer: the last 4,096 lines of a file, each Base64 line decoded
// and any other shown as it is, errors after the lines read, the two folders,
// a dropped file headed by its path, only a file's tail read, and the
// private, masked copy of the configuration database removed at close.

#include "core/textlit.h"
#include "db/sqlite_raii.h"
#include "qtx/xcombobox.h"
#include "shell/logviewer.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fails the calling test if the file cannot be opened or not all bytes are written. The QFile
// closes on return, which flushes it.
void write_file(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), data.size());
}

// Produces the lines "line from" to "line to", inclusive, each ending in a newline, so line n is
// the file's n-th line.
QByteArray numbered_lines(int from, int to)
{
    QByteArray out;
    for (int i = from; i <= to; ++i)
        out += "line " + QByteArray::number(i) + '\n';
    return out;
}

QByteArray b64(const QString &text)
{
    return text.toUtf8().toBase64();
}

// Returns the permission bits of the path itself, without following links, including the setuid,
// setgid and sticky bits. It returns -1 when lstat fails.
int file_mode(const QString &path)
{
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}

// The bytes this process has read so far (Linux), or -1.
qint64 bytes_read()
{
    // Reads the rchar field, which counts bytes passed through read calls whether or not they came
    // from disk. mid(6) skips the "rchar:" prefix.
    QFile f(QStringLiteral("/proc/self/io"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    return -1;
}

// A configuration database with the administrator's, a user's and a button
// password.
void make_config_db(const QString &path)
{
    // Any earlier file is removed first, so each call leaves exactly one fresh row.
    QFile::remove(path);
    SqliteConn c;
    c.open(path);
    c.exec(S("create table operator(admin_account text, adminpwd text, u1_account text, "
             "u1pwd text, clear_pwd text)"));
    // The one row fills three password columns: adminpwd, u1pwd and clear_pwd.
    c.exec(S("insert into operator values('admin', '46827135', 'user1', '6193', '2468')"));
}

QStringList config_row(const QString &path)
{
    SqliteConn c;
    c.open_readonly(path);
    SqliteStmt s(c, S("select * from operator"));
    QStringList out;
    // Only the first row is read, each column as text. If there is no row, the list is empty.
    if (s.step())
        for (const QVariant &v : s.row())
            out << v.toString();
    return out;
}

struct Folders
{
    // The temporary folder is a member, so every path below lives until the Folders object is
    // destroyed.
    QTemporaryDir dir;
    LogViewerPaths paths;
    Folders()
    {
        for (const char *sub : {"e", "l", "db", "tmp"})
            QDir(dir.path()).mkpath(S(sub));
        // The paths are events, logs, database and temporary folder, in that order. The database
        // file itself is not created here.
        paths = {dir.filePath(S("e")), dir.filePath(S("l")), dir.filePath(S("db/cfg.db")),
                 dir.filePath(S("tmp"))};
    }
};

} // namespace

class TstLogViewer : public QObject
{
    Q_OBJECT

private slots:
    void lines_are_decoded_or_shown_as_they_are()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(S("E1.x"));
        // Each line is trimmed before it is tried as Base64, so the padded line ending in CR
        // decodes to "trimmed". The empty line stays as an empty entry, and the plain text and
        // "abcd" come back as written.
        write_file(path, b64(S("[12:00:00.000    INFO] 開機")) + "\n" + "plain line, not Base64\n" +
                             "\n" + "  " + b64(S("trimmed")) + " \r\n" + "abcd\n");
        QCOMPARE(LogViewer::read_tail(path),
                 (QStringList{S("[12:00:00.000    INFO] 開機"), S("plain line, not Base64"),
                              QString(), S("trimmed"), S("abcd")}));
    }

    void keeps_the_last_lines_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("first");
        // Each row gives the file length and the first line kept. The number of lines kept is
        // lines - first + 1, which is 4,096 in the first two rows: 5,000 - 905 + 1 and 200,000 -
        // 195,905 + 1. Files of 4,096 lines or fewer are kept whole.
        QTest::newRow("5,000") << 5000 << 905;
        QTest::newRow("200,000") << 200000 << 195905;
        QTest::newRow("4,096") << 4096 << 1;
        QTest::newRow("3") << 3 << 1;
    }

    void keeps_the_last_lines()
    {
        QFETCH(int, lines);
        QFETCH(int, first);
        QTemporaryDir dir;
        const QString path = dir.filePath(S("L0.x"));
        write_file(path, numbered_lines(1, lines));
        const QStringList got = LogViewer::read_tail(path);
        QCOMPARE(got.size(), lines - first + 1);
        QCOMPARE(got.first(), S("line %1").arg(first));
        QCOMPARE(got.last(), S("line %1").arg(lines));
    }

    void errors_follow_the_lines_read()
    {
        QTemporaryDir dir;
        const QString bad = dir.filePath(S("bad.x"));
        // Reading stops at the bad byte: the two good lines are followed by the error, and "never"
        // is not reached. The offset counts from the file's start. "good 1\n" and "good 2\n" are 7
        // bytes each and "broken " is another 7, which puts 0xff at 21.
        write_file(bad, "good 1\ngood 2\nbroken \xff here\nnever\n");
        const QStringList got = LogViewer::read_tail(bad);
        QCOMPARE(got.size(), 3);
        QCOMPARE(got.at(1), S("good 2"));
        QCOMPARE(got.at(2), S("'%1' is not UTF-8 text: byte 0xff at offset 21").arg(bad));

        const QString gone = dir.filePath(S("gone.x"));
        // A missing file gives only the error line, with the text for errno 2.
        QCOMPARE(LogViewer::read_tail(gone),
                 QStringList{S("[Errno 2] No such file or directory: '%1'").arg(gone)});

        // A named pipe is refused at once, never waited on.
        const QString fifo = dir.filePath(S("fifo.x"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QCOMPARE(LogViewer::read_tail(fifo), QStringList{S("'%1' is not a plain file").arg(fifo)});
    }

    void dropped_file_is_headed_by_its_path()
    {
        QTemporaryDir dir;
        const QString small = dir.filePath(S("small.log"));
        write_file(small, "a\nb\n");
        QCOMPARE(LogViewer::read_tail(small, small), (QStringList{small, S("a"), S("b")}));
        const QString big = dir.filePath(S("big.log"));
        write_file(big, numbered_lines(1, 5000));
        QCOMPARE(LogViewer::read_tail(big, big).first(), S("line 905"));
    }

    void folders_and_files_fill_in_over_turns()
    {
        Folders fx;
        write_file(fx.paths.events + S("/E1.x"), numbered_lines(1, 200));
        write_file(fx.paths.events + S("/notes.txt"), "not listed\n");
        write_file(fx.paths.logs + S("/L0.x"), b64(S("log line")) + "\n");
        write_file(fx.paths.logs + S("/L0.260101-1200.X"), "older\n");
        // Both suffixes are .x. notes.txt is left out, the upper-case .X file is listed, and names
        // appear without their suffix.
        LogViewer v({S(".x"), S(".x")}, false, {}, fx.paths);
        QCOMPARE(v.windowTitle(), S("TAVO Log Viewer"));
        v.show();
        QCOMPARE(v.files(), QStringList{S("E1")});
        // Shown 64 lines a turn of the event loop.
        QCOMPARE(v.waiting_lines(), 200);
        // Right after show, nothing is on screen yet. The 200 lines take four turns: 64 three
        // times, then 8.
        QCOMPARE(v.text_area()->toPlainText(), QString());
        QTRY_COMPARE(v.waiting_lines(), 0);
        QCOMPARE(v.text_area()->document()->blockCount(), 200);
        QCOMPARE(v.text_area()->document()->lastBlock().text(), S("line 200"));

        v.findChild<QRadioButton *>(S("rbLogs"))->setChecked(true);
        QStringList files = v.files();
        files.sort();
        QCOMPARE(files, (QStringList{S("L0"), S("L0.260101-1200")}));
        QTRY_COMPARE(v.waiting_lines(), 0);
        QVERIFY(!v.text_area()->toPlainText().isEmpty());
        const int other = v.files().indexOf(S("L0"));
        // Choosing the other entry loads that file, and since it is Base64, "log line" comes back
        // decoded.
        v.file_list()->setCurrentIndex(other);
        QTRY_COMPARE(v.waiting_lines(), 0);
        QCOMPARE(v.text_area()->toPlainText(), S("log line"));

        // A file gone between listing and choosing shows only the error.
        QFile::remove(fx.paths.logs + S("/L0.x"));
        v.dump_file(other);
        QTRY_COMPARE(v.waiting_lines(), 0);
        QVERIFY(v.text_area()->toPlainText().startsWith(S("[Errno 2]")));

        // Closing drops the text; showing again lists the folder afresh.
        v.close();
        QCOMPARE(v.text_area()->toPlainText(), QString());
        v.findChild<QRadioButton *>(S("rbEvents"))->setChecked(true);
        v.show();
        QCOMPARE(v.files(), QStringList{S("E1")});
    }

    void empty_folder_shows_nothing()
    {
        Folders fx;
        // With an empty events folder, the list stays empty and no lines wait.
        LogViewer v({}, false, {}, fx.paths);
        v.show();
        QCOMPARE(v.files(), QStringList());
        QCOMPARE(v.file_list()->count(), 0);
        QCOMPARE(v.waiting_lines(), 0);
    }

    void database_opens_as_a_masked_private_copy()
    {
        Folders fx;
        make_config_db(fx.paths.database);
        LogViewer v({}, false, {}, fx.paths);
        QStringList opened;
        // The opener is replaced, so the test records each path handed to it.
        v.set_opener([&opened](const QString &p) { opened << p; });
        v.show();
        v.open_db_file();
        // The copy folder sits in the temporary folder and is named with the effective user id.
        const QString own = fx.paths.temp + S("/tavo-%1").arg(::geteuid());
        QCOMPARE(v.db_copy_dir(), own);
        QCOMPARE(opened, QStringList{own + S("/22128993.sqlite")});
        QCOMPARE(file_mode(own), 0700);
        QCOMPARE(file_mode(opened.first()), 0600);
        // Every password reads as the debug console shows it; the rest is kept.
        QCOMPARE(config_row(opened.first()),
                 (QStringList{S("admin"), S("****"), S("user1"), S("****"), S("****")}));
        QFile copy(opened.first());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        const QByteArray raw = copy.readAll();
        // The raw bytes are searched as well as the rows, so a password left anywhere in the file,
        // not only in the table, fails the test.
        for (const char *secret : {"46827135", "6193", "2468"})
            QVERIFY2(!raw.contains(secret), secret);
        // A second copy replaces the first; closing removes it.
        v.open_db_file();
        QCOMPARE(opened.size(), 2);
        v.close();
        QVERIFY(!QFile::exists(opened.first()));
    }

    // The folder in the shared temporary folder is the station's own: one
    // left readable by others is closed, a link at its name refused.
    void copy_folder_is_owner_only()
    {
        Folders fx;
        make_config_db(fx.paths.database);
        LogViewer v({}, false, {}, fx.paths);
        QStringList opened;
        v.set_opener([&opened](const QString &p) { opened << p; });
        const QString own = v.db_copy_dir();
        QVERIFY(QDir().mkpath(own));
        // Qt's 0x7755 gives the folder read and execute for group and others. Opening the copy
        // must set it back to 0700.
        QVERIFY(QFile::setPermissions(own, QFileDevice::Permissions(0x7755)));
        v.open_db_file();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(file_mode(own), 0700);
        v.close();

        QVERIFY(QDir(own).removeRecursively());
        const QString elsewhere = fx.dir.filePath(S("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        // With a symbolic link at the folder's name, nothing is opened and nothing is written into
        // the link's target.
        QVERIFY(QFile::link(elsewhere, own));
        v.open_db_file();
        QCOMPARE(opened.size(), 1);
        QVERIFY(QDir(elsewhere).isEmpty());
    }

    void database_copy_failure_opens_nothing()
    {
        Folders fx;
        LogViewer v({}, false, {}, fx.paths);
        QStringList opened;
        v.set_opener([&opened](const QString &p) { opened << p; });
        // No database file exists yet, so nothing is opened and no copy is left behind.
        v.open_db_file();
        QCOMPARE(opened, QStringList());
        QVERIFY(!QFile::exists(v.db_copy_path()));
        // A file that is no database gives no copy either.
        write_file(fx.paths.database, "SQLite format 3 the accounts");
        v.open_db_file();
        QCOMPARE(opened, QStringList());
        QVERIFY(!QFile::exists(v.db_copy_path()));
        // A link planted at the copy's name is not written through.
        make_config_db(fx.paths.database);
        const QString outside = fx.dir.filePath(S("outside"));
        write_file(outside, "keep");
        QVERIFY(QFile::link(outside, v.db_copy_path()));
        v.open_db_file();
        QFile f(outside);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // outside still holds "keep" afterwards, so the copy was not written through the link.
        QCOMPARE(f.readAll(), QByteArray("keep"));
    }

    // Only the tail that is shown is read: a rotated log of many megabytes,
    // or any file dropped onto the window, costs no more than its last lines.
    void only_the_tail_is_read_data()
    {
        QTest::addColumn<bool>("dropped");
        QTest::newRow("listed") << false;
        QTest::newRow("dropped") << true;
    }
    void only_the_tail_is_read()
    {
        QFETCH(bool, dropped);
        const qint64 before_io = bytes_read();
        // The test relies on Linux's per-process read counter and is skipped when it cannot be
        // read.
        if (before_io < 0) QSKIP("/proc/self/io cannot be read");
        QTemporaryDir dir;
        const QString path = dir.filePath(S("L0.260101-1200.x"));
        const int lines = 1600000;
        write_file(path, numbered_lines(1, lines));
        // 1.6 million numbered lines exceed 16 MiB. Shifts bind tighter than >, so this compares
        // the size against 16 << 20.
        QVERIFY(QFileInfo(path).size() > 16 << 20);
        const qint64 before = bytes_read();
        const QStringList got = LogViewer::read_tail(path, dropped ? path : QString());
        const qint64 read = bytes_read() - before;
        QCOMPARE(got.size(), LogViewer::MAX_LOG_LINES);
        QCOMPARE(got.first(), S("line %1").arg(lines - LogViewer::MAX_LOG_LINES + 1));
        QCOMPARE(got.last(), S("line %1").arg(lines));
        // Less than 256 KiB read shows the file was read from its end, not through. Dropped and
        // listed paths must both stay under that bound.
        QVERIFY2(read < 256 << 10, qPrintable(QString::number(read)));
    }

    // A line longer than all that is read starts on a character boundary.
    void a_line_longer_than_the_cap()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(S("long.x"));
        QByteArray data = "first\n";
        // Each U+540D character is 3 UTF-8 bytes, so MAX_TAIL_BYTES / 3 + 5 of them make a line
        // longer than the bytes read. "first" then falls outside the read, and the cut line must
        // begin with whole characters. As with the 5,000-line drop, no path heads the result.
        data += QString(S("\u540d")).repeated(LogViewer::MAX_TAIL_BYTES / 3 + 5).toUtf8();
        data += "\nlast\n";
        write_file(path, data);
        const QStringList got = LogViewer::read_tail(path, path);
        QCOMPARE(got.size(), 2);
        QVERIFY(got.first().startsWith(S("\u540d\u540d")));
        QCOMPARE(got.last(), S("last"));
    }
};

QTEST_MAIN(TstLogViewer)
#include "tst_logviewer.moc"
