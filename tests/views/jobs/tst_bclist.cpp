// The barcode page over a real store: the mask window typed and saved, the
// editor's limits, the record limit, the one-rule-per-job rule, scanner
// bursts against slow typing, what a scan leaves as the user set it
// wherever the focus is, keys no code holds acting at once, a GS inside a
// scan, loading a stored rule, delete, and a save the facade refuses.

#include "jobsfixture.h"

#include "qtx/barcodefilter.h"
#include "qtx/dimiconbtn.h"
#include "qtx/tooltip.h"
#include "qtx/xtable.h"
#include "support/inkcontrast.h"
#include "views/frame/deletebox.h"
#include "views/frame/inputvalidator.h"
#include "views/jobs/bclist.h"
#include "views/jobs/curbhighlighter.h"

#include <QClipboard>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

using namespace jobsfix;

class TstBcList : public PageTest
{
    Q_OBJECT

private:
    std::unique_ptr<BcList> m_page;

    BcList &page()
    {
        if (!m_page) {
            m_page = std::make_unique<BcList>(m_win.get());
            m_page->resize(1218, 720);
            m_page->show();
        }
        return *m_page;
    }
    void seed_bc(const QString &text, qint64 jid, qint64 from = 1, qint64 count = -1,
                 qint64 mode = 0, qint64 seq = 1)
    {
        m_db->db().execute(sql_insert(
            S("barcode"),
            m_db->row("barcode", {{S("barcode"), text},
                                  {S("mask_from"), from},
                                  {S("mask_count"), count < 0 ? qint64(text.size()) : count},
                                  {S("barcode_enable"), mode},
                                  {S("selected_job"), jid},
                                  {S("selected_seq"), seq}})));
    }
    // Lets the editor's deferred row selection run.
    static void settle() { QCoreApplication::processEvents(); }
    void type(const QString &text)
    {
        page().teBc->setFocus();
        QTest::keyClicks(page().teBc, text, Qt::NoModifier, 120);
        settle();
    }
    // At a person's pace: keys under 0.1 s apart are a scan in any field.
    void set_field(QLineEdit *le, const QString &v)
    {
        le->selectAll();
        QTest::keyClicks(le, v, Qt::NoModifier, 120);
    }
    bool item_enabled(QComboBox *cbx, int idx)
    {
        auto *m = qobject_cast<QStandardItemModel *>(cbx->model());
        return m && m->item(idx) && m->item(idx)->isEnabled();
    }
    // Formats of the editor's text: (struck out, red) per character.
    QList<std::pair<bool, bool>> char_formats()
    {
        const QTextBlock b = page().teBc->document()->firstBlock();
        QList<std::pair<bool, bool>> out(b.length() - 1, {false, false});
        for (const QTextLayout::FormatRange &r : b.layout()->formats())
            for (int i = r.start; i < r.start + r.length && i < out.size(); ++i) {
                if (r.format.fontStrikeOut()) out[i].first = true;
                if (r.format.foreground().color() == QColor(Qt::red)) out[i].second = true;
            }
        return out;
    }
    QString shown(int row)
    {
        return page().table()->get_item_value(row, BcList::COL_BC).toString();
    }
    // Keys on the page filter's clock: a person's 200 ms apart with Shift
    // or Ctrl pressed 30 ms before the key, a scanner's 5 ms apart.
    std::chrono::nanoseconds m_now{0};
    static void press_release(QWidget *target, int key, Qt::KeyboardModifiers mods,
                              const QString &text)
    {
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(target, &release);
    }
    void hand_key(QWidget *target, int key, Qt::KeyboardModifiers mods,
                  const QString &text = QString())
    {
        m_now += std::chrono::milliseconds(170);
        if (mods & Qt::ShiftModifier) press_release(target, Qt::Key_Shift, {}, {});
        if (mods & Qt::ControlModifier) press_release(target, Qt::Key_Control, {}, {});
        m_now += std::chrono::milliseconds(30);
        press_release(target, key, mods, text);
    }
    void hand_type(QWidget *target, const QString &text)
    {
        for (const QChar c : text)
            hand_key(target, c.toUpper().unicode(),
                     c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, c);
        settle();
    }
    // The event loop turns between a scanner's keys, as it does between
    // those of a real one: what a key queued runs before the next.
    void scanner_key(QWidget *target, int key, Qt::KeyboardModifiers mods, const QString &text)
    {
        m_now += std::chrono::milliseconds(5);
        press_release(target, key, mods, text);
        QCoreApplication::processEvents();
    }
    // A burst of digits and upper-case letters after a pause, without Shift.
    void scanner_code(QWidget *target, const QString &code, Qt::Key enter)
    {
        m_now += std::chrono::seconds(1);
        for (const QChar c : code)
            scanner_key(target, c.unicode(), {}, c);
        scanner_key(target, enter, {}, S("\r"));
        settle();
    }
    // Keys of a scan after a pause, without Shift: "^]" is the GS field
    // separator (0x1D) that scanners send as Ctrl+].
    void scanner_keys(QWidget *target, const QStringList &keys)
    {
        m_now += std::chrono::seconds(1);
        for (const QString &k : keys) {
            if (k == QLatin1String("^]")) {
                scanner_key(target, Qt::Key_Control, {}, {});
                scanner_key(target, Qt::Key_BracketRight, Qt::ControlModifier, S("\x1d"));
            } else {
                scanner_key(target, k.at(0).unicode(), {}, k);
            }
        }
        scanner_key(target, Qt::Key_Return, {}, S("\r"));
        settle();
    }
    // A key held back from a selector reaches it once the gap has passed.
    static void wait_past_gap() { QTest::qWait(int(BarcodeFilter::BURST_GAP.count()) + 30); }
    std::optional<Record> stored(const QString &bc)
    {
        for (const Record &r : m_db->rows(S("select * from barcode")))
            if (r.value(S("barcode")).toString() == bc) return r;
        return std::nullopt;
    }
    void scan(QWidget *target, const QString &code)
    {
        // Keys under 0.1 s apart, closed by Enter.
        QTest::keyClicks(target, code);
        QTest::keyClick(target, Qt::Key_Return);
        settle();
    }

private slots:
    void initTestCase() { init_gui(); }
    void init()
    {
        start();
        store().perm.job_set = true;
    }
    void cleanup() { stop(m_page); }

