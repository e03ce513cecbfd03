/*
 * Tests the language layer: a Lang built from a glossary table and a locale picks a language id,
 * and setup switches it by id, key string or QVariant, returning that language's glossary map and
 * setting the default QLocale. fent looks a key up in the current map and fills {name}
 * placeholders from a value hash, while GlosVars renders the same entries with preset names for a
 * record kind. Every test except runObject builds its own Lang from full_table(), so no test
 * depends on another's setup calls. The data rows map en, zh_tw and zh_cn to ids 0, 1 and 2, and
 * unknown input falls back to 0.
 */
#include "core/appdefs.h"
#include "core/lang.h"
#include "i18n/glosjson.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Image names and URLs in language id order; each list needs one item per language, since
// glossrc_with_build_entries throws GlossError for a one-item list.
const QStringList QR_SRCS = {"en.png", "zh_tw.png", "zh_cn.png"};
const QStringList QR_URLS = {"https://example.com/tavo/en", "https://example.com/tavo/zh_tw",
                             "https://example.com/tavo/zh_cn"};

// A fresh glossary with the build-time INFO_QRCODE_IMG and INFO_URL entries added, so each Lang
// starts from an unshared copy.
GlossTable full_table()
{
    return glossrc_with_build_entries(QR_SRCS, QR_URLS);
}

} // namespace

class TstLang : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void langIdKey_data();
    void langIdKey();
    void langIdKeyVariant();
    void firstLanguage_data();
    void firstLanguage();
    void setupSwitches();
    void setupOutOfRangeIsEnglish();
    void unknownKey();
    void noValuesKeepsBraces();
    void realsInPlaceholders();
    void modifierAcrossLanguages();
    void switchLaterRowWins();
    void oneTextEntriesEverywhere();
    void englishFallback();
    void glosVars_data();
    void glosVars();
    void glosVarsCallerWins();
    void fasnOutHeader();
    void toolRegSwap();
    void buildConfigEntries();
    void concurrentRendering();
    void runObject();
};

// The string form matches case-insensitively and returns the lowercase key, so ZH_CN gives 2 with
// key zh_cn; unknown or empty strings give id 0 with key en.
void TstLang::langIdKey_data()
{
    QTest::addColumn<QString>("lng");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("key");
    QTest::newRow("en") << "en" << 0 << "en";
    QTest::newRow("zh_tw") << "zh_tw" << 1 << "zh_tw";
    QTest::newRow("upper zh_CN") << "ZH_CN" << 2 << "zh_cn";
    QTest::newRow("mixed Zh_Tw") << "Zh_Tw" << 1 << "zh_tw";
    QTest::newRow("unknown") << "de" << 0 << "en";
    QTest::newRow("empty") << "" << 0 << "en";
}

void TstLang::langIdKey()
{
    QFETCH(QString, lng);
    QFETCH(int, id);
    QFETCH(QString, key);
    const auto [gid, gkey] = get_lang_id_key(lng);
    QCOMPARE(gid, id);
    QCOMPARE(gkey, key);
}

// In the QVariant overload, an int in range picks that id. Ints out of range (3, -1, or 1 << 40,
// which does not fit an int), a null variant and a double all give 0. A string variant goes
// through the string lookup, so ZH_TW gives 1.
void TstLang::langIdKeyVariant()
{
    QCOMPARE(get_lang_id_key(2).second, QStringLiteral("zh_cn"));
    QCOMPARE(get_lang_id_key(3).first, 0);
    QCOMPARE(get_lang_id_key(-1).first, 0);
    QCOMPARE(get_lang_id_key(QVariant(qint64(1))).first, 1);
    QCOMPARE(get_lang_id_key(QVariant(qint64(1) << 40)).first, 0);
    QCOMPARE(get_lang_id_key(QVariant(QStringLiteral("ZH_TW"))).first, 1);
    QCOMPARE(get_lang_id_key(QVariant()).first, 0);
    QCOMPARE(get_lang_id_key(QVariant(1.0)).first, 0);
}

