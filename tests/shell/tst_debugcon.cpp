// The debug console: its command words, the query suffixes, names bound by
// statements, errors in their colour, a release build that only reads, and
// secrets that never show.

#include "core/textlit.h"
#include "qtx/historylineedit.h"
#include "shell/debugcon.h"
#include "shell/debugvars.h"
#include "store/store.h"

#include <QTextEdit>
#include <QtTest>

namespace {

// A small object with a property, a dynamic secret, a child and slots.
class Probe : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count WRITE set_count)

public:
    // count is a Qt property, twice and hello are invokable and bump is a slot, so the console can
    // read, set and call each of them.
    int count() const { return m_count; }
    void set_count(int c) { m_count = c; }
    Q_INVOKABLE int twice(int v) const { return 2 * v; }
    Q_INVOKABLE QString hello(const QString &who) const { return S("hi ") + who; }

public slots:
    void bump() { ++m_count; }

private:
    // count starts at 3; the error tests check that it is still 3 after a refused command.
    int m_count = 3;
};

// Gives the console the names "o" (the probe as a QObject pointer), "acc" (a map with a secret
// entry) and "_private".
struct Fixture
{
    Probe probe;
    QObject child;
    QVariantMap vars;
    QStringList hist;
    Fixture()
    {
        probe.setObjectName(S("probe"));
        // A dynamic property whose name holds "pwd": the tests expect it to be hidden from every
        // query and never printed.
        probe.setProperty("adminpwd", S("s3cret"));
        probe.setProperty("_hidden", 1);
        child.setObjectName(S("kid"));
        child.setParent(&probe);
        vars.insert(S("o"), QVariant::fromValue<QObject *>(&probe));
        vars.insert(S("acc"), QVariantMap{{S("name"), S("admin")}, {S("u1pwd"), S("s3cret")}});
        // This name does not appear in the expected help list, so names starting with an
        // underscore are left out of it.
        vars.insert(S("_private"), 1);
    }
    // child is a member of the fixture, not an object that probe owns on the heap, so its parent
    // link is cut before the members are destroyed.
    ~Fixture() { child.setParent(nullptr); }
};

} // namespace

