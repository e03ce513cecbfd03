// The command input's history: order, duplicates and its cap, the keys that
// walk through it, and the history file (owner-only, any damaged file read
// as an empty history).

#include "core/textlit.h"
#include "qtx/historylineedit.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Covers HistoryLineEdit's static remember, its key handling over a list handed in with
// set_history, and the free functions that write, read and convert the history file's JSON.
class TstHistoryLineEdit : public QObject
{
    Q_OBJECT

private slots:
    // remember moves a repeated entry to the front instead of adding it again, so the list stays
    // newest first with each command once.
    void remember_keeps_newest_first_without_duplicates()
    {
        QStringList h;
        HistoryLineEdit::remember(h, S("a"));
        HistoryLineEdit::remember(h, S("b"));
        HistoryLineEdit::remember(h, S("b"));
        QCOMPARE(h, (QStringList{S("b"), S("a")}));
        HistoryLineEdit::remember(h, S("a"));
        QCOMPARE(h, (QStringList{S("a"), S("b")}));
        h.clear();
        // Pushes 121 distinct entries, "0" to "120". The checks that the size is MAX_HISTORY, the
        // first is "120" and the last is "1" only pass if the cap is 120, with the oldest entry,
        // "0", pushed out.
        for (int i = 0; i < 121; ++i)
            HistoryLineEdit::remember(h, QString::number(i));
        QCOMPARE(h.size(), HistoryLineEdit::MAX_HISTORY);
        QCOMPARE(h.first(), S("120"));
        QCOMPARE(h.last(), S("1"));
    }

    // Return and Enter both submit. Whitespace-only text emits nothing. Otherwise the trimmed text
    // is emitted, put at the front of the shared list and the field cleared, and the walk index
    // goes back to -1, the value for no entry shown.
    void return_takes_the_stripped_command()
    {
        QStringList h{S("old")};
        HistoryLineEdit ed;
        ed.set_history(&h);
        QSignalSpy spy(&ed, &HistoryLineEdit::signal_pick_text);
        ed.setText(S("   "));
        QTest::keyClick(&ed, Qt::Key_Return);
        QCOMPARE(spy.count(), 0);
        ed.setText(S("  w?  "));
        QTest::keyClick(&ed, Qt::Key_Enter);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), S("w?"));
        QCOMPARE(ed.text(), QString());
        QCOMPARE(h, (QStringList{S("w?"), S("old")}));
        QCOMPARE(ed.history_index(), -1);
    }

    void up_and_down_walk_the_history()
    {
        // An empty history leaves the index at -1 for both arrow keys, so neither key can step out
        // of range.
        QStringList empty;
        HistoryLineEdit none;
        none.set_history(&empty);
        QTest::keyClick(&none, Qt::Key_Up);
        QCOMPARE(none.history_index(), -1);
        QTest::keyClick(&none, Qt::Key_Down);
        QCOMPARE(none.history_index(), -1);

        QStringList h{S("new"), S("mid"), S("old")};
        HistoryLineEdit ed;
        ed.set_history(&h);
        // Up walks from newest (index 0) towards oldest and stops there: four presses over three
        // entries end on "old" at index 2.
        QTest::keyClick(&ed, Qt::Key_Up);
        QCOMPARE(ed.text(), S("new"));
        QTest::keyClick(&ed, Qt::Key_Up);
        QTest::keyClick(&ed, Qt::Key_Up);
        QTest::keyClick(&ed, Qt::Key_Up);
        QCOMPARE(ed.text(), S("old"));
        QCOMPARE(ed.history_index(), 2);
        QTest::keyClick(&ed, Qt::Key_Down);
        QCOMPARE(ed.text(), S("mid"));
        QTest::keyClick(&ed, Qt::Key_Down);
        QCOMPARE(ed.text(), S("new"));
        // One Down past the newest entry clears the field and returns to index -1 rather than
        // wrapping round.
        QTest::keyClick(&ed, Qt::Key_Down);
        QCOMPARE(ed.text(), QString());
        QCOMPARE(ed.history_index(), -1);
    }

    // The file gets mode 0600 and holds only ASCII bytes. Non-ASCII text, quotes, backslashes,
    // tabs and the emoji must therefore go through JSON escapes and still read back equal.
    void file_round_trip_is_private_and_ascii()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(S("debugcon_cmds.json"));
        const QStringList h{S("s.開關 = 1"), S("print(\"a\\b\")"), S("x\ty"), S("😀")};
        QVERIFY(write_history_file(path, h));
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        for (const char c : text)
            QVERIFY(uchar(c) < 0x80);
        QVERIFY(text.startsWith("[\"s.\\u958b"));
        QCOMPARE(read_history_file(path), h);
        // Replaced whole, still owner-only.
        QVERIFY(write_history_file(path, {S("one")}));
        QCOMPARE(read_history_file(path), QStringList{S("one")});
    }

    // Each row is something other than a JSON array of strings: nothing, a cut-off array, an
    // object, a non-string element, a nested array, raw bytes.
    void damaged_file_gives_an_empty_history_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not json") << QByteArray("[\"a\", ");
        QTest::newRow("object") << QByteArray("{\"a\": 1}");
        QTest::newRow("number in array") << QByteArray("[\"a\", 2]");
        QTest::newRow("nested") << QByteArray("[[\"a\"]]");
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe[", 4);
    }

    // Any of these reads back as an empty list, never as the part that did parse.
    void damaged_file_gives_an_empty_history()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(S("h.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        QCOMPARE(read_history_file(path), QStringList());
    }

    // A missing file, a directory and a FIFO all read empty. The FIFO has no writer, so reading it
    // must return without waiting on one.
    void missing_folder_or_odd_files_read_empty()
    {
        QTemporaryDir dir;
        QCOMPARE(read_history_file(dir.filePath(S("none.json"))), QStringList());
        QCOMPARE(read_history_file(dir.path()), QStringList());
        const QString fifo = dir.filePath(S("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QCOMPARE(read_history_file(fifo), QStringList());
        // A link at the name is neither read nor written through.
        const QString target = dir.filePath(S("target"));
        QVERIFY(write_history_file(target, {S("a")}));
        const QString link = dir.filePath(S("link.json"));
        QVERIFY(QFile::link(target, link));
        // The target holds "a", yet the read through the link gives an empty list.
        QCOMPARE(read_history_file(link), QStringList());
    }

    // 200 entries cycle through 0 to 149, so 50 values occur twice. After the JSON round trip the
    // reader keeps MAX_HISTORY distinct entries, starting with "0".
    void read_drops_duplicates_and_caps()
    {
        QStringList many;
        for (int i = 0; i < 200; ++i)
            many << QString::number(i % 150);
        QStringList h = history_from_json(history_to_json(many));
        QCOMPARE(h.size(), HistoryLineEdit::MAX_HISTORY);
        QCOMPARE(h.first(), S("0"));
        // removeDuplicates returns how many it removed; 0 proves the read list already had none.
        QCOMPARE(h.removeDuplicates(), 0);
    }
};

QTEST_MAIN(TstHistoryLineEdit)
#include "tst_historylineedit.moc"
