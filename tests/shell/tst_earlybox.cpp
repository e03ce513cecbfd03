// The boxes before the main window: buttons in the language of their text,
// the answers they give, and an interrupt that ends a waiting box (last: the
// interrupt ends every event loop of this process).

#include "core/lang.h"
#include "core/textlit.h"
#include "shell/applock.h"
#include "shell/earlybox.h"
#include "shell/interrupt.h"
#include "shell/startupcheck.h"

#include <QAbstractButton>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>

namespace {

// Sorts the button texts, so the comparison holds whatever order the box lays its buttons out in.
QStringList button_texts(const QMessageBox &box)
{
    QStringList out;
    for (QAbstractButton *b : box.buttons())
        out << b->text();
    out.sort();
    return out;
}

// Presses `text`'s button of the next box that shows (Escape for none).
void answer_soon(const QString &text)
{
    // The 100 ms timer is armed before the box is shown, so it fires inside the box's own modal
    // loop. If no modal message box is up by then, it does nothing. An empty or unmatched text
    // never finds a button, so it presses Escape instead.
    QTimer::singleShot(100, [text] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) return;
        for (QAbstractButton *b : box->buttons())
            if (b->text() == text) return b->click();
        QTest::keyClick(box, Qt::Key_Escape);
    });
}

} // namespace

class TstEarlyBox : public QObject
{
    Q_OBJECT

private slots:
    void buttons_speak_the_texts_language_data()
    {
        QTest::addColumn<int>("langid");
        QTest::addColumn<QStringList>("question");
        QTest::addColumn<QStringList>("notice");
        // Each row gives the language id and the expected sorted button texts. The question's No
        // and Yes follow the language, while the one-button boxes keep OK in all three.
        QTest::newRow("en") << 0 << QStringList{S("No"), S("Yes")} << QStringList{S("OK")};
        QTest::newRow("zh-TW") << 1 << QStringList{S("否"), S("是")} << QStringList{S("OK")};
        QTest::newRow("zh-CN") << 2 << QStringList{S("否"), S("是")} << QStringList{S("OK")};
    }
    void buttons_speak_the_texts_language()
    {
        QFETCH(int, langid);
        QFETCH(QStringList, question);
        QFETCH(QStringList, notice);
        // The language is set before any text is fetched. It is set back to 0 at the end, so later
        // tests see the first language.
        lang().setup(langid);
        const auto ask = make_early_box(EarlyBoxKind::Question, fent(S("MB_ALERT")),
                                        startup_question(StartupCase::VersionMismatch, langid));
        QCOMPARE(button_texts(*ask), question);
        QCOMPARE(ask->icon(), QMessageBox::Question);
        const auto warn =
            make_early_box(EarlyBoxKind::Warning, fent(S("WARN")), fent(S("ERR_APP_IS_RUNNING")));
        QCOMPARE(button_texts(*warn), notice);
        QCOMPARE(warn->icon(), QMessageBox::Warning);
        // A lock that cannot be taken (a folder stands at its name).
        QTemporaryDir tmp;
        QVERIFY(QDir().mkdir(tmp.filePath(S(".TavoSingleton.lock"))));
        const SingletonAppLock lock(tmp.path());
        QVERIFY(lock.failed());
        const auto refused =
            make_early_box(EarlyBoxKind::Error, fent(S("ERROR")), lock.refusal_text(langid));
        QCOMPARE(button_texts(*refused), notice);
        QCOMPARE(refused->icon(), QMessageBox::Critical);
        QVERIFY(refused->text().contains(tmp.filePath(S(".TavoSingleton.lock"))));
        // Pictures are saved only when TAVO_GRAB_DIR is set, one file per box and language id.
        const QString dir = qEnvironmentVariable("TAVO_GRAB_DIR");
        if (!dir.isEmpty()) {
            ask->show();
            QVERIFY(ask->grab().save(S("%1/early-question-%2.png").arg(dir).arg(langid)));
            warn->show();
            QVERIFY(warn->grab().save(S("%1/early-running-%2.png").arg(dir).arg(langid)));
            refused->show();
            QVERIFY(refused->grab().save(S("%1/early-lock-%2.png").arg(dir).arg(langid)));
        }
        lang().setup(0);
    }

    void answers()
    {
        lang().setup(0);
        // The box answers true for Yes and false for No or Escape. The Error box's only button,
        // OK, answers true.
        answer_soon(S("Yes"));
        QVERIFY(early_box(EarlyBoxKind::Question, S("t"), S("q")));
        answer_soon(S("No"));
        QVERIFY(!early_box(EarlyBoxKind::Question, S("t"), S("q")));
        // Escape is No.
        answer_soon(QString());
        QVERIFY(!early_box(EarlyBoxKind::Question, S("t"), S("q")));
        answer_soon(S("OK"));
        QVERIFY(early_box(EarlyBoxKind::Error, S("t"), S("e")));
    }

    // Last: a terminate signal while a box waits ends its loop, No.
    void interrupt_ends_a_waiting_box()
    {
        install_interrupt_handler();
        InterruptWatch watch;
        // The signal comes 200 ms later, once the box is waiting in its loop. The box then returns
        // false, as for No, and the request stays recorded for the check after it.
        QTimer::singleShot(200, [] { ::raise(SIGTERM); });
        QVERIFY(!early_box(EarlyBoxKind::Question, S("t"), S("q")));
        QVERIFY(interrupt_requested());
    }
};

QTEST_MAIN(TstEarlyBox)
#include "tst_earlybox.moc"
