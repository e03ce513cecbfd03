// Field validation: bits, messages, label styles, tips and their language;
// the shared validators.

#include "core/error.h"
#include "core/lang.h"
#include "db/valuerange.h"
#include "qtx/tooltip.h"
#include "views/frame/inputvalidator.h"
#include "views/frame/validators.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// A shown widget with n label and line edit pairs in one column. The labels read Field0, Field1
// and so on and give the field name used in messages such as "Field0 is required". The line edits
// are named le0, le1 and so on.
struct Form
{
    QWidget wx;
    QList<QLineEdit *> les;
    QList<QLabel *> lbs;

    explicit Form(int n)
    {
        auto *lay = new QVBoxLayout(&wx);
        for (int i = 0; i < n; ++i) {
            lbs << new QLabel(QStringLiteral("Field%1").arg(i));
            les << new QLineEdit;
            les.last()->setObjectName(QStringLiteral("le%1").arg(i));
            lay->addWidget(lbs.last());
            lay->addWidget(les.last());
        }
        // The form is shown so that the tests can check whether a field's tip window is visible.
        wx.show();
    }
};

// A tip counts as shown only when it has a window and that window is visible.
bool tip_shown(const InpField &f)
{
    return f.tip->window() && f.tip->window()->isVisible();
}

// Maps a validator's answer to "ok", "part" or "bad", with Invalid falling to "bad". The text is
// taken by value because validate may change it, and the cursor position starts at 0 and is thrown
// away.
QString validate(const QValidator *v, QString text)
{
    int pos = 0;
    switch (v->validate(text, pos)) {
    case QValidator::Acceptable:
        return QStringLiteral("ok");
    case QValidator::Intermediate:
        return QStringLiteral("part");
    default:
        return QStringLiteral("bad");
    }
}

} // namespace

class TstInputValidator : public QObject
{
    Q_OBJECT

private slots:
    // Each test starts in English, since the retranslate test switches to Traditional Chinese.
    void init() { lang().setup(LANG_EN); }

    // Each setup_field hands out the next bit in registration order, 1, 2 and 4 for three fields.
    void bits_in_registration_order()
    {
        Form form(3);
        InputValidator v;
        for (int i = 0; i < 3; ++i)
            QCOMPARE(v.setup_field(form.les[i], form.lbs[i], ValueRange(1, 100)).flag().to_ulong(),
                     1ul << i);
        QVERIFY(v.is_valid()); // registering does not validate
        form.les[0]->setText(QStringLiteral("0"));
        form.les[2]->setText(QStringLiteral("500"));
        // Typing 500 and then 0 leaves field 2 invalid with one bit, so the whole mask is 1 + 4 =
        // 5. wx_invalidity returns only the given widget's bit, and 0 for a valid widget.
        form.les[2]->setText(QStringLiteral("0"));
        QCOMPARE(v.invalidity().to_ulong(), 5ul);
        QCOMPARE(v.wx_invalidity(form.les[2]).to_ulong(), 4ul);
        QCOMPARE(v.wx_invalidity(form.les[1]).to_ulong(), 0ul);
    }

    // The constructor's callback runs each time a text change here is validated: once when the
    // field turns invalid and once when it turns valid again, so two updates.
    void out_of_range_then_corrected()
    {
        Form form(1);
        int updates = 0;
        InputValidator v([&] { ++updates; });
        const InpField &f = v.setup_field(form.les[0], form.lbs[0], ValueRange(1, 100));
        form.les[0]->setText(QStringLiteral("0"));
        QCOMPARE(f.tip->text(), QStringLiteral("Value is out of the 1 to 100 range"));
        // The label's style sheet switches to qss_invalid while the field is invalid and back to
        // qss_regular once it is valid.
        QCOMPARE(form.lbs[0]->styleSheet(), InputValidator::qss_invalid);
        QVERIFY(tip_shown(f));
        QCOMPARE(updates, 1);
        form.les[0]->setText(QStringLiteral("5"));
        QVERIFY(v.is_valid());
        QCOMPARE(form.lbs[0]->styleSheet(), InputValidator::qss_regular);
        QCOMPARE(updates, 2);
    }

