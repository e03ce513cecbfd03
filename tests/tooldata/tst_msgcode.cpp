/*
 * Tests the message tables and the functions that turn tool fault, status and system codes into
 * display text in each language. One Lang, built from the glossary, is shared by all tests and
 * switched with setup() before each check. Rows named en, tw and cn use language index 0, 1 and 2.
 * Each _data function supplies rows that QtTest feeds one at a time to the slot of the same name
 * without the suffix. kErrTexts is the expectation for both the name table and the translated
 * texts.
 */
#include "core/lang.h"
#include "tooldata/msgcode.h"

#include <QtTest>

#include <limits>

namespace {

// Expected texts for one fault code: name is its ErrCodes entry and also the English display text,
// while tw and cn are what fent_errmsg must return at language 1 and 2.
struct ErrText
{
    int code;
    const char *name;
    const char *tw;
    const char *cn;
};

// Every tool fault the table names, with the texts shown in the two Chinese languages.
const ErrText kErrTexts[] = {
    {1, "ERR-CONT-TEMP", "控制器溫度異常", "控制器温度异常"},
    {2, "ERR-MOT-TEMP", "馬達溫度異常", "马达温度异常"},
    {3, "ERR-MOT-CURR", "馬達電流過高", "马达电流过高"},
    {4, "ERR-MOT-PEAK-CURR", "馬達峰值電流過高", "马达峰值电流过高"},
    {5, "ERR-HIGH-TORQUE", "扭力超出上限", "扭力超出上限"},
    {6, "ERR-DEADLOCK", "馬達運轉異常", "马达运转异常"},
    {7, "ERR-PROC-MINTIME", "鎖附時間低於下限", "拧紧时间低于下限"},
    {8, "ERR-PROC-MAXTIME", "超時鎖附", "拧紧超时"},
    {9, "ERR-ENCODER", "編碼器無脈波", "编码器无脉波"},
    {10, "ERR-HALL", "霍爾傳感器無脈波", "霍尔传感器无脉波"},
    {11, "ERR-BUSVOLT-HIGH", "電壓過高", "电压过高"},
    {12, "ERR-BUSVOLT-LOW", "電壓過低", "电压过低"},
    {13, "ERR-PROC-NA", "設定工序異常", "设定工序异常"},
    {14, "ERR-STEP-NA", "設定步驟異常", "设定步骤异常"},
    {15, "ERR-DMS-COMM", "起子控制器通訊異常", "起子控制器通讯异常"},
    {16, "ERR-FLASH", "控制器 FLASH 驗證碼錯誤", "控制器 FLASH 验证码错误"},
    {17, "ERR-FRAM", "控制器 FRAME 驗證碼錯誤", "控制器 FRAME 验证码错误"},
    {18, "ERR-HIGH-ANGLE", "角度超出上限", "角度超出上限"},
    {19, "ERR-PROTECT-CIRCUIT", "硬體保護異常", "硬体保护异常"},
    {20, "ERR-SWITCH-CONFIG", "An other switch is engaged than configurated",
     "An other switch is engaged than configurated"},
    {21, "ERR-STEP-NOT-REC", "步骤数设置不一致", "步骤数设置不一致"},
    {22, "ERR-TMD-FRAM", "起子基板 FRAME 異常", "起子基板 FRAME 异常"},
    {23, "ERR-LOW-TORQUE", "扭力低於下限", "扭力低于下限"},
    {24, "ERR-LOW-ANGLE", "角度低於下限", "角度低于下限"},
    {25, "ERR-MALOPERATION", "操作未完成", "操作未完成"},
    {26, "ERR-SEQ-HIGH-ANGLE", "總角度超出上限", "总角度超出上限"},
    {27, "ERR-SEQ-LOW-ANGLE", "總角度低於下限", "总角度低于下限"},
    {32, "SEQ-COMPLETED", "工序完成按確認", "工序完成按确认"},
    {33, "JOB-COMPLETED", "工作完成按確認", "工作完成按确认"},
    {34, "WORKPIECE-RECOVERY", "工件復歸按確認", "工件复归按确认"},
    {35, "NOT-ACCEPT-BARCODE", "不接受條碼按確認", "不接受条码按确认"},
    {36, "ERR-MOS-TEMP", "Mos 溫度異常", "Mos 温度异常"},
    {37, "ERR-BATTERY-TEMP", "電池溫度異常", "电池温度异常"},
};

} // namespace

