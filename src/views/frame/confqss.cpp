/*
 * Builds the base style sheet of the configuration pages once and implements the steps that derive
 * a page's variant from a copy of it. Every step finds its rules by exact selector string with a
 * linear search. The order of the list is the order of the emitted text, and in a Qt style sheet a
 * later rule of equal specificity wins, so where a rule sits matters as much as what it says. A
 * selector the sheet lacks makes a step throw TavoError.
 */
#include "views/frame/confqss.h"

#include "core/error.h"

const QssSheet &QssSheet::conf_base()
{
    // A function-local static: built on the first call and shared after that. It is const, so a
    // variant starts from a copy and changes only that copy.
    static const QssSheet base(QList<QssRule>{
        {QStringLiteral("QWidget"),
         QStringLiteral(
             "font-family:\"Microsoft JhengHei\";font-size:14pt;color:#fff;background:#222;")},
        {QStringLiteral("QPushButton"),
         QStringLiteral("font-size:14pt;font-weight:bold;color:#000;background:#fff;border:2px "
                        "solid #000;border-radius:18px;padding:0 8px;height:36px;min-width:60px;")},
        {QStringLiteral("QPushButton:pressed"), QStringLiteral("border:4px solid #f4cc46;")},
        {QStringLiteral("QPushButton:disabled"),
         QStringLiteral("color:#aaa;background:#ddd;border:2px solid #888;opacity:0.5;")},
        {QStringLiteral("QLabel"), QStringLiteral("font-size:14pt;font-weight:bold;")},
        {QStringLiteral("QLabel:disabled"), QStringLiteral("color:#888;")},
        {QStringLiteral("QScrollBar:vertical"), QStringLiteral("width:28px;background:#666;")},
        {QStringLiteral("QScrollBar:horizontal"), QStringLiteral("height:28px;background:#666;")},
        {QStringLiteral("QComboBox"), QStringLiteral("color:#000;background:#fff;border:1px solid "
                                                     "#888;border-radius: 5px;padding:3px 7px;")},
        {QStringLiteral("QComboBox:disabled"), QStringLiteral("color:#666;background:#aaa;")},
        {QStringLiteral("QComboBox QAbstractItemView"),
         QStringLiteral("color:#000;background:#fff;")},
        {QStringLiteral("QComboBox QAbstractItemView::item:selected"),
         QStringLiteral("color:#fff;background:#044f67;")},
        {QStringLiteral("QComboBox::drop-down"), QStringLiteral("width:24px;height:35px;")},
        {QStringLiteral("QComboBox QScrollBar:vertical"),
         QStringLiteral("background:#ddd;width:24px;")},
        {QStringLiteral("QRadioButton"), QStringLiteral("font-weight:bold;")},
        {QStringLiteral("QRadioButton:disabled"), QStringLiteral("color:#888;")},
        {QStringLiteral("QRadioButton::indicator"),
         QStringLiteral(
             "width:20px;height: 20px;background:#fff;border:2px solid #000;border-radius:11px;")},
        {QStringLiteral("QRadioButton::indicator:checked"),
         QStringLiteral("background:#f4cc46;border:2px solid #f33;")},
        {QStringLiteral("QRadioButton::indicator:disabled"), QStringLiteral("background:#aaa;")},
        {QStringLiteral("QLineEdit"),
         QStringLiteral("color:#000;background-color:#fff;padding:3px 7px;border-radius:18px;"
                        "border:1px solid #888;")},
        {QStringLiteral("QLineEdit:disabled"), QStringLiteral("color:#666;background-color:#aaa;")},
        {QStringLiteral("#wxHeader"), QStringLiteral("border-bottom:1px solid #888;")},
        {QStringLiteral("#wxFooter"), QStringLiteral("border-top:1px solid #888;")},
    });
    return base;
}

qsizetype QssSheet::index_of(const QString &selector) const
{
    // The comparison is exact, so "QLabel" matches neither "QLabel:disabled" nor a selector
    // written with different spacing. The first match wins.
    for (qsizetype i = 0; i < m_rules.size(); ++i)
        if (m_rules[i].selector == selector) return i;
    return -1;
}

qsizetype QssSheet::checked_index(const QString &selector) const
{
    const qsizetype i = index_of(selector);
    // Builder steps get their indices only through here, so they fail loudly on a missing
    // selector, while index_of and decls answer -1 or empty.
    if (i < 0) throw TavoError(QStringLiteral("style sheet has no rule for %1").arg(selector));
    return i;
}

QString QssSheet::decls(const QString &selector) const
{
    const qsizetype i = index_of(selector);
    return i < 0 ? QString() : m_rules[i].decls;
}

QssSheet &QssSheet::drop(const QStringList &selectors)
{
    for (const QString &s : selectors)
        m_rules.removeAt(checked_index(s));
    return *this;
}

QssSheet &QssSheet::replace(const QString &selector, const QString &decls)
{
    m_rules[checked_index(selector)].decls = decls;
    return *this;
}

QssSheet &QssSheet::extend(const QString &selector, const QString &decl)
{
    // The text is appended as given, without a separator. Extending "QLabel" with "color:#f00;"
    // gives "font-size:14pt;font-weight:bold;color:#f00;".
    m_rules[checked_index(selector)].decls += decl;
    return *this;
}

QssSheet &QssSheet::move_after(const QString &selector, const QStringList &moved)
{
    QList<QssRule> taken;
    // The rules are taken out in the order named, each looked up after the earlier takes. The
    // anchor is looked up only afterwards, so it must not be one of the moved selectors.
    for (const QString &s : moved)
        taken.append(m_rules.takeAt(checked_index(s)));
    return insert_after(selector, taken);
}

QssSheet &QssSheet::insert_after(const QString &selector, const QList<QssRule> &rules)
{
    // at++ keeps the given order: inserting A and B after X gives X, A, B, and with an empty
    // selector they go at positions 0 and 1.
    qsizetype at = selector.isEmpty() ? 0 : checked_index(selector) + 1;
    for (const QssRule &r : rules)
        m_rules.insert(at++, r);
    return *this;
}

QssSheet &QssSheet::append(const QList<QssRule> &rules)
{
    m_rules.append(rules);
    return *this;
}

QString QssSheet::text() const
{
    QStringList lines;
    for (const QssRule &r : m_rules)
        lines.append(r.text());
    // With no trailing line break an empty sheet gives an empty string, and a single rule gives
    // exactly its text.
    return lines.join(u'\n');
}
