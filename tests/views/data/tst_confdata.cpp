// The configuration page: the export name rules, the export (a private,
// consistent copy, replaced on a second export), the examination of a
// chosen file with its line and colour, the question, the backup and the
// pending action handed to the restart, the journal of a reset, and the
// texts in every language.

#include "expfixture.h"

#include "core/lang.h"
#include "db/dbi.h"
#include "store/confcopy.h"
#include "store/store.h"
#include "views/data/confdata.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <sys/stat.h>

using namespace expfix;

namespace {

// Writes the smallest file the page treats as a configuration database: a device table holding one
// db_version row, which the page shows as "Ver. x".
void make_conf(const QString &path, const QString &ver)
{
    auto db = Dbi::open(path, false);
    db->execute(SqlStmt(S("create table device(db_version text)")));
    db->execute(SqlStmt(S("insert into device values(?)"), {ver}));
    db->close();
}

// Only the code is set; the tests hand this to the callbacks that ExpAppWin captured, as if a
// button of the box had been pressed.
MsgBoxResult answer(int code)
{
    MsgBoxResult r;
    r.code = code;
    return r;
}

} // namespace

// init gives every test a fresh environment in a new temporary folder, English texts, a live
// configuration at version 0.1 and a logged-in administrator; cleanup logs out before the folder
// is removed.
class TstConfData : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    // The page needs a real exposed window, because its fields are reset when it is shown again.
    static void shown(ConfData &page)
    {
        page.resize(1200, 720);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
    }

