/*
 * Checks the glossary table: each key in a test-data list must exist in table order, and each
 * entry holds one text or three (English, traditional Chinese, simplified Chinese). Brace
 * placeholders must agree across languages, and chosen texts must match word for word. glossrc()
 * is the shared table, and glossrc_with_build_entries adds the two QR entries built from the lists
 * below. The slots also check that presets name existing keys, that a faulty JSON glossary reports
 * file and row while leaving the target table untouched, and that insert refuses entries of the
 * wrong size.
 */
#include "i18n/glosjson.h"
#include "i18n/glossrc.h"
#include "i18n/glosvars.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

// These lists become INFO_QRCODE_IMG and INFO_URL only in the table from
// glossrc_with_build_entries; glossrc() itself lacks both keys.
const QStringList QR_SRCS = {"en.png", "zh_tw.png", "zh_cn.png"};
const QStringList QR_URLS = {"https://example.com/tavo/en", "https://example.com/tavo/zh_tw",
                             "https://example.com/tavo/zh_cn"};

// The keys every screen may ask for, in table order.
QStringList listed_keys()
{
    // The key list comes from the test-data folder set at build time. An unreadable file yields an
    // empty list, which then fails the count of 666 rather than the read.
    QFile f(QStringLiteral(TAVO_TEST_DATA "/glossary_keys.txt"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList keys;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // Blank lines and surrounding whitespace are dropped, so a trailing newline adds no empty
        // key.
        if (!line.trimmed().isEmpty()) keys << QString::fromUtf8(line.trimmed());
    }
    return keys;
}

QSet<QString> placeholder_names(const QString &text)
{
    // Captures the name between braces and stops before an optional format spec: {act:.lower}
    // gives act and {used} gives used. Names hold no braces, whitespace or colons, and {} yields
    // an empty name.
    static const QRegularExpression re(QStringLiteral(R"(\{([^{}\s:]*)(?::[.:!]?\w+)?\})"));
    QSet<QString> names;
    for (auto it = re.globalMatch(text); it.hasNext();)
        names.insert(it.next().captured(1));
    return names;
}

} // namespace

class TstGlossary : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyListedKeyInOrder();
    void textsPerEntry();
    void placeholders();
    void repeatedRows();
    void journalEntries();
    void stationTexts();
    void textsAsWritten_data();
    void textsAsWritten();
    void presetsNameGlossaryKeys();
    void readErrors_data();
    void readErrors();
    void insertRejectsTwoTexts();
};

void TstGlossary::everyListedKeyInOrder()
{
    const QStringList keys = listed_keys();
    // 666 listed keys; the 26 one-text and 640 three-text counts in textsPerEntry add up to the
    // same total, so every listed entry has one or three texts.
    QCOMPARE(keys.size(), 666);
    const GlossTable t = glossrc_with_build_entries(QR_SRCS, QR_URLS);
    QStringList missing;
    for (const QString &k : keys) {
        if (!t.contains(k)) missing << k;
    }
    QCOMPARE(missing, QStringList());
    // Listed keys keep the table's order; the journal additions follow them.
    QStringList ordered;
    // Keeping only listed keys from the table's order and comparing with the file proves their
    // relative order, while other keys may sit between them.
    for (const QString &k : t.keys()) {
        if (keys.contains(k)) ordered << k;
    }
    QCOMPARE(ordered, keys);
    QVERIFY(!glossrc().contains("INFO_QRCODE_IMG"));
    QVERIFY(!glossrc().contains("INFO_URL"));
}

void TstGlossary::textsPerEntry()
{
    const GlossTable t = glossrc_with_build_entries(QR_SRCS, QR_URLS);
    int one = 0;
    int three = 0;
    for (const QString &k : listed_keys()) {
        const QStringList e = t.entry(k);
        if (e.size() == 1)
            ++one;
        else if (e.size() == 3)
            ++three;
    }
    QCOMPARE(one, 26);
    QCOMPARE(three, 640);
    QCOMPARE(t.entry("ERR-SWITCH-CONFIG"),
             QStringList{"An other switch is engaged than configurated"});
    // A one-text entry may be an empty string. A three-text entry may leave a language empty, as
    // REC_UNIT does for English and PS_S for both Chinese texts.
    QCOMPARE(t.entry("NO-ERR"), QStringList{""});
    QCOMPARE(t.entry("REC_UNIT"), (QStringList{"", "筆", "笔"}));
    QCOMPARE(t.entry("PS_S"), (QStringList{"s", "", ""}));
    QCOMPARE(t.entry("INFO_QRCODE_IMG"), QR_SRCS);
    QCOMPARE(t.entry("INFO_URL"), QR_URLS);
    // Only the two rich-text entries begin with markup.
    QStringList rich;
    for (const QString &k : t.keys()) {
        for (const QString &s : t.entry(k)) {
            // Any text starting with '<' marks the key as rich. The break lists each key once, and
            // comparing with an ordered list also fixes the two keys' table order.
            if (s.startsWith('<')) {
                rich << k;
                break;
            }
        }
    }
    QCOMPARE(rich, (QStringList{"DISK_SPACE_WARN", "TOOLIMG_SPEC_PATN"}));
}

