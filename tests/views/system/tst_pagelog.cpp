// What the system pages and their dialogs leave in the log while they are
// built, filled, shown and resized, in each language: nothing about sizes
// their style sheets ask for or pictures painted on nothing. The pages are
// shown with a fresh station's rows (the permission page at the
// administrator level, all its slots listed), then resized from nothing up
// to full screen; the account and password dialogs likewise.

#include "support/widgetnoise.h"
#include "sysfixture.h"
#include "views/system/permbox.h"
#include "views/system/permconf.h"
#include "views/system/pwdbox.h"
#include "views/system/syssettings.h"

#include <QtTest>

class TstPageLog : public QObject
{
    Q_OBJECT

    std::unique_ptr<SysAppWin> win;

private slots:
    void initTestCase() { sysfix_init_gui(); }

    void init()
    {
        store().device = sysfix_device();
        store().operator_ = sysfix_operator();
        store().logout();
        win = std::make_unique<SysAppWin>();
        win->resize(1218, 720);
        win->show();
    }
    void cleanup()
    {
        win.reset();
        store().logout();
        lang().setup(LANG_EN);
    }

    void system_settings_data() { sysfix_langs_data(); }
    void system_settings()
    {
        QFETCH(int, langid);
        lang().setup(langid);
        fail_on_widget_noise();
        SysSettings page(win.get());
        shown_and_resized(page);
    }

    void permissions_data() { sysfix_langs_data(); }
    void permissions()
    {
        QFETCH(int, langid);
        lang().setup(langid);
        fail_on_widget_noise();
        QVERIFY(store().login(S("boss"), S("2222")).first);
        PermConf page(win.get());
        shown_and_resized(page);
        // Its account dialog, for the administrator's slot and a user's.
        page.btnAccSet->click();
        shown_and_resized(*page.permbox());
        page.permbox()->close();
        page.cbxAcc->setCurrentIndex(3);
        page.btnAccSet->click();
        shown_and_resized(*page.permbox());
        page.permbox()->close();
    }

    void password_change_data() { sysfix_langs_data(); }
    void password_change()
    {
        QFETCH(int, langid);
        lang().setup(langid);
        fail_on_widget_noise();
        QVERIFY(store().login(S("user1"), S("6193")).first);
        PermConf page(win.get());
        page.show();
        page.btnAccSet->click();
        shown_and_resized(*page.pwdbox());
        page.pwdbox()->close();
    }
};

QTEST_MAIN(TstPageLog)
#include "tst_pagelog.moc"
