/*
 * Tests the code tables: ErrCodes, StCodes and SysCodes map numeric codes to names, fent_errmsg
 * and fent_sysmsg translate those names through a Lang, and get_stcode gives a status label. One
 * Lang, built from build_glossary() in initTestCase, is shared by all tests. Each data row calls
 * setup on it before checking, so results do not depend on row order.
 */
#include "core/lang.h"
#include "core/msgcode.h"

#include <QtTest>

class TestMsgCode : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void tables();
    void errmsg_data();
    void errmsg();
    void stcode_data();
    void stcode();
    void sysmsg_data();
    void sysmsg();
    void everyNameHasGlossaryEntry();

private:
    std::unique_ptr<Lang> m_lang;
};

void TestMsgCode::initTestCase()
{
    m_lang = std::make_unique<Lang>(build_glossary(), QStringLiteral("en_US"));
}

void TestMsgCode::tables()
{
    // Codes 28 to 31 are absent from the error table, which is why code 29 renders as ERR-29.
    QCOMPARE(ErrCodes().size(), 34);
    for (int c = 28; c <= 31; ++c)
        QVERIFY(!ErrCodes().contains(c));
    QCOMPARE(StCodes().size(), 21);
    QCOMPARE(SysCodes().size(), 17);
    QCOMPARE(SysCodes().value(SYS_CONN_ERR), QString("WARN-MCB-COMM"));
    QCOMPARE(ErrCodes().value(ERR_NAB), QString("NOT-ACCEPT-BARCODE"));
    QCOMPARE(ErrCodes().value(ERR_MALOPERATION), QString("ERR-MALOPERATION"));
}

// Code 0 gives an empty text in every language. A code missing from ErrCodes, negative ones
// included, gives ERR- followed by the number, so -3 gives ERR--3. A name whose entry has one
// text, such as code 20, renders that text in all languages.
void TestMsgCode::errmsg_data()
{
    QTest::addColumn<int>("lang");
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("en 5") << 0 << qint64(5) << "ERR-HIGH-TORQUE";
    QTest::newRow("tw 5") << 1 << qint64(5) << QString::fromUtf8("扭力超出上限");
    QTest::newRow("en 0") << 0 << qint64(0) << "";
    QTest::newRow("tw 0") << 1 << qint64(0) << "";
    QTest::newRow("cn 0") << 2 << qint64(0) << "";
    QTest::newRow("en 29") << 0 << qint64(29) << "ERR-29";
    QTest::newRow("tw 29") << 1 << qint64(29) << "ERR-29";
    QTest::newRow("cn 29") << 2 << qint64(29) << "ERR-29";
    QTest::newRow("en 7") << 0 << qint64(7) << "ERR-PROC-MINTIME";
    QTest::newRow("cn 7") << 2 << qint64(7) << QString::fromUtf8("拧紧时间低于下限");
    QTest::newRow("en 20") << 0 << qint64(20) << "ERR-SWITCH-CONFIG";
    QTest::newRow("cn 20") << 2 << qint64(20) << "An other switch is engaged than configurated";
    QTest::newRow("tw 36") << 1 << qint64(36) << QString::fromUtf8("Mos 溫度異常");
    QTest::newRow("en 255") << 0 << qint64(255) << "ERR-255";
    QTest::newRow("en 3") << 0 << qint64(3) << "ERR-MOT-CURR";
    QTest::newRow("negative") << 0 << qint64(-3) << "ERR--3";
}

void TestMsgCode::errmsg()
{
    QFETCH(int, lang);
    QFETCH(qint64, code);
    QFETCH(QString, text);
    m_lang->setup(lang);
    QCOMPARE(fent_errmsg(code, *m_lang), text);
}

// Labels are checked under each language and must not change. Unnamed codes print ST- with the
// number padded to three characters, so 5 gives ST-005, -5 gives ST--05 and 1000 gives ST-1000.
void TestMsgCode::stcode_data()
{
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("132") << qint64(ST_OK_SEQ_STOP) << "ST-132";
    QTest::newRow("133") << qint64(ST_OK_JOB_STOP) << "ST-133";
    QTest::newRow("999") << qint64(ST_DISCONN) << "ST-999";
    QTest::newRow("5") << qint64(5) << "ST-005";
    QTest::newRow("104") << qint64(ST_OK) << "OK";
    QTest::newRow("105") << qint64(ST_OK_SEQ) << "OK-SEQ";
    QTest::newRow("118") << qint64(118) << "C5-ERR";
    QTest::newRow("120") << qint64(ST_NAB) << "NAB";
    QTest::newRow("1000") << qint64(1000) << "ST-1000";
    QTest::newRow("-5") << qint64(-5) << "ST--05";
}

void TestMsgCode::stcode()
{
    QFETCH(qint64, code);
    QFETCH(QString, text);
    for (int l = 0; l < TOTAL_LANGS; ++l) {
        m_lang->setup(l);
        QCOMPARE(get_stcode(code), text);
    }
}

// Code 0 gives an empty text and an unknown code gives SYS- and the number. Code 7 under zh_tw
// renders its name, DISK-FULL, as the text.
void TestMsgCode::sysmsg_data()
{
    QTest::addColumn<int>("lang");
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("en 11") << 0 << qint64(11) << "WARN-MCB-COMM";
    QTest::newRow("tw 11") << 1 << qint64(11) << QString::fromUtf8("控制器與起子通訊異常");
    QTest::newRow("cn 11") << 2 << qint64(11) << QString::fromUtf8("控制器与起子通讯异常");
    QTest::newRow("en 0") << 0 << qint64(0) << "";
    QTest::newRow("tw 0") << 1 << qint64(0) << "";
    QTest::newRow("tw 7 no text") << 1 << qint64(7) << "DISK-FULL";
    QTest::newRow("en 17") << 0 << qint64(17) << "SYS-17";
    QTest::newRow("en 3") << 0 << qint64(3) << "REMOTE-LAN";
}

void TestMsgCode::sysmsg()
{
    QFETCH(int, lang);
    QFETCH(qint64, code);
    QFETCH(QString, text);
    m_lang->setup(lang);
    QCOMPARE(fent_sysmsg(code, *m_lang), text);
}

// Each error name must be a glossary key; of the system names only the one for SYS_CONN_ERR is
// checked.
void TestMsgCode::everyNameHasGlossaryEntry()
{
    const GlossTable g = build_glossary();
    for (const QString &name : ErrCodes())
        QVERIFY2(g.contains(name), qPrintable(name));
    QVERIFY(g.contains(SysCodes().value(SYS_CONN_ERR)));
}

QTEST_GUILESS_MAIN(TestMsgCode)
#include "tst_msgcode.moc"