// QtTest runs initTestCase first, then the other private slots in declaration order.
class TstMsgCode : public QObject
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
    // Created in initTestCase and shared by every later test, so each test sets the language it
    // needs instead of relying on the one left by the previous test.
    std::unique_ptr<Lang> m_lang;
};

void TstMsgCode::initTestCase()
{
    m_lang = std::make_unique<Lang>(build_glossary(), QStringLiteral("en_US"));
}

void TstMsgCode::tables()
{
    // 34 entries are the 33 codes in kErrTexts plus NO-ERR at 0; codes 28 to 31 are a gap, checked
    // just below.
    QCOMPARE(ErrCodes().size(), 34);
    QCOMPARE(ErrCodes().value(0), QString("NO-ERR"));
    for (const ErrText &e : kErrTexts)
        QCOMPARE(ErrCodes().value(e.code), QString::fromUtf8(e.name));
    for (int c = 28; c <= 31; ++c)
        QVERIFY(!ErrCodes().contains(c));
    // The 21 status names cover codes 100 to 120 (see stcode_data) and the 17 system names cover 0
    // to 16 (see sysmsg_data).
    QCOMPARE(StCodes().size(), 21);
    QCOMPARE(SysCodes().size(), 17);
    QCOMPARE(SysCodes().value(SYS_CONN_ERR), QString("WARN-MCB-COMM"));
    QCOMPARE(ErrCodes().value(ERR_NAB), QString("NOT-ACCEPT-BARCODE"));
    QCOMPARE(ErrCodes().value(ERR_MALOPERATION), QString("ERR-MALOPERATION"));
}

void TstMsgCode::errmsg_data()
{
    QTest::addColumn<int>("lang");
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("en 5") << 0 << qint64(5) << "ERR-HIGH-TORQUE";
    QTest::newRow("tw 5") << 1 << qint64(5) << QString::fromUtf8("扭力超出上限");
    // Code 0 shows nothing in every language, even though ErrCodes names it NO-ERR.
    QTest::newRow("en 0") << 0 << qint64(0) << "";
    QTest::newRow("tw 0") << 1 << qint64(0) << "";
    QTest::newRow("cn 0") << 2 << qint64(0) << "";
    // A code absent from the table shows "ERR-" plus its decimal value in every language: 29 gives
    // "ERR-29", -3 gives "ERR--3", and the lowest qint64 keeps its sign and all 19 digits.
    QTest::newRow("en 29") << 0 << qint64(29) << "ERR-29";
    QTest::newRow("tw 29") << 1 << qint64(29) << "ERR-29";
    QTest::newRow("cn 29") << 2 << qint64(29) << "ERR-29";
    QTest::newRow("en 7") << 0 << qint64(7) << "ERR-PROC-MINTIME";
    QTest::newRow("cn 7") << 2 << qint64(7) << QString::fromUtf8("拧紧时间低于下限");
    QTest::newRow("en 20") << 0 << qint64(20) << "ERR-SWITCH-CONFIG";
    // Code 20 has no Chinese text of its own, so the simplified Chinese row expects the same
    // English sentence that kErrTexts holds for it.
    QTest::newRow("cn 20") << 2 << qint64(20) << "An other switch is engaged than configurated";
    QTest::newRow("tw 36") << 1 << qint64(36) << QString::fromUtf8("Mos 溫度異常");
    QTest::newRow("en 255") << 0 << qint64(255) << "ERR-255";
    QTest::newRow("en 3") << 0 << qint64(3) << "ERR-MOT-CURR";
    QTest::newRow("negative") << 0 << qint64(-3) << "ERR--3";
    QTest::newRow("lowest") << 1 << std::numeric_limits<qint64>::min()
                            << "ERR--9223372036854775808";
    // Three rows per table entry, one per language, so every listed code is checked in all three.
    for (const ErrText &e : kErrTexts) {
        QTest::addRow("table en %d", e.code) << 0 << qint64(e.code) << QString::fromUtf8(e.name);
        QTest::addRow("table tw %d", e.code) << 1 << qint64(e.code) << QString::fromUtf8(e.tw);
        QTest::addRow("table cn %d", e.code) << 2 << qint64(e.code) << QString::fromUtf8(e.cn);
    }
}