// Only zh_TW maps to 1 and only zh_CN to 2; other Chinese regions such as zh_HK, other languages
// and the C locale fall back to English.
void TstLang::firstLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("id");
    QTest::newRow("zh_TW") << "zh_TW" << 1;
    QTest::newRow("zh_CN") << "zh_CN" << 2;
    QTest::newRow("zh_HK") << "zh_HK" << 0;
    QTest::newRow("de_DE") << "de_DE" << 0;
    QTest::newRow("en_US") << "en_US" << 0;
    QTest::newRow("C") << "C" << 0;
}

void TstLang::firstLanguage()
{
    QFETCH(QString, locale);
    QFETCH(int, id);
    QCOMPARE(lang_id_for_locale(locale), id);
    Lang l(full_table(), locale);
    QCOMPARE(l.id(), id);
    // LANGS is indexed by id, so its key must agree with the id the constructor chose from the
    // locale.
    QCOMPARE(l.key(), QString::fromLatin1(LANGS[id].key));
}

// setup returns the new language's map, which equals glos() and has one entry per glossrc key. It
// also sets the application default QLocale, checked here through a default-constructed QLocale.
void TstLang::setupSwitches()
{
    Lang l(full_table(), QStringLiteral("en_US"));
    QCOMPARE(l.fent("CANCEL"), QStringLiteral("Cancel"));
    const GlossMap m = l.setup(QStringLiteral("zh_tw"));
    QCOMPARE(l.id(), 1);
    QCOMPARE(l.symbol(), QStringLiteral("繁"));
    QCOMPARE(l.name(), QStringLiteral("繁體中文"));
    QCOMPARE(l.locale(), QLocale(QLocale::Chinese, QLocale::Taiwan));
    QCOMPARE(QLocale(), l.locale());
    QCOMPARE(m.value("CANCEL"), QStringLiteral("取消"));
    QCOMPARE(l.glos(), m);
    QCOMPARE(m.size(), l.glossrc().size());
    l.setup(2);
    QCOMPARE(l.key(), QStringLiteral("zh_cn"));
    QCOMPARE(l.symbol(), QStringLiteral("简"));
    QCOMPARE(l.fent("DELETE"), QStringLiteral("删除"));
    l.setup("ZH_TW");
    QCOMPARE(l.id(), 1);
    QCOMPARE(get_lang_id_key("zh_cn").first, 2);
    l.setup(QVariant(qint64(0)));
    QCOMPARE(l.name(), QStringLiteral("English"));
    // Switching back to id 0 also resets the default locale to English, United States.
    QCOMPARE(QLocale(), QLocale(QLocale::English, QLocale::UnitedStates));
}

// An id out of range or an unknown key selects English instead of keeping the previous language,
// so setup(2) followed by setup("xx") ends at id 0.
void TstLang::setupOutOfRangeIsEnglish()
{
    Lang l(full_table(), QStringLiteral("zh_TW"));
    l.setup(7);
    QCOMPARE(l.id(), 0);
    QCOMPARE(l.fent("CLOSE"), QStringLiteral("Close"));
    l.setup(2);
    l.setup(QStringLiteral("xx"));
    QCOMPARE(l.id(), 0);
}

// A missing key renders as the key itself, with its placeholders still filled from the values, so
// NO_SUCH_{n} with n set to 4 becomes NO_SUCH_4.
void TstLang::unknownKey()
{
    Lang l(full_table(), QStringLiteral("zh_TW"));
    QCOMPARE(l.fent("NO_SUCH_KEY"), QStringLiteral("NO_SUCH_KEY"));
    QCOMPARE(l.fent("NO_SUCH_{n}"), QStringLiteral("NO_SUCH_{n}"));
    QCOMPARE(l.fent("NO_SUCH_{n}", {{"n", 4}}), QStringLiteral("NO_SUCH_4"));
}

