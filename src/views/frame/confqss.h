#pragma once
// The style sheet of the configuration pages: one base of 23 rules (a
// near-black page with white 14 pt text, pill-shaped white buttons and text
// fields, white combo boxes, round yellow radio indicators, grey for every
// disabled widget, 28 px scroll bars, dividers under `wxHeader` and over
// `wxFooter`) and the variants of single pages, built from it by dropping,
// replacing, moving and adding rules. Selectors are kept as written, also
// where Qt does not know them: a variant reproduces a page's sheet rule for
// rule. A page sets its sheet on its top widget before its form builds the
// children. Plain values; any thread.

#include <QList>
#include <QString>
#include <QStringList>

struct QssRule
{
    QString selector;
    QString decls; // declarations without the braces

    QString text() const { return selector + u'{' + decls + u'}'; }
    bool operator==(const QssRule &o) const = default;
};

class QssSheet
{
public:
    QssSheet() = default;
    explicit QssSheet(QList<QssRule> rules) : m_rules(std::move(rules)) {}

    // The 23 rules every configuration page starts from.
    static const QssSheet &conf_base();

    const QList<QssRule> &rules() const { return m_rules; }
    qsizetype count() const { return m_rules.size(); }
    // The position of the rule of that selector, or -1.
    qsizetype index_of(const QString &selector) const;
    // The declarations of a selector's rule; empty when there is none.
    QString decls(const QString &selector) const;

    // Each builder step names rules by their selector; a selector the sheet
    // lacks is a programming error (TavoError), so a variant cannot drift
    // silently from the base it names.
    QssSheet &drop(const QStringList &selectors);
    QssSheet &replace(const QString &selector, const QString &decls);
    // The declarations with `decl` added at their end.
    QssSheet &extend(const QString &selector, const QString &decl);
    // Rules moved or added after the rule of `selector` (an empty selector:
    // at the front), in the given order.
    QssSheet &move_after(const QString &selector, const QStringList &moved);
    QssSheet &insert_after(const QString &selector, const QList<QssRule> &rules);
    QssSheet &append(const QList<QssRule> &rules);

    // One rule per line, without a line break after the last.
    QString text() const;

private:
    qsizetype checked_index(const QString &selector) const;

    QList<QssRule> m_rules;
};