    void messages_data()
    {
        QTest::addColumn<int>(
            "kind"); // 0 int range, 1 real range, 2 text, 3 no end, 4 real no range
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tip");
        // An empty or unfinished real gets the "enter a value within the range" hint, and a
        // finished number past the end gets the out-of-range message. Bounds are shown with the
        // range's one decimal, as in 0.0.
        QTest::newRow("empty real range") << 1 << ""
                                          << "Enter a value within the range 0.0 to 60.0";
        QTest::newRow("incomplete real") << 1 << "5."
                                         << "Enter a value within the range 0.0 to 60.0";
        QTest::newRow("real above") << 1 << "60.5"
                                    << "Value is out of the 0.0 to 60.0 range";
        QTest::newRow("empty int range") << 0 << ""
                                         << "Enter a value within the range 1 to 100";
        QTest::newRow("empty text") << 2 << ""
                                    << "Field0 is required";
        QTest::newRow("bad text") << 2 << "a b"
                                  << "Invalid Field0";
        // For a range made with no end, the ent_val_err key gives its own message whether the text
        // is empty or a number.
        QTest::newRow("unknown range, empty") << 3 << ""
                                              << "Enter the correct torque window target first";
        QTest::newRow("unknown range, typed") << 3 << "12"
                                              << "Enter the correct torque window target first";
        // A Real field with no range reports an empty text as "Value is required".
        QTest::newRow("empty real") << 4 << ""
                                    << "Value is required";
    }

