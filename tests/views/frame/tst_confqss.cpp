// The configuration pages' style sheet: the base text byte for byte (the
// spacing inside its declarations included), and the builder steps a page's
// variant is made of, which refuse a selector the sheet lacks.

#include "core/error.h"
#include "core/textlit.h"
#include "views/frame/confqss.h"

#include <QtTest>

// Pins the sheet from QssSheet::conf_base: its rule count, chosen rules verbatim, and lookup by
// selector. It then applies chained builder steps to a copy, where each step returns the sheet so
// the next can follow. A selector the sheet lacks makes a step throw TavoError, and in the cases
// checked the text is left as it was.
class TstConfQss : public QObject
{
    Q_OBJECT

private slots:
    void base_text()
    {
        const QssSheet &b = QssSheet::conf_base();
        // The rule count and the line count agree, so each of the 23 rules is one line, joined by
        // newlines with none after the last.
        QCOMPARE(b.count(), 23);
        const QStringList lines = b.text().split(u'\n');
        QCOMPARE(lines.size(), 23);
        QCOMPARE(lines.first(), S("QWidget{font-family:\"Microsoft JhengHei\";font-size:14pt;"
                                  "color:#fff;background:#222;}"));
        QCOMPARE(lines[8], S("QComboBox{color:#000;background:#fff;border:1px solid #888;"
                             "border-radius: 5px;padding:3px 7px;}"));
        QCOMPARE(lines[16], S("QRadioButton::indicator{width:20px;height: 20px;background:#fff;"
                              "border:2px solid #000;border-radius:11px;}"));
        QCOMPARE(lines.last(), S("#wxFooter{border-top:1px solid #888;}"));
        QVERIFY(!b.text().endsWith(u'\n'));
        // index_of is zero-based and matches the selector exactly, so a one-letter misspelling
        // gives -1.
        QCOMPARE(b.index_of(S("#wxHeader")), 21);
        QCOMPARE(b.index_of(S("#wxHeadr")), -1);
    }

    void builder_steps()
    {
        // The copy is edited on its own; the checks at the end show that conf_base keeps its 23
        // rules and its QLabel declarations.
        QssSheet s = QssSheet::conf_base();
        s.drop({S("#wxHeader")});
        QCOMPARE(s.count(), 22);
        QCOMPARE(s.index_of(S("#wxHeader")), -1);
        // The counts work out as follows: 23 minus the dropped header gives 22, and the inserted
        // QLabel#lbX brings it back to 23. replace, extend and move_after keep the count. A null
        // selector in move_after puts #wxFooter first, at index 0.
        s.replace(S("QLabel"), S("font-size:12pt;"))
            .extend(S("QLineEdit"), S("min-height:36px;"))
            .insert_after(S("QLabel"), {{S("QLabel#lbX"), S("color:#f00;")}})
            .move_after(QString(), {S("#wxFooter")});
        QCOMPARE(s.count(), 23);
        QCOMPARE(s.decls(S("QLabel")), S("font-size:12pt;"));
        // extend appends to the existing declarations rather than replacing them, so the base's
        // border stays in front of the new min-height.
        QVERIFY(s.decls(S("QLineEdit")).endsWith(S("border:1px solid #888;min-height:36px;")));
        QCOMPARE(s.index_of(S("QLabel#lbX")), s.index_of(S("QLabel")) + 1);
        QCOMPARE(s.index_of(S("#wxFooter")), 0);
        s.append({{S("QCheckBox"), S("color:#fff;")}});
        QCOMPARE(s.rules().last().text(), S("QCheckBox{color:#fff;}"));
        // The base itself is untouched.
        QCOMPARE(QssSheet::conf_base().count(), 23);
        QCOMPARE(QssSheet::conf_base().decls(S("QLabel")), S("font-size:14pt;font-weight:bold;"));
    }

    void unknown_selector_refused()
    {
        QssSheet s = QssSheet::conf_base();
        QVERIFY_THROWS_EXCEPTION(TavoError, s.drop({S("QLable")}));
        QVERIFY_THROWS_EXCEPTION(TavoError, s.replace(S("#wxHead"), S("x:y;")));
        QVERIFY_THROWS_EXCEPTION(TavoError, s.move_after(S("QNone"), {}));
        // After the three refused steps the text still equals the base, so none of these refusals
        // left a partial edit behind.
        QCOMPARE(s.text(), QssSheet::conf_base().text());
    }
};

QTEST_GUILESS_MAIN(TstConfQss)
#include "tst_confqss.moc"
