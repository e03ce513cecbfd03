// View helpers and the icon bundle.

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
