// The one-line input dialog's closing roads and hooks, and the cell editor's
// single report.

#include "core/lang.h"
#include "support/fakeappwin.h"
#include "views/frame/celledit.h"
#include "views/frame/lineinput.h"

#include <QIntValidator>
#include <QSignalSpy>
#include <QtTest>

// Each test builds a LineInput over a FakeAppWin and watches signal_done and signal_close.
// Together they check that every way of leaving the dialog reports exactly one of the two signals.
class TstLineInput : public QObject
{
    Q_OBJECT

private slots:
    // Each test starts in English, because one test below switches to traditional Chinese and the
    // texts are compared literally.
    void init() { lang().setup(LANG_EN); }

    void cancel_reports_close_1_only()
    {
        FakeAppWin win;
        LineInput dlg(&win);
        QSignalSpy done(&dlg, &LineInput::signal_done);
        QSignalSpy closed(&dlg, &LineInput::signal_close);
        dlg.open();
        QTest::keyClicks(dlg.leInp, QStringLiteral("abc"));
        // Cancel hides the dialog and reports one signal_close carrying CLOSE_CANCEL. The typed
        // text is never sent through signal_done.
        dlg.btnCancel->click();
        QVERIFY(!dlg.isVisible());
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.at(0).at(0).toInt(), LineInput::CLOSE_CANCEL);
        QCOMPARE(done.size(), 0);
    }

    void window_close_reports_close_0()
    {
        FakeAppWin win;
        LineInput dlg(&win);
        QSignalSpy closed(&dlg, &LineInput::signal_close);
        dlg.open();
        // Calling close() on an open dialog counts as a window close, so it reports one
        // signal_close carrying CLOSE_BY_WINDOW.
        dlg.close();
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.at(0).at(0).toInt(), LineInput::CLOSE_BY_WINDOW);
    }

    void done_reports_the_text_only()
    {
        FakeAppWin win;
        LineInput dlg(&win);
        // The hook decides when Done may be pressed. Here only a non-empty text enables it, so the
        // button is still disabled right after open.
        dlg.on_input_changed = [](LineInput &d, const QString &t) {
            d.btnDone->setEnabled(!t.isEmpty());
        };
        QSignalSpy done(&dlg, &LineInput::signal_done);
        QSignalSpy closed(&dlg, &LineInput::signal_close);
        dlg.open();
        QVERIFY(!dlg.btnDone->isEnabled());
        QTest::keyClicks(dlg.leInp, QStringLiteral("backup1"));
        QVERIFY(dlg.btnDone->isEnabled());
        // Done sends the typed text through signal_done and, unlike the other ways out, sends no
        // signal_close. close_mode then reads CLOSE_DONE.
        dlg.btnDone->click();
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.at(0).at(0).toString(), QStringLiteral("backup1"));
        QCOMPARE(closed.size(), 0);
        QCOMPARE(dlg.close_mode(), LineInput::CLOSE_DONE);
    }

    void vetoed_done_keeps_the_dialog_open()
    {
        FakeAppWin win;
        LineInput dlg(&win);
        int asked = 0;
        // When on_done returns false, the close is vetoed. The hook runs once for the click, the
        // dialog stays visible and close_mode stays CLOSE_BY_WINDOW. The later window close then
        // reports that mode and no done.
        dlg.on_done = [&](LineInput &) {
            ++asked;
            return false;
        };
        dlg.on_input_changed = [](LineInput &d, const QString &) { d.btnDone->setEnabled(true); };
        QSignalSpy done(&dlg, &LineInput::signal_done);
        QSignalSpy closed(&dlg, &LineInput::signal_close);
        dlg.open();
        QTest::keyClicks(dlg.leInp, QStringLiteral("x"));
        dlg.btnDone->click();
        QCOMPARE(asked, 1);
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.close_mode(), LineInput::CLOSE_BY_WINDOW);
        dlg.close();
        QCOMPARE(done.size(), 0);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.at(0).at(0).toInt(), LineInput::CLOSE_BY_WINDOW);
    }

    void done_stays_disabled_with_the_default_hooks()
    {
        FakeAppWin win;
        LineInput dlg(&win);
        dlg.open();
        QTest::keyClicks(dlg.leInp, QStringLiteral("abc"));
        // With no on_input_changed hook set, typing leaves Done disabled, so typing alone cannot
        // finish the dialog.
        QVERIFY(!dlg.btnDone->isEnabled());
    }

    void expected_text_and_hooks_on_showing()
    {
        FakeAppWin win;
        LineInput dlg(&win);
        int inits = 0, translations = 0;
        // The three opens below give one init and two translations. init_self_ex runs on the first
        // open only, and retranslate_self_ex runs on each open that finds the language changed.
        // The second open, still in English, adds none.
        dlg.init_self_ex = [&](LineInput &d) {
            ++inits;
            d.leInp->setMaxLength(12);
        };
        dlg.retranslate_self_ex = [&](LineInput &) { ++translations; };
        // label_ent is a text key that is looked up in the current language: TOOL shows as Tool in
        // English.
        dlg.label_ent = QStringLiteral("TOOL");
        dlg.open();
        QCOMPARE(dlg.lbInp->text(), QStringLiteral("Tool"));
        QCOMPARE(dlg.btnCancel->text(), QStringLiteral("Cancel"));
        QCOMPARE(dlg.windowTitle(), QStringLiteral(" "));
        QCOMPARE(dlg.leInp->maxLength(), 12);
        QTest::keyClicks(dlg.leInp, QStringLiteral("kept"));
        dlg.close();
        dlg.open(); // exp_text none: the text stays
        QCOMPARE(dlg.leInp->text(), QStringLiteral("kept"));
        dlg.close();
        // Once exp_text is set, it replaces whatever was typed when the dialog opens.
        dlg.exp_text = QStringLiteral("preset");
        lang().setup(LANG_ZH_TW);
        dlg.open();
        QCOMPARE(dlg.leInp->text(), QStringLiteral("preset"));
        QCOMPARE(dlg.btnCancel->text(), fent(QStringLiteral("CANCEL")));
        QCOMPARE(inits, 1);
        QCOMPARE(translations, 2);
    }

    void cell_edit_reports_once()
    {
        // signal_editing_finished carries two flags. As the two cases show, the first is true when
        // Enter ended the edit and the second when a focus loss did.
        QWidget host;
        auto *other = new QLineEdit(&host);
        auto *ce = new CellEdit(&host);
        QIntValidator v(1, 99);
        ce->setValidator(&v);
        host.show();
        QVERIFY(QTest::qWaitForWindowActive(&host) || true);
        QSignalSpy spy(ce, &CellEdit::signal_editing_finished);

        // Left by a click elsewhere.
        ce->setFocus();
        QTest::keyClicks(ce, QStringLiteral("42"));
        other->setFocus();
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0), QVariantList({false, true}));

        // Enter, then the focus loss.
        spy.clear();
        ce->setFocus();
        // The emptied text is not accepted by the 1 to 99 validator, yet Enter still reports once.
        ce->clear();
        QTest::keyClick(ce, Qt::Key_Return);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0), QVariantList({true, false}));
        // The focus loss that follows Enter adds no second report, and enter_pressed is false
        // again for the next edit.
        other->setFocus();
        QCOMPARE(spy.size(), 1);
        QVERIFY(!ce->enter_pressed());
    }
};

QTEST_MAIN(TstLineInput)
#include "tst_lineinput.moc"
