#include "qtx/barcodefilter.h"
#include "qtx/wheelblocker.h"
#include "qtx/xcombobox.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// A key as the table writes it: "<ms>:<key>", the key being one character,
// ENTER, RETURN, SHIFT, or REP:<character> for an automatic repeat.
void send_key(QWidget *wx, const QString &key)
{
    int code = 0;
    QString text;
    bool repeat = false;
    if (key == QLatin1String("ENTER")) {
        code = Qt::Key_Enter;
        text = QStringLiteral("\r");
    } else if (key == QLatin1String("RETURN")) {
        code = Qt::Key_Return;
        text = QStringLiteral("\r");
    } else if (key == QLatin1String("SHIFT")) {
        code = Qt::Key_Shift;
    } else {
        repeat = key.startsWith(QLatin1String("REP:"));
        text = repeat ? key.mid(4) : key;
        code = text.at(0).toUpper().unicode();
    }
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text, repeat);
    QCoreApplication::sendEvent(wx, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text, repeat);
    QCoreApplication::sendEvent(wx, &release);
}

} // namespace

class TstBarcodeFilter : public QObject
{
    Q_OBJECT

private slots:
    void bursts_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("scanner burst 20 ms apart")
            << QStringList{"1000:1", "1020:2", "1040:3", "1060:ENTER"} << "1" << QStringList{"123"};
        QTest::newRow("typing 100 ms apart")
            << QStringList{"1000:1", "1100:2", "1200:RETURN"} << "12" << QStringList{};
        QTest::newRow("typing just under the gap joins a burst")
            << QStringList{"1000:1", "1099:2", "1198:RETURN"} << "1" << QStringList{"12"};
        QTest::newRow("double enter gives no empty code")
            << QStringList{"1000:4", "1010:2", "1020:ENTER", "1030:ENTER"} << "4"
            << QStringList{"42"};
        QTest::newRow("two bursts")
            << QStringList{"1000:a", "1010:b", "1020:RETURN", "2000:c", "2010:d", "2020:RETURN"}
            << "ac" << QStringList{"ab", "cd"};
        QTest::newRow("auto repeat passes and keeps the key time")
            << QStringList{"1000:1", "1050:REP:1", "1090:2", "1100:ENTER"} << "11"
            << QStringList{"12"};
        QTest::newRow("fast shift adds nothing")
            << QStringList{"1000:x", "1020:SHIFT", "1040:Y", "1060:ENTER"} << "x"
            << QStringList{"xY"};
        QTest::newRow("slow enter starts no code")
            << QStringList{"1000:ENTER", "1020:5", "1040:ENTER"} << "" << QStringList{"5"};
        QTest::newRow("key right after construction counts as fast")
            << QStringList{"50:7", "1000:8"} << "8" << QStringList{};
    }
    void bursts()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, shown);
        QFETCH(QStringList, codes);
        std::chrono::nanoseconds now = 0ns;
        QStringList got;
        QLineEdit edit;
        BarcodeFilter filter([&](const QString &code) { got << code; }, nullptr,
                             [&] { return now; });
        edit.installEventFilter(&filter);
        for (const QString &k : keys) {
            const qsizetype colon = k.indexOf(QLatin1Char(':'));
            now = std::chrono::milliseconds(k.left(colon).toInt());
            send_key(&edit, k.mid(colon + 1));
        }
        QCOMPARE(edit.text(), shown);
        QCOMPARE(got, codes);
    }

    void other_events_pass()
    {
        QLineEdit edit;
        int calls = 0;
        BarcodeFilter filter([&](const QString &) { ++calls; });
        edit.installEventFilter(&filter);
        edit.setText(QStringLiteral("x"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QVERIFY(!filter.eventFilter(&edit, &release));
        QCOMPARE(calls, 0);
    }

    void wheel_over_combo_box_changes_nothing()
    {
        QWidget parent;
        struct WheelCount : QObject
        {
            int n = 0;
            bool eventFilter(QObject *, QEvent *e) override
            {
                n += e->type() == QEvent::Wheel;
                return false;
            }
        } parent_wheels;
        parent.installEventFilter(&parent_wheels);
        auto *x = new XComboBox(&parent);
        auto *plain = new QComboBox(&parent);
        for (QComboBox *c : {static_cast<QComboBox *>(x), plain}) {
            c->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
            c->setCurrentIndex(1);
        }
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        auto wheel = [](QWidget *w) {
            QWheelEvent ev(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                           Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(w, &ev);
        };
        wheel(x);
        QCOMPARE(x->currentIndex(), 1);
        QCOMPARE(parent_wheels.n, 0); // swallowed, not passed up
        wheel(plain);
        QCOMPARE(plain->currentIndex(), 2); // what the blocker prevents

        // A blocker for combo boxes leaves other classes alone.
        WheelBlocker *blocker = combobox_wheel_blocker();
        QCOMPARE(blocker->blocked_class(), &QComboBox::staticMetaObject);
        QLineEdit edit;
        QWheelEvent ev(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, -120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QVERIFY(!blocker->eventFilter(&edit, &ev));
        QVERIFY(blocker->eventFilter(x, &ev));
    }
};

QTEST_MAIN(TstBarcodeFilter)
#include "tst_barcodefilter.moc"
