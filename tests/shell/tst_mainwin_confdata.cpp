// A configuration import and a reset end to end: the configuration page of
// a running station confirms, the station closes, the pending action
// replaces or deletes the database once the workers have stopped, the
// restart (injected) follows, and the next start finds the imported
// configuration or the defaults. The journal names a reset as a reset.

#include "adminlogin.h"
#include "core/lang.h"
#include "core/textlit.h"
#include "qtx/fontset.h"
#include "qtx/msgbox.h"
#include "shell/applock.h"
#include "shell/mainwin.h"
#include "stationenv.h"
#include "store/confcopy.h"
#include "store/store.h"
#include "support/logrecorder.h"
#include "views/data/confdata.h"
#include "views/frame/resbundle.h"
#include "winoptions.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

constexpr int kWait = 20000;

} // namespace

class TstMainWinConfData : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<SingletonAppLock> m_lock;
    std::unique_ptr<MainWin> m_win;
    std::shared_ptr<LogRecorder> m_journal;
    QStringList m_restart_steps;

    void start()
    {
        m_lock = std::make_unique<SingletonAppLock>(env().DPO_DATABASE);
        QVERIFY(!m_lock->running());
        MainWinOptions o = test_win_options();
        o.relaunch = [this] { m_restart_steps << S("relaunch"); };
        m_journal = std::make_shared<LogRecorder>();
        m_win =
            std::make_unique<MainWin>(qApp, m_lock.get(), std::make_shared<Logger>(S("t_app")), o);
        m_win->journal()->add_handler(m_journal);
        QTRY_VERIFY_WITH_TIMEOUT(m_win->is_ready(), kWait);
        QVERIFY(login_admin(*m_win));
    }
    // Confirms the page's question and lets the done box end: the station
    // closes and restarts.
    void confirm_and_restart(ConfData &page)
    {
        MsgBoxResult yes;
        yes.code = MBB_CONFIRM.code;
        page.on_conf_act_ask(yes);
        QVERIFY(page.restart_pending());
        QTRY_VERIFY_WITH_TIMEOUT(AppWin::finish_event().load(), kWait);
        m_win.reset();
        m_lock.reset();
        QCOMPARE(m_restart_steps, QStringList{S("relaunch")});
        m_restart_steps.clear();
        AppWin::finish_event().store(false);
    }
    QString admin_pwd() const { return store().operator_.value(S("adminpwd")).toString(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        set_test_env(m_dir);
        install_font_stand_ins();
        init_icon_bundle();
        lang().setup(LANG_EN);
    }

    void import_then_reset()
    {
        start();
        const QString shipped = admin_pwd();
        // A configuration from another station: this one's with another password.
        m_win->update_user_pwd(
            0, Record{{S("admin_account"), S("admin")}, {S("adminpwd"), S("24681357")}});
        const QString other = export_conf_db(env().PATH_DATABASE, env().DPO_EXPCFG, S("OTHER.CFG"));
        m_win->update_user_pwd(0,
                               Record{{S("admin_account"), S("admin")}, {S("adminpwd"), shipped}});
        QCOMPARE(admin_pwd(), shipped);

        {
            auto page = new ConfData(m_win.get(), m_win.get());
            page->show();
            page->leCinFile->setText(other);
            QVERIFY(page->btnCinImp->isEnabled());
            page->btnCinImp->click();
            confirm_and_restart(*page);
        }
        QVERIFY(m_journal->has(S("Import app config '%1'").arg(other)));
        QVERIFY(m_journal->has(S("App restart request")));
        // The backup holds the configuration of the moment of the confirmation.
        const QStringList backups = QDir(env().DPO_DATABASE).entryList({S("*.backup")});
        QCOMPARE(backups.size(), 1);

        start();
        QCOMPARE(admin_pwd(), S("24681357"));
        {
            auto page = new ConfData(m_win.get(), m_win.get());
            page->show();
            page->btnReset->click();
            confirm_and_restart(*page);
        }
        QVERIFY(m_journal->has(S("Reset app config")));
        QVERIFY(!m_journal->has(S("Import app config")));

        start();
        QCOMPARE(admin_pwd(), shipped);
        m_win.reset();
        m_lock.reset();
    }
};

QTEST_MAIN(TstMainWinConfData)
#include "tst_mainwin_confdata.moc"
