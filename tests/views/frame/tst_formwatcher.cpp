// Change watching: discovery order, bits past 32 fields, sticky bits,
// excluded widgets and re-arming after a save.

#include "views/frame/formwatcher.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QtTest>

// Exercises FormWatcher, which walks a form's child widgets depth first and gives each watched
// widget one bit of a FieldMask. setup records the starting values and arms watching, and each
// later change sets the widget's bit and passes the whole mask to an optional callback. resetup
// clears the mask and arms again, and after reset changes no longer reach the callback. The class
// set passed to the constructor decides which widget types count, the base classes by default.
// Excluded widgets get no bit.
class TstFormWatcher : public QObject
{
    Q_OBJECT

private slots:
    void base_classes_in_discovery_order()
    {
        QWidget form;
        auto *lay = new QVBoxLayout(&form);
        auto *le = new QLineEdit;
        auto *cbx = new QComboBox;
        cbx->addItems({"a", "b"});
        auto *inner = new QWidget; // depth first: the radio inside comes before cb
        auto *rb = new QRadioButton(inner);
        auto *cb = new QCheckBox;
        lay->addWidget(le);
        lay->addWidget(cbx);
        lay->addWidget(inner);
        lay->addWidget(cb);

        QList<FieldMask> seen;
        FormWatcher w(&form, nullptr, [&](const FieldMask &m) { seen << m; });
        w.setup();
        QCOMPARE(w.bit_of(le), 0);
        QCOMPARE(w.bit_of(cbx), 1);
        QCOMPARE(w.bit_of(rb), 2);
        // The base classes leave QCheckBox out, so cb gets -1 and checking it reports nothing.
        QCOMPARE(w.bit_of(cb), -1);
        cb->setChecked(true);
        QVERIFY(seen.isEmpty());
        rb->setChecked(true);
        cbx->setCurrentIndex(1);
        // The radio at bit 2 and the combo at bit 1 give 4 + 2 = 6. Each change calls back once,
        // with the mask as it stands so far.
        QCOMPARE(w.alteration().to_ulong(), 6ul);
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.last().to_ulong(), 6ul);

