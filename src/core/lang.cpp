/*
 * Turns language indexes, keys and variants into a language id and renders glossary entries in the
 * current language. Lang::apply builds a whole State apart (id, locale, and each key's text for
 * that id), then swaps the shared pointer under the mutex. Readers copy the pointer through
 * state() and render from that one snapshot. Each GlosVars method names a record kind; render
 * merges that kind's preset names with the caller's values.
 */
#include "core/lang.h"

#include "core/appdefs.h"
#include "core/debug.h"
#include "i18n/glosvars.h"

#include <QMutexLocker>

std::pair<int, QString> get_lang_id_key(int lng)
{
    // Both 3 and -1 log a warning and give {0, "en"}.
    if (lng < 0 || lng >= TOTAL_LANGS) {
        peekwarn("Language index", lng, "out of range, English used");
        lng = LANG_EN;
    }
    return {lng, QString::fromLatin1(LANGS[lng].key)};
}

std::pair<int, QString> get_lang_id_key(const QString &lng)
{
    // Matching ignores case, so "ZH_TW" gives {1, "zh_tw"}; an unknown key falls back to English
    // without a warning.
    const QString k = lng.toLower();
    for (int i = 0; i < TOTAL_LANGS; ++i) {
        if (k == QLatin1String(LANGS[i].key)) return {i, k};
    }
    return {LANG_EN, QString::fromLatin1(LANGS[LANG_EN].key)};
}

std::pair<int, QString> get_lang_id_key(const QVariant &lng)
{
    switch (lng.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort: {
        bool ok = false;
        const qlonglong v = lng.toLongLong(&ok);
        // The range is checked on the 64-bit value before narrowing, so 4294967297 becomes -1
        // (warned, English) rather than int 1.
        return get_lang_id_key(ok && v >= 0 && v < TOTAL_LANGS ? int(v) : -1);
    }
    case QMetaType::QString:
        return get_lang_id_key(lng.toString());
    default:
        // Other types, such as a double or an invalid variant, go through the empty string and
        // give English silently.
        return get_lang_id_key(QString());
    }
}

int lang_id_for_locale(const QString &locale_name)
{
    const QString k = locale_name.toLower();
    // Only the two Chinese locales are recognised: "zh_TW" lowercases to "zh_tw"; "zh_HK" or
    // "de_DE" give English.
    if (k == QLatin1String(LANGS[LANG_ZH_TW].key)) return LANG_ZH_TW;
    if (k == QLatin1String(LANGS[LANG_ZH_CN].key)) return LANG_ZH_CN;
    return LANG_EN;
}

QString GlosVars::job(const QString &ent, const GlosValues &values) const
{
    return render(QStringLiteral("job"), ent, values);
}

QString GlosVars::seq(const QString &ent, const GlosValues &values) const
{
    return render(QStringLiteral("seq"), ent, values);
}

QString GlosVars::seqx(const QString &ent, const GlosValues &values) const
{
    return render(QStringLiteral("seqx"), ent, values);
}

QString GlosVars::step(const QString &ent, const GlosValues &values) const
{
    return render(QStringLiteral("step"), ent, values);
}

QString GlosVars::bc(const QString &ent, const GlosValues &values) const
{
    return render(QStringLiteral("bc"), ent, values);
}

QString GlosVars::mbustool(const QString &ent, const GlosValues &values) const
{
    return render(QStringLiteral("mbustool"), ent, values);
}

QString GlosVars::mds_tor_sp(const QString &ent, const GlosValues &values) const
{
    return render(QStringLiteral("mds_tor_sp"), ent, values);
}

QString GlosVars::mds_sp_tor(const QString &ent, const GlosValues &values) const
{
    return render(QStringLiteral("mds_sp_tor"), ent, values);
}

QString GlosVars::render(const QString &kind, const QString &ent, const GlosValues &values) const
{
    // One snapshot serves both the presets and the entry, so a language switch mid-render cannot
    // mix languages.
    const auto st = m_lang.state();
    GlosValues merged;
    if (const GlosVarPreset *preset = glosvar_preset(kind)) {
        for (const auto &[name, key] : preset->names)
            merged.insert(name, st->glos.value(key, key));
    }
    // Inserted after the presets, so the caller's value replaces a preset of the same name.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        merged.insert(it.key(), it.value());
    return strfmtd(st->glos.value(ent, ent), merged);
}

Lang::Lang(GlossTable table, const QString &locale_name) : m_glossrc(std::move(table))
{
    peek(QStringLiteral("系統語系:"), locale_name);
    apply(lang_id_for_locale(locale_name));
}

std::shared_ptr<const Lang::State> Lang::state() const
{
    QMutexLocker lock(&m_mutex);
    return m_state;
}

GlossMap Lang::apply(int id)
{
    auto st = std::make_shared<State>();
    st->id = id;
    st->locale = QLocale(LANGS[id].language, LANGS[id].territory);
    st->glos.reserve(m_glossrc.size());
    for (const QString &k : m_glossrc.keys())
        st->glos.insert(k, m_glossrc.text(k, id));
    QLocale::setDefault(st->locale);
    // Copied before the move, which leaves st empty.
    GlossMap result = st->glos;
    QMutexLocker lock(&m_mutex);
    m_state = std::move(st);
    return result;
}

GlossMap Lang::setup(int lng)
{
    // apply indexes LANGS with the id unchecked, so every setup passes through get_lang_id_key to
    // get an id in range.
    return apply(get_lang_id_key(lng).first);
}

GlossMap Lang::setup(const QString &lng)
{
    return apply(get_lang_id_key(lng).first);
}

GlossMap Lang::setup(const QVariant &lng)
{
    return apply(get_lang_id_key(lng).first);
}

QString Lang::fent(const QString &ent, const GlosValues &values) const
{
    const auto st = state();
    const QString text = st->glos.value(ent, ent);
    // With no values the text is returned untouched, so placeholders stay as written.
    if (values.isEmpty()) return text;
    return strfmtd(text, values);
}

namespace {

QStringList texts_of(const std::array<const char *, TOTAL_LANGS> &texts)
{
    QStringList out;
    // Kept in array order, so the text at position i belongs to language id i.
    for (const char *t : texts)
        out << QString::fromUtf8(t);
    return out;
}

} // namespace

GlossTable build_glossary()
{
    return glossrc_with_build_entries(texts_of(VENDOR_CONFIG.vendor_qrcode_srcs),
                                      texts_of(VENDOR_CONFIG.vendor_qrcode_urls));
}

Lang &lang()
{
    // Made on first use and kept for the whole process: pool tasks may still
    // render while the program exits.
    static Lang *const instance = new Lang(build_glossary());
    return *instance;
}

QString fent(const QString &ent, const GlosValues &values)
{
    return lang().fent(ent, values);
}
