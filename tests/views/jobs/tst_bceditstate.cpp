// The barcode editor's state on its own: the phases the page passes
// through, the mask that a new text, a row's text or a typed From or Count
// gives, which jobs a rule may take, and when Save is allowed.

#include "core/textlit.h"
#include "views/jobs/bceditstate.h"

#include <QtTest>

using Phase = BcEditState::Phase;
using Mask = BcEditState::Mask;
using Fields = BcEditState::Fields;

// Registers std::optional<int> with Qt's meta-type system so the "from" column in
// from_then_count_data can hold it and QFETCH can read it back.
Q_DECLARE_METATYPE(std::optional<int>)

class TstBcEditState : public QObject
{
    Q_OBJECT

private slots:
    void first_text_always_counts_and_a_repeat_does_not()
    {
        BcEditState st;
        // The first text is reported even when it is empty: the mask spans the 100-character
        // ceiling and the last flag is false. For "ABCDE" the mask is {1, 5}, both limits are 5
        // and the flag is true. Passing the same text again gives nullopt.
        QCOMPARE(st.text_changed(QString()), (Fields{{1, 100}, 100, 100, false}));
        QCOMPARE(st.text_changed(QString()), std::nullopt);
        QCOMPARE(st.text_changed(S("ABCDE")), (Fields{{1, 5}, 5, 5, true}));
        QCOMPARE(st.text_changed(S("ABCDE")), std::nullopt);
        QCOMPARE(st.prev_text(), S("ABCDE"));
    }

    void a_text_over_100_characters_changes_nothing()
    {
        BcEditState st;
        QVERIFY(st.text_changed(S("AB")));
        // The limit includes 100: 101 characters are refused and leave prev_text unchanged, while
        // exactly 100 is accepted.
        QCOMPARE(st.text_changed(QString(101, QLatin1Char('x'))), std::nullopt);
        QCOMPARE(st.prev_text(), S("AB"));
        QVERIFY(st.text_changed(QString(100, QLatin1Char('x'))));
    }

    void characters_are_counted_not_utf16_units()
    {
        BcEditState st;
        // U+1F600 takes two UTF-16 units, so this QString has size 4, but its mask counts 3
        // characters.
        const QString emoji = QString::fromUcs4(U"A\U0001F600B");
        QCOMPARE(st.text_changed(emoji)->mask, (Mask{1, 3}));
    }

    void a_replaced_text_takes_the_rows_mask_once()
    {
        BcEditState st;
        st.replace_text_with(Mask{2, 3});
        {
            const BcPhaseScope replacing(st, Phase::ReplacingText);
            QCOMPARE(st.phase(), Phase::ReplacingText);
            // The pending {2, 3} replaces the usual {1, 5}. The Count limit is 5 - 2 + 1 = 4,
            // measured from From 2 over the 5 characters.
            QCOMPARE(st.text_changed(S("ABCDE")), (Fields{{2, 3}, 5, 4, true}));
        }
        QCOMPARE(st.phase(), Phase::Idle);
        // Closing the scope used up the pending mask, so the next text falls back to from 1 over
        // its full length.
        QCOMPARE(st.text_changed(S("ABCDEF"))->mask, (Mask{1, 6}));
    }

    void a_pending_mask_not_taken_is_dropped_with_its_phase()
    {
        BcEditState st;
        st.replace_text_with(Mask{3, 1});
        {
            // The scope ends before any text arrives, and the pending mask is dropped along with
            // the phase.
            const BcPhaseScope replacing(st, Phase::ReplacingText);
        }
        QCOMPARE(st.text_changed(S("XYZ"))->mask, (Mask{1, 3}));
        // Outside its phase the pair is no one's: a typed text ignores it.
        st.replace_text_with(Mask{2, 1});
        QCOMPARE(st.text_changed(S("XYZW"))->mask, (Mask{1, 4}));
    }