// Placeholders without a matching value stay as written, braces included, and so does one with a
// modifier such as {vname1:.lower}.
void TstLang::noValuesKeepsBraces()
{
    Lang l(full_table(), QStringLiteral("en_US"));
    QCOMPARE(l.fent("MSG_ADD_REC_DONE"), QStringLiteral("{vname} added successfully"));
    QCOMPARE(l.fent("MSG_ADD_REC_DONE", {{"vname", "Job"}}),
             QStringLiteral("Job added successfully"));
    QCOMPARE(l.fent("FIELD_SET_VN1_BUT_NO_VN2", {{"vname2", "Master Downshift Speed"}}),
             QStringLiteral(
                 "When the {vname1:.lower} is set, the master downshift speed must not be zero"));
    // A value never brings in a placeholder of its own.
    QCOMPARE(l.fent("EVT_TOOL_CONN", {{"name", "{val}"}, {"val", "10.0.0.2"}}),
             QStringLiteral("Tool {val} (10.0.0.2) connected."));
}

// A whole real keeps its .0, so 12.0 and 10.0 print as written, and 0.12 prints unrounded. Ints
// and qint64 print plainly, so cur 1 and tot 3 give Page 1 of 3.
void TstLang::realsInPlaceholders()
{
    Lang l(full_table(), QStringLiteral("en_US"));
    QCOMPARE(l.fent("ERR_VAL_RNG_U", {{"vname", "Target Torque"},
                                      {"val", 12.0},
                                      {"rng0", 0.5},
                                      {"rng1", 10.0},
                                      {"unit", "N.m"}}),
             QStringLiteral("The Target Torque 12.0 is out of 0.5 to 10.0 N.m"));
    QCOMPARE(l.fent("FIELD_TOR_LO_HI_TOO_CLOSE", {{"val", 0.12}}),
             QStringLiteral("High / low torque limit gap must be greater than or equal to 0.12"));
    QCOMPARE(l.fent("PAGE_INFO", {{"cur", 1}, {"tot", qint64(3)}}), QStringLiteral("Page 1 of 3"));
}

// The act value is itself a fent result, so after setup(2) both the template and the inserted word
// come from the zh_cn map.
void TstLang::modifierAcrossLanguages()
{
    Lang l(full_table(), QStringLiteral("en_US"));
    QCOMPARE(l.fent("CFG_ACT_DONE", {{"act", l.fent("EXPORT")}}),
             QStringLiteral("Config export done"));
    l.setup(2);
    QCOMPARE(l.fent("CFG_ACT_DONE", {{"act", l.fent("EXPORT")}}), QStringLiteral("设定档导出完成"));
}

// SWITCH has more than one row in the source, and the later row's texts are the ones each language
// renders.
void TstLang::switchLaterRowWins()
{
    Lang l(full_table(), QStringLiteral("en_US"));
    QCOMPARE(l.fent("SWITCH"), QStringLiteral("Switch"));
    l.setup(1);
    QCOMPARE(l.fent("SWITCH"), QStringLiteral("開啟"));
    l.setup(2);
    QCOMPARE(l.fent("SWITCH"), QStringLiteral("打开"));
    // The key keeps the place of its first row, right after COPY.
    const QStringList keys = l.glossrc().keys();
    QCOMPARE(keys.indexOf("SWITCH"), keys.indexOf("COPY") + 1);
}

// Keys whose entry has a single text render that same text in every language; ERR-SWITCH-CONFIG
// therefore gives English text under zh_cn.
void TstLang::oneTextEntriesEverywhere()
{
    Lang l(full_table(), QStringLiteral("en_US"));
    QStringList one;
    for (const QString &k : l.glossrc().keys()) {
        if (l.glossrc().entry(k).size() == 1) one << k;
    }
    QVERIFY(one.contains("OK"));
    QVERIFY(one.contains("WARN"));
    QVERIFY(one.contains("ERR-SWITCH-CONFIG"));
    QList<GlossMap> maps;
    // Collecting setup(i) for each id in turn makes maps[i] the glossary of language i.
    for (int i = 0; i < TOTAL_LANGS; ++i)
        maps << l.setup(i);
    for (const QString &k : one) {
        QCOMPARE(maps[1].value(k), maps[0].value(k));
        QCOMPARE(maps[2].value(k), maps[0].value(k));
    }
    QCOMPARE(maps[2].value("ERR-SWITCH-CONFIG"),
             QStringLiteral("An other switch is engaged than configurated"));
    QCOMPARE(maps[1].value("NO-ERR"), QString(""));
}

