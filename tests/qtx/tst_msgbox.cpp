/*
 * Drives MsgBox dialogs over one shown BaseAppWin and a WindowModalManager that stacks them. It
 * covers configuration backfill, generated style sheets, button and title texts, the ways a box
 * ends and reports that once through result_cb, timers and timing callbacks, placement, and how
 * only the newest stacked box takes input. Results gathers what each box hands its callback so the
 * results can be counted. initTestCase seeds configuration before any box exists. cleanup demands
 * an empty stack, filtering off and no MsgBox children after every test, so boxes never leak
 * between tests. Boxes are made with new and watched through QPointer because an ended box is
 * deleted later.
 */
#include "core/lang.h"
#include "qtx/base/qtx_conf.h"
#include "qtx/baseappwin.h"
#include "qtx/msgbox.h"
#include "support/logcapture.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QtTest>

#include <memory>

// Lets MsgBoxResult be carried in a QVariant.
Q_DECLARE_METATYPE(MsgBoxResult)

namespace {

// Collects the results a box hands to its callback.
struct Results
{
    // Every result in the order it arrived; after one ending exactly one entry is expected.
    QList<MsgBoxResult> got;
    // The lambda captures this, so the Results must outlive any box that may still call it. Each
    // test keeps it on its stack until its boxes have ended.
    std::function<void(const MsgBoxResult &)> cb()
    {
        return [this](const MsgBoxResult &r) { got << r; };
    }
};

// Takes the options by value and only sets result_cb, so every other option the caller set is
// kept.
MsgBoxOpts with_cb(Results &res, MsgBoxOpts o = {})
{
    o.result_cb = res.cb();
    return o;
}

} // namespace

class TstMsgBox : public QObject
{
    Q_OBJECT

    std::unique_ptr<BaseAppWin> win;
    // Made once in initTestCase on the main window and shared by every test, which is why cleanup
    // checks it is empty after each one.
    WindowModalManager *mngr = nullptr;

private slots:
    void initTestCase()
    {
        // Settings put in before the box module is first used win over its
        // defaults; the missing ones are filled in.
        qtx_conf().msgbox_mode_conf.insert(
            QStringLiteral("toast"),
            QVariantList{int(MBICON_INFO), QStringLiteral("#010203"), QStringLiteral("#00ff00"),
                         QStringLiteral("#000000"), QStringLiteral("MB_NORM")});
        qtx_conf().msgbox_style.insert(QStringLiteral("padding"), QStringLiteral("30px"));
        // English, so titles and button texts are compared with English strings.
        lang().setup(LANG_EN);
        win = std::make_unique<BaseAppWin>();
        // Position checks compute from this 1280x800 size: 640 is half the width, 384 and 400 are
        // fractions of the height.
        win->setGeometry(40, 30, 1280, 800);
        win->show();
        // Boxes are placed against the window's geometry, so the window must be exposed before the
        // manager and the first box are made.
        QVERIFY(QTest::qWaitForWindowExposed(win.get()));
        mngr = new WindowModalManager(win.get());
    }

    // Destroys the window before the application object goes away.
    void cleanupTestCase() { win.reset(); }

    void cleanup()
    {
        // Every test leaves the stack empty and its boxes gone.
        QTRY_VERIFY(mngr->stack().isEmpty());
        // The manager filters events only while some box is on its stack.
        QVERIFY(!mngr->filtering());
        QTRY_VERIFY(win->findChildren<MsgBox *>().isEmpty());
    }

    // All five built-in modes plus the seeded toast exist. Toast keeps its seeded border, warn has
    // its defaults, padding keeps the seeded 30px, and the missing font_size is filled in as 14pt.
    void conf_backfill()
    {
        const QVariantMap &conf = msgbox_mode_conf();
        for (const char *name : {"norm", "info", "warn", "alert", "ques", "toast"})
            QVERIFY2(conf.contains(QLatin1String(name)), name);
        QCOMPARE(msgbox_mode(QStringLiteral("toast")).border, QStringLiteral("#010203"));
        QCOMPARE(msgbox_mode(QStringLiteral("warn")),
                 (MsgBoxMode{MBICON_WARN, QStringLiteral("#ffa500"), QStringLiteral("#ffb570"),
                             QString(), QStringLiteral("MB_WARN")}));
        QCOMPARE(msgbox_style().value(QStringLiteral("padding")).toString(),
                 QStringLiteral("30px"));
        QCOMPARE(msgbox_style().value(QStringLiteral("font_size")).toString(),
                 QStringLiteral("14pt"));
        // An unknown mode name falls back to the norm title key and logs exactly one "unknown
        // mode" line.
        LogCapture cap;
        QCOMPARE(msgbox_mode(QStringLiteral("nosuch")).title_key, QStringLiteral("MB_NORM"));
        QCOMPARE(cap.count(QStringLiteral("unknown mode")), 1);
    }