    void from_2_then_count_3_saves_the_middle_between_asterisks()
    {
        m_db->seed_jobs(1, 2);
        m_db->reload();
        BcList &p = page();
        QVERIFY(!p.leOfs->isEnabled());
        QVERIFY(!p.btnSave->isEnabled());
        type(S("AXYZB"));
        QCOMPARE(p.leOfs->text(), S("1"));
        QCOMPARE(p.leLen->text(), S("5"));
        QCOMPARE(p.btnSave->text(), S("Add"));
        QVERIFY(p.lbBc->styleSheet().contains(S("#ff0")));
        set_field(p.leOfs, S("2"));
        QCOMPARE(p.leLen->text(), S("4"));
        set_field(p.leLen, S("3"));
        QCOMPARE(p.highlighter()->start(), 2);
        QCOMPARE(p.highlighter()->length(), 3);
        const auto fmts = char_formats();
        QCOMPARE(fmts.size(), 5);
        QVERIFY(fmts[0].first && fmts[4].first);
        QVERIFY(!fmts[1].first && !fmts[2].first && !fmts[3].first);
        QCOMPARE(p.cbxJobSel->currentIndex(), 0);
        QVERIFY(p.btnSave->isEnabled());
        p.btnSave->click();
        QCOMPARE(m_win->infos, QStringList{S("Barcode added successfully")});
        QCOMPARE(p.table()->row_cnt(), 1);
        QCOMPARE(shown(0), S("*XYZ*"));
        QCOMPARE(p.table()->get_item_value(0, BcList::COL_OFS).toLongLong(), 2);
        QCOMPARE(p.table()->get_item_value(0, BcList::COL_LEN).toLongLong(), 3);
        QCOMPARE(p.table()->get_item_value(0, BcList::COL_JOB).toString(), S("JOB-1"));
        QCOMPARE(p.lbTotCntVal->text(), S("1"));
        const auto rows = m_db->rows(S("select * from barcode"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(ival(rows[0], "mask_from"), 2);
        QCOMPARE(ival(rows[0], "mask_count"), 3);
        // Stored and unchanged: Update, off.
        QCOMPARE(p.btnSave->text(), S("Update"));
        QVERIFY(!p.btnSave->isEnabled());
        QVERIFY(p.lbBc->styleSheet().contains(S("#fff")));
    }

    void a_non_printable_character_is_red_and_blocks_save()
    {
        m_db->seed_jobs(1, 1);
        m_db->reload();
        BcList &p = page();
        p.teBc->setPlainText(S("AB\u00e9C"));
        settle();
        const auto fmts = char_formats();
        QVERIFY(fmts[2].second);
        QVERIFY(!fmts[1].second);
        QVERIFY(!p.validator()->is_valid());
        QVERIFY(!p.btnSave->isEnabled());
    }

    void a_scan_over_100_characters_leaves_the_editor()
    {
        BcList &p = page();
        p.on_bc_read(S("KEEP"));
        settle();
        QCOMPARE(p.teBc->toPlainText(), S("KEEP"));
        p.on_bc_read(QString(101, QLatin1Char('Q')));
        settle();
        QCOMPARE(p.teBc->toPlainText(), S("KEEP"));
        p.on_bc_read(QString(100, QLatin1Char('Q')));
        settle();
        QCOMPARE(p.leLen->text(), S("100"));
    }

    void the_100th_rule_is_added_and_a_101st_is_not()
    {
        m_db->seed_jobs(1, 100);
        for (int i = 1; i <= 99; ++i)
            seed_bc(S("BC%1").arg(i), i);
        m_db->reload();
        BcList &p = page();
        QCOMPARE(p.table()->row_cnt(), 99);
        type(S("NEW100"));
        QCOMPARE(p.cbxJobSel->currentIndex(), 99); // the one free job
        QVERIFY(p.btnSave->isEnabled());
        p.btnSave->click();
        QCOMPARE(p.lbTotCntVal->text(), S("100"));
        p.clear_bc_editor();
        type(S("NEW101"));
        QCOMPARE(p.btnSave->text(), S("Add"));
        QVERIFY(!p.btnSave->isEnabled());
        // A stored rule still changes.
        p.on_bc_read(S("BC5"));
        settle();
        QCOMPARE(p.btnSave->text(), S("Update"));
        set_field(p.leLen, S("2"));
        QVERIFY(p.btnSave->isEnabled());
    }

    void a_bs_job_taken_by_another_rule_is_greyed()
    {
        m_db->seed_jobs(1, 3);
        seed_bc(S("RULE1"), 1);
        m_db->reload();
        BcList &p = page();
        QVERIFY(!item_enabled(p.cbxJobSel, 0));
        QVERIFY(item_enabled(p.cbxJobSel, 1));
        QCOMPARE(p.cbxJobSel->currentIndex(), 1);
        type(S("OTHER"));
        QVERIFY(!item_enabled(p.cbxJobSel, 0));
        // With that rule in the editor, its own job stays selectable.
        scan(&p, S("RULE1"));
        QCOMPARE(p.teBc->toPlainText(), S("RULE1"));
        QVERIFY(item_enabled(p.cbxJobSel, 0));
        QCOMPARE(p.cbxJobSel->currentIndex(), 0);
        QVERIFY(!p.btnSave->isEnabled());
    }

    void a_scanned_burst_loads_the_rule_and_slow_keys_are_typing()
    {
        m_db->seed_jobs(1, 2);
        seed_bc(S("ABCDE"), 2, 2, 3);
        m_db->reload();
        BcList &p = page();
        QCOMPARE(shown(0), S("*BCD*"));
        p.teBc->setFocus();
        scan(p.teBc, S("ABCDE"));
        QCOMPARE(p.teBc->toPlainText(), S("ABCDE"));
        QCOMPARE(p.leOfs->text(), S("2"));
        QCOMPARE(p.leLen->text(), S("3"));
        QCOMPARE(p.table()->get_currow(), 0);
        QCOMPARE(p.cbxJobSel->currentIndex(), 1);
        QCOMPARE(p.btnSave->text(), S("Update"));
        QVERIFY(!p.btnSave->isEnabled());

        // A slow key passes through as typing; Enter after it adds nothing.
        // The first key comes well after the scan's last one, or it would
        // continue that burst.
        p.clear_bc_editor();
        settle();
        QTest::qWait(int(BarcodeFilter::BURST_GAP.count()) + 50);
        QTest::keyClick(p.teBc, Qt::Key_Q);
        QTest::qWait(150);
        QTest::keyClick(p.teBc, Qt::Key_R);
        QTest::qWait(150);
        QTest::keyClick(p.teBc, Qt::Key_Return);
        settle();
        QCOMPARE(p.teBc->toPlainText(), S("qr"));
        QVERIFY(p.barcode_filter()->buffer().isEmpty());
    }

    // People press Shift a moment before a capital, and Ctrl before its
    // letter: the letter is typing, not the second key of a scan.
    void capitals_and_shortcuts_typed_by_hand_reach_the_editor()
    {
        m_db->seed_jobs(1, 1);
        m_db->reload();
        BcList &p = page();
        p.barcode_filter()->set_clock([this] { return m_now; });
        p.teBc->setFocus();
        hand_type(p.teBc, S("Ab1Cd"));
        QCOMPARE(p.teBc->toPlainText(), S("Ab1Cd"));
        hand_key(p.teBc, Qt::Key_A, Qt::ControlModifier);
        hand_type(p.teBc, S("ABCDE"));
        QCOMPARE(p.teBc->toPlainText(), S("ABCDE"));
        QGuiApplication::clipboard()->setText(S("XY12"));
        hand_key(p.teBc, Qt::Key_A, Qt::ControlModifier);
        hand_key(p.teBc, Qt::Key_V, Qt::ControlModifier);
        settle();
        QCOMPARE(p.teBc->toPlainText(), S("XY12"));
        QCOMPARE(p.leLen->text(), S("4"));
    }

    // A scanner sends Shift for each capital too.
    void a_scanner_sending_shift_still_delivers_the_whole_code()
    {
        m_db->seed_jobs(1, 1);
        m_db->reload();
        BcList &p = page();
        p.barcode_filter()->set_clock([this] { return m_now; });
        p.teBc->setFocus();
        for (const QChar c : S("Ab1C")) {
            if (c.isUpper()) scanner_key(p.teBc, Qt::Key_Shift, {}, {});
            scanner_key(p.teBc, c.toUpper().unicode(),
                        c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, c);
        }
        scanner_key(p.teBc, Qt::Key_Return, {}, S("\r"));
        settle();
        QCOMPARE(p.teBc->toPlainText(), S("Ab1C"));
    }

    void a_scan_takes_the_barcode_road_whatever_has_focus_data()
    {
        QTest::addColumn<QString>("focus");
        for (const char *name :
             {"teBc", "leOfs", "leLen", "cbxMode", "cbxJobSel", "btnSave", "btnBcClr", "tbBc"})
            QTest::newRow(name) << S(name);
    }
    void a_scan_takes_the_barcode_road_whatever_has_focus()
    {
        QFETCH(QString, focus);
        m_db->seed_jobs(1, 2);
        seed_bc(S("RULE1"), 2, 2, 3);
        m_db->reload();
        BcList &p = page();
        type(S("HELLO"));
        QVERIFY(p.leOfs->isEnabled());
        auto *target = p.findChild<QWidget *>(focus);
        QVERIFY(target);
        target->setFocus();
        const int job = p.cbxJobSel->currentIndex();
        p.barcode_filter()->set_clock([this] { return m_now; });
        // A stored rule: its row and its whole record, the mask included.
        scanner_code(target, S("RULE1"), Qt::Key_Return);
        QCOMPARE(p.teBc->toPlainText(), S("RULE1"));
        QCOMPARE(p.table()->get_currow(), 0);
        QCOMPARE(p.leOfs->text(), S("2"));
        QCOMPARE(p.leLen->text(), S("3"));
        QCOMPARE(p.cbxJobSel->currentIndex(), 1);
        // A new code: the editor takes it.
        scanner_code(target, S("NEW42"), Qt::Key_Enter);
        QCOMPARE(p.teBc->toPlainText(), S("NEW42"));
        QCOMPARE(p.leLen->text(), S("5"));
        QVERIFY(job >= 0);
    }

    // The first key of a scan reached the focused widget before the burst was
    // known: a selector took it as a keyboard search, the list too, a button
    // as a press, a field as typing. What the user set stays as it was.
    void a_scan_leaves_what_the_user_set_whatever_has_focus_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("typed"); // the editor's text typed by hand first
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text"); // the editor's text after the scan
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("count");
        // First characters for a later job ("No.2 ..."), a later mode ("BS
        // (Free)"), the list's rule, From and Count, and a button.
        const QStringList codes{S("N12345"), S("B77001"), S("R2001"), S("2001"), S(" 77")};
        for (const char *focus : {"teBc", "leOfs", "leLen", "cbxMode", "cbxJobSel", "tbBc",
                                  "btnSave", "btnBcClr", "page"})
            for (const QString &code : codes)
                QTest::addRow("%s, '%s'", focus, qPrintable(code))
                    << S(focus) << S("HELLO") << code << code << 1 << int(code.size());
        // Scans that leave the editor's text as it is: what the first key
        // typed there would stay.
        // A text of 40 lets From and Count take a second digit.
        const QString forty = S("ABCDEFGHIJ").repeated(4);
        const QString too_long = S("1") + QString(BcEditState::MAX_TEXT, QLatin1Char('Q'));
        for (const char *focus : {"teBc", "leOfs", "leLen"}) {
            QTest::addRow("%s, the editor's own text", focus)
                << S(focus) << forty << forty << forty << 2 << 3;
            QTest::addRow("%s, a code too long", focus)
                << S(focus) << forty << too_long << forty << 2 << 3;
        }
        // The first key made the editor's text a stored one, whose row loaded
        // its own mode and job.
        QTest::newRow("teBc, a stored text on the way")
            << S("teBc") << S("RULE") << S("1A2B") << S("1A2B") << 1 << 4;
    }
    void a_scan_leaves_what_the_user_set_whatever_has_focus()
    {
        QFETCH(QString, focus);
        QFETCH(QString, typed);
        QFETCH(QString, code);
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(int, count);
        m_db->seed_jobs(1, 3);
        seed_bc(S("RULE1"), 3, 1, 5, 1);
        m_db->reload();
        BcList &p = page();
        p.barcode_filter()->set_clock([this] { return m_now; });
        // By hand: a text, its mask window, and the second job.
        p.teBc->setFocus();
        hand_type(p.teBc, typed);
        p.leOfs->selectAll();
        hand_type(p.leOfs, S("2"));
        p.leLen->selectAll();
        hand_type(p.leLen, S("3"));
        p.cbxJobSel->setCurrentIndex(1);
        QCOMPARE(p.cbxMode->currentIndex(), 0);
        QCOMPARE(p.table()->get_currow(), -1);

        // As a click gives it: the list given the focus otherwise makes its
        // first row current.
        QWidget *target = focus == QLatin1String("page") ? &p : p.findChild<QWidget *>(focus);
        QVERIFY(target);
        target->setFocus(Qt::MouseFocusReason);
        scanner_code(target, code, Qt::Key_Return);
        wait_past_gap();
        QCOMPARE(p.teBc->toPlainText(), text);
        QCOMPARE(p.leOfs->text(), QString::number(from));
        QCOMPARE(p.leLen->text(), QString::number(count));
        QCOMPARE(p.cbxMode->currentIndex(), 0);
        QCOMPARE(p.cbxJobSel->currentIndex(), 1);
        QCOMPARE(p.table()->get_currow(), -1);
        QCOMPARE(m_db->rows(S("select * from barcode")).size(), 1);

        QVERIFY(p.btnSave->isEnabled());
        p.btnSave->click();
        const auto rec = stored(text);
        QVERIFY(rec);
        QCOMPARE(ival(*rec, "mask_from"), from);
        QCOMPARE(ival(*rec, "mask_count"), count);
        QCOMPARE(ival(*rec, "barcode_enable"), 0);
        QCOMPARE(ival(*rec, "selected_job"), 2);
        QCOMPARE(ival(*rec, "selected_seq"), 1);
    }

    // A stored rule in switch mode shows its sequence; a scan moves none.
    void a_scan_leaves_the_sequence_selector_as_it_was()
    {
        m_db->seed_job(1, 3, 1);
        seed_bc(S("SW1"), 1, 1, 3, 2, 2);
        m_db->reload();
        BcList &p = page();
        p.barcode_filter()->set_clock([this] { return m_now; });
        p.table()->set_currow(0);
        settle();
        QCOMPARE(p.cbxMode->currentIndex(), 2);
        QVERIFY(p.cbxSeqSel->isEnabled());
        QCOMPARE(p.cbxSeqSel->currentIndex(), 1);
        p.cbxSeqSel->setFocus(Qt::MouseFocusReason);
        scanner_code(p.cbxSeqSel, S("N77"), Qt::Key_Return);
        wait_past_gap();
        QCOMPARE(p.teBc->toPlainText(), S("N77"));
        QCOMPARE(p.cbxSeqSel->currentIndex(), 1);
        QCOMPARE(p.cbxJobSel->currentIndex(), 0);
        QCOMPARE(p.cbxMode->currentIndex(), 2);
    }

    // Keys typed by hand still act where the focus is: a selector's and the
    // list's keyboard search once the gap has passed, a field at once.
    void keys_typed_by_hand_still_act_on_selectors_and_fields()
    {
        m_db->seed_jobs(1, 3);
        seed_bc(S("RULE1"), 3, 1, 3, 1);
        m_db->reload();
        BcList &p = page();
        p.barcode_filter()->set_clock([this] { return m_now; });
        p.cbxMode->setFocus();
        hand_key(p.cbxMode, Qt::Key_B, {}, S("B"));
        QTRY_COMPARE(p.cbxMode->currentIndex(), 1);
        p.cbxJobSel->setFocus();
        hand_key(p.cbxJobSel, Qt::Key_N, {}, S("N"));
        QTRY_COMPARE(p.cbxJobSel->currentIndex(), 1);
        p.table()->setFocus(Qt::MouseFocusReason);
        hand_key(p.table(), Qt::Key_R, {}, S("R"));
        QTRY_COMPARE(p.table()->get_currow(), 0);
        settle();
        QCOMPARE(p.teBc->toPlainText(), S("RULE1"));
        QCOMPARE(p.leLen->text(), S("3"));
        p.leLen->setFocus();
        p.leLen->selectAll();
        hand_key(p.leLen, Qt::Key_1, {}, S("1"));
        QCOMPARE(p.leLen->text(), S("1"));
        QVERIFY(p.btnSave->isEnabled());
    }

    // A key that no code holds acts at once however soon it follows another:
    // each arrow moves the job selector a step, and a paste right after End
    // is taken.
    void keys_that_no_code_holds_act_at_once()
    {
        m_db->seed_jobs(1, 4);
        m_db->reload();
        BcList &p = page();
        p.barcode_filter()->set_clock([this] { return m_now; });
        p.cbxJobSel->setCurrentIndex(0);
        p.cbxJobSel->setFocus(Qt::MouseFocusReason);
        m_now += std::chrono::seconds(1);
        press_release(p.cbxJobSel, Qt::Key_Down, {}, {});
        m_now += std::chrono::milliseconds(60);
        press_release(p.cbxJobSel, Qt::Key_Down, {}, {});
        QCOMPARE(p.cbxJobSel->currentIndex(), 2);
        m_now += std::chrono::milliseconds(60);
        press_release(p.cbxJobSel, Qt::Key_Up, {}, {});
        QCOMPARE(p.cbxJobSel->currentIndex(), 1);

        QGuiApplication::clipboard()->setText(S("XY12"));
        p.teBc->setFocus();
        hand_type(p.teBc, S("AB"));
        m_now += std::chrono::milliseconds(40);
        press_release(p.teBc, Qt::Key_Home, {}, {});
        m_now += std::chrono::milliseconds(40);
        press_release(p.teBc, Qt::Key_End, {}, {});
        m_now += std::chrono::milliseconds(40);
        press_release(p.teBc, Qt::Key_Control, {}, {});
        press_release(p.teBc, Qt::Key_V, Qt::ControlModifier, S("\x16"));
        settle();
        QCOMPARE(p.teBc->toPlainText(), S("ABXY12"));
        QCOMPARE(p.leLen->text(), S("6"));
        QCOMPARE(p.cbxJobSel->currentIndex(), 1);
    }

    // Scanners separate GS1 fields with GS (0x1D), sent as Ctrl+]: the code
    // keeps it, and the editor marks it as it marks any character outside
    // printable ASCII, which a rule cannot hold.
    void a_gs_in_a_scan_is_kept_and_marked()
    {
        m_db->seed_jobs(1, 1);
        m_db->reload();
        BcList &p = page();
        p.barcode_filter()->set_clock([this] { return m_now; });
        for (QWidget *target : {static_cast<QWidget *>(&p), static_cast<QWidget *>(p.teBc)}) {
            p.clear_bc_editor();
            target->setFocus();
            scanner_keys(target, {S("0"), S("1"), S("^]"), S("2"), S("1"), S("^]"), S("9")});
            QCOMPARE(p.teBc->toPlainText(), S("01\x1d"
                                              "21\x1d"
                                              "9"));
            const auto fmts = char_formats();
            QCOMPARE(fmts.size(), 7);
            for (int i = 0; i < fmts.size(); ++i)
                QCOMPARE(fmts[i].second, i == 2 || i == 5);
            QVERIFY(!p.validator()->is_valid());
            QCOMPARE(p.validator()->wx_inp(p.teBc).tip->text(),
                     S("Use English letters, numbers, and common symbols only"));
            QVERIFY(!p.btnSave->isEnabled());
        }
    }

    // 100 wide characters wrap: every line shows, the first one too.
    void a_long_barcode_shows_all_of_its_lines()
    {
        m_db->seed_jobs(1, 1);
        m_db->reload();
        BcList &p = page();
        settle();
        const int one_line = p.teBc->height();
        const QString code = QString(100, QLatin1Char('W'));
        p.on_bc_read(code);
        settle();
        QCOMPARE(p.teBc->toPlainText(), code);
        QVERIFY(p.teBc->document()->lineCount() >= 2);
        QVERIFY(p.teBc->height() > one_line);
        QCOMPARE(p.teBc->verticalScrollBar()->maximum(), 0);
        // Narrower, more lines: still all shown.
        p.resize(800, 720);
        settle();
        QCOMPARE(p.teBc->verticalScrollBar()->maximum(), 0);
        // Short again: one line's height.
        p.clear_bc_editor();
        p.resize(1218, 720);
        settle();
        QCOMPARE(p.teBc->height(), one_line);
    }

    void typing_a_stored_text_loads_mode_and_job_but_not_its_mask()
    {
        m_db->seed_jobs(1, 2);
        seed_bc(S("ABCDE"), 2, 2, 3);
        m_db->reload();
        BcList &p = page();
        type(S("ABCDE"));
        QCOMPARE(p.table()->get_currow(), 0);
        QCOMPARE(p.leOfs->text(), S("1"));
        QCOMPARE(p.leLen->text(), S("5"));
        QCOMPARE(p.cbxJobSel->currentIndex(), 1);
        QCOMPARE(p.btnSave->text(), S("Update"));
        QVERIFY(p.btnSave->isEnabled());
    }

    void delete_asks_for_the_list_positions_and_empties_the_editor()
    {
        m_db->seed_jobs(1, 3);
        seed_bc(S("A1"), 1);
        seed_bc(S("B2"), 2);
        seed_bc(S("C3"), 3);
        m_db->reload();
        BcList &p = page();
        QVERIFY(!p.btnDel->isEnabled());
        p.table()->set_currow(2);
        settle();
        QCOMPARE(p.teBc->toPlainText(), S("C3"));
        QVERIFY(p.btnDel->isEnabled());
        p.on_delete();
        QCOMPARE(m_win->last_msg, S("Delete No. 3 Barcode ?"));
        m_win->answer(MBB_CANCEL);
        QCOMPARE(p.table()->row_cnt(), 3);
        p.on_delete();
        m_win->answer(MBB_DELETE);
        QCOMPARE(p.table()->row_cnt(), 2);
        QCOMPARE(p.table()->get_currow(), -1);
        QCOMPARE(p.teBc->toPlainText(), QString());
        QCOMPARE(m_win->infos.last(), S("Barcode deleted successfully"));
        QCOMPARE(m_db->rows(S("select barcode from barcode")).size(), 2);
        QCOMPARE(delete_question(S("bc"), {1, 2, 5}), S("Delete 3 Barcodes (No. 1, 2, 5) ?"));
    }

    void a_refused_save_changes_nothing()
    {
        m_db->seed_jobs(1, 1);
        m_db->reload();
        BcList &p = page();
        type(S("XY"));
        m_win->refuse = true;
        p.btnSave->click();
        QCOMPARE(p.table()->row_cnt(), 0);
        QVERIFY(m_win->infos.isEmpty());
        QCOMPARE(p.teBc->toPlainText(), S("XY"));
    }

    // The icon buttons draw their state: the clear button faint on its grey
    // face while the editor is empty, dark once there is a code to clear;
    // Delete faint until a row is chosen; the job set-up button dark.
    void icon_buttons_draw_their_state()
    {
        m_db->seed_jobs(1, 1);
        m_db->reload();
        BcList &p = page();
        settle();
        const auto usable = [](QAbstractButton *b) {
            const double c = icon_contrast(b);
            return b->isEnabled() && c >= 4.5;
        };
        const auto faint = [](QAbstractButton *b, double usable_contrast) {
            const double c = icon_contrast(b);
            return !b->isEnabled() && c >= 1.5 && c * 2 <= usable_contrast;
        };
        QVERIFY2(usable(p.btnSaSet), qPrintable(QString::number(icon_contrast(p.btnSaSet))));
        type(S("AB"));
        QVERIFY(usable(p.btnBcClr));
        const double clr = icon_contrast(p.btnBcClr);
        p.btnBcClr->click();
        QVERIFY(p.teBc->toPlainText().isEmpty());
        QVERIFY2(faint(p.btnBcClr, clr), qPrintable(QString::number(icon_contrast(p.btnBcClr))));
        QVERIFY2(faint(p.btnDel, icon_contrast(p.btnSaSet)),
                 qPrintable(QString::number(icon_contrast(p.btnDel))));
    }

    // The barcode field's tip stands below the editor, clear of the Mode
    // selector below it, in every language and with its longest message.
    void the_barcode_tip_leaves_the_mode_selector_free_data()
    {
        QTest::addColumn<int>("lng");
        QTest::addColumn<QString>("text");
        for (int l : {LANG_EN, LANG_ZH_TW, LANG_ZH_CN}) {
            QTest::addRow("required %d", l) << l << QString();
            QTest::addRow("printable only %d", l) << l << S("A\u00e9");
        }
    }
    void the_barcode_tip_leaves_the_mode_selector_free()
    {
        QFETCH(int, lng);
        QFETCH(QString, text);
        m_db->seed_jobs(1, 1);
        m_db->reload();
        lang().setup(lng);
        BcList &p = page();
        p.retranslate();
        Tooltip *tip = p.validator()->wx_inp(p.teBc).tip;
        tip->set_screen_source([] { return QList<QRect>{QRect(-5000, -5000, 10000, 10000)}; });
        tip->show_delay = 0;
        type(S("AB"));
        p.teBc->setPlainText(text);
        settle();
        QTRY_VERIFY(tip->window()->isVisible());
        QCOMPARE(tip->actual_placement(), std::optional<int>(TOOLTIP_PL_BOTTOM));
        const QRect shown = tip->window()->geometry();
        for (QWidget *w : {static_cast<QWidget *>(p.cbxMode), static_cast<QWidget *>(p.lbMode)})
            QVERIFY(!shown.intersects(QRect(w->mapToGlobal(QPoint(0, 0)), w->size())));
        // Still the editor's tip: below it and within its width.
        const QRect ed(p.teBc->mapToGlobal(QPoint(0, 0)), p.teBc->size());
        QCOMPARE(shown.top(), ed.bottom() + 1);
        QVERIFY(shown.left() >= ed.left() && shown.right() <= ed.right());
        lang().setup(LANG_EN);
    }

    void languages_name_the_modes()
    {
        BcList &p = page();
        QCOMPARE(p.cbxMode->itemText(2), S("Switch Job / Sequence"));
        QVERIFY(!item_enabled(p.cbxMode, 2));
        lang().setup(LANG_ZH_TW);
        p.retranslate();
        QCOMPARE(p.lbBc->text(), S("條碼"));
        lang().setup(LANG_EN);
    }
};

QTEST_MAIN(TstBcList)
#include "tst_bclist.moc"