void TstMsgCode::errmsg()
{
    QFETCH(int, lang);
    QFETCH(qint64, code);
    QFETCH(QString, text);
    m_lang->setup(lang);
    // The language is switched on the shared Lang before the lookup, so each row is independent of
    // the one before.
    QCOMPARE(fent_errmsg(code, *m_lang), text);
}

void TstMsgCode::stcode_data()
{
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("text");
    // Codes without a name show "ST-" plus the value padded to three characters: 5 gives "ST-005",
    // 1000 keeps all four digits, and -5 gives "ST--05" because the sign counts toward the three.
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
    // names[i] is the name of status code 100 + i, so ST_OK at 104 is "OK" and ST_NAB at 120 is
    // "NAB".
    const char *names[] = {"INIT",   "READY", "RUNNING", "REVERSE", "OK",     "OK-SEQ", "OK-JOB",
                           "NG",     "NS",    "SETTING", "EOC",     "C1",     "C1-ERR", "C2",
                           "C2-ERR", "C4",    "C4-ERR",  "C5",      "C5-ERR", "BS",     "NAB"};
    for (int i = 0; i < 21; ++i)
        QTest::addRow("table %d", 100 + i) << qint64(100 + i) << QString(names[i]);
}

void TstMsgCode::stcode()
{
    QFETCH(qint64, code);
    QFETCH(QString, text);
    // Status text must be the same in every language, so each row is checked under all TOTAL_LANGS
    // settings.
    for (int l = 0; l < TOTAL_LANGS; ++l) {
        m_lang->setup(l);
        QCOMPARE(get_stcode(code), text);
    }
}

void TstMsgCode::sysmsg_data()
{
    QTest::addColumn<int>("lang");
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("en 11") << 0 << qint64(11) << "WARN-MCB-COMM";
    QTest::newRow("tw 11") << 1 << qint64(11) << QString::fromUtf8("控制器與起子通訊異常");
    QTest::newRow("cn 11") << 2 << qint64(11) << QString::fromUtf8("控制器与起子通讯异常");
    QTest::newRow("en 0") << 0 << qint64(0) << "";
    QTest::newRow("tw 0") << 1 << qint64(0) << "";
    // Code 7 has no traditional Chinese text, so its table name is shown instead.
    QTest::newRow("tw 7 no text") << 1 << qint64(7) << "DISK-FULL";
    // 17 is one past the last of the 17 names, so it falls back to "SYS-" plus the value.
    QTest::newRow("en 17") << 0 << qint64(17) << "SYS-17";
    QTest::newRow("en 3") << 0 << qint64(3) << "REMOTE-LAN";
    const char *names[] = {"INITIAL",
                           "NORMAL",
                           "REMOTE-GPIO",
                           "REMOTE-LAN",
                           "REMOTE-RS232",
                           "MODE-AUTO-LEARNING",
                           "MODE-ADV-TEST",
                           "DISK-FULL",
                           "WARN-DISK-FULL",
                           "WARN-LAN-COMM",
                           "WARN-DB-VERSION",
                           "WARN-MCB-COMM",
                           "TOOL-MOTOR-NSUPPORT",
                           "WORKPIECE-READY",
                           "WORKPIECE-NOT-READY",
                           "DATA-UPLOAD",
                           "DATA-FULL"};
    // Code 0 shows nothing; the others show their names in English.
    for (int i = 1; i < 17; ++i)
        QTest::addRow("table %d", i) << 0 << qint64(i) << QString(names[i]);
    // Checked here because the loop above skips code 0: the table still names it INITIAL even
    // though fent_sysmsg shows nothing for it.
    QCOMPARE(SysCodes().value(0), QString(names[0]));
}

void TstMsgCode::sysmsg()
{
    QFETCH(int, lang);
    QFETCH(qint64, code);
    QFETCH(QString, text);
    m_lang->setup(lang);
    QCOMPARE(fent_sysmsg(code, *m_lang), text);
}

void TstMsgCode::everyNameHasGlossaryEntry()
{
    // A fresh glossary is built instead of using the one inside m_lang, so the check does not
    // depend on what Lang kept.
    const GlossTable g = build_glossary();
    // Every fault name, NO-ERR included, must have an entry; the name that fails is printed.
    for (const QString &name : ErrCodes())
        QVERIFY2(g.contains(name), qPrintable(name));
    QVERIFY(g.contains(SysCodes().value(SYS_CONN_ERR)));
}

QTEST_GUILESS_MAIN(TstMsgCode)
#include "tst_msgcode.moc"