// GlossTable::text falls back to the first text when the id is past the end of the entry or
// negative, and returns a null string for an absent key. A one-text entry therefore serves every
// id, as the zh_CN Lang shows.
void TstLang::englishFallback()
{
    GlossTable t;
    t.insert("ONE", {"only"});
    t.insert("THREE", {"en", "tw", "cn"});
    QCOMPARE(t.text("ONE", 2), QStringLiteral("only"));
    QCOMPARE(t.text("THREE", 5), QStringLiteral("en"));
    QCOMPARE(t.text("THREE", -1), QStringLiteral("en"));
    QVERIFY(t.text("NONE", 0).isNull());
    Lang l(t, QStringLiteral("zh_CN"));
    QCOMPARE(l.fent("ONE"), QStringLiteral("only"));
    QCOMPARE(l.fent("THREE"), QStringLiteral("cn"));
}

// Each row renders an entry with the presets of a record kind; kind bc with n 3 gives Delete 3
// Barcodes, and with one val the singular Barcode. mds_tor_sp and mds_sp_tor swap which name fills
// vname1 and vname2. An unknown kind adds no presets, so {vname} stays.
void TstLang::glosVars_data()
{
    QTest::addColumn<int>("lang");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("ent");
    QTest::addColumn<QVariantHash>("values");
    QTest::addColumn<QString>("expected");

    QTest::newRow("job deleted") << 0 << "job"
                                 << "MSG_DEL_REC_DONE" << QVariantHash{}
                                 << "Job deleted successfully";
    QTest::newRow("seq deleted tw") << 1 << "seq"
                                    << "MSG_DEL_REC_DONE" << QVariantHash{} << "刪除工序完成";
    QTest::newRow("seq one") << 0 << "seq"
                             << "MSG_DEL_REC_CONFIRM" << QVariantHash{{"val", 3}}
                             << "Delete No. 3 Seq. ?";
    QTest::newRow("steps several")
        << 0 << "step"
        << "MSG_DEL_N_REC_CONFIRM" << QVariantHash{{"n", 2}, {"val", "1, 4"}}
        << "Delete 2 Steps (No. 1, 4) ?";
    QTest::newRow("barcodes several")
        << 0 << "bc"
        << "MSG_DEL_N_REC_CONFIRM" << QVariantHash{{"n", 3}, {"val", "1, 2, 5"}}
        << "Delete 3 Barcodes (No. 1, 2, 5) ?";
    QTest::newRow("barcodes several cn")
        << 2 << "bc"
        << "MSG_DEL_N_REC_CONFIRM" << QVariantHash{{"n", 3}, {"val", "1, 2, 5"}}
        << "要删除 3 笔条码 (No. 1, 2, 5) 吗？";
    QTest::newRow("barcode one") << 0 << "bc"
                                 << "MSG_DEL_REC_CONFIRM" << QVariantHash{{"val", 3}}
                                 << "Delete No. 3 Barcode ?";
    QTest::newRow("mapping added")
        << 0 << "mbustool"
        << "MSG_ADD_REC_DONE" << QVariantHash{} << "Tool Mapping added successfully";
    QTest::newRow("sequence copy") << 0 << "seqx"
                                   << "COPY_SOME" << QVariantHash{} << "Copy Sequence";
    QTest::newRow("step new") << 0 << "step"
                              << "NEW_ITEM" << QVariantHash{} << "New Step";
    QTest::newRow("mds tor sp")
        << 0 << "mds_tor_sp"
        << "FIELD_SET_VN1_BUT_NO_VN2" << QVariantHash{}
        << "When the master downshift torque is set, the master downshift speed must not be zero";
    QTest::newRow("mds sp tor")
        << 0 << "mds_sp_tor"
        << "FIELD_NO_VN1_BUT_SET_VN2" << QVariantHash{}
        << "When the Master Downshift Speed is zero, the Master Downshift Torque must not be set";
    QTest::newRow("unknown kind") << 0 << "nothing"
                                  << "MSG_ADD_REC_DONE" << QVariantHash{}
                                  << "{vname} added successfully";
}

