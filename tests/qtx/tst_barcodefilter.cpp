/*
 * Tests an event filter that tells a barcode scanner's keys from typing: keys closer together than
 * the burst gap are gathered, and Enter or Return hands them as one code to a callback instead of
 * to the widget, while slow keys pass through. send_key builds each press and release, and Keys
 * feeds them at the millisecond stamps of each table row through a clock the test sets, so the
 * timing does not depend on the machine. KeyLog records what reaches a widget that takes no text,
 * and wait_past_gap lets a held key arrive. Later tests cover the before-key hook, watching a
 * whole widget tree, and the combo box wheel blocker.
 */
#include "core/textlit.h"
#include "qtx/barcodefilter.h"
#include "qtx/wheelblocker.h"
#include "qtx/xcombobox.h"

#include <QClipboard>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QWheelEvent>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// A key as the table writes it: "<ms>:<key>", the key being one character,
// ENTER, RETURN, a key without text (DOWN, UP, PGUP, HOME, END, F2), TAB or
// BACKSPACE with the control character it types, a modifier alone (SHIFT,
// CTRL, ALT, META, CAPS), REP:<character> for an automatic repeat,
// ^<character> for that key with the control character X11 gives it under
// Ctrl ("^]": the text 0x1D), or a character after held modifiers
// ("SHIFT+A", "CTRL+a", "CTRL+^]").
void send_key(QWidget *wx, QString key)
{
    // Each modifier name gives the key it presses when written alone and the flag it adds when
    // written before a '+'; CAPS adds no flag, so it is only ever sent as a key of its own.
    static const QHash<QString, std::pair<Qt::Key, Qt::KeyboardModifier>> modifiers{
        {QStringLiteral("SHIFT"), {Qt::Key_Shift, Qt::ShiftModifier}},
        {QStringLiteral("CTRL"), {Qt::Key_Control, Qt::ControlModifier}},
        {QStringLiteral("ALT"), {Qt::Key_Alt, Qt::AltModifier}},
        {QStringLiteral("META"), {Qt::Key_Meta, Qt::MetaModifier}},
        {QStringLiteral("CAPS"), {Qt::Key_CapsLock, Qt::NoModifier}},
    };
    // Keys without text carry an empty text; TAB and BACKSPACE carry their control characters, so
    // the filter sees them with text as a real keyboard sends them.
    static const QHash<QString, std::pair<Qt::Key, QString>> named{
        {QStringLiteral("DOWN"), {Qt::Key_Down, {}}},
        {QStringLiteral("UP"), {Qt::Key_Up, {}}},
        {QStringLiteral("PGUP"), {Qt::Key_PageUp, {}}},
        {QStringLiteral("HOME"), {Qt::Key_Home, {}}},
        {QStringLiteral("END"), {Qt::Key_End, {}}},
        {QStringLiteral("F2"), {Qt::Key_F2, {}}},
        {QStringLiteral("TAB"), {Qt::Key_Tab, QStringLiteral("\t")}},
        {QStringLiteral("BACKSPACE"), {Qt::Key_Backspace, QStringLiteral("\b")}},
    };
    // An int rather than a Qt::Key, since the '^' and character branches store a Unicode value
    // here.
    int code = 0;
    QString text;
    bool repeat = false;
    Qt::KeyboardModifiers held;
    // Strips one "MOD+" prefix at a time into held: "CTRL+ALT+@" leaves Ctrl, then Alt, then key
    // "@". plus > 0 keeps a lone "+" as a character, and plus < size - 1 keeps a trailing one, so
    // "CTRL++" ends as Ctrl held with key "+". An unknown prefix adds no modifier, because value()
    // returns a default pair.
    for (qsizetype plus = key.indexOf(QLatin1Char('+')); plus > 0 && plus < key.size() - 1;
         plus = key.indexOf(QLatin1Char('+'))) {
        held |= modifiers.value(key.left(plus)).second;
        key = key.mid(plus + 1);
    }
    // ENTER and RETURN type the same "\r" but differ in key code, so the rows can check that both
    // end a code.
    if (key == QLatin1String("ENTER")) {
        code = Qt::Key_Enter;
        text = QStringLiteral("\r");
    } else if (key == QLatin1String("RETURN")) {
        code = Qt::Key_Return;
        text = QStringLiteral("\r");
    } else if (named.contains(key)) {
        code = named.value(key).first;
        text = named.value(key).second;
    } else if (modifiers.contains(key)) {
        code = modifiers.value(key).first;
    } else if (key.size() == 2 && key.front() == QLatin1Char('^')) {
        code = key.at(1).toUpper().unicode();
        text = QChar(code & 0x1f);
    } else {
        // "REP:" marks an automatic repeat of the character after it. The code is the upper-case
        // first character, which matches Qt's key codes for letters and for space: "a" gives
        // Qt::Key_A and " " gives Qt::Key_Space.
        repeat = key.startsWith(QLatin1String("REP:"));
        text = repeat ? key.mid(4) : key;
        code = text.at(0).toUpper().unicode();
    }
    // The release is sent as well, because a button acts on Space only when it is released, which
    // a_space_clicks_a_button_once_it_is_typing relies on.
    QKeyEvent press(QEvent::KeyPress, code, held, text, repeat);
    QCoreApplication::sendEvent(wx, &press);
    QKeyEvent release(QEvent::KeyRelease, code, held, text, repeat);
    QCoreApplication::sendEvent(wx, &release);
}

