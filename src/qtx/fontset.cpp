/*
 * Caches fonts and their metrics by point size for one family, the configured one by default, and
 * registers font substitutes once outside Windows.
 */
#include "qtx/fontset.h"

#include "qtx/base/qtx_conf.h"

#include <QStringList>

FontSet::FontSet(const QString &family)
    : m_family(family.isEmpty() ? qtx_conf().font_family : family)
{
    install_font_stand_ins();
}

const QFont &FontSet::operator[](int pt)
{
    auto it = m_fonts.find(pt);
    // Each size builds its font once; later calls return the cached one.
    if (it == m_fonts.end()) it = m_fonts.emplace(pt, QFont(m_family, pt)).first;
    return it->second;
}

const QFontMetrics &FontSet::metrics(int pt)
{
    auto it = m_metrics.find(pt);
    // Metrics are held on the heap and built from the cached font of the same size.
    if (it == m_metrics.end())
        it = m_metrics.emplace(pt, std::make_unique<QFontMetrics>((*this)[pt])).first;
    return *it->second;
}

FontSet &fontset()
{
    // Kept to the end of the process: fonts must not outlive the application
    // object in static destruction.
    static FontSet *const set = new FontSet;
    return *set;
}

void install_font_stand_ins()
{
#ifndef Q_OS_WIN
    // The lambda runs once per process, however many sets are made.
    static const bool done = [] {
        const QStringList stand_ins = {QStringLiteral("Noto Sans CJK TC"),
                                       QStringLiteral("Noto Sans CJK SC")};
        QFont::insertSubstitutions(QStringLiteral("Microsoft JhengHei UI"), stand_ins);
        QFont::insertSubstitutions(QStringLiteral("Microsoft JhengHei"), stand_ins);
        return true;
    }();
    Q_UNUSED(done);
#endif
}