// A fresh Lang per row, switched to the row's language before rendering, so rows do not depend on
// each other's order.
void TstLang::glosVars()
{
    QFETCH(int, lang);
    QFETCH(QString, kind);
    QFETCH(QString, ent);
    QFETCH(QVariantHash, values);
    QFETCH(QString, expected);
    Lang l(full_table(), QStringLiteral("en_US"));
    l.setup(lang);
    QCOMPARE(l.glosvars().render(kind, ent, values), expected);
}

// Values passed by the caller override the presets: job with vname Recipe renders Recipe, not the
// job name. The named helpers render with their own kind, and seq and seqx differ only in the name
// they fill.
void TstLang::glosVarsCallerWins()
{
    Lang l(full_table(), QStringLiteral("en_US"));
    // Held by reference across the later setup(1), so the GlosVars object must stay valid and tied
    // to this Lang after a switch.
    const GlosVars &gv = l.glosvars();
    QCOMPARE(gv.job("MSG_ADD_REC_DONE", {{"vname", "Recipe"}}),
             QStringLiteral("Recipe added successfully"));
    QCOMPARE(gv.seq("MSG_UPDATE_REC_DONE"), QStringLiteral("Seq. updated successfully"));
    QCOMPARE(gv.seqx("MSG_UPDATE_REC_DONE"), QStringLiteral("Sequence updated successfully"));
    QCOMPARE(gv.step("MSG_COPY_REC_DONE"), QStringLiteral("Step copied successfully"));
    QCOMPARE(gv.bc("MSG_CHANGE_REC_DONE"), QStringLiteral("Barcode changed successfully"));
    QCOMPARE(gv.mbustool("MSG_DEL_REC_DONE"), QStringLiteral("Tool Mapping deleted successfully"));
    QCOMPARE(gv.mds_tor_sp("NO_SUCH_{vname1}"), QStringLiteral("NO_SUCH_Master Downshift Torque"));
    QCOMPARE(gv.mds_sp_tor("NO_SUCH_{vname1}"), QStringLiteral("NO_SUCH_Master Downshift Speed"));
    // The presets follow the language of the moment.
    l.setup(1);
    QCOMPARE(gv.job("MSG_ADD_REC_DONE"), QStringLiteral("新增工作完成"));
}

// FASN_OUT_HEADER is one comma-separated line that must split into 44 non-empty columns in each
// language, so all three translations keep the same column count.
void TstLang::fasnOutHeader()
{
    Lang l(full_table(), QStringLiteral("en_US"));
    for (int i = 0; i < TOTAL_LANGS; ++i) {
        l.setup(i);
        const QStringList cols = l.fent("FASN_OUT_HEADER").split(',');
        QCOMPARE(cols.size(), 44);
        for (const QString &c : cols)
            QVERIFY(!c.isEmpty());
        if (i == 0) {
            QCOMPARE(cols.first(), QStringLiteral("System Number"));
            QCOMPARE(cols.last(), QStringLiteral("Total Screw Count"));
        } else if (i == 1) {
            QCOMPARE(cols.first(), QStringLiteral("流水號"));
            QCOMPARE(cols.last(), QStringLiteral("總鎖附顆數"));
        } else {
            QCOMPARE(cols.at(1), QStringLiteral("工具数据流水号"));
            QCOMPARE(cols.last(), QStringLiteral("總擰緊顆數"));
        }
    }
}