// Bundles a fake clock with the filter. The filter's clock returns now, so time moves only when
// send sets it, and its first callback appends each code to got.
struct Keys
{
    // Starts at zero before the filter exists, so a filter that reads the clock when it is built
    // sees time 0. The row "key right after construction counts as fast" relies on this with a key
    // at 50.
    std::chrono::nanoseconds now{0};
    QStringList got;
    // Declared after now and got so that both already exist when the filter is built.
    BarcodeFilter filter{[this](const QString &code) { got << code; }, nullptr,
                         [this] { return now; }};

    // Each entry is split at its first colon: "1000:REP:1" sets the clock to 1000 and sends
    // "REP:1", and "1000: " sends a space. The clock is set before the key, so the filter sees
    // that key at its own stamp.
    void send(QWidget *wx, const QStringList &keys)
    {
        for (const QString &k : keys) {
            const qsizetype colon = k.indexOf(QLatin1Char(':'));
            now = std::chrono::milliseconds(k.left(colon).toInt());
            send_key(wx, k.mid(colon + 1));
        }
    }
};

// A widget that takes no text, as a selector or a list: the keys that
// reached it, by their text, or as "<Down>" for a key without text.
class KeyLog : public QWidget
{
public:
    // Only press events reach this list, in the order they arrived.
    QStringList texts;

protected:
    // Modifier presses are left out so that a Ctrl held before a shortcut does not show; a key
    // without text is written by its QKeySequence name, such as "<Down>".
    void keyPressEvent(QKeyEvent *e) override
    {
        if (!e->text().isEmpty())
            texts << e->text();
        else if (!BarcodeFilter::is_modifier_key(e->key()))
            texts << S("<%1>").arg(QKeySequence(e->key()).toString());
    }
};

// Long enough for a key held back to reach its widget.
void wait_past_gap()
{
    // The test clock does not move here. A held key reaches its widget only while the event loop
    // runs in real time, so this waits twice BURST_GAP's count in qWait's milliseconds.
    QTest::qWait(int(BarcodeFilter::BURST_GAP.count()) * 2);
}

} // namespace