    void phases_nest_and_name_themselves()
    {
        BcEditState st;
        {
            const BcPhaseScope loading(st, Phase::Loading);
            // Loading suspends the Save check. A nested WritingMask keeps it suspended. When the
            // inner scope closes, the phase goes back to Loading rather than to Idle.
            QVERIFY(st.save_check_suspended());
            QVERIFY(!st.writing_mask());
            {
                const BcPhaseScope writing(st, Phase::WritingMask);
                QVERIFY(st.writing_mask());
                QVERIFY(st.save_check_suspended());
            }
            QCOMPARE(st.phase(), Phase::Loading);
        }
        QCOMPARE(st.phase(), Phase::Idle);
        QVERIFY(!st.save_check_suspended());
        {
            const BcPhaseScope selecting(st, Phase::SelectingRow);
            // SelectingRow marks the row change as coming from the editor but does not suspend the
            // Save check.
            QVERIFY(st.row_change_from_editor());
            QVERIFY(!st.save_check_suspended());
        }
        QVERIFY(!st.row_change_from_editor());
        QCOMPARE(QString::fromLatin1(BcEditState::phase_name(Phase::ReplacingText)),
                 S("replacing-text"));
    }

    // A scan puts back what its first key changed: the Save rule waits, and
    // the text put back does not load its stored rule over the selectors.
    void putting_back_selects_no_row()
    {
        BcEditState st;
        QVERIFY(st.text_selects_row());
        {
            const BcPhaseScope putting_back(st, Phase::PuttingBack);
            QVERIFY(!st.text_selects_row());
            QVERIFY(st.save_check_suspended());
            // Text still reports fields while putting back, with the usual whole-text mask.
            QCOMPARE(st.text_changed(S("ABCDE")), (Fields{{1, 5}, 5, 5, true}));
            {
                const BcPhaseScope writing(st, Phase::WritingMask);
                QVERIFY(st.writing_mask());
            }
            // After the nested WritingMask closes, the phase is PuttingBack again, so row
            // selection stays off.
            QVERIFY(!st.text_selects_row());
        }
        QVERIFY(st.text_selects_row());
        QVERIFY(!st.save_check_suspended());
        QCOMPARE(QString::fromLatin1(BcEditState::phase_name(Phase::PuttingBack)),
                 S("putting-back"));
    }

    void from_then_count_data()
    {
        QTest::addColumn<int>("len");
        QTest::addColumn<std::optional<int>>("from");
        QTest::addColumn<int>("count");
        // With a length of 5, From 2 gives Count 5 - 2 + 1 = 4 and From 5 gives 1. From 9 still
        // gives 1, and the test expects the mask to keep From 9. With no From, the mask starts at
        // 1 and spans all 5 characters.
        QTest::newRow("from 2 of 5") << 5 << std::optional<int>(2) << 4;
        QTest::newRow("from at the end") << 5 << std::optional<int>(5) << 1;
        QTest::newRow("from unacceptable") << 5 << std::optional<int>() << 5;
        QTest::newRow("from past the end") << 5 << std::optional<int>(9) << 1;
    }
    void from_then_count()
    {
        QFETCH(int, len);
        QFETCH(std::optional<int>, from);
        QFETCH(int, count);
        // Count and its limit are checked to be equal in every row.
        const Fields f = BcEditState::from_edited(len, from);
        QCOMPARE(f.mask.count, count);
        QCOMPARE(f.count_max, count);
        QCOMPARE(f.mask.from, from.value_or(1));
    }

    void count_typed_keeps_from()
    {
        QCOMPARE(BcEditState::count_edited(2, 3), (Mask{2, 3}));
        // With neither value given, From becomes 1 and Count becomes the 100-character ceiling.
        QCOMPARE(BcEditState::count_edited(std::nullopt, std::nullopt), (Mask{1, 100}));
    }

    void editor_states()
    {
        using E = BcEditState::Editor;
        QCOMPARE(BcEditState::editor_state(QString(), false, 0), E::Empty);
        QCOMPARE(BcEditState::editor_state(S("A"), false, 0), E::NewText);
        QCOMPARE(BcEditState::editor_state(S("A"), true, 0), E::StoredText);
        // A text with a tab, marked stored and given a third argument of 1, yields InvalidText
        // instead of StoredText.
        QCOMPARE(BcEditState::editor_state(S("A\tB"), true, 1), E::InvalidText);
    }

