#pragma once
// One font of the toolkit's font family per point size, and one font-metrics
// object per point size, each made on first use. The shared instance is
// fontset(); pages use it for their own labels and tables. GUI thread only.

#include <QFont>
#include <QFontMetrics>
#include <QString>

#include <map>
#include <memory>

class FontSet
{
public:
    // `family` defaults to the toolkit setting font_family.
    explicit FontSet(const QString &family = {});

    const QString &family() const { return m_family; }
    // The font of `pt` points. References stay valid as long as the set.
    const QFont &operator[](int pt);
    const QFontMetrics &metrics(int pt);

private:
    QString m_family;
    std::map<int, QFont> m_fonts;
    std::map<int, std::unique_ptr<QFontMetrics>> m_metrics;
};

FontSet &fontset();

// Outside Windows the station's font family ("Microsoft JhengHei" and its UI
// form) is not installed: Noto Sans CJK stands in for it, so that the three
// languages render alike. Safe to call any number of times.
void install_font_stand_ins();