class TstBarcodeFilter : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the keys with their stamps, the line edit's text afterwards and the codes
    // delivered. In the first row every key is 20 ms after the last; "1" starts the burst and
    // still reaches the edit, "2" and "3" are held, and ENTER delivers "123".
    void bursts_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("scanner burst 20 ms apart")
            << QStringList{"1000:1", "1020:2", "1040:3", "1060:ENTER"} << "1" << QStringList{"123"};
        QTest::newRow("typing 100 ms apart")
            << QStringList{"1000:1", "1100:2", "1200:RETURN"} << "12" << QStringList{};
        // Keys 99 ms apart join a burst while keys 100 ms apart in the row above do not, which
        // pins the gap between those two values.
        QTest::newRow("typing just under the gap joins a burst")
            << QStringList{"1000:1", "1099:2", "1198:RETURN"} << "1" << QStringList{"12"};
        QTest::newRow("double enter gives no empty code")
            << QStringList{"1000:4", "1010:2", "1020:ENTER", "1030:ENTER"} << "4"
            << QStringList{"42"};
        QTest::newRow("two bursts")
            << QStringList{"1000:a", "1010:b", "1020:RETURN", "2000:c", "2010:d", "2020:RETURN"}
            << "ac" << QStringList{"ab", "cd"};
        // The repeat at 1050 reaches the edit but is left out of the code, and it does not move
        // the key time: "2" at 1090 is 90 ms after the first "1" and still belongs to the burst.
        QTest::newRow("auto repeat passes and keeps the key time")
            << QStringList{"1000:1", "1050:REP:1", "1090:2", "1100:ENTER"} << "11"
            << QStringList{"12"};
        QTest::newRow("fast shift adds nothing")
            << QStringList{"1000:x", "1020:SHIFT", "1040:Y", "1060:ENTER"} << "x"
            << QStringList{"xY"};
        // The ENTER at 1000 is the first key of a burst, passes to the edit and does nothing
        // there. "5" is held, and the ENTER 20 ms later delivers "5" with no empty code before it.
        QTest::newRow("slow enter starts no code")
            << QStringList{"1000:ENTER", "1020:5", "1040:ENTER"} << "" << QStringList{"5"};
        // 50 ms after construction at time 0 counts as fast, so "7" starts a burst that never ends
        // and is dropped; "8" at 1000 comes after the gap.
        QTest::newRow("key right after construction counts as fast")
            << QStringList{"50:7", "1000:8"} << "8" << QStringList{};
        // People press Shift a moment before the letter.
        QTest::newRow("capitals typed 200 ms apart")
            << QStringList{"1000:SHIFT", "1030:SHIFT+A", "1200:b", "1400:1",
                           "1600:SHIFT", "1630:SHIFT+C", "1800:d"}
            << "Ab1Cd" << QStringList{};
        QTest::newRow("only capitals")
            << QStringList{"1000:SHIFT",   "1030:SHIFT+A", "1200:SHIFT",
                           "1230:SHIFT+B", "1400:SHIFT",   "1430:SHIFT+C"}
            << "ABC" << QStringList{};
        // SHIFT at 1080 is 70 ms from both letters, but "B" is measured against "a" 150 ms
        // earlier, so it is typed text rather than part of a burst.
        QTest::newRow("a modifier moves no key time")
            << QStringList{"1000:a", "1080:SHIFT", "1150:SHIFT+B"} << "aB" << QStringList{};
        // CAPS at 1150 is only 20 ms before "Y", but like a modifier it sets no key time, so "Y"
        // is 170 ms after "x".
        QTest::newRow("caps lock")
            << QStringList{"1000:x", "1150:CAPS", "1170:Y"} << "xY" << QStringList{};
        // Scanners send Shift too: pressed for each capital, or held.
        QTest::newRow("scanner pressing shift for capitals")
            << QStringList{"1000:SHIFT",   "1005:SHIFT+A", "1010:b",    "1015:SHIFT",
                           "1020:SHIFT+C", "1025:1",       "1030:ENTER"}
            << "A" << QStringList{"AbC1"};
        QTest::newRow("scanner holding shift")
            << QStringList{"1000:SHIFT", "1005:SHIFT+A", "1010:SHIFT+B", "1015:SHIFT+ENTER"} << "A"
            << QStringList{"AB"};
        // A shortcut after a pause reaches the edit: Ctrl+a selects "xy" and "z" replaces it.
        QTest::newRow("shortcut after a modifier")
            << QStringList{"1000:x", "1150:y", "1300:CTRL", "1320:CTRL+a", "1500:z"} << "z"
            << QStringList{};
        // Inside a burst the Ctrl+c is dropped: it neither copies nor enters the code.
        QTest::newRow("shortcut inside a burst adds nothing")
            << QStringList{"1000:1", "1010:CTRL", "1020:CTRL+c", "1030:2", "1040:ENTER"} << "1"
            << QStringList{"12"};
        // A character that comes with both Ctrl and Alt counts as typed text and joins the code.
        QTest::newRow("a character typed with AltGr as Ctrl+Alt")
            << QStringList{"1000:1", "1010:CTRL+ALT+@", "1020:ENTER"} << "1" << QStringList{"1@"};
        // Scanners send the GS1 field separator as Ctrl+].
        QTest::newRow("a GS inside a burst is part of the code")
            << QStringList{"1000:1", "1010:2", "1015:CTRL", "1020:CTRL+^]",
                           "1030:3", "1040:4", "1050:ENTER"}
            << "1"
            << QStringList{S("12\x1d"
                             "34")};
        QTest::newRow("control characters one after another")
            << QStringList{"1000:A", "1010:CTRL+^]", "1020:CTRL+^^", "1030:B", "1040:ENTER"} << "A"
            << QStringList{S("A\x1d\x1e"
                             "B")};
        // The GS at 1230 comes 230 ms after "x", so it acts as a shortcut and sets no key time.
        // "5" at 1290 is measured against "x", starts a new burst and reaches the edit, and ENTER
        // delivers "5".
        QTest::newRow("a GS after a pause is a shortcut and moves no key time")
            << QStringList{"1000:x", "1200:CTRL", "1230:CTRL+^]", "1290:5", "1300:ENTER"} << "x5"
            << QStringList{S("5")};
        QTest::newRow("Ctrl+A typed by hand selects all")
            << QStringList{"1000:x", "1200:CTRL", "1230:CTRL+^A", "1400:y"} << "y" << QStringList{};
        // Keys that no code holds act at once, however soon they follow.
        QTest::newRow("a paste right after a letter")
            << QStringList{"1000:x", "1005:CTRL", "1010:CTRL+^V"} << "xPASTE" << QStringList{};
        QTest::newRow("a paste right after End")
            << QStringList{"1000:x", "1200:y", "1250:HOME", "1300:END", "1350:CTRL+^V"} << "xyPASTE"
            << QStringList{};
        QTest::newRow("select all, copy and paste at the end")
            << QStringList{"1000:a",       "1200:b",   "1250:CTRL+^A",
                           "1300:CTRL+^C", "1350:END", "1400:CTRL+^V"}
            << "abab" << QStringList{};
        QTest::newRow("select all and cut")
            << QStringList{"1000:a", "1200:b", "1250:CTRL+^A", "1300:CTRL+^X", "1350:c"} << "c"
            << QStringList{};
        // The TAB is dropped from the code and the burst carries on: "3" still joins it.
        QTest::newRow("a tab within a burst is no part of the code")
            << QStringList{"1000:1", "1010:2", "1015:TAB", "1020:3", "1030:ENTER"} << "1"
            << QStringList{"123"};
    }
    void bursts()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, shown);
        QFETCH(QStringList, codes);
        // Gives the paste rows a known clipboard text.
        QGuiApplication::clipboard()->setText(S("PASTE"));
        Keys k;
        QLineEdit edit;
        edit.installEventFilter(&k.filter);
        k.send(&edit, keys);
        QCOMPARE(edit.text(), shown);
        QCOMPARE(k.got, codes);
    }

    // A widget that takes no text acts on a key only once it is known not to
    // start a burst; the first key of a burst never reaches it.
    void widgets_without_text_wait_for_the_gap_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("at_once");
        QTest::addColumn<QStringList>("after_gap");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("a key typed by hand")
            << QStringList{"1000:a"} << QStringList{} << QStringList{"a"} << QStringList{};
        QTest::newRow("a burst") << QStringList{"1000:N", "1010:1", "1020:2", "1030:ENTER"}
                                 << QStringList{} << QStringList{} << QStringList{"N12"};
        // Each key is held until the next one shows it was typed by hand, so "c", the last key,
        // arrives only after the gap.
        QTest::newRow("slow keys in their order")
            << QStringList{"1000:a", "1200:b", "1400:c"} << QStringList{"a", "b"}
            << QStringList{"a", "b", "c"} << QStringList{};
        // "b" was held when "c" came 10 ms later, so it becomes the start of the burst and never
        // reaches the widget.
        QTest::newRow("a burst after a slow key")
            << QStringList{"1000:a", "1200:b", "1210:c", "1220:ENTER"} << QStringList{"a"}
            << QStringList{"a"} << QStringList{"bc"};
        // Ctrl+x is sent on at once, but only after the held "a", which keeps the two in their
        // order.
        QTest::newRow("a shortcut comes after the held key")
            << QStringList{"1000:a", "1020:CTRL", "1030:CTRL+x"} << QStringList{"a", "x"}
            << QStringList{"a", "x"} << QStringList{};
        QTest::newRow("shift between a scanner's keys keeps the first held")
            << QStringList{"1000:SHIFT", "1005:SHIFT+A", "1010:SHIFT", "1015:SHIFT+B", "1020:ENTER"}
            << QStringList{} << QStringList{} << QStringList{"AB"};
        QTest::newRow("a GS typed by hand passes at once")
            << QStringList{"1000:CTRL+^]", "1200:b"} << QStringList{S("\x1d")}
            << QStringList{S("\x1d"), S("b")} << QStringList{};
        QTest::newRow("a GS inside a burst")
            << QStringList{"1000:1", "1010:CTRL+^]", "1020:2", "1030:ENTER"} << QStringList{}
            << QStringList{}
            << QStringList{S("1\x1d"
                             "2")};
        // Keys that no code holds act at once, after a key held before them,
        // and a burst they come within goes on.
        QTest::newRow("two arrows 60 ms apart")
            << QStringList{"1000:DOWN", "1060:DOWN"} << QStringList{"<Down>", "<Down>"}
            << QStringList{"<Down>", "<Down>"} << QStringList{};
        QTest::newRow("a letter, then an arrow")
            << QStringList{"1000:a", "1030:DOWN"} << QStringList{"a", "<Down>"}
            << QStringList{"a", "<Down>"} << QStringList{};
        QTest::newRow("keys without text, fast")
            << QStringList{"1000:PGUP", "1020:HOME", "1040:F2", "1060:TAB", "1080:BACKSPACE"}
            << QStringList{"<PgUp>", "<Home>", "<F2>", S("\t"), S("\b")}
            << QStringList{"<PgUp>", "<Home>", "<F2>", S("\t"), S("\b")} << QStringList{};
        QTest::newRow("shortcuts right after a key")
            << QStringList{"1000:a",       "1010:CTRL+^V", "1020:CTRL+^A",
                           "1030:CTRL+^C", "1040:CTRL+^X", "1050:CTRL+^Z"}
            << QStringList{"a", S("\x16"), S("\x01"), S("\x03"), S("\x18"), S("\x1a")}
            << QStringList{"a", S("\x16"), S("\x01"), S("\x03"), S("\x18"), S("\x1a")}
            << QStringList{};
        // The arrow reaches the widget at once, and the burst around it still delivers "123".
        QTest::newRow("an arrow within a burst")
            << QStringList{"1000:1", "1010:2", "1015:DOWN", "1020:3", "1030:ENTER"}
            << QStringList{"<Down>"} << QStringList{"<Down>"} << QStringList{"123"};
        // A message envelope as 2D scanners send it: RS as Ctrl+^, GS as
        // Ctrl+], EOT as Ctrl+D.
        QTest::newRow("a scan with RS, GS and EOT")
            << QStringList{"1000:[",       "1005:)",       "1010:>",       "1015:CTRL+^^",
                           "1020:0",       "1025:6",       "1030:CTRL+^]", "1035:X",
                           "1040:CTRL+^^", "1045:CTRL+^D", "1050:ENTER"}
            << QStringList{} << QStringList{}
            << QStringList{S("[)>\x1e"
                             "06\x1dX\x1e\x04")};
    }
    void widgets_without_text_wait_for_the_gap()
    {
        QFETCH(QStringList, keys);
        QFETCH(QStringList, at_once);
        QFETCH(QStringList, after_gap);
        QFETCH(QStringList, codes);
        Keys k;
        KeyLog log;
        log.setFocusPolicy(Qt::StrongFocus);
        log.installEventFilter(&k.filter);
        k.send(&log, keys);
        QCOMPARE(log.texts, at_once);
        wait_past_gap();
        QCOMPARE(log.texts, after_gap);
        QCOMPARE(k.got, codes);
    }

    // A selector moves at once, a step for each arrow, however soon the
    // next comes; a scan ending in Enter leaves it where it was.
    void arrows_move_a_selector_at_once()
    {
        Keys k;
        XComboBox combo;
        combo.addItems({S("No.1 JOB-1"), S("No.2 JOB-2"), S("No.3 JOB-3"), S("No.4 JOB-4")});
        combo.installEventFilter(&k.filter);
        // The index starts at 0, and two DOWNs 60 ms apart move it to 2.
        k.send(&combo, {"1000:DOWN", "1060:DOWN"});
        QCOMPARE(combo.currentIndex(), 2);
        k.send(&combo, {"1200:UP"});
        QCOMPARE(combo.currentIndex(), 1);
        // The scan types "No.4", which a combo box would otherwise search for; the first key never
        // reaches it, so the index stays at 1.
        k.send(&combo, {"2000:N", "2010:o", "2020:.", "2030:4", "2040:ENTER"});
        wait_past_gap();
        QCOMPARE(combo.currentIndex(), 1);
        QCOMPARE(k.got, QStringList{"No.4"});
    }

    // A button takes a held Space with its release: one click, not held down.
    void a_space_clicks_a_button_once_it_is_typing()
    {
        Keys k;
        QPushButton btn(QStringLiteral("Save"));
        btn.show();
        QVERIFY(QTest::qWaitForWindowExposed(&btn));
        int clicks = 0;
        connect(&btn, &QPushButton::clicked, &btn, [&] { ++clicks; });
        btn.installEventFilter(&k.filter);
        // The space is held as a possible burst start, so nothing is clicked until the gap passes.
        k.send(&btn, {"1000: "});
        QCOMPARE(clicks, 0);
        wait_past_gap();
        QCOMPARE(clicks, 1);
        // Both press and release reach the button, so it ends up released.
        QVERIFY(!btn.isDown());
        // A space that starts a burst never reaches the button, and it becomes the first character
        // of the code.
        k.send(&btn, {"2000: ", "2010:7", "2020:ENTER"});
        wait_past_gap();
        QCOMPARE(clicks, 1);
        QCOMPARE(k.got, QStringList{S(" 7")});
    }

    // The owner hears of each key that may start a burst before its widget
    // takes it, and the code comes after.
    void the_hook_runs_before_a_key_that_may_start_a_burst()
    {
        Keys k;
        QLineEdit edit;
        edit.installEventFilter(&k.filter);
        QStringList seen;
        // The hook records the edit's text before each key that may start a burst. Expected are ""
        // before "a", "a" before "b", and "abb" before "1" at 2000; the SHIFT, the repeat and the
        // GS after a pause do not call it.
        k.filter.set_before_key([&] { seen << edit.text(); });
        k.send(&edit, {"1000:a", "1200:b", "1250:SHIFT", "1260:REP:b", "1500:CTRL+^]", "2000:1",
                       "2010:2", "2020:ENTER"});
        QCOMPARE(seen, (QStringList{S(""), S("a"), S("abb")}));
        QCOMPARE(edit.text(), S("abb1"));
        QCOMPARE(k.got, QStringList{S("12")});
    }

    // A key the focused widget does not take goes on to its parents: where
    // the filter watches them all, the key still counts once.
    void a_key_passed_up_counts_once()
    {
        Keys k;
        QWidget page;
        auto *btn = new QPushButton(QStringLiteral("Save"), &page);
        auto *edit = new QLineEdit(&page);
        // watch_tree filters the page and its children, so a key the button ignores travels up to
        // the page and passes the filter a second time.
        k.filter.watch_tree(&page);
        k.send(btn, {"1000:1", "1010:2", "1020:3", "1030:ENTER"});
        QCOMPARE(k.got, QStringList{"123"});
        // Slow keys the button does not take give no code either.
        k.send(btn, {"2000:4", "2200:RETURN", "2400:5", "2600:RETURN"});
        QCOMPARE(k.got, QStringList{"123"});
        // A slow SHIFT still works as Shift in the edit.
        k.send(edit, {"3000:x", "3200:SHIFT", "3230:SHIFT+Y"});
        QCOMPARE(edit->text(), S("xY"));
    }

    void a_watched_tree_takes_widgets_made_later()
    {
        Keys k;
        QWidget page;
        // inner and combo are created after watch_tree, yet the filter still sees keys sent to the
        // combo box.
        k.filter.watch_tree(&page);
        auto *inner = new QWidget(&page);
        auto *combo = new XComboBox(inner);
        combo->addItems({S("No.1 JOB-1"), S("No.2 JOB-2")});
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        k.send(combo, {"1000:N", "1010:o", "1020:.", "1030:2", "1040:ENTER"});
        QCOMPARE(k.got, QStringList{"No.2"});
    }

    void other_events_pass()
    {
        QLineEdit edit;
        int calls = 0;
        // Built with only the code callback; a release event returns false, so it reaches the
        // widget unchanged, and no code is delivered.
        BarcodeFilter filter([&](const QString &) { ++calls; });
        edit.installEventFilter(&filter);
        edit.setText(QStringLiteral("x"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QVERIFY(!filter.eventFilter(&edit, &release));
        QCOMPARE(calls, 0);
    }

    void wheel_over_combo_box_changes_nothing()
    {
        QWidget parent;
        struct WheelCount : QObject
        {
            int n = 0;
            bool eventFilter(QObject *, QEvent *e) override
            {
                // The bool adds 1 for each wheel event that reaches the parent.
                n += e->type() == QEvent::Wheel;
                return false;
            }
        } parent_wheels;
        parent.installEventFilter(&parent_wheels);
        auto *x = new XComboBox(&parent);
        auto *plain = new QComboBox(&parent);
        // XComboBox converts to QComboBox*, so both boxes get the same items with "b" current.
        for (QComboBox *c : {static_cast<QComboBox *>(x), plain}) {
            c->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
            c->setCurrentIndex(1);
        }
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        auto wheel = [](QWidget *w) {
            // An angle delta of -120 is one notch down, which moves an unblocked box from index 1
            // to 2.
            QWheelEvent ev(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                           Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(w, &ev);
        };
        wheel(x);
        QCOMPARE(x->currentIndex(), 1);
        QCOMPARE(parent_wheels.n, 0); // swallowed, not passed up
        wheel(plain);
        QCOMPARE(plain->currentIndex(), 2); // what the blocker prevents

        // A blocker for combo boxes leaves other classes alone.
        WheelBlocker *blocker = combobox_wheel_blocker();
        QCOMPARE(blocker->blocked_class(), &QComboBox::staticMetaObject);
        QLineEdit edit;
        QWheelEvent ev(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, -120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        // eventFilter returns true only for the combo box; the line edit, which is not a
        // QComboBox, gets false.
        QVERIFY(!blocker->eventFilter(&edit, &ev));
        QVERIFY(blocker->eventFilter(x, &ev));
    }
};

QTEST_MAIN(TstBarcodeFilter)
#include "tst_barcodefilter.moc"