    void jobs_a_mode_leaves_data()
    {
        QTest::addColumn<bool>("sw");
        QTest::addColumn<qint64>("jid");
        QTest::addColumn<qint64>("own"); // 0: a new text
        QTest::addColumn<bool>("unavailable");
        // Job 1 has a BS rule, job 2 SW rules, job 3 none.
        QTest::newRow("BS: BS job") << false << qint64(1) << qint64(0) << true;
        QTest::newRow("BS: SW job") << false << qint64(2) << qint64(0) << true;
        QTest::newRow("BS: free job") << false << qint64(3) << qint64(0) << false;
        QTest::newRow("SW: BS job") << true << qint64(1) << qint64(0) << true;
        QTest::newRow("SW: SW job") << true << qint64(2) << qint64(0) << false;
        // A rule's own job stays available: own id 1 with job 1 is free. The same rule asking for
        // job 2 is refused.
        QTest::newRow("own rule's job") << false << qint64(1) << qint64(1) << false;
        QTest::newRow("another rule's job") << false << qint64(2) << qint64(1) << true;
    }
    void jobs_a_mode_leaves()
    {
        QFETCH(bool, sw);
        QFETCH(qint64, jid);
        QFETCH(qint64, own);
        QFETCH(bool, unavailable);
        // Going by the comment above, jobs 1 and 2 go in the first set, and only job 1, the one
        // with the BS rule, goes in the second.
        const BcEditState::JobSets sets{{1, 2}, {1}};
        QCOMPARE(BcEditState::job_unavailable(sets, sw, jid,
                                              own ? std::optional<qint64>(own) : std::nullopt),
                 unavailable);
    }

    void save_rule_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("enabled");
        // Each row's change number picks a case in the switch in save_rule.
        QTest::newRow("new text") << 0 << true;
        QTest::newRow("invalid field") << 1 << false;
        QTest::newRow("no job") << 2 << false;
        QTest::newRow("SW without sequence") << 3 << false;
        QTest::newRow("100 records, new text") << 4 << false;
        QTest::newRow("100 records, stored text changed") << 5 << true;
        QTest::newRow("stored, unchanged") << 6 << false;
        QTest::newRow("stored, Count changed") << 7 << true;
        QTest::newRow("stored, Count unacceptable") << 8 << false;
        QTest::newRow("stored SW, other sequence") << 9 << true;
    }
    void save_rule()
    {
        QFETCH(int, change);
        QFETCH(bool, enabled);
        // The baseline is a new text with valid fields, job 1, mask {1, 5} and 3 records, which
        // enables Save.
        BcEditState::SaveInputs in;
        in.fields_valid = true;
        in.job = 1;
        in.from = 1;
        in.count = 5;
        in.rec_count = 3;
        // Makes the stored rule identical to the baseline, so a case has to change something after
        // calling it for Save to be enabled.
        auto stored = [&] {
            in.stored = true;
            in.stored_mask = {1, 5};
            in.stored_job = 1;
        };
        switch (change) {
        case 1:
            in.fields_valid = false;
            break;
        case 2:
            in.job.reset();
            break;
        case 3:
            // Switch mode with no sequence set disables Save.
            in.mode = 2;
            in.sw_mode = true;
            break;
        case 4:
            // At 100 records a new text cannot be added. Case 5 shows that a stored rule whose
            // Count changed can still be updated.
            in.rec_count = 100;
            break;
        case 5:
            in.rec_count = 100;
            stored();
            in.count = 4;
            break;
        case 6:
            stored();
            break;
        case 7:
            stored();
            in.count = 3;
            break;
        case 8:
            stored();
            in.count.reset();
            in.fields_valid = false;
            break;
        case 9:
            stored();
            // The chained assignment gives both modes the value 2, so the sequence (1 against 2)
            // is the only difference.
            in.mode = in.stored_mode = 2;
            in.sw_mode = true;
            in.stored_seq = 1;
            in.seq = 2;
            break;
        default:
            break;
        }
        QCOMPARE(BcEditState::save_enabled(in), enabled);
    }
};

// These tests create no widgets, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(TstBcEditState)
#include "tst_bceditstate.moc"