    void style_strings()
    {
        const MsgBoxMode warn = msgbox_mode(QStringLiteral("warn"));
        // Warn with no background and width 0: its text colour goes on both the box and its
        // labels, and the padding is the seeded 30px.
        QCOMPARE(MsgBox::style_sheet(warn, QString(), 0),
                 QStringLiteral("MsgBox{color:#ffb570;padding:30px;}"
                                "QLabel{font-family:Microsoft JhengHei UI;font-size:14pt;"
                                "color:#ffb570;}"));
        const MsgBoxMode info = msgbox_mode(QStringLiteral("info"));
        // Info with a background and width 320: the box gets that background and the labels get
        // min-width:320px.
        QCOMPARE(MsgBox::style_sheet(info, QStringLiteral("#123456"), 320),
                 QStringLiteral("MsgBox{background:#123456;padding:30px;}"
                                "QLabel{font-family:Microsoft JhengHei UI;font-size:14pt;"
                                "min-width:320px;}"));
        QCOMPARE(MsgBox::button_style_sheet(MBB_OK),
                 QStringLiteral("QPushButton{color:#fff;background:#8db0f2;height:24px;"
                                "min-height:24px;font-size:14pt;padding:4px 12px;"
                                "border:4px solid #000000;border-radius:18px;}"
                                "QPushButton:hover{border:4px solid #f4cc46}"
                                "QPushButton:pressed{border:4px solid #333}"));
        // paragraph turns each newline into <br> and wraps the text in <p>, adding an align
        // attribute when one is given.
        QCOMPARE(MsgBox::paragraph(QStringLiteral("a\nb")), QStringLiteral("<p>a<br>b</p>"));
        QCOMPARE(MsgBox::paragraph(QStringLiteral("x"), QStringLiteral("center")),
                 QStringLiteral("<p align=\"center\">x</p>"));
        // The centred options centre the message and change nothing else.
        const MsgBoxOpts centred = MsgBoxOpts::centred();
        QCOMPARE(MsgBox::paragraph(QStringLiteral("x"), centred.align),
                 QStringLiteral("<p align=\"center\">x</p>"));
        QCOMPARE(std::get<QString>(centred.mode), QString(MB_NORM));
        QVERIFY(centred.heading_align.isEmpty());
        QCOMPARE(centred.timeout, 0);
        // MBB_DELETE's text must hold each of these five parts; their order and layout are not
        // checked.
        const QString text = MBB_DELETE.text();
        for (const char *part : {"3", "delete", "DELETE", "#ff4040", "#fff"})
            QVERIFY2(text.contains(QLatin1String(part)), qPrintable(text));
    }

    // Info mode gives the title "Information", and buttons keep the order they were passed in.
    void buttons_texts_and_title()
    {
        Results res;
        MsgBoxOpts o = with_cb(res);
        o.mode = QString(MB_INFO);
        QPointer<MsgBox> box = new MsgBox(mngr, QStringLiteral("a\nb"), QString(),
                                          {MBB_QUIT, MBB_CONFIRM, MBB_DELETE}, o);
        QCOMPARE(box->windowTitle(), QStringLiteral("Information"));
        QCOMPARE(box->text_label()->text(), QStringLiteral("<p>a<br>b</p>"));
        const QList<QPushButton *> buttons = box->push_buttons();
        QCOMPARE(buttons.size(), 3);
        QCOMPARE(buttons.at(0)->text(), QStringLiteral("Quit"));
        QCOMPARE(buttons.at(1)->text(), QStringLiteral("Confirm"));
        QCOMPARE(buttons.at(2)->text(), QStringLiteral("Delete"));
        // The delete button carries a 20x20 icon unless no_btn_icons is set.
        QCOMPARE(buttons.at(2)->iconSize(), QSize(20, 20));
        QVERIFY(!buttons.at(2)->icon().isNull());
        // Display order is kept left to right.
        QVERIFY(buttons.at(0)->x() < buttons.at(1)->x());
        QVERIFY(buttons.at(1)->x() < buttons.at(2)->x());

        // An empty message with a heading changes only the title and keeps the old message. A
        // message alone then keeps that heading.
        box->set_text(QString(), QStringLiteral("Heading"));
        QCOMPARE(box->windowTitle(), QStringLiteral("Heading"));
        QCOMPARE(box->message(), QStringLiteral("a\nb"));
        box->set_text(QStringLiteral("c"));
        QCOMPARE(box->text_label()->text(), QStringLiteral("<p>c</p>"));
        QCOMPARE(box->windowTitle(), QStringLiteral("Heading"));
        box->close();
        // Closing with no button reports MBR_CLOSE named "close".
        QCOMPARE(res.got, (QList<MsgBoxResult>{{MBR_CLOSE, QStringLiteral("close")}}));
    }