        // A second watcher on the same form uses std_watching_classes, which does take the
        // checkbox, as bit 3 (value 8).
        FormWatcher std_w(&form, nullptr, {}, std_watching_classes());
        std_w.setup();
        QCOMPARE(std_w.bit_of(cb), 3);
        cb->setChecked(false);
        QCOMPARE(std_w.alteration().to_ulong(), 8ul);
    }

    void a_bit_stays_until_resetup()
    {
        QWidget form;
        auto *le = new QLineEdit(&form);
        auto *other = new QLineEdit(&form);
        le->setText(QStringLiteral("12"));
        int calls = 0;
        FormWatcher w(&form, nullptr, [&](const FieldMask &) { ++calls; });
        w.setup();
        le->setText(QStringLiteral("123"));
        // Bits are sticky: going back to the value at setup does not clear bit 0, yet each text
        // change still calls back, which makes two calls.
        le->setText(QStringLiteral("12")); // back to the value at setup
        QCOMPARE(w.alteration().to_ulong(), 1ul);
        QCOMPARE(calls, 2);
        // resetup clears the mask without calling back, and a later change on the other line edit
        // sets bit 1 (value 2).
        w.resetup();
        QVERIFY(w.alteration().none());
        QCOMPARE(calls, 2);
        other->setText(QStringLiteral("x"));
        QCOMPARE(w.alteration().to_ulong(), 2ul);
        QCOMPARE(calls, 3);
        // After reset, a further change gives no callback.
        w.reset();
        le->setText(QStringLiteral("9"));
        QCOMPARE(calls, 3);
    }

    void excluded_widget_never_counts()
    {
        QWidget form;
        auto *a = new QLineEdit(&form);
        auto *b = new QLineEdit(&form);
        // The fifth argument lists widgets to skip. The remaining widgets number up without a gap,
        // so b takes bit 0.
        FormWatcher w(&form, nullptr, {}, std::nullopt, {a});
        w.setup();
        QCOMPARE(w.bit_of(a), -1);
        QCOMPARE(w.bit_of(b), 0);
        a->setText(QStringLiteral("x"));
        QVERIFY(w.alteration().none());
    }

    void a_radio_group_sets_both_bits()
    {
        QWidget form;
        auto *r1 = new QRadioButton(&form);
        auto *r2 = new QRadioButton(&form);
        QButtonGroup group;
        group.addButton(r1);
        group.addButton(r2);
        r1->setChecked(true);
        FormWatcher w(&form);
        w.setup();
        // Checking r2 makes the exclusive group uncheck r1, so both radios change and bits 0 and 1
        // give 3.
        r2->setChecked(true);
        QCOMPARE(w.alteration().to_ulong(), 3ul);
    }

    void masks_past_32_fields()
    {
        QWidget form;
        auto *lay = new QVBoxLayout(&form);
        QList<QLineEdit *> les;
        for (int i = 0; i < 100; ++i) {
            les << new QLineEdit;
            lay->addWidget(les.last());
        }
        FieldMask last;
        FormWatcher w(&form, nullptr, [&](const FieldMask &m) { last = m; });
        w.setup();
        QCOMPARE(w.watched().size(), 100);
        les[40]->setText(QStringLiteral("a"));
        les[99]->setText(QStringLiteral("b"));
        // The mask keeps bits 40 and 99 apart. Bit 8 is what 40 would become if taken mod 32, so
        // its being clear shows the mask is wider than 32 bits.
        QCOMPARE(last, FieldMask().set(40).set(99));
        QVERIFY(!last.test(8)); // not folded into a 32-bit word
    }

    void stripped_plain_text_joins_the_base_classes()
    {
        QWidget form;
        auto *le = new QLineEdit(&form);
        auto *te = new QPlainTextEdit(&form);
        te->setPlainText(QStringLiteral("  note "));
        FormWatcher plain(&form);
        plain.setup();
        // QPlainTextEdit is not among the base classes, so the default watcher gives it no bit.
        QCOMPARE(plain.bit_of(te), -1);
        FormWatcher w(&form, nullptr, {},
                      merge_watching(base_watching_classes(), striped_plaintextedit_watching()));
        w.setup();
        QCOMPARE(w.bit_of(le), 0);
        QCOMPARE(w.bit_of(te), 1);
        // The stripped entry records the trimmed text as the original: "  note " is stored as
        // "note".
        QCOMPARE(w.watched().at(1).orig, QVariant(QStringLiteral("note")));
        // Setting the text to exactly "note" still sets bit 1 (value 2), even though it equals the
        // recorded original.
        te->setPlainText(QStringLiteral("note"));
        QCOMPARE(w.alteration().to_ulong(), 2ul);
    }

    void typed_value_at_setup()
    {
        QWidget form;
        auto *le = new QLineEdit(&form);
        auto *bad = new QLineEdit(&form);
        le->setText(QStringLiteral("12.5"));
        bad->setText(QStringLiteral("x"));
        InputValidator v;
        // With a validator given, the watcher stores typed originals: "12.5" in a Real field
        // becomes the double 12.5.
        v.setup_field(le, nullptr, FieldType::Real);
        v.setup_field(bad, nullptr, FieldType::Int);
        FormWatcher w(&form, &v);
        w.setup(); // the bad text is reported, the setup goes on
        QCOMPARE(w.watched().at(0).orig, QVariant(12.5));
        // Text that does not parse as an Int is kept as the raw string, and the field stays
        // watched.
        QCOMPARE(w.watched().at(1).orig, QVariant(QStringLiteral("x")));
        QCOMPARE(w.watched().size(), 2);
    }
};

QTEST_MAIN(TstFormWatcher)
#include "tst_formwatcher.moc"