void TstGlossary::placeholders()
{
    const GlossTable t = glossrc_with_build_entries(QR_SRCS, QR_URLS);
    int with = 0;
    for (const QString &k : listed_keys()) {
        const QStringList e = t.entry(k);
        // The first (English) text's placeholder names are the set every other language must
        // match. MSG_DEL_N_REC_CONFIRM is exempt from matching and must only contain n and vname
        // in each text.
        QSet<QString> first = placeholder_names(e.first());
        bool any = !first.isEmpty();
        for (const QString &s : e) {
            const QSet<QString> names = placeholder_names(s);
            any = any || !names.isEmpty();
            // English adds the plural ending where Chinese uses a measure word.
            if (k == QLatin1String("MSG_DEL_N_REC_CONFIRM")) {
                QVERIFY(names.contains("n") && names.contains("vname"));
                continue;
            }
            if (names != first)
                QFAIL(
                    qPrintable(QStringLiteral("%1: placeholders differ between languages").arg(k)));
        }
        // A key counts once if any of its texts has a placeholder, giving 67 listed keys.
        if (any) ++with;
    }
    QCOMPARE(with, 67);
    QStringList lowered;
    for (const QString &k : t.keys()) {
        for (const QString &s : t.entry(k)) {
            // ":.lower}" finds texts that apply the lower format to a placeholder; four keys, in
            // table order.
            if (s.contains(QLatin1String(":.lower}"))) {
                lowered << k;
                break;
            }
        }
    }
    QCOMPARE(lowered, (QStringList{"FIELD_SET_VN1_BUT_NO_VN2", "CFG_ACT_DONE", "CFG_ACT_ERR",
                                   "CFG_ACT_WARN"}));
}

void TstGlossary::repeatedRows()
{
    const GlossTable &t = glossrc();
    // The table's rows and the texts added since: job pages 2, store
    // failures and start-up boxes 5, tool images 2, the result road 11, the
    // tool port that cannot be opened 1, the password waits and the gate's
    // closing 4, a tool without a status report yet 1.
    QCOMPARE(t.rows(), qsizetype(665 + 26));
    // rows counts every row read and size the distinct keys, so 691 minus 688 leaves three
    // repeated rows. SWITCH, TIME and DELAY_TIME are checked below.
    QCOMPARE(t.size(), qsizetype(662 + 26));
    QCOMPARE(t.entry("SWITCH"), (QStringList{"Switch", "開啟", "打开"}));
    QCOMPARE(t.entry("TIME"), (QStringList{"Time", "時間", "时间"}));
    QCOMPARE(t.entry("DELAY_TIME"), (QStringList{"Delay Time", "延遲時間", "延迟时间"}));
    // SWITCH's place in key order is pinned directly after COPY.
    QCOMPARE(t.keys().indexOf("SWITCH"), t.keys().indexOf("COPY") + 1);
}

void TstGlossary::journalEntries()
{
    const GlossTable &t = glossrc();
    // Both entries have three texts, and each text uses only the name placeholder.
    for (const char *k : {"EVT_TOOL_FACTORY_RESET", "EVT_TOOL_WIFI_RESET"}) {
        const QStringList e = t.entry(QString::fromLatin1(k));
        QCOMPARE(e.size(), 3);
        for (const QString &s : e)
            QCOMPARE(placeholder_names(s), QSet<QString>{"name"});
    }
}

void TstGlossary::stationTexts()
{
    // The station's own words where the table has none: the start-up boxes'
    // buttons, the store's failures and a tool that has not reported its
    // status yet, in every language.
    const GlossTable &t = glossrc();
    // YES and NO carry the same word in both Chinese columns.
    QCOMPARE(t.entry("YES"), (QStringList{"Yes", "是", "是"}));
    QCOMPARE(t.entry("NO"), (QStringList{"No", "否", "否"}));
    for (const char *k :
         {"ERR_STORE_READ", "ERR_STORE_SAVE", "ERR_STORE_DELETE", "TOOL_NO_STATUS_YET"}) {
        const QStringList e = t.entry(QString::fromLatin1(k));
        QCOMPARE(e.size(), 3);
        for (const QString &s : e)
            QVERIFY(placeholder_names(s).isEmpty());
    }
    // The password waits and the gate's closing, with their values.
    const QList<std::pair<const char *, QSet<QString>>> access{{"PWD_WAIT", {"val"}},
                                                               {"GATE_TOOL_LEFT", {}},
                                                               {"GATE_ACT_LAPSED", {"name"}},
                                                               {"GATE_TIMED_OUT", {}}};
    // Every language must use exactly the listed placeholder set, so an empty set means no
    // placeholder at all.
    for (const auto &[k, names] : access) {
        const QStringList e = t.entry(QString::fromLatin1(k));
        QCOMPARE(e.size(), 3);
        for (const QString &s : e)
            QCOMPARE(placeholder_names(s), names);
    }
}