// Each language places the same two values in its own sentence, so one value hash serves all
// three.
void TstLang::toolRegSwap()
{
    Lang l(full_table(), QStringLiteral("en_US"));
    const GlosValues v{{"val1", 1}, {"val2", 3}};
    QCOMPARE(l.fent("EVT_TOOL_REG_SWAP", v),
             QStringLiteral("Exchange tool numbers between #1 and #3."));
    l.setup(1);
    QCOMPARE(l.fent("EVT_TOOL_REG_SWAP", v), QStringLiteral("交換工具編號 #1 與 #3。"));
    l.setup(2);
    QCOMPARE(l.fent("EVT_TOOL_REG_SWAP", v), QStringLiteral("交换工具编号 #1 与 #3。"));
}

// The build entries take their text per language from the given lists and come last in key order,
// INFO_QRCODE_IMG then INFO_URL.
void TstLang::buildConfigEntries()
{
    Lang l(full_table(), QStringLiteral("zh_TW"));
    QCOMPARE(l.fent("INFO_QRCODE_IMG"), QStringLiteral("zh_tw.png"));
    QCOMPARE(l.fent("INFO_URL"), QR_URLS.at(1));
    l.setup(0);
    QCOMPARE(l.fent("INFO_QRCODE_IMG"), QStringLiteral("en.png"));
    const QStringList keys = l.glossrc().keys();
    QCOMPARE(keys.mid(keys.size() - 2), (QStringList{"INFO_QRCODE_IMG", "INFO_URL"}));
    QVERIFY_THROWS_EXCEPTION(GlossError, glossrc_with_build_entries({"en.png"}, QR_URLS));
}

// Four reader threads read state() and call fent while the main thread switches between en and
// zh_cn. A text outside the two allowed, or a state whose CANCEL and SAVE come from different
// languages, counts as bad. The test therefore needs each state to hold one language's map as a
// whole while setup replaces it.
void TstLang::concurrentRendering()
{
    Lang l(full_table(), QStringLiteral("en_US"));
    const QStringList allowed = {"Cancel", "取消"};
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const auto st = l.state();
                const QString a = st->glos.value("CANCEL");
                const QString b = st->glos.value("SAVE");
                // One state is one language: both texts agree.
                if (!allowed.contains(a) || (a == "Cancel") != (b == "Save")) ++bad;
                if (!allowed.contains(l.fent("CANCEL"))) ++bad;
            }
        });
    }
    // Odd rounds select zh_cn and even rounds en, so 300 rounds end at i = 299 on zh_cn.
    for (int i = 0; i < 300; ++i)
        l.setup(i % 2 ? QStringLiteral("zh_cn") : QStringLiteral("en"));
    stop = true;
    for (auto &th : readers)
        th.join();
    QCOMPARE(bad.load(), 0);
}

// lang() returns the same object on every call, and the free fent renders through it. Its glossary
// carries the URLs from VENDOR_CONFIG, and the test ends by setting it back to id 0.
void TstLang::runObject()
{
    Lang &l = lang();
    QCOMPARE(&lang(), &l);
    QCOMPARE(l.glossrc().entry("INFO_QRCODE_IMG"),
             (QStringList{"en.png", "zh_tw.png", "zh_cn.png"}));
    QCOMPARE(l.glossrc().entry("INFO_URL").at(2),
             QString::fromUtf8(VENDOR_CONFIG.vendor_qrcode_urls[2]));
    l.setup(1);
    QCOMPARE(fent("CLOSE"), QStringLiteral("關閉"));
    QCOMPARE(fent("EVT_TOOL_WIFI_RESET", {{"name", "T01"}}),
             QStringLiteral("工具 T01 Wi-Fi 設定重置。"));
    l.setup(0);
    QCOMPARE(fent("EVT_TOOL_FACTORY_RESET", {{"name", "T01"}}),
             QStringLiteral("Tool T01 restored to factory settings."));
}

QTEST_GUILESS_MAIN(TstLang)
#include "tst_lang.moc"
