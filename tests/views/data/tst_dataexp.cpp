// The record export page: the allowed dates from the yearly files, the pull
// rules that keep the range inside one year, the count with its stale
// answers dropped, the export to CSV and ZIP read back, the progress, results
// stored between Count and Export, the overlay showing the export alone, the
// stop at shutdown leaving no file, and the texts in every language.

#include "expfixture.h"
#include "support/overlayshown.h"

#include "core/lang.h"
#include "views/data/dataexp.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <zip.h>

using namespace expfix;

namespace {

// Returns an empty array when the file cannot be opened, so a missing export shows up as a failed
// line count rather than a crash.
QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opens the archive read-only and returns the bytes of its single entry, writing that entry's name
// through `name`. An archive that will not open, or that holds other than exactly one entry, gives
// an empty array and leaves `name` untouched.
QByteArray read_zip_entry(const QString &path, QString *name)
{
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z || zip_get_num_entries(z, 0) != 1) return {};
    zip_stat_t st;
    zip_stat_init(&st);
    zip_stat_index(z, 0, 0, &st);
    *name = QString::fromUtf8(st.name);
    // The buffer is sized from the entry's stated size, so one zip_fread fills it and the result
    // can be compared byte for byte with a plain CSV export.
    QByteArray content(qsizetype(st.size), '\0');
    zip_file_t *zf = zip_fopen_index(z, 0, 0);
    zip_fread(zf, content.data(), st.size);
    zip_fclose(zf);
    zip_close(z);
    return content;
}

} // namespace

// Each test gets a fresh temporary folder from init(), which becomes the test environment, so the
// yearly files and the output folder start empty.
class TstDataExp : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    static void shown(DataExp &page)
    {
        page.resize(1200, 720);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
    }
    // Polls querying() for up to 20 s, so a count running on the thread pool has delivered its
    // answer before the next check reads the label or the count.
    static void wait_counted(DataExp &page) { QTRY_VERIFY_WITH_TIMEOUT(!page.querying(), 20000); }
    // The first three days of `y` counted.
    static void count_first_days(DataExp &page, int y)
    {
        page.deStart->setDate(QDate(y, 1, 1));
        page.deEnd->setDate(QDate(y, 1, 3));
        // Starts a count for 1 to 3 January of `y` and blocks until it is answered, so Export can
        // be used with a known rec_cnt().
        page.on_rec_count();
        wait_counted(page);
    }