private slots:
    void initTestCase() { livefix::init_gui(); }
    void init()
    {
        // The language is set again before every test because texts() switches it.
        lang().setup(LANG_EN);
        m_dir = std::make_unique<QTemporaryDir>();
        set_test_env(*m_dir);
        // The file and the store's device entry both say 0.1; a candidate file is compared against
        // this version, so one at 0.2 is shown in red and cannot be imported.
        make_conf(env().PATH_DATABASE, S("0.1"));
        store().device.insert(S("db_version"), S("0.1"));
        // The configuration tab is behind data_expimp: the administrator.
        const Record op{{S("admin_account"), S("admin")}, {S("adminpwd"), S("1234")}};
        QVERIFY(store().acc.login(S("admin"), S("1234"), op));
    }
    void cleanup()
    {
        store().acc.logout();
        m_dir.reset();
    }

    // A name that is empty, only blanks, or ends in a dot (even when trailing blanks follow it)
    // disables the export button; brackets, a tilde and other punctuation are accepted.
    void exportName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("default") << "TAVO_BENCH.CFG" << true;
        QTest::newRow("blanks only") << "   " << false;
        QTest::newRow("ends in a dot") << "conf." << false;
        QTest::newRow("ends in a dot and blanks") << "conf.  " << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("brackets and tilde") << "a [1] (b)~#$@.cfg" << true;
    }
    void exportName()
    {
        QFETCH(QString, name);
        QFETCH(bool, enabled);
        ExpAppWin aw;
        ConfData page(&aw);
        shown(page);
        // The default name is checked before it is replaced.
        QCOMPARE(page.leCoutFile->text(), S("TAVO_BENCH.CFG"));
        page.leCoutFile->setText(name);
        QCOMPARE(page.btnCoutExp->isEnabled(), enabled);
    }

    // Typed through keyClicks so the field's input filtering applies: of "a/b:c" the slash and
    // colon are dropped, leaving "abc".
    void separatorsCannotBeTyped()
    {
        ExpAppWin aw;
        ConfData page(&aw);
        shown(page);
        page.leCoutFile->clear();
        QTest::keyClicks(page.leCoutFile, S("a/b:c"));
        QCOMPARE(page.leCoutFile->text(), S("abc"));
    }

    // The second export writes over the first at the same path: two identical journal reports, and
    // the folder ends up with one file.
    void exportTwiceReplaces()
    {
        ExpAppWin aw;
        ConfData page(&aw);
        shown(page);
        page.btnCoutExp->click();
        page.btnCoutExp->click();
        const QString path = QDir(env().DPO_EXPCFG).filePath(S("TAVO_BENCH.CFG"));
        QCOMPARE(aw.reports, (QStringList{S("export '%1'").arg(path), S("export '%1'").arg(path)}));
        QCOMPARE(aw.infos.size(), 2);
        QCOMPARE(aw.infos.last(), env().DPO_EXPCFG + S("/\nTAVO_BENCH.CFG\nConfig export done"));
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // Only owner read and write may remain after masking with 0777, so the copy is private.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        // Hidden files are listed too, so a temporary file left behind by the copy would make the
        // list longer than one.
        QCOMPARE(QDir(env().DPO_EXPCFG).entryList(QDir::Files | QDir::Hidden),
                 QStringList{S("TAVO_BENCH.CFG")});
    }

    void exportFailureShowsItsBox()
    {
        ExpAppWin aw;
        ConfData page(&aw);
        shown(page);
        // With the live configuration gone there is nothing to copy, so the export must fail,
        // write " failed: " into its report and show its error box under the "Error" heading.
        QFile::remove(env().PATH_DATABASE);
        page.btnCoutExp->click();
        QCOMPARE(aw.reports.size(), 1);
        QVERIFY2(aw.reports.first().contains(S(" failed: ")), qPrintable(aw.reports.first()));
        QCOMPARE(aw.errors, QStringList{S("Config export error")});
        QCOMPARE(aw.error_heads, QStringList{S("Error")});
    }

    // red is whether the info line shows the error colour; importable is whether the import button
    // is enabled.
    void examination_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("red");
        QTest::addColumn<bool>("importable");
        QTest::newRow("a copy") << "copy"
                                << "Ver. 0.1" << false << true;
        QTest::newRow("text named .cfg") << "text"
                                         << "Not a config file" << true << false;
        QTest::newRow("a yearly database") << "yearly"
                                           << "Not a config file" << true << false;
        QTest::newRow("version 0.2") << "v02"
                                     << "Ver. 0.2" << true << false;
        // The live file shows its version in the normal colour but cannot be imported over itself,
        // and this also holds when it is reached through a symbolic link.
        QTest::newRow("the live file") << "live"
                                       << "Ver. 0.1" << false << false;
        QTest::newRow("the live file, linked") << "link"
                                               << "Ver. 0.1" << false << false;
    }
    void examination()
    {
        QFETCH(QString, kind);
        QFETCH(QString, line);
        QFETCH(bool, red);
        QFETCH(bool, importable);
        // Most kinds write cand.cfg in the temporary folder; yearly and live point the path
        // somewhere else instead.
        QString path = QDir(m_dir->path()).filePath(S("cand.cfg"));
        if (kind == S("copy")) {
            export_conf_db(env().PATH_DATABASE, m_dir->path(), S("cand.cfg"));
        } else if (kind == S("text")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a database\n");
        } else if (kind == S("yearly")) {
            // A yearly results database is a database but not a configuration, so it gets the same
            // line as plain text.
            fill_year(2030, 1, QDate(2030, 1, 1));
            path = env().fasndb_path(2030);
        } else if (kind == S("v02")) {
            make_conf(path, S("0.2"));
        } else if (kind == S("live")) {
            path = env().PATH_DATABASE;
        } else if (kind == S("link")) {
            QVERIFY(QFile::link(env().PATH_DATABASE, path));
        }
        ExpAppWin aw;
        ConfData page(&aw);
        shown(page);
        QCOMPARE(page.lbCinInfo->text(), S("No file selected"));
        page.leCinFile->setText(path);
        QCOMPARE(page.lbCinInfo->text(), line);
        QCOMPARE(page.cin_err(), red);
        QCOMPARE(page.btnCinImp->isEnabled(), importable);
        // A new visit forgets the file.
        page.hide();
        shown(page);
        QCOMPARE(page.leCinFile->text(), QString());
        QCOMPARE(page.lbCinInfo->text(), S("No file selected"));
        QVERIFY(!page.btnCinImp->isEnabled());
    }

    // A backup forty days old is created first, so the test can prove that cancelling does not
    // prune old backups either.
    void cancelChangesNothing()
    {
        const QString old =
            conf_backup_path(env().PATH_DATABASE, QDateTime::currentDateTime().addDays(-40));
        QFile f(old);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        ExpAppWin aw;
        ConfData page(&aw);
        shown(page);
        page.btnReset->click();
        QCOMPARE(aw.questions, QStringList{S("App will restart after config reset.\nContinue ?")});
        aw.question_cbs.first()(answer(MBB_CANCEL.code));
        QVERIFY(QFile::exists(old));
        QCOMPARE(QDir(m_dir->path()).entryList({S("*.backup")}, QDir::Files, QDir::Name).size(), 0);
        QVERIFY(!page.restart_pending());
        QVERIFY(aw.reports.isEmpty());
    }

    void importConfirmedHandsItsActionToTheRestart()
    {
        const QString src = QDir(m_dir->path()).filePath(S("other.cfg"));
        make_conf(src, S("0.1"));
        // One backup on each side of the pruning age: after the import the 31-day one is gone, the
        // 29-day one stays, and the count of 2 is that one plus the new backup made for this
        // import.
        const QString old31 =
            conf_backup_path(env().PATH_DATABASE, QDateTime::currentDateTime().addDays(-31));
        const QString young29 =
            conf_backup_path(env().PATH_DATABASE, QDateTime::currentDateTime().addDays(-29));
        for (const QString &p : {old31, young29}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        ExpAppWin aw;
        ConfData page(&aw);
        shown(page);
        page.leCinFile->setText(src);
        page.btnCinImp->click();
        QCOMPARE(aw.questions, QStringList{S("App will restart after config import.\nContinue ?")});
        aw.question_cbs.first()(answer(MBB_CONFIRM.code));
        QVERIFY(!QFile::exists(old31));
        QVERIFY(QFile::exists(young29));
        const QStringList backups =
            QDir(env().DPO_DATABASE).entryList({S("tavocon.cfg.*.backup")}, QDir::Files);
        QCOMPARE(backups.size(), 2);
        QCOMPARE(aw.reports, QStringList{S("import '%1'").arg(src)});
        QCOMPARE(aw.infos, QStringList{S("Config import done")});
        // Nothing changed yet; the restart gets the action once the box ended.
        QVERIFY(aw.restarts.isEmpty());
        // Even a box that ends by timeout hands the action over; QTRY_COMPARE keeps processing
        // events until that happens.
        aw.info_cbs.first()(answer(MBR_TIMEOUT));
        QTRY_COMPARE(aw.restarts.size(), 1);
        QVERIFY(!page.restart_pending());
        // Running the handed-over action puts the imported file in place; other.cfg held only the
        // device table, so that is the only table left.
        aw.restarts.first()();
        auto db = Dbi::open(env().PATH_DATABASE);
        QCOMPARE(db->get_tables(), QStringList{S("device")});
        db->close();
    }

    // The journal entry is a plain "reset", and the action run on restart removes the live
    // configuration file.
    void resetIsJournalledAsAReset()
    {
        ExpAppWin aw;
        ConfData page(&aw);
        shown(page);
        page.btnReset->click();
        aw.question_cbs.first()(answer(MBB_CONFIRM.code));
        QCOMPARE(aw.reports, QStringList{S("reset")});
        QCOMPARE(aw.infos, QStringList{S("Config reset done")});
        aw.info_cbs.first()(answer(MBB_OK.code));
        QTRY_COMPARE(aw.restarts.size(), 1);
        aw.restarts.first()();
        QVERIFY(!QFile::exists(env().PATH_DATABASE));
    }

    void failedBackupStopsTheAction()
    {
        ExpAppWin aw;
        ConfData page(&aw);
        shown(page);
        // Without the live file the backup taken before a reset fails, so the reset stops there: a
        // failed report, an error box, no info box and no pending restart.
        QFile::remove(env().PATH_DATABASE);
        page.btnReset->click();
        aw.question_cbs.first()(answer(MBB_CONFIRM.code));
        QCOMPARE(aw.reports.size(), 1);
        QVERIFY(aw.reports.first().startsWith(S("reset failed: ")));
        QCOMPARE(aw.errors, QStringList{S("Config reset error")});
        QVERIFY(!page.restart_pending());
        QVERIFY(aw.infos.isEmpty());
    }

    // Logged out, the user lacks the right. The reset question is still asked
    // (question_cbs.first() relies on it), but confirming it changes nothing and the export writes
    // no file.
    void refusedWithoutTheRight()
    {
        store().acc.logout();
        ExpAppWin aw;
        ConfData page(&aw);
        shown(page);
        page.btnCoutExp->click();
        page.btnReset->click();
        aw.question_cbs.first()(answer(MBB_CONFIRM.code));
        QVERIFY(aw.reports.isEmpty());
        QVERIFY(!QDir(env().DPO_EXPCFG).exists(S("TAVO_BENCH.CFG")));
        QVERIFY(!page.restart_pending());
    }

    void texts_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("warn");
        QTest::newRow("en") << int(LANG_EN) << "Import Config"
                            << "App will restart after config import.\nContinue ?";
        QTest::newRow("zh-tw") << int(LANG_ZH_TW) << "匯入設定檔"
                               << "匯入設定檔後會重啟 APP\n要繼續嗎?";
        QTest::newRow("zh-cn") << int(LANG_ZH_CN) << "导入设定档"
                               << "导入设定档后会重启 APP\n要继续吗?";
    }
    void texts()
    {
        QFETCH(int, lang);
        QFETCH(QString, title);
        QFETCH(QString, warn);
        ExpAppWin aw;
        ConfData page(&aw);
        shown(page);
        // A file that does not exist makes the info line red, so the test can check that the
        // colour survives the change of language.
        page.leCinFile->setText(QDir(m_dir->path()).filePath(S("none.cfg")));
        ::lang().setup(lang);
        page.retranslate();
        QCOMPARE(page.gbCin->title(), title);
        // The version value is data and stays the same in every language.
        QCOMPARE(page.lbCoutVerVal->text(), S("0.1"));
        // The colour of the line survives the new language.
        QVERIFY(page.cin_err());
        QVERIFY(page.lbCinInfo->styleSheet().contains(S("#f00")));
        page.on_conf_import();
        QCOMPARE(aw.questions.last(), warn);
        // When TAVO_GRAB_DIR is set, a screenshot of each language is saved there, named by its
        // language number.
        if (!qEnvironmentVariableIsEmpty("TAVO_GRAB_DIR"))
            page.grab().save(QDir(qEnvironmentVariable("TAVO_GRAB_DIR"))
                                 .filePath(S("confdata-%1.png").arg(lang)));
    }
};

// A full widget application is needed because the page is shown on screen.
QTEST_MAIN(TstConfData)
#include "tst_confdata.moc"