void TstGlossary::textsAsWritten_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("texts");
    // Texts that screens, files and logs rely on word for word, odd
    // spellings and mixed scripts included.
    QTest::newRow("range unknown")
        << "FIELD_RANGE_CANNOT_GET"
        << QStringList{"Unable to get range value", "無法取得範圍值", "无法取得范围值"};
    QTest::newRow("inner quotes") << "EVT_TOOL_NAME_SAVE"
                                  << QStringList{"Renamed tool {name} to \"{val}\".",
                                                 "工具 {name} 更新名稱為 \"{val}\"。",
                                                 "工具 {name} 更新名称为 \"{val}\"。"};
    QTest::newRow("traditional word in simplified")
        << "MSG_CHANGE_REC_DONE"
        << QStringList{"{vname} changed successfully", "變更{vname}完成", "變更{vname}完成"};
    QTest::newRow("mixed simplified")
        << "REC_ERROR" << QStringList{"Record content error.", "記錄資料錯誤", "记录數據错误"};
    QTest::newRow("simplified in traditional")
        << "ERR-STEP-NOT-REC"
        << QStringList{"ERR-STEP-NOT-REC", "步骤数设置不一致", "步骤数设置不一致"};
    QTest::newRow("trailing blank")
        << "START_WORK" << QStringList{"Start Working ", "開始作業", "开始作业"};
    QTest::newRow("typo kept") << "TEXT_MSG" << QStringList{"Text Messgae", "文字訊息", "文字讯息"};
    QTest::newRow("line break") << "CFG_ACT_WARN"
                                << QStringList{
                                       "App will restart after config {act:.lower}.\nContinue ?",
                                       "{act}設定檔後會重啟 APP\n要繼續嗎?",
                                       "{act}设定档后会重启 APP\n要继续吗?"};
    QTest::newRow("one text") << "DISK_USAGE_VOL" << QStringList{"{used} GB ({used_ratio}%)"};
}

void TstGlossary::textsAsWritten()
{
    QFETCH(QString, key);
    QFETCH(QStringList, texts);
    QCOMPARE(glossrc().entry(key), texts);
}

void TstGlossary::presetsNameGlossaryKeys()
{
    const GlossTable &t = glossrc();
    // Eight presets. Each key a preset names must exist in glossrc(), and a failure message shows
    // the preset kind and the key.
    QCOMPARE(glosvar_presets().size(), 8);
    for (const GlosVarPreset &p : glosvar_presets()) {
        for (const auto &[name, key] : p.names)
            QVERIFY2(t.contains(key), qPrintable(p.kind + ": " + key));
    }
    QVERIFY(glosvar_preset("bc"));
    // The bc preset's second name maps to the key "NO.", and an unknown kind returns nullptr.
    QCOMPARE(glosvar_preset("bc")->names.at(1).second, QStringLiteral("NO."));
    QCOMPARE(glosvar_preset("none"), nullptr);
}

void TstGlossary::readErrors_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");
    // Messages name the file passed to glosjson_read and, for row faults, a 1-based row: the
    // second element 5 is reported as row 2. The first input is 10 bytes long, matching offset 10.
    QTest::newRow("bad json") << QByteArray("[[\"A\", \"a\"")
                              << "Glossary t.json: bad JSON at offset 10: unterminated string";
    QTest::newRow("object") << QByteArray("{}") << "Glossary t.json: not an array of rows";
    QTest::newRow("row not array")
        << QByteArray("[[\"A\",\"a\"], 5]") << "Glossary t.json, row 2: not an array";
    // Two texts after the key are refused, and the count in the message includes the key, hence 3
    // items.
    QTest::newRow("two texts")
        << QByteArray("[[\"A\",\"a\",\"b\"]]")
        << "Glossary t.json, row 1: expected a key and 1 or 3 texts, found 3 items";
    QTest::newRow("number text") << QByteArray("[[\"A\",1]]")
                                 << "Glossary t.json, row 1: every item must be a text";
    QTest::newRow("empty key") << QByteArray("[[\"\",\"a\"]]")
                               << "Glossary t.json, row 1: empty key";
}

void TstGlossary::readErrors()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    // KEEP is inserted first so the checks after the catch can show that a failed read neither
    // clears existing rows nor adds earlier good rows.
    GlossTable t;
    t.insert("KEEP", {"kept"});
    try {
        glosjson_read(json, QStringLiteral("t.json"), t);
        QFAIL("no error");
    } catch (const GlossError &e) {
        QCOMPARE(e.message(), error);
    }
    // A faulty file adds nothing, not even the good rows before the fault.
    QCOMPARE(t.keys(), QStringList{"KEEP"});
    QCOMPARE(t.rows(), qsizetype(1));
}

void TstGlossary::insertRejectsTwoTexts()
{
    GlossTable t;
    // Two texts or none both throw, and the table keeps size and rows at 0.
    QVERIFY_THROWS_EXCEPTION(GlossError, t.insert("A", {"a", "b"}));
    QVERIFY_THROWS_EXCEPTION(GlossError, t.insert("A", {}));
    QCOMPARE(t.size(), qsizetype(0));
    QCOMPARE(t.rows(), qsizetype(0));
}

QTEST_GUILESS_MAIN(TstGlossary)
#include "tst_glossary.moc"