private slots:
    void initTestCase() { livefix::init_gui(); }
    void init()
    {
        lang().setup(LANG_EN);
        // The shutdown flag is process-wide; clearing it here keeps one left set by a failed stop
        // test from cutting short every later export.
        AppWin::finish_event().store(false);
        m_dir = std::make_unique<QTemporaryDir>();
        set_test_env(*m_dir);
    }
    void cleanup()
    {
        // Worker tasks may still be writing into the temporary folder, so the pool is drained
        // before the folder is removed.
        QThreadPool::globalInstance()->waitForDone();
        m_dir.reset();
    }

    void minDate_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QDate>("expected");
        // With no yearly files the minimum is 1 January of the reference date's year: 2026-05-06
        // gives 2026-01-01.
        QTest::newRow("none") << QStringList() << QDate(2026, 1, 1);
        // The oldest year wins whatever the order of the names: 2024 and 2021 give 2021-01-01.
        QTest::newRow("oldest 2021")
            << QStringList{"data2024.db", "data2021.db"} << QDate(2021, 1, 1);
        // One name whose year is not all digits sends the result back to the reference year, even
        // with a valid data2021.db beside it.
        QTest::newRow("a stray name")
            << QStringList{"data2021.db", "data20ab.db"} << QDate(2026, 1, 1);
    }
    void minDate()
    {
        QFETCH(QStringList, names);
        QFETCH(QDate, expected);
        QCOMPARE(DataExp::min_date_of(names, QDate(2026, 5, 6)), expected);
    }

    void rangeFollowsTheYearlyFiles()
    {
        const int year = QDate::currentDate().year();
        fill_year(year - 3, 1, QDate(year - 3, 2, 2));
        ExpAppWin aw;
        DataExp page(&aw);
        shown(page);
        // One file three years back opens the start to 1 January of that year, while the end may
        // reach 31 December of this year; before any Count the start is today, the label says
        // nothing was found and Export is off.
        QCOMPARE(page.deStart->minimumDate(), QDate(year - 3, 1, 1));
        QCOMPARE(page.deEnd->maximumDate(), QDate(year, 12, 31));
        QCOMPARE(page.deStart->date(), QDate::currentDate());
        QCOMPARE(page.lbDoutCnt->text(), S("No records found"));
        QVERIFY(!page.btnDoutExp->isEnabled());
    }

    void pullRules_data()
    {
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        QTest::addColumn<bool>("move_start"); // else the end date moves
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QDate>("start_after");
        QTest::addColumn<QDate>("end_after");
        const int y = QDate::currentDate().year();
        // Both dates lie in last year, 10 to 20 March, so each row moves one date either inside
        // that span, across the other date or into another year.
        const QDate s(y - 1, 3, 10), e(y - 1, 3, 20);
        QTest::newRow("start inside")
            << s << e << true << QDate(y - 1, 3, 15) << QDate(y - 1, 3, 15) << e;
        QTest::newRow("start past the end")
            << s << e << true << QDate(y - 1, 4, 1) << QDate(y - 1, 4, 1) << QDate(y - 1, 4, 1);
        // Moving the start into an earlier year pulls the end to 31 December of that year, so the
        // range stays inside one yearly file; moving it into a later year pulls the end onto the
        // start.
        QTest::newRow("start to an earlier year")
            << s << e << true << QDate(y - 2, 6, 1) << QDate(y - 2, 6, 1) << QDate(y - 2, 12, 31);
        QTest::newRow("start to a later year")
            << s << e << true << QDate(y, 1, 5) << QDate(y, 1, 5) << QDate(y, 1, 5);
        QTest::newRow("end inside")
            << s << e << false << QDate(y - 1, 3, 12) << s << QDate(y - 1, 3, 12);
        QTest::newRow("end before the start")
            << s << e << false << QDate(y - 1, 3, 1) << QDate(y - 1, 3, 1) << QDate(y - 1, 3, 1);
        // Moving the end into a later year pulls the start to 1 January of that year; moving it
        // into an earlier year, or before the start, pulls the start onto the end.
        QTest::newRow("end to a later year")
            << s << e << false << QDate(y, 2, 2) << QDate(y, 1, 1) << QDate(y, 2, 2);
        QTest::newRow("end to an earlier year")
            << s << e << false << QDate(y - 2, 2, 2) << QDate(y - 2, 2, 2) << QDate(y - 2, 2, 2);
    }
    void pullRules()
    {
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        QFETCH(bool, move_start);
        QFETCH(QDate, to);
        QFETCH(QDate, start_after);
        QFETCH(QDate, end_after);
        // A yearly file two years back lowers the minimum date, so the rows that move into year
        // y-2 are not clamped by the date editors.
        fill_year(QDate::currentDate().year() - 2, 1, QDate(2000, 1, 1));
        ExpAppWin aw;
        DataExp page(&aw);
        shown(page);
        page.deStart->setDate(start);
        page.deEnd->setDate(end);
        // The first two setDate calls must not trigger a pull themselves, or the rows would start
        // from the wrong dates.
        QCOMPARE(page.deStart->date(), start);
        QCOMPARE(page.deEnd->date(), end);
        (move_start ? page.deStart : page.deEnd)->setDate(to);
        QCOMPARE(page.deStart->date(), start_after);
        QCOMPARE(page.deEnd->date(), end_after);
    }

    void countThenStaleAnswersDropped()
    {
        const int y = QDate::currentDate().year();
        fill_year(y, 1234, QDate(y, 1, 2));
        ExpAppWin aw;
        DataExp page(&aw);
        shown(page);
        page.deStart->setDate(QDate(y, 1, 1));
        page.deEnd->setDate(QDate(y, 1, 31));
        page.on_rec_count();
        // While counting, the whole export group is disabled and the label shows the counting
        // text.
        QVERIFY(!page.gbDout->isEnabled());
        QCOMPARE(page.lbDoutCnt->text(), S("Counting ..."));
        wait_counted(page);
        QCOMPARE(page.rec_cnt(), 1234);
        // The count is shown with a thousands separator: 1234 becomes "1,234 records", and Export
        // is enabled only once a count exists.
        QCOMPARE(page.lbDoutCnt->text(), S("1,234 records"));
        QVERIFY(page.btnDoutExp->isEnabled());

        // An answer of an earlier count, or one after a hide, changes nothing.
        const qint64 old = page.query_sess();
        page.on_rec_count();
        page.on_rec_count_finished(old, 5);
        QVERIFY(page.querying());
        wait_counted(page);
        QCOMPARE(page.rec_cnt(), 1234);
        page.on_rec_count();
        const qint64 sess = page.query_sess();
        // Hiding ends the session: a late answer or error with its number neither changes the
        // count nor raises a box, and showing again starts from zero.
        page.hide();
        page.on_rec_count_finished(sess, 7);
        page.on_rec_count_error(sess, TaskError{S("late"), {}});
        QVERIFY(aw.errors.isEmpty());
        shown(page);
        QCOMPARE(page.rec_cnt(), 0);
        QCOMPARE(page.lbDoutCnt->text(), S("No records found"));
        // The count started before the hide is still running; after the pool drains and events
        // run, its answer must still be ignored.
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(50);
        QCOMPARE(page.lbDoutCnt->text(), S("No records found"));

        // A failed count shows its box and keeps what the last count found.
        page.on_rec_count();
        wait_counted(page);
        page.on_rec_count();
        page.on_rec_count_error(page.query_sess(), TaskError{S("disk"), {}});
        QCOMPARE(page.lbDoutCnt->text(), S("1,234 records"));
        QCOMPARE(aw.errors, QStringList{S("Database query error")});
        QCOMPARE(aw.error_heads, QStringList{S("Count failed")});
        QVERIFY(page.gbDout->isEnabled());
        // A change of a date shows the range uncounted at once.
        page.deEnd->setDate(QDate(y, 1, 30));
        QCOMPARE(page.lbDoutCnt->text(), S("No records found"));
        QVERIFY(!page.btnDoutExp->isEnabled());
    }

    void exportsReadBack_data()
    {
        // The format is stored as an int because it serves both as the combo box index and as the
        // index into FMT_VALS.
        QTest::addColumn<int>("fmt");
        QTest::newRow("csv") << int(DataExp::FMT_CSV);
        QTest::newRow("zip") << int(DataExp::FMT_ZIP);
    }
    void exportsReadBack()
    {
        QFETCH(int, fmt);
        const int y = QDate::currentDate().year();
        fill_year(y, 10000, QDate(y, 1, 3));
        ExpAppWin aw;
        DataExp page(&aw);
        shown(page);
        page.cbxDoutFmt->setCurrentIndex(fmt);
        count_first_days(page, y);
        QCOMPARE(page.rec_cnt(), 10000);
        page.on_rec_export();
        // Export disables the group and starts the main window's spinner with its message until
        // the export ends.
        QVERIFY(!page.gbDout->isEnabled());
        QCOMPARE(aw.spinner.msg, S("Exporting ..."));
        QTRY_VERIFY_WITH_TIMEOUT(page.gbDout->isEnabled(), 60000);
        QCOMPARE(aw.spinner.stops, 1);
        // Progress is shown as a percentage of the counted rows; the first batch written shows 12%
        // and the end 100%, and the spinner is stopped exactly once.
        QCOMPARE(aw.spinner.texts.first(), S("12%"));
        QCOMPARE(aw.spinner.texts.last(), S("100%"));
        const QString fmtval = DataExp::FMT_VALS.at(fmt);
        // The journal line holds start date, end date, format value and row count, e.g. "recs
        // 2026-01-01 2026-01-03 csv 10000".
        QCOMPARE(aw.reports, QStringList{S("recs %1-01-01 %1-01-03 %2 10000").arg(y).arg(fmtval)});
        QCOMPARE(aw.infos.size(), 1);
        // The info box has three lines: the output folder with a trailing slash, the file name
        // with the format's suffix, and the done text; the first two joined give the file's path.
        const QStringList lines = aw.infos.first().split(u'\n');
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), env().DPO_DATAOUT + u'/');
        QVERIFY(lines.at(1).endsWith(u'.' + fmtval));
        QCOMPARE(lines.at(2), S("Export done"));
        const QString path = lines.at(0) + lines.at(1);
        QByteArray csv;
        if (fmt == DataExp::FMT_ZIP) {
            QString entry;
            csv = read_zip_entry(path, &entry);
            // Inside the archive the CSV is named like the archive with .zip replaced by .csv.
            QCOMPARE(entry, QString(lines.at(1)).replace(S(".zip"), S(".csv")));
        } else {
            csv = read_file(path);
        }
        // The CSV opens with a UTF-8 byte order mark; 10001 newlines are the header plus one line
        // for each of the 10000 rows.
        QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
        QCOMPARE(csv.count('\n'), 10001);
        // Nothing but the file is in the folder; the count stays for another export.
        QCOMPARE(QDir(env().DPO_DATAOUT).entryList(QDir::Files | QDir::Hidden),
                 QStringList{lines.at(1)});
        QVERIFY(page.btnDoutExp->isEnabled());
    }

    // The station keeps storing results after Count: they are exported too,
    // the percentage shown never passes 100, and the journal names the rows
    // the file holds.
    void rowsStoredAfterTheCount()
    {
        const int y = QDate::currentDate().year();
        fill_year(y, 10000, QDate(y, 1, 3));
        ExpAppWin aw;
        DataExp page(&aw);
        shown(page);
        count_first_days(page, y);
        QCOMPARE(page.rec_cnt(), 10000);
        // A further 1234 rows dated 2 January are stored after the count, so the export writes
        // more rows than the 10000 its percentage is based on.
        fill_year(y, 1234, QDate(y, 1, 2), 10001);

        page.on_rec_export();
        QTRY_VERIFY_WITH_TIMEOUT(page.gbDout->isEnabled(), 60000);
        QVERIFY(!aw.spinner.texts.isEmpty());
        for (const QString &t : std::as_const(aw.spinner.texts)) {
            QVERIFY2(t.endsWith(u'%'), qPrintable(t));
            bool number = false;
            const int pct = t.chopped(1).toInt(&number);
            QVERIFY2(number && pct >= 0 && pct <= 100, qPrintable(t));
        }
        QCOMPARE(aw.spinner.texts.last(), S("100%"));
        QCOMPARE(aw.infos.size(), 1);
        const QStringList lines = aw.infos.first().split(u'\n');
        // Rows are the newlines minus the header line: 10000 + 1234 = 11234.
        const qsizetype rows = read_file(lines.at(0) + lines.at(1)).count('\n') - 1;
        QCOMPARE(rows, 11234);
        // The journal reports the rows written, 11234, not the 10000 that were counted.
        QCOMPARE(aw.reports, QStringList{S("recs %1-01-01 %1-01-03 csv %2").arg(y).arg(rows)});
    }

    // The overlay is the main window's, shared by every page: after a run
    // that left its percentage, the export shows its own message alone until
    // its first rows are written.
    void theOverlayShowsTheExportAlone()
    {
        const int y = QDate::currentDate().year();
        fill_year(y, 10, QDate(y, 1, 3));
        ExpAppWin aw;
        aw.resize(1200, 720);
        aw.show();
        QVERIFY(QTest::qWaitForWindowExposed(&aw));
        // A finished run leaves "100%" as the overlay's last text; the export must not show that
        // stale percentage beside its own message.
        aw.spinner.start(S(""), S("Downloading ..."));
        aw.spinner.set_text(S("100%"));
        aw.spinner.stop();
        DataExp page(&aw);
        shown(page);
        count_first_days(page, y);
        page.on_rec_export();
        // Right after on_rec_export, only the export message is visible on the overlay.
        QCOMPARE(overlay_shown(&aw.spinner), QStringList{S("Exporting ...")});
        QTRY_VERIFY_WITH_TIMEOUT(page.gbDout->isEnabled(), 60000);
        QCOMPARE(aw.spinner.texts.last(), S("100%"));
    }

    void stopAtShutdownLeavesNoFile()
    {
        const int y = QDate::currentDate().year();
        fill_year(y, 5000, QDate(y, 1, 3));
        ExpAppWin aw;
        DataExp page(&aw);
        shown(page);
        count_first_days(page, y);
        // The station starts closing before the first batch is written.
        aw.stop_flag = true;
        AppWin::finish_event().store(true);
        page.on_rec_export();
        QTRY_VERIFY_WITH_TIMEOUT(page.gbDout->isEnabled(), 20000);
        // Cleared at once so the checks below and later tests run without a shutdown in progress.
        AppWin::finish_event().store(false);
        QVERIFY(aw.errors.isEmpty());
        // A stopped export raises no box, never stops the spinner, writes no journal line and
        // leaves no partial file in the folder.
        QCOMPARE(aw.spinner.stops, 0);
        QVERIFY(aw.reports.isEmpty());
        QCOMPARE(QDir(env().DPO_DATAOUT).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void failedExportShowsItsBox()
    {
        ExpAppWin aw;
        DataExp page(&aw);
        shown(page);
        // An export error alone, with no export run, still shows its box under the export heading
        // and stops the spinner once.
        page.on_rec_export_error(TaskError{S("disk full"), {}});
        QCOMPARE(aw.errors, QStringList{S("Database export error")});
        QCOMPARE(aw.error_heads, QStringList{S("Export failed")});
        QCOMPARE(aw.spinner.stops, 1);
    }

    void texts_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("title");
        QTest::newRow("en") << int(LANG_EN) << "Export Data";
        QTest::newRow("zh-tw") << int(LANG_ZH_TW) << "匯出資料";
        QTest::newRow("zh-cn") << int(LANG_ZH_CN) << "导出数据";
    }
    void texts()
    {
        QFETCH(int, lang);
        QFETCH(QString, title);
        ExpAppWin aw;
        DataExp page(&aw);
        shown(page);
        ::lang().setup(lang);
        page.retranslate();
        QCOMPARE(page.gbDout->title(), title);
        // The ZIP item and the date format stay the same in every language, while the editor's
        // locale follows the chosen language.
        QCOMPARE(page.cbxDoutFmt->itemText(1), S("ZIP"));
        QCOMPARE(page.deStart->displayFormat(), S("yyyy-MM-dd"));
        QCOMPARE(page.deStart->locale(), ::lang().locale());
        // With TAVO_GRAB_DIR set, the page is saved there as dataexp-<language number>.png for
        // each language.
        if (!qEnvironmentVariableIsEmpty("TAVO_GRAB_DIR"))
            page.grab().save(QDir(qEnvironmentVariable("TAVO_GRAB_DIR"))
                                 .filePath(S("dataexp-%1.png").arg(lang)));
    }
};

QTEST_MAIN(TstDataExp)
#include "tst_dataexp.moc"
