#pragma once
// Languages and glossary rendering. One Lang object serves the whole run
// (lang()); tests make their own. setup() runs on the GUI thread only; every
// other member may be called from any thread (fent runs on pool threads too):
// a language change builds the new state completely and swaps it in at once,
// so a reader always renders with one whole map.

#include "core/strfmt.h"
#include "i18n/glossrc.h"

#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <memory>
#include <utility>

struct LangProps
{
    const char *key;    // "en", "zh_tw", "zh_cn"
    const char *symbol; // shown on the language button (UTF-8)
    const char *name;   // UTF-8
    QLocale::Language language;
    QLocale::Territory territory;
};

inline constexpr int TOTAL_LANGS = 3;
inline constexpr int LANG_EN = 0;
inline constexpr int LANG_ZH_TW = 1;
inline constexpr int LANG_ZH_CN = 2;

// Index = the text's position in a glossary entry and the language id.
inline constexpr std::array<LangProps, TOTAL_LANGS> LANGS = {{
    {"en", "EN", "English", QLocale::English, QLocale::UnitedStates},
    {"zh_tw", "\u7e41", "\u7e41\u9ad4\u4e2d\u6587", QLocale::Chinese, QLocale::Taiwan},
    {"zh_cn", "\u7b80", "\u7b80\u4f53\u4e2d\u6587", QLocale::Chinese, QLocale::China},
}};

// Language index and key for an index (0 to 2) or a key in any letter case.
// Anything else (an unknown key, an index out of range, another type) gives
// English; an out-of-range index is logged.
std::pair<int, QString> get_lang_id_key(int lng);
std::pair<int, QString> get_lang_id_key(const QString &lng);
std::pair<int, QString> get_lang_id_key(const QVariant &lng);
inline std::pair<int, QString> get_lang_id_key(const char *lng)
{
    return get_lang_id_key(QString::fromUtf8(lng));
}

// The language a system locale name ("zh_TW", "de_DE", ...) starts in.
int lang_id_for_locale(const QString &locale_name);

// Current glossary map: key -> text in the current language.
using GlossMap = QHash<QString, QString>;

class Lang;

// Variants of fent with a record kind's names preset from the current map
// (e.g. job: vname = text of JOB, vid = text of ID_NO, unit = text of
// REC_UNIT, ps = text of PS_S). The caller's values win over the presets.
// They always replace placeholders. Any thread.
class GlosVars
{
public:
    explicit GlosVars(const Lang &lang) : m_lang(lang) {}

    QString job(const QString &ent, const GlosValues &values = {}) const;
    QString seq(const QString &ent, const GlosValues &values = {}) const;
    QString seqx(const QString &ent, const GlosValues &values = {}) const;
    QString step(const QString &ent, const GlosValues &values = {}) const;
    QString bc(const QString &ent, const GlosValues &values = {}) const;
    QString mbustool(const QString &ent, const GlosValues &values = {}) const;
    QString mds_tor_sp(const QString &ent, const GlosValues &values = {}) const;
    QString mds_sp_tor(const QString &ent, const GlosValues &values = {}) const;

    // The variant named `kind`; an unknown kind presets nothing.
    QString render(const QString &kind, const QString &ent, const GlosValues &values) const;

private:
    const Lang &m_lang;
};

class Lang
{
public:
    // `table` is the glossary with its build-configuration entries; the
    // first language follows `locale_name` (the system locale by default).
    explicit Lang(GlossTable table, const QString &locale_name = QLocale::system().name());
    Lang(const Lang &) = delete;
    Lang &operator=(const Lang &) = delete;

    int id() const { return state()->id; }
    QString key() const { return QString::fromLatin1(LANGS[state()->id].key); }
    QString symbol() const { return QString::fromUtf8(LANGS[state()->id].symbol); }
    QString name() const { return QString::fromUtf8(LANGS[state()->id].name); }
    QLocale locale() const { return state()->locale; }

    const GlossTable &glossrc() const { return m_glossrc; }
    GlossMap glos() const { return state()->glos; }
    const GlosVars &glosvars() const { return m_glosvars; }

    // Switches to `lng` (an index or a key, see get_lang_id_key), makes its
    // locale the application default and returns the new map. GUI thread.
    GlossMap setup(int lng = LANG_EN);
    GlossMap setup(const QString &lng);
    GlossMap setup(const QVariant &lng);
    GlossMap setup(const char *lng) { return setup(QString::fromUtf8(lng)); }

    // The key's text in the current language (the key itself when the
    // glossary lacks it); placeholders are replaced only when values are given.
    QString fent(const QString &ent, const GlosValues &values = {}) const;

    struct State
    {
        int id = LANG_EN;
        QLocale locale;
        GlossMap glos;
    };
    // The current state, whole; hold it to render several texts alike.
    std::shared_ptr<const State> state() const;

private:
    GlossMap apply(int id);

    const GlossTable m_glossrc;
    const GlosVars m_glosvars{*this};
    mutable QMutex m_mutex; // guards m_state (the pointer, not the state)
    std::shared_ptr<const State> m_state;
};

// The compiled-in glossary with the build configuration's QR-code image names
// and download pages (INFO_QRCODE_IMG, INFO_URL).
GlossTable build_glossary();

// The run's language object, made on first use from build_glossary() and the
// system locale. The program entry calls it before the Qt application exists.
Lang &lang();

// lang().fent(...)
QString fent(const QString &ent, const GlosValues &values = {});
