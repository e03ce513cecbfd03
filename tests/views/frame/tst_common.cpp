// View helpers and the icon bundle.

#include "core/textlit.h"
#include "qtx/dimiconbtn.h"
#include "support/inkcontrast.h"
#include "views/frame/common.h"
#include "views/frame/resbundle.h"

#include <QPixmap>
#include <QPushButton>
#include <QtTest>

class TstCommon : public QObject
{
    Q_OBJECT

private slots:
    void makeup_bc_data()
    {
        QTest::addColumn<QString>("bc");
        QTest::addColumn<int>("ofs");
        QTest::addColumn<int>("cnt");
        QTest::addColumn<QString>("part");
        QTest::newRow("middle") << "ABCDEFGH" << 3 << 4 << "*CDEF*";
        QTest::newRow("head") << "ABCDEFGH" << 1 << 3 << "ABC*";
        QTest::newRow("tail") << "ABCDEFGH" << 5 << 4 << "*EFGH";
        QTest::newRow("whole") << "ABCDEFGH" << 1 << 8 << "ABCDEFGH";
        QTest::newRow("mask past the end") << "ABCDEFGH" << 6 << 5 << "*FGH*";
        // Positions count characters: the emoji is one.
        QTest::newRow("beyond BMP") << QString::fromUtf8("A\xF0\x9F\x94\xA7"
                                                         "CD")
                                    << 2 << 2
                                    << QString::fromUtf8("*\xF0\x9F\x94\xA7"
                                                         "C*");
    }

    void makeup_bc()
    {
        QFETCH(QString, bc);
        QFETCH(int, ofs);
        QFETCH(int, cnt);
        QFETCH(QString, part);
        QCOMPARE(::makeup_bc(bc, ofs, cnt), part);
    }

    void every_icon_resolves_at_its_size_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        const QList<std::pair<const char *, QSize>> icons{
            {"back", {57, 64}},
            {"copy", {50, 50}},
            {"grid", {128, 128}},
            {"next", {57, 64}},
            {"plus", {128, 128}},
            {"user", {128, 128}},
            {"check", {88, 88}},
            {"close", {48, 48}},
            {"toall", {110, 51}},
            {"offline", {64, 64}},
            {"donwnload", {128, 128}},
            {"callup", {64, 64}},
            {"arrow_down", {64, 64}},
            {"return", {64, 64}},
            {"upload", {128, 128}},
            {"line-chart", {64, 64}},
            {"trashcan", {50, 50}},
            {"square-wave", {64, 36}},
            {"tool_mono_green", {21, 31}},
            {"tool_mono_grey", {21, 31}},
            {"arrow_up", {64, 64}},
            {"write-tool", {100, 51}},
            {"offline-lite", {64, 64}},
            {"to_down", {64, 64}},
            {"uncheck", {88, 88}},
            {"cyc_test", {100, 51}},
            {"shutdown", {32, 32}},
            {"check_dim", {88, 88}},
            {"uncheck_dim", {88, 88}},
        };
        for (const auto &[name, size] : icons)
            QTest::newRow(name) << QString::fromLatin1(name) << size;
    }

    void every_icon_resolves_at_its_size()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        init_icon_bundle();
        init_icon_bundle(); // harmless twice
        const QPixmap pix(QStringLiteral(":/icons/") + name);
        QVERIFY2(!pix.isNull(), qPrintable(name));
        QCOMPARE(pix.size(), size);
    }

    // Every icon that the pages put on their white push buttons, at the size
    // a form gives it, on a button in the pages' style: dark and clear while
    // the button works, faint (yet still there) while it is disabled,
    // however the button came to be disabled.
    void icons_on_white_buttons_show_their_state_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("icon");
        const QList<std::pair<const char *, QSize>> uses{
            {"back", {18, 18}},       // home grid
            {"next", {18, 18}},       // home grid
            {"close", {14, 14}},      // home grid's clear
            {"close", {16, 16}},      // barcode page's clear
            {"return", {28, 28}},     // home grid
            {"grid", {22, 22}},       // single-tool home
            {"offline", {24, 24}},    // single-tool home's disconnect
            {"user", {24, 24}},       // login
            {"trashcan", {36, 36}},   // list pages
            {"copy", {36, 36}},       // job and sequence lists
            {"plus", {24, 24}},       // sequence list
            {"write-tool", {72, 36}}, // job, sequence and barcode lists
            {"cyc_test", {70, 36}},   // sequence list
            {"line-chart", {30, 30}}, // history
            {"toall", {82, 38}},      // tool settings
            {"arrow_down", {28, 28}}, // tool register
            {"donwnload", {28, 28}},  // tool register
            {"upload", {28, 28}},     // tool register
            {"callup", {24, 24}},     // tool register rows
        };
        for (const auto &[name, size] : uses)
            QTest::addRow("%s %dx%d", name, size.width(), size.height()) << S(name) << size;
    }
    void icons_on_white_buttons_show_their_state()
    {
        QFETCH(QString, name);
        QFETCH(QSize, icon);
        init_icon_bundle();
        QWidget page;
        page.setStyleSheet(
            S("QWidget{background:#222;}"
              "QPushButton{color:#000;background:#fff;border:2px solid #000;border-radius:18px;"
              "padding:0;}"
              "QPushButton:disabled{color:#aaa;background:#ddd;border:2px solid #888;}"));
        auto *btn = new DimIconBtn(&page);
        btn->setIcon(QIcon(S(":/icons/") + name));
        btn->setIconSize(icon);
        btn->setFixedSize(icon + QSize(24, 12));
        QVERIFY(btn->setup_disabled_icon_opacity());
        const double usable = icon_contrast(btn);
        page.setEnabled(false); // a disabled parent, not the button's own call
        const double disabled = icon_contrast(btn);
        QVERIFY2(usable >= 4.5, qPrintable(QString::number(usable)));
        QVERIFY2(disabled >= 1.5, qPrintable(QString::number(disabled)));
        QVERIFY2(disabled * 2 <= usable, qPrintable(S("%1 %2").arg(disabled).arg(usable)));
    }

    void open_icon()
    {
        QPushButton btn;
        set_open_icon(&btn);
        QVERIFY(!btn.icon().isNull());
        QCOMPARE(btn.cursor().shape(), Qt::PointingHandCursor);
    }
};

QTEST_MAIN(TstCommon)
#include "tst_common.moc"