    void title_falls_back_to_a_blank()
    {
        Results res;
        MsgBoxOpts o = with_cb(res);
        // A mode with an empty title key gives a single-space title, and no_btn_icons strips the
        // button icons.
        o.mode = MsgBoxMode{MBICON_NONE, QStringLiteral("#000"), QString(), QString(), QString()};
        o.no_btn_icons = true;
        QPointer<MsgBox> box = new MsgBox(mngr, QStringLiteral("m"), QString(), {MBB_OK}, o);
        QCOMPARE(box->windowTitle(), QStringLiteral(" "));
        QVERIFY(box->push_buttons().at(0)->icon().isNull());
        box->close();
    }

    // Expected code and name for each way of ending: ok 1, cancel 0, close and Escape both -1
    // named "close", time-out -2.
    void ends_once_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("ok button") << "ok" << 1 << "ok";
        QTest::newRow("cancel button") << "cancel" << 0 << "cancel";
        QTest::newRow("window closed") << "close" << -1 << "close";
        QTest::newRow("escape") << "escape" << -1 << "close";
        QTest::newRow("time-out") << "timeout" << -2 << "timeout";
    }
    void ends_once()
    {
        QFETCH(QString, way);
        QFETCH(int, code);
        QFETCH(QString, name);
        Results res;
        MsgBoxOpts o = with_cb(res);
        // A 30 ms time-out, so that row ends on its own while QTRY_COMPARE waits.
        if (way == QLatin1String("timeout")) o.timeout = 30;
        QPointer<MsgBox> box =
            new MsgBox(mngr, QStringLiteral("m"), QString(), {MBB_CANCEL, MBB_OK}, o);
        QSignalSpy finished(box.data(), &QDialog::finished);
        // Creating the box pushes it onto the manager's stack and turns filtering on.
        QCOMPARE(mngr->stack(), (QList<MsgBox *>{box.data()}));
        QVERIFY(mngr->filtering());
        if (way == QLatin1String("ok"))
            box->push_buttons().at(1)->click();
        else if (way == QLatin1String("cancel"))
            box->push_buttons().at(0)->click();
        else if (way == QLatin1String("close"))
            box->close();
        else if (way == QLatin1String("escape"))
            QTest::keyClick(box.data(), Qt::Key_Escape);
        QTRY_COMPARE(res.got.size(), 1);
        QCOMPARE(res.got.at(0), (MsgBoxResult{code, name}));
        QCOMPARE(finished.size(), 1);
        // QDialog::finished carries the same code the callback got.
        QCOMPARE(finished.at(0).at(0).toInt(), code);
        QVERIFY(mngr->stack().isEmpty());
        QVERIFY(!mngr->filtering());
        // Whatever comes after the end hands nothing more.
        if (box) {
            QVERIFY(!box->isVisible());
            QVERIFY(!box->timer_active());
            // A close and a click after the ending hand nothing more. The QPointer check is there
            // because the box may already be deleted.
            box->close();
            const QList<QPushButton *> buttons = box->push_buttons();
            buttons.at(1)->click();
        }
        // The box deletes itself later; until then it stays hidden with its timer stopped.
        QTRY_VERIFY(box.isNull());
        QCOMPARE(res.got.size(), 1);
    }

    // With no buttons there is no QDialogButtonBox and, with no timeout, no timer. After events
    // run the box stays open and nothing is reported.
    void box_without_buttons_or_timeout_waits_for_close()
    {
        Results res;
        QPointer<MsgBox> box = new MsgBox(mngr, QStringLiteral("m"), QString(), {}, with_cb(res));
        QVERIFY(box->push_buttons().isEmpty());
        QVERIFY(!box->findChild<QDialogButtonBox *>());
        QVERIFY(!box->timer_active());
        QCoreApplication::processEvents();
        QVERIFY(box->isVisible());
        QVERIFY(res.got.isEmpty());
        box->close();
        QCOMPARE(res.got, (QList<MsgBoxResult>{{MBR_CLOSE, QStringLiteral("close")}}));
    }

    // A timeout of 0 means no timer at all, not an immediate end.
    void timeout_zero_starts_no_timer()
    {
        Results res;
        MsgBoxOpts o = with_cb(res);
        o.timeout = 0;
        QPointer<MsgBox> box = new MsgBox(mngr, QStringLiteral("m"), QString(), {MBB_OK}, o);
        QVERIFY(!box->timer_active());
        box->close();
    }

    // Timeout 120 ms with interval 10 ms. Every tick gets the same start and a now at or after it,
    // and the ending is reported as a time-out.
    void timing_callback_runs_every_interval()
    {
        Results res;
        QList<std::pair<qint64, qint64>> ticks;
        MsgBoxOpts o = with_cb(res);
        o.timeout = 120;
        o.interval = 10;
        o.timing_cb = [&](MsgBox *b, qint64 now, qint64 start) {
            QVERIFY(b);
            ticks << std::make_pair(now, start);
        };
        new MsgBox(mngr, QStringLiteral("m"), QString(), {MBB_OK}, o);
        QTRY_COMPARE(res.got.size(), 1);
        QCOMPARE(res.got.at(0), (MsgBoxResult{MBR_TIMEOUT, QStringLiteral("timeout")}));
        // With 120 ms at 10 ms steps more than one tick happens before the end.
        QVERIFY(ticks.size() >= 2);
        const qint64 start = ticks.first().second;
        for (const auto &[now, st] : ticks) {
            QCOMPARE(st, start);
            QVERIFY(now >= start);
        }
        // The box ends at the first tick at or after its stop time.
        QVERIFY(ticks.last().first >= start + 120);
    }

    // A timing callback that closes the box ends it as a close, long before the 10 s timeout, and
    // reports only that.
    void timing_callback_may_end_the_box()
    {
        Results res;
        MsgBoxOpts o = with_cb(res);
        o.timeout = 10000;
        o.interval = 5;
        o.timing_cb = [](MsgBox *b, qint64, qint64) { b->close(); };
        new MsgBox(mngr, QStringLiteral("m"), QString(), {MBB_OK}, o);
        QTRY_COMPARE(res.got.size(), 1);
        QCOMPARE(res.got.at(0).code, MBR_CLOSE);
    }

    // RelPos is a fraction of the window: 0.5 x 1280 = 640 and 0.48 x 800 = 384, and the box is
    // centred on that point inside the window.
    void position_relative_to_window()
    {
        MsgBoxOpts o;
        o.pos = RelPos{0.5, 0.48};
        QPointer<MsgBox> box = new MsgBox(mngr, QStringLiteral("m"), QString(), {MBB_OK}, o);
        const QRect g = win->geometry();
        QCOMPARE(box->pos(),
                 QPoint(g.x() + 640 - box->width() / 2, g.y() + 384 - box->height() / 2));
        box->close();
        // Without pos the box is centred on the window's middle, 640 and 400.
        QPointer<MsgBox> centred = new MsgBox(mngr, QStringLiteral("m"), QString(), {MBB_OK});
        QCOMPARE(centred->pos(),
                 QPoint(g.x() + 640 - centred->width() / 2, g.y() + 400 - centred->height() / 2));
        centred->close();
    }

    // While a newer box is open the older one is disabled, and clicks on it report nothing.
    void stack_enables_only_the_top_box()
    {
        Results r1, r2;
        QPointer<MsgBox> older =
            new MsgBox(mngr, QStringLiteral("1"), QString(), {MBB_OK}, with_cb(r1));
        QVERIFY(older->isEnabled());
        // window_of maps a box to its own window handle.
        QCOMPARE(mngr->window_of(older), older->windowHandle());
        QPointer<MsgBox> newer =
            new MsgBox(mngr, QStringLiteral("2"), QString(), {MBB_OK}, with_cb(r2));
        QCOMPARE(mngr->stack(), (QList<MsgBox *>{older.data(), newer.data()}));
        QVERIFY(!older->isEnabled());
        QVERIFY(newer->isEnabled());
        QVERIFY(older->isModal() || older->windowModality() == Qt::WindowModal);

        // A click on the older box's button does nothing.
        QTest::mouseClick(older->push_buttons().at(0), Qt::LeftButton);
        QVERIFY(r1.got.isEmpty());

        // Ending the newer box pops it and enables the older one again. Filtering stays on because
        // the stack is not empty yet.
        newer->push_buttons().at(0)->click();
        QCOMPARE(r2.got.size(), 1);
        QCOMPARE(mngr->stack(), (QList<MsgBox *>{older.data()}));
        QVERIFY(older->isEnabled());
        QVERIFY(mngr->filtering());
        older->push_buttons().at(0)->click();
        QCOMPARE(r1.got.size(), 1);
        QVERIFY(mngr->stack().isEmpty());
        QVERIFY(!mngr->filtering());
    }

    // A press on the bottom one of three stacked boxes is swallowed and emits signal_reshow once,
    // with 1. The newer boxes are hidden, then shown again after events run. Order, enabled state
    // and results stay unchanged.
    void press_on_older_box_brings_newer_back()
    {
        Results r1, r2, r3;
        QPointer<MsgBox> b1 =
            new MsgBox(mngr, QStringLiteral("1"), QString(), {MBB_OK}, with_cb(r1));
        QPointer<MsgBox> b2 =
            new MsgBox(mngr, QStringLiteral("2"), QString(), {MBB_OK}, with_cb(r2));
        QPointer<MsgBox> b3 =
            new MsgBox(mngr, QStringLiteral("3"), QString(), {MBB_OK}, with_cb(r3));
        QSignalSpy reshow(mngr, &WindowModalManager::signal_reshow);

        const QPointF at(5, 5);
        QMouseEvent press(QEvent::MouseButtonPress, at, b1->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QVERIFY(QCoreApplication::sendEvent(b1->text_label(), &press)); // swallowed
        QCOMPARE(reshow.size(), 1);
        QCOMPARE(reshow.at(0).at(0).toInt(), 1);
        QVERIFY(!b2->isVisible());
        QVERIFY(!b3->isVisible());
        QTRY_VERIFY(b2->isVisible() && b3->isVisible());
        QVERIFY(!b1->isEnabled());
        QVERIFY(!b2->isEnabled());
        QVERIFY(b3->isEnabled());
        QCOMPARE(mngr->stack(), (QList<MsgBox *>{b1.data(), b2.data(), b3.data()}));
        QVERIFY(r1.got.isEmpty() && r2.got.isEmpty() && r3.got.isEmpty());

        // A press on the top box passes.
        QMouseEvent top_press(QEvent::MouseButtonPress, at, b3->mapToGlobal(at), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
        // A press on the top box is let through and causes no reshow.
        QCoreApplication::sendEvent(b3->text_label(), &top_press);
        QCOMPARE(reshow.size(), 1);
        QVERIFY(b3->isVisible());

        // Closed from the top down, so each close leaves the box below it on top.
        for (MsgBox *b : {b3.data(), b2.data(), b1.data()})
            b->close();
        QCOMPARE(r1.got.size() + r2.got.size() + r3.got.size(), 3);
    }

    // A result callback that opens another box sees the first already removed. The new box is the
    // only one stacked, enabled, and filtering is on.
    void callback_opening_a_new_box()
    {
        Results r2;
        QPointer<MsgBox> second;
        MsgBoxOpts o;
        o.result_cb = [&](const MsgBoxResult &) {
            second = new MsgBox(mngr, QStringLiteral("next"), QString(), {MBB_OK}, with_cb(r2));
        };
        QPointer<MsgBox> first = new MsgBox(mngr, QStringLiteral("first"), QString(), {MBB_OK}, o);
        first->push_buttons().at(0)->click();
        QVERIFY(second);
        QCOMPARE(mngr->stack(), (QList<MsgBox *>{second.data()}));
        QVERIFY(second->isEnabled());
        QVERIFY(mngr->filtering());
        second->close();
        QCOMPARE(r2.got.size(), 1);
    }

    // A box given a plain parent widget instead of the manager stays off the stack. It reports {1,
    // "ok"} for OK and is deleted afterwards.
    void box_without_manager()
    {
        Results res;
        QPointer<MsgBox> box = new MsgBox(static_cast<QWidget *>(win.get()), QStringLiteral("m"),
                                          QString(), {MBB_OK}, with_cb(res));
        QVERIFY(mngr->stack().isEmpty());
        QCOMPARE(box->parentWidget(), win.get());
        box->push_buttons().at(0)->click();
        QCOMPARE(res.got, (QList<MsgBoxResult>{{1, QStringLiteral("ok")}}));
        QTRY_VERIFY(box.isNull());
    }

    // Alert mode sets the label's text colour in its palette and the title "Alert".
    void mode_text_colour_and_icon()
    {
        MsgBoxOpts o;
        o.mode = QString(MB_ALERT);
        QPointer<MsgBox> alert = new MsgBox(mngr, QStringLiteral("m"), QString(), {}, o);
        QCOMPARE(alert->text_label()->palette().color(QPalette::WindowText), QColor("#ffb0b0"));
        QCOMPARE(alert->windowTitle(), QStringLiteral("Alert"));
        alert->close();
    }
};

QTEST_MAIN(TstMsgBox)
#include "tst_msgbox.moc"