    void messages()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QString, tip);
        Form form(1);
        InputValidator v;
        InpField *f = nullptr;
        switch (kind) {
        case 0:
            f = &v.setup_field(form.les[0], form.lbs[0], ValueRange(1, 100));
            break;
        case 1:
            f = &v.setup_field(form.les[0], form.lbs[0], ValueRange(0.0, 60.0, 1));
            break;
        case 2:
            f = &v.setup_field(form.les[0], form.lbs[0], FieldType::Text,
                               {.validator = common_obj_name_validator()});
            break;
        case 3:
            f = &v.setup_field(form.les[0], form.lbs[0],
                               ValueRange::from_bounds(0.0, QVariant(), 3),
                               {.ent_val_err = QStringLiteral("FIELD_OK_WIN_TOR_REQ")});
            break;
        default:
            f = &v.setup_field(form.les[0], form.lbs[0], FieldType::Real);
        }
        // validate_field is fed the row's text directly, without going through the line edit.
        v.validate_field(*f, text);
        QVERIFY(!v.is_valid());
        QCOMPARE(f->tip->text(), tip);
    }

    void ignore_empty_and_field_name_key()
    {
        Form form(2);
        InputValidator v;
        InpField &a =
            v.setup_field(form.les[0], form.lbs[0], FieldType::Text, {.ignore_empty = true});
        InpField &b = v.setup_field(form.les[1], form.lbs[1], FieldType::Text,
                                    {.ent_field = QStringLiteral("JOB")});
        v.validate_field(a, QString());
        QVERIFY(v.is_valid());
        v.validate_field(b, QString());
        QCOMPARE(b.tip->text(), QStringLiteral("Job is required"));
    }

    void page_rule_overrules_a_valid_value()
    {
        Form form(1);
        InputValidator v;
        bool seen_invalid = true;
        // The check gets the field, the text and whether the built-in checks failed. A non-empty
        // return marks the field invalid with that string as its tip, even when 13 is inside the
        // range.
        InpField &f = v.setup_field(
            form.les[0], form.lbs[0], ValueRange(1, 100),
            {.check = [&](const InpField &, const QString &text, bool invalid) {
                seen_invalid = invalid;
                return text == QLatin1String("13") ? QStringLiteral("No 13") : QString();
            }});
        form.les[0]->setText(QStringLiteral("13"));
        QVERIFY(!seen_invalid);
        QCOMPARE(f.tip->text(), QStringLiteral("No 13"));
        QVERIFY(!v.is_valid());
        // no_check skips the rule.
        v.validate_field(f, QStringLiteral("13"), false, true);
        QVERIFY(v.is_valid());
    }

    void message_of_a_function()
    {
        Form form(1);
        InputValidator v;
        // ent_val_err can also be a function of the text. The digit validator rejects "é", so the
        // tip reads "bad: é".
        InpField &f =
            v.setup_field(form.les[0], form.lbs[0], FieldType::Text,
                          {.validator = digit_validator_for_test(),
                           .ent_val_err = std::function<QString(const QString &)>(
                               [](const QString &t) { return QStringLiteral("bad: ") + t; })});
        form.les[0]->setText(QStringLiteral("é"));
        QCOMPARE(f.tip->text(), QStringLiteral("bad: é"));
    }

    void forced_and_revalidated_fields()
    {
        Form form(2);
        int updates = 0;
        InputValidator v([&] { ++updates; });
        InpField &f = v.setup_field(form.les[0], form.lbs[0], ValueRange(1, 10));
        // set_wx_invalid forces the state and the tip text without calling the update callback,
        // and calling it with false restores validity.
        v.set_wx_invalid(form.les[0], true, QStringLiteral("cross-field"));
        QCOMPARE(updates, 0); // no callback
        QVERIFY(!v.is_valid());
        QCOMPARE(f.tip->text(), QStringLiteral("cross-field"));
        v.set_wx_invalid(form.les[0], false);
        QVERIFY(v.is_valid());

        // With the line edit's signals blocked, the text changes without being validated, so the
        // field reads valid until it is checked again.
        QSignalBlocker block(form.les[0]);
        form.les[0]->setText(QStringLiteral("20"));
        QVERIFY(v.is_valid()); // not seen yet
        // set_field_range only swaps the range, and revalidate_wx checks the current text again:
        // 20 is valid within 1 to 50 but not within 1 to 9.
        v.set_field_range(form.les[0], ValueRange(1, 50));
        v.revalidate_wx(form.les[0]);
        QVERIFY(v.is_valid());
        v.set_field_range(form.les[0], ValueRange(1, 9));
        v.revalidate_wxs({form.les[0]});
        QVERIFY(!v.is_valid());

        // get_inp gives null for a widget that was never registered, while wx_inp throws for it.
        QVERIFY(!v.get_inp(form.les[1]));
        QVERIFY_THROWS_EXCEPTION(TavoError, v.wx_inp(form.les[1]));
        QComboBox cbx;
        v.setup_field(&cbx, nullptr, &QComboBox::currentIndexChanged,
                      [](InpField &, int) { return true; });
        // A field checked on a signal has no text to check again, so revalidate_wx throws for it.
        QVERIFY_THROWS_EXCEPTION(TavoError, v.revalidate_wx(&cbx));
    }

    void widget_checked_on_its_signal()
    {
        QComboBox cbx;
        cbx.addItems({"-", "a", "b"});
        QLabel lb(QStringLiteral("Pick"));
        int updates = 0;
        InputValidator v([&] { ++updates; });
        // The checker gets the field and the signal's argument and returns validity, and it may
        // set the tip text itself. The field is marked as a Signal field and keeps the signal's
        // name.
        InpField &f =
            v.setup_field(&cbx, &lb, &QComboBox::currentIndexChanged, [](InpField &field, int idx) {
                field.tip->set_text(QStringLiteral("pick one"));
                return idx > 0;
            });
        QCOMPARE(f.vtype, FieldType::Signal);
        QCOMPARE(f.signal, QStringLiteral("currentIndexChanged"));
        cbx.setCurrentIndex(1);
        QVERIFY(v.is_valid());
        cbx.setCurrentIndex(0);
        QVERIFY(!v.is_valid());
        QCOMPARE(lb.styleSheet(), InputValidator::qss_invalid);
        // Two index changes give two updates: the first turns the field valid and the second
        // invalid.
        QCOMPARE(updates, 2);
    }

    void masks_past_32_fields()
    {
        Form form(70);
        InputValidator v;
        for (int i = 0; i < 70; ++i)
            v.setup_field(form.les[i], form.lbs[i], ValueRange(1, 9));
        // Fields 33 and 65 keep separate bits in a mask wider than 32, and correcting field 33
        // clears only its own bit.
        form.les[33]->setText(QStringLiteral("0"));
        form.les[65]->setText(QStringLiteral("0"));
        QCOMPARE(v.invalidity().count(), 2u);
        QVERIFY(v.invalidity().test(33));
        QVERIFY(v.invalidity().test(65));
        QCOMPARE(v.wx_invalidity(form.les[65]), FieldMask().set(65));
        form.les[33]->setText(QStringLiteral("3"));
        QCOMPARE(v.invalidity(), FieldMask().set(65));
    }

    void clear_and_hide()
    {
        Form form(2);
        InputValidator v;
        InpField &a = v.setup_field(form.les[0], form.lbs[0], ValueRange(1, 9));
        form.les[0]->setText(QStringLiteral("0"));
        QVERIFY(tip_shown(a));
        // hide_tips only hides the tips, while clear_invalidity clears the bits, the tip texts and
        // the label styles.
        v.hide_tips();
        QVERIFY(!tip_shown(a));
        QVERIFY(!v.is_valid()); // hiding tips keeps the bit
        v.clear_invalidity();
        QVERIFY(v.is_valid());
        QVERIFY(a.tip->text().isEmpty());
        QCOMPARE(form.lbs[0]->styleSheet(), InputValidator::qss_regular);
    }

    void retranslate_renders_hidden_tips_in_the_new_language()
    {
        Form form(1);
        InputValidator v;
        InpField &f = v.setup_field(form.les[0], form.lbs[0], ValueRange(1, 100));
        form.les[0]->setText(QStringLiteral("0"));
        // The field is made invalid in English. retranslate then rebuilds its tip text with fent
        // from the same key and the bounds 1 and 100, but leaves the tip hidden.
        lang().setup(LANG_ZH_TW);
        v.retranslate();
        QVERIFY(!tip_shown(f));
        QCOMPARE(f.tip->text(), fent(QStringLiteral("FIELD_VAL_OUT_OF_RANGE"),
                                     {{QStringLiteral("val1"), 1}, {QStringLiteral("val2"), 100}}));
        // A fragment of the Chinese text confirms that the language really switched.
        QVERIFY(f.tip->text().contains(QStringLiteral("超出")));
    }

    void tips_only_inside_the_viewport()
    {
        QScrollArea area;
        area.resize(300, 200);
        auto *inner = new QWidget;
        auto *lay = new QVBoxLayout(inner);
        QList<QLineEdit *> les;
        QList<QLabel *> lbs;
        for (int i = 0; i < 20; ++i) {
            lbs << new QLabel(QStringLiteral("F%1").arg(i));
            les << new QLineEdit;
            lay->addWidget(lbs.last());
            lay->addWidget(les.last());
        }
        area.setWidget(inner);
        area.setWidgetResizable(true);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        // Passing the scroll area shows tips only for fields inside its viewport. A field out of
        // view still turns invalid and takes the invalid label style, but its tip stays hidden.
        InputValidator v({}, &area);
        QList<InpField *> fs;
        for (int i = 0; i < 20; ++i)
            fs << &v.setup_field(les[i], lbs[i], ValueRange(1, 9));
        les[19]->setText(QStringLiteral("0")); // out of view
        QVERIFY(!v.is_valid());
        QCOMPARE(lbs[19]->styleSheet(), InputValidator::qss_invalid);
        QVERIFY(!tip_shown(*fs[19]));
        les[0]->setText(QStringLiteral("0")); // in view
        QVERIFY(tip_shown(*fs[0]));
        // Scrolling to the bottom moves field 0 out of view, and its tip is hidden.
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
        QVERIFY(!tip_shown(*fs[0]));
    }

    void shared_validators_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("state");
        // Indices into the validator array in shared_validators, so they must follow its order.
        const int ACC = 0, PWD = 1, STRICT = 2, FNAME = 3, NAME = 4;
        // For the account validator, 3 characters are intermediate, 4 are acceptable, and 11
        // characters or a non-ASCII letter are rejected.
        QTest::newRow("acc 3 chars") << ACC << "abc"
                                     << "part";
        QTest::newRow("acc 4 chars") << ACC << "ab12"
                                     << "ok";
        QTest::newRow("acc 11 chars") << ACC << "abcdefghijk"
                                      << "bad";
        QTest::newRow("acc non-ASCII letter") << ACC << "abcé"
                                              << "bad";
        // For the password validator, an empty text is acceptable and 3 digits are intermediate.
        // Only ASCII digits count, so Arabic-Indic and full-width digits are rejected.
        QTest::newRow("pwd empty") << PWD << ""
                                   << "ok";
        QTest::newRow("pwd 3 digits") << PWD << "123"
                                      << "part";
        QTest::newRow("pwd 4 digits") << PWD << "1234"
                                      << "ok";
        QTest::newRow("pwd 11 digits") << PWD << "12345678901"
                                       << "bad";
        QTest::newRow("pwd other script digits") << PWD << "\u0661\u0662\u0663\u0664"
                                                 << "bad";
        QTest::newRow("pwd full-width digits") << PWD << "\uff11\uff12\uff13\uff14"
                                               << "bad";
        // The strict name validator takes ASCII letters, spaces and the symbols shown, but rejects
        // a slash and CJK characters.
        QTest::newRow("strict symbols") << STRICT << "cfg [1] (a)~@#$-_.x"
                                        << "ok";
        QTest::newRow("strict slash") << STRICT << "a/b"
                                      << "bad";
        QTest::newRow("strict CJK") << STRICT << "設定"
                                    << "bad";
        // The file name validator allows CJK characters and spaces but not a quote or a colon, and
        // treats an empty text as intermediate.
        QTest::newRow("fname CJK") << FNAME << "工具 備份.IMG"
                                   << "ok";
        QTest::newRow("fname quote") << FNAME << "a'b"
                                     << "bad";
        QTest::newRow("fname colon") << FNAME << "c:x"
                                     << "bad";
        QTest::newRow("fname empty") << FNAME << ""
                                     << "part";
        // The object name validator accepts any script but rejects a blank.
        QTest::newRow("name any script") << NAME << "工作_1.a-b"
                                         << "ok";
        QTest::newRow("name blank") << NAME << "a b"
                                    << "bad";
    }

    void shared_validators()
    {
        QFETCH(int, which);
        QFETCH(QString, text);
        QFETCH(QString, state);
        const QValidator *v[] = {acc_validator(), pwd_validator(), strict_fname_validator(),
                                 fname_validator(), common_obj_name_validator()};
        QCOMPARE(validate(v[which], text), state);
    }

    void range_validators_data()
    {
        QTest::addColumn<QVariant>("start");
        QTest::addColumn<QVariant>("end");
        QTest::addColumn<int>("dp");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("state");
        // Each row gives RangeNumValidator a start, an end and a number of decimal places.
        QTest::newRow("int in range") << QVariant(1) << QVariant(100) << 0 << "50"
                                      << "ok";
        // A number outside the bounds is not acceptable; it can be typed on.
        QTest::newRow("int below, complete") << QVariant(1) << QVariant(100) << 0 << "0"
                                             << "part";
        // 99999 has no more digits than 30599, so it counts as intermediate. By contrast, 1000 has
        // more digits than 100 and is rejected.
        QTest::newRow("int above, same digits") << QVariant(0) << QVariant(30599) << 0 << "99999"
                                                << "part";
        QTest::newRow("int bounds themselves") << QVariant(0) << QVariant(30599) << 0 << "30599"
                                               << "ok";
        QTest::newRow("int below a negative start") << QVariant(-5) << QVariant(5) << 0 << "-6"
                                                    << "part";
        // With 3 decimals, 1.6 is below the start of 1.62 and 13.201 is above the end of 13.2, yet
        // both are only intermediate.
        QTest::newRow("real below") << QVariant(1.62) << QVariant(13.2) << 3 << "1.6"
                                    << "part";
        QTest::newRow("real above") << QVariant(1.62) << QVariant(13.2) << 3 << "13.201"
                                    << "part";
        QTest::newRow("real at the end") << QVariant(1.62) << QVariant(13.2) << 3 << "13.2"
                                         << "ok";
        // Bounds given in reverse order still take 5 as inside 1 to 10.
        QTest::newRow("bounds in either order") << QVariant(10) << QVariant(1) << 0 << "5"
                                                << "ok";
        QTest::newRow("int too many digits") << QVariant(1) << QVariant(100) << 0 << "1000"
                                             << "bad";
        // A lone minus is intermediate only when the start is negative.
        QTest::newRow("int minus not reachable") << QVariant(1) << QVariant(100) << 0 << "-"
                                                 << "bad";
        QTest::newRow("int minus reachable") << QVariant(-5) << QVariant(5) << 0 << "-"
                                             << "part";
        QTest::newRow("int point") << QVariant(1) << QVariant(100) << 0 << "1.5"
                                   << "bad";
        QTest::newRow("int other script digit") << QVariant(1) << QVariant(100) << 0 << "\u0665"
                                                << "bad";
        QTest::newRow("real one decimal") << QVariant(0.0) << QVariant(60.0) << 1 << "59.5"
                                          << "ok";
        QTest::newRow("real two decimals") << QVariant(0.0) << QVariant(60.0) << 1 << "59.55"
                                           << "bad";
        QTest::newRow("real trailing point") << QVariant(0.0) << QVariant(60.0) << 1 << "5."
                                             << "part";
        QTest::newRow("real exponent") << QVariant(0.0) << QVariant(60.0) << 1 << "1e1"
                                       << "bad";
        // With no end there is no digit limit, so a long value with 3 decimals is acceptable.
        QTest::newRow("no end: any length") << QVariant(0.0) << QVariant() << 3 << "123456.125"
                                            << "ok";
    }

    void range_validators()
    {
        QFETCH(QVariant, start);
        QFETCH(QVariant, end);
        QFETCH(int, dp);
        QFETCH(QString, text);
        QFETCH(QString, state);
        RangeNumValidator v(start, end, dp);
        QCOMPARE(validate(&v, text), state);
    }

    void registry_shares_one_validator_per_range()
    {
        // The registry hands out one validator per range: the ValueRange and plain forms give the
        // same pointer, kept under the keys "i:1:100" and "f:0:60:1". A different number of
        // decimals gets its own validator.
        const QValidator *a = req_vrng_validator(ValueRange(1, 100));
        QCOMPARE(req_int_validator(1, 100), a);
        QVERIFY(validator_registry().book().count(QStringLiteral("i:1:100")));
        const QValidator *r = req_vrng_validator(ValueRange(0.0, 60.0, 1));
        QCOMPARE(req_float_validator(0.0, 60.0, 1), r);
        QVERIFY(validator_registry().book().count(QStringLiteral("f:0:60:1")));
        QVERIFY(r != req_float_validator(0.0, 60.0, 2));
    }

private:
    // A function-local static gives one validator for digits 0 to 9 with no decimals, shared by
    // every call.
    static const QValidator *digit_validator_for_test()
    {
        static const RangeNumValidator v(0, 9, 0);
        return &v;
    }
};

QTEST_MAIN(TstInputValidator)
#include "tst_inputvalidator.moc"
