// The tool lamps: ten labels in position order, their pictures and tips.

#include "shell/toollampbar.h"
#include "store/recdefs.h"
#include "views/frame/resbundle.h"

#include <QHBoxLayout>
#include <QtTest>

class TstToolLampBar : public QObject
{
    Q_OBJECT

    static bool green(const ToolLamp *lamp)
    {
        const auto argb = [](const QImage &img) {
            return img.convertToFormat(QImage::Format_ARGB32);
        };
        return argb(lamp->pixmap().toImage()) ==
               argb(QImage(QStringLiteral(":/icons/tool_mono_green")));
    }

private slots:
    // Runs init_icon_bundle once, before any lamp is built or the ':/icons' reference picture is
    // loaded.
    void initTestCase() { init_icon_bundle(); }

    void ten_lamps_in_position_order()
    {
        QWidget bar;
        // The layout is parented to bar, so bar owns it and every lamp added to it; ToolLampBar
        // receives only the layout.
        auto *lay = new QHBoxLayout(&bar);
        ToolLampBar lamps(lay);
        // One lamp per position is expected in the layout, so a layout item's index is also its
        // tool position.
        QCOMPARE(lay->count(), MAX_REG_TOOLS);
        for (int pos = 0; pos < MAX_REG_TOOLS; ++pos) {
            auto *lamp = qobject_cast<ToolLamp *>(lay->itemAt(pos)->widget());
            QVERIFY(lamp);
            QCOMPARE(lamp, lamps.lamp(pos));
            QCOMPARE(lamp->objectName(), QStringLiteral("lbToolLamp%1").arg(pos));
            QCOMPARE(lamp->state(), REGTOOL_ST_UNREG);
            QCOMPARE(lamp->pixmap().size(), QSize(21, 31));
            QCOMPARE(lamp->maximumSize(), QSize(32, 32));
            QVERIFY(lamp->toolTip().isEmpty());
            QVERIFY(!green(lamp));
        }
        // lamp() gives null for a position outside the ten, on either side, rather than a lamp.
        QVERIFY(!lamps.lamp(10));
        QVERIFY(!lamps.lamp(-1));
    }

    // Of the four known states, only controlled shows the green picture.
    void green_only_in_controlled_mode_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("green");
        QTest::newRow("unregistered") << REGTOOL_ST_UNREG << false;
        QTest::newRow("offline") << REGTOOL_ST_OFFLINE << false;
        QTest::newRow("uncontrolled") << REGTOOL_ST_UNCTRLED << false;
        QTest::newRow("controlled") << REGTOOL_ST_CTRLED << true;
    }

    void green_only_in_controlled_mode()
    {
        QFETCH(int, state);
        QFETCH(bool, green);
        QWidget bar;
        ToolLampBar lamps(new QHBoxLayout(&bar));
        // Sets a lamp in the middle, then checks both the state it reports and its picture.
        lamps.set_lamp_state(4, state);
        QCOMPARE(lamps.lamp(4)->state(), state);
        QCOMPARE(TstToolLampBar::green(lamps.lamp(4)), green);
    }

    void unknown_state_shows_unregistered()
    {
        QWidget bar;
        ToolLampBar lamps(new QHBoxLayout(&bar));
        lamps.set_lamp_state(0, REGTOOL_ST_CTRLED);
        // 7 is none of the four states. The lamp falls back to unregistered, and setting
        // controlled first proves that the state actually changed.
        lamps.set_lamp_state(0, 7);
        QCOMPARE(lamps.lamp(0)->state(), REGTOOL_ST_UNREG);
        lamps.set_lamp_state(12, REGTOOL_ST_CTRLED); // no lamp: reported, nothing else
    }

    void registration_tip_and_swap_with_an_empty_position()
    {
        QWidget bar;
        ToolLampBar lamps(new QHBoxLayout(&bar));
        lamps.set_reg_lamp(2, QStringLiteral("Station A"), REGTOOL_ST_CTRLED);
        // The tip is '#', the position plus one, a space and the name: position 2 gives "#3
        // Station A".
        QCOMPARE(lamps.lamp(2)->toolTip(), QStringLiteral("#3 Station A"));
        // Position 7 holds no tool. After the swap, position 2 is the empty one, unregistered and
        // with no tip.
        lamps.swap_lamps(2, 7);
        // The tip follows the tool and names its new position.
        QCOMPARE(lamps.lamp(7)->toolTip(), QStringLiteral("#8 Station A"));
        QCOMPARE(lamps.lamp(7)->state(), REGTOOL_ST_CTRLED);
        QVERIFY(green(lamps.lamp(7)));
        QVERIFY(lamps.lamp(2)->toolTip().isEmpty());
        QCOMPARE(lamps.lamp(2)->state(), REGTOOL_ST_UNREG);
        // Clearing removes both the tip and the green picture.
        lamps.clear_lamp(7);
        QVERIFY(lamps.lamp(7)->toolTip().isEmpty());
        QVERIFY(!green(lamps.lamp(7)));
    }
};

QTEST_MAIN(TstToolLampBar)
#include "tst_toollampbar.moc"