class TstDebugCon : public QObject
{
    Q_OBJECT

private slots:
    // Each row is a command and the exact text a read-only evaluator prints for it.
    void answers_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("answer");
        QTest::newRow("integer") << S("42") << S("42");
        QTest::newRow("negative real") << S("-2.5") << S("-2.5");
        QTest::newRow("text") << S("'a\\'b'") << S("'a\\'b'");
        QTest::newRow("list item") << S("[1, 'x', true][1]") << S("'x'");
        // Index -1 counts from the end of the list.
        QTest::newRow("last item") << S("[1, 2, 3][-1]") << S("3");
        QTest::newRow("property") << S("o.count") << S("3");
        QTest::newRow("object name") << S("o.objectName") << S("'probe'");
        QTest::newRow("object") << S("o") << S("<Probe 'probe'>");
        QTest::newRow("child") << S("o.kid") << S("<QObject 'kid'>");
        QTest::newRow("map entry") << S("acc.name") << S("'admin'");
        QTest::newRow("map by key") << S("acc['name']") << S("'admin'");
        // Map entries with secret keys print as ****, though len(acc) still counts them (2).
        QTest::newRow("map masks secrets") << S("acc") << S("{'name': 'admin', 'u1pwd': ****}");
        QTest::newRow("len") << S("len(acc)") << S("2");
        QTest::newRow("type") << S("type(o)") << S("'Probe'");
        QTest::newRow("null") << S("null") << S("null");
        // Sorted names: the fixture's names and ENVS, with the built-ins didx, len, p, type and
        // xywh, and without "_private".
        QTest::newRow("help") << S("help")
                              << S("['ENVS', 'acc', 'didx', 'len', 'o', 'p', 'type', 'xywh']");
        QTest::newRow("help blanks")
            << S(" he lp ( ) ") << S("['ENVS', 'acc', 'didx', 'len', 'o', 'p', 'type', 'xywh']");
        QTest::newRow("names") << S("?")
                               << S("['ENVS', 'acc', 'didx', 'len', 'o', 'p', 'type', 'xywh']");
        // "acc?" lists only the keys that are not secret; "acc!" prints the whole map, masked.
        QTest::newRow("map members") << S("acc?") << S("['name']");
        QTest::newRow("attributes") << S("acc!") << S("{'name': 'admin', 'u1pwd': ****}");
        QTest::newRow("statement") << S("x = 5") << S("null");
    }

    void answers()
    {
        QFETCH(QString, command);
        QFETCH(QString, answer);
        Fixture fx;
        // ENVS is added only here, so the help rows list it.
        fx.vars.insert(S("ENVS"), QVariantMap{{S("SA"), true}});
        // false makes the evaluator read-only, as in a release build.
        DebugEval ev(fx.vars, false);
        QCOMPARE(ev.answer(command), answer);
    }

    void object_queries()
    {
        Fixture fx;
        DebugEval ev(fx.vars, false);
        const QString pub = ev.answer(S("o?"));
        QVERIFY(pub.contains(S("'count'")));
        QVERIFY(pub.contains(S("'twice'")));
        QVERIFY(pub.contains(S("'bump'")));
        QVERIFY(pub.contains(S("'kid'")));
        QVERIFY(!pub.contains(S("'destroyed'"))); // a signal: not public to call
        QVERIFY(!pub.contains(S("'_hidden'")));
        QVERIFY(!pub.contains(S("pwd")));
        const QString all = ev.answer(S("o??"));
        QVERIFY(all.contains(S("'destroyed'")));
        QVERIFY(all.contains(S("'_hidden'")));
        QVERIFY(!all.contains(S("pwd")));
        const QString attrs = ev.answer(S("o!"));
        // "!" prints the property map, objectName first, without the secret property or its value.
        QVERIFY(attrs.startsWith(S("{'objectName': 'probe', 'count': 3")));
        QVERIFY(!attrs.contains(S("pwd")));
        QVERIFY(!attrs.contains(S("s3cret")));
        const QString pretty = ev.answer(S("o !!"));
        QVERIFY(pretty.contains(S("'count': 3")));
        const QString help = ev.answer(S("o???"));
        QVERIFY(help.startsWith(S("class Probe (QObject)")));
        QVERIFY(help.contains(S("twice(int)")));
        QCOMPARE(ev.answer(S("help(o)")), help);
        QVERIFY(ev.answer(S("p???")).startsWith(S("function p")));
    }

    void pretty_breaks_long_values()
    {
        Fixture fx;
        DebugEval ev(fx.vars, false);
        QVariantList items;
        for (int i = 0; i < 40; ++i)
            items << S("item %1").arg(i);
        // QVariantMap keeps its keys sorted, so 'a' prints before 'b' whatever the order of
        // insertion.
        const QString out = ev.pretty(QVariantMap{{S("b"), items}, {S("a"), 1}});
        // A long value is broken over lines with a four-space indent per level, and every line
        // stays within 120 characters.
        QVERIFY(out.startsWith(S("{\n    'a': 1,\n    'b': [\n        'item 0',\n")));
        for (const QString &line : out.split(QLatin1Char('\n')))
            QVERIFY(line.size() <= 120);
    }

    void errors_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("error");
        QTest::newRow("undefined") << S("nope") << S("name 'nope' is not defined");
        QTest::newRow("no attribute")
            << S("o.nope") << S("<Probe 'probe'> has no attribute 'nope'");
        // A syntax error names the token where parsing stopped.
        QTest::newRow("syntax") << S("o..count") << S("invalid syntax at '.'");
        QTest::newRow("trailing") << S("1 2") << S("invalid syntax at '2'");
        QTest::newRow("string") << S("'abc") << S("unterminated string");
        QTest::newRow("secret property") << S("o.adminpwd") << S("hidden: adminpwd");
        QTest::newRow("secret entry") << S("acc.u1pwd") << S("hidden: u1pwd");
        QTest::newRow("secret by key") << S("acc['u1pwd']") << S("hidden: u1pwd");
        QTest::newRow("index") << S("[1][3]") << S("list index out of range");
        QTest::newRow("call in release")
            << S("o.bump()") << S("read-only: calling a method needs a developer build");
        QTest::newRow("set in release")
            << S("o.count = 4") << S("read-only: setting a property needs a developer build");
        // Calling a value that isn't a function names that value.
        QTest::newRow("not callable") << S("o.count()") << S("3 is not callable");
    }

    void errors()
    {
        QFETCH(QString, command);
        QFETCH(QString, error);
        Fixture fx;
        DebugEval ev(fx.vars, false);
        try {
            ev.answer(command);
            QFAIL("no error");
        } catch (const DebugEvalError &e) {
            QCOMPARE(e.message(), error);
        }
        // None of the refused commands changed the probe.
        QCOMPARE(fx.probe.count(), 3);
    }

    void developer_build_calls_and_sets()
    {
        Fixture fx;
        DebugEval ev(fx.vars, true);
        QCOMPARE(ev.answer(S("o.twice(21)")), S("42"));
        QCOMPARE(ev.answer(S("o.hello('you')")), S("'hi you'"));
        QCOMPARE(ev.answer(S("o.bump()")), S("null"));
        QCOMPARE(fx.probe.count(), 4);
        QCOMPARE(ev.answer(S("o.count = 9")), S("null"));
        QCOMPARE(fx.probe.count(), 9);
        // Even a developer build cannot set a secret property, and the value stays as it was.
        QVERIFY_THROWS_EXCEPTION(DebugEvalError, ev.answer(S("o.adminpwd = 'x'")));
        QCOMPARE(fx.probe.property("adminpwd").toString(), S("s3cret"));
    }

    // The station's helper names: a live store view without its secrets, the
    // validator book, the utilities, and a Modbus client only where the
    // console may change the station.
    void helper_vars_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("answer");
        QTest::newRow("store") << S("s.logined") << S("false");
        QTest::newRow("store secret") << S("s.operator_") << S("{'u1pwd': ****}");
        QTest::newRow("store tools") << S("s.reg_tools") << S("[]");
        QTest::newRow("validator") << S("type(v.req_float(0, 60, 2))") << S("'RangeNumValidator'");
        QTest::newRow("validator book") << S("[type(v.req_int(1, 5)), type(v.book()['i:1:5'])]")
                                        << S("['RangeNumValidator', 'RangeNumValidator']");
        // Helpers come from debug_helper_vars over a fresh Store, read-only, with owner passed as
        // the QObject argument.
        QTest::newRow("conversion") << S("utils.conv_tor(1.2, 1)") << S("12.24");
        QTest::newRow("rounding") << S("utils.frounds(2.345, 2)") << S("'2.35'");
        QTest::newRow("words") << S("utils.words_to_ascii(utils.ascii_to_words('AB1', 2))")
                               << S("'AB1'");
        QTest::newRow("two words") << S("utils.w2_to_int(utils.int_to_w2(-2), true)") << S("-2");
        // The loopback address gives an empty MAC text.
        QTest::newRow("loop-back mac") << S("mac('127.0.0.1')") << S("''");
    }

    void helper_vars()
    {
        QFETCH(QString, command);
        QFETCH(QString, answer);
        Store store;
        // The secret goes into the store's operator_ map, so the "store secret" row can check that
        // it is masked.
        store.operator_.insert(S("u1pwd"), S("1234"));
        QObject owner;
        QVariantMap vars = debug_helper_vars(store, false, &owner);
        DebugEval ev(vars, false);
        QCOMPARE(ev.answer(command), answer);
    }

    void modbus_client_needs_a_developer_build()
    {
        Store store;
        QObject owner;
        QVariantMap vars = debug_helper_vars(store, false, &owner);
        DebugEval ro(vars, false);
        try {
            // A release console refuses to build a Modbus client and says that a developer build
            // is needed.
            ro.answer(S("mbusc()"));
            QFAIL("a release console made a Modbus client");
        } catch (const DebugEvalError &e) {
            QVERIFY(e.message().contains(S("developer build")));
        }
        QVariantMap dev_vars = debug_helper_vars(store, true, &owner);
        DebugEval dev(dev_vars, true);
        // With the developer flags set on both the helpers and the evaluator, the client is built
        // and bound to c but is not connected.
        QCOMPARE(dev.answer(S("c = mbusc(1, '127.0.0.1', 1)")), S("null"));
        QCOMPARE(dev.answer(S("c.connected()")), S("false"));
    }

    void console_words_and_colours()
    {
        Fixture fx;
        int closed = 0;
        // The callback counts how often the console closes.
        DebugCon con(fx.vars, fx.hist, false, nullptr, 800, 600, 12, S("Debug Console"), false,
                     [&closed](DebugCon *) { ++closed; });
        con.show();
        QCOMPARE(con.windowTitle(), S("Debug Console"));
        QCOMPARE(con.input()->placeholderText(), S("輸入 Debug 命令，按 Enter 執行 ..."));
        con.execute_command(S("o.count"));
        // Each command echoes as ">>> command", then the answer, then a blank line.
        QCOMPARE(con.output()->toPlainText(), S(">>> o.count\n3\n\n"));
        const QString html = con.output()->toHtml();
        // Two colours appear in the output, one for the echo and one for the answer.
        QVERIFY(html.contains(S("color:#ffff00")));
        QVERIFY(html.contains(S("color:#ffffff")));
        con.execute_command(S("nope"));
        QVERIFY(con.output()->toPlainText().endsWith(
            S(">>> nope\n錯誤: name 'nope' is not defined\n\n")));
        // An error line gets its own colour, prefixed with the console's error word.
        QVERIFY(con.output()->toHtml().contains(S("color:#ff4400")));
        // "c l s", with its blanks ignored, clears the output just as "clear" does.
        con.execute_command(S("c l s"));
        QCOMPARE(con.output()->toPlainText(), QString());
        con.execute_command(S("clear"));
        QCOMPARE(con.output()->toPlainText(), QString());

        // A bound name outlives closing and showing again.
        con.execute_command(S("y = o.count"));
        // exit() hides the console and calls the close callback once.
        con.execute_command(S("exit()"));
        QVERIFY(!con.isVisible());
        QCOMPARE(closed, 1);
        con.show();
        con.execute_command(S("y"));
        QVERIFY(con.output()->toPlainText().endsWith(S(">>> y\n3\n\n")));
        // Bindings are written into the fixture's own map, so they last while the console is
        // hidden and shown again.
        QCOMPARE(fx.vars.value(S("y")).toLongLong(), 3);
    }

    void typed_command_goes_through_the_history()
    {
        Fixture fx;
        DebugCon con(fx.vars, fx.hist, false);
        con.show();
        QTest::keyClicks(con.input(), S(" o.count "));
        QTest::keyClick(con.input(), Qt::Key_Return);
        // The typed command is stored in the history trimmed, and the console stays open after
        // Return.
        QCOMPARE(fx.hist, QStringList{S("o.count")});
        QVERIFY(con.output()->toPlainText().startsWith(S(">>> o.count\n3")));
        QVERIFY(con.isVisible());
    }
};

// QTEST_MAIN makes a GUI application, which DebugCon needs because it is a widget.
QTEST_MAIN(TstDebugCon)
#include "tst_debugcon.moc"
