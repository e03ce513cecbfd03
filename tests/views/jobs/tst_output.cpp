// The output-pin page over the store's pins: the rows of a new database and
// of stored pins (known and unknown events), the 44 watched widgets, Save
// that stays disabled, and the headings following a language switch.

#include "jobsfixture.h"

#include "views/frame/formwatcher.h"
#include "views/jobs/output.h"

#include <QtTest>

using namespace jobsfix;

// Tests Output against the store's outputs array, filled per test through pin() and emptied in
// cleanup.
class TstOutput : public PageTest
{
    Q_OBJECT

private:
    std::unique_ptr<Output> m_page;

    // Every call hides and re-shows, and each show reloads the rows from the store.
    Output &show()
    {
        if (!m_page) m_page = std::make_unique<Output>(m_win.get());
        m_page->hide();
        m_page->show();
        return *m_page;
    }
    // Pin numbers start at 1, so pin n fills outputs[n-1] with a record of only pin, event and
    // wave_on.
    static void pin(int n, const QVariant &event, const QVariant &wave_on)
    {
        store().outputs[std::size_t(n - 1)] = Record{
            {S("output_pin"), qint64(n)}, {S("output_event"), event}, {S("wave_on"), wave_on}};
    }

private slots:
    void initTestCase() { init_gui(); }

    void init() { start(); }

    void cleanup()
    {
        stop(m_page);
        // The store outlives each test, so every pin is reset to an empty record, as a new
        // database has.
        store().outputs.fill(Record());
    }

    void a_new_database_shows_eleven_unspecified_pins()
    {
        Output &p = show();
        // Eleven rows; each event box shows its value only as placeholder text and holds no items,
        // and the tool and job boxes stay empty.
        QCOMPARE(p.event_boxes().size(), 11);
        for (int i = 0; i < 11; ++i) {
            QCOMPARE(p.event_boxes()[i]->placeholderText(), S("Not specified"));
            QCOMPARE(p.event_boxes()[i]->count(), 0);
            QVERIFY(p.time_fields()[i]->text().isEmpty());
            QCOMPARE(p.tool_boxes()[i]->count(), 0);
            QCOMPARE(p.job_boxes()[i]->count(), 0);
        }
        QCOMPARE(p.lbP1->full_text(), S("1"));
        QCOMPARE(p.lbP11->full_text(), S("11"));
        QVERIFY(!p.btnSave->isEnabled());
        QCOMPARE(p.lbPin->text(), S("No."));
        QCOMPARE(p.lbJob->text(), S("Tool Job"));
        QCOMPARE(p.btnSave->text(), S("Save"));
        QCOMPARE(m_win->debug_vars.value(S("outp")).value<QObject *>(), &p);
        // Seventeen rules, and the page uses the sheet's text unchanged.
        QCOMPARE(Output::style_sheet().count(), 17);
        QCOMPARE(p.styleSheet(), Output::style_sheet().text());
    }

    void stored_pins_data()
    {
        QTest::addColumn<int>("no");
        QTest::addColumn<QVariant>("event");
        QTest::addColumn<QVariant>("wave_on");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("time");
        // Known events show their name with wave_on as the time; unknown ones, negatives included,
        // read "EVT_" plus the number; event 0 or an empty value reads "Not specified" and blanks
        // the time even with wave_on 1000.
        QTest::newRow("OK on pin 1")
            << 1 << QVariant(qint64(1)) << QVariant(qint64(1000)) << S("OK") << S("1000");
        QTest::newRow("low battery")
            << 7 << QVariant(qint64(9)) << QVariant(qint64(250)) << S("Low Battery") << S("250");
        QTest::newRow("unknown 12")
            << 11 << QVariant(qint64(12)) << QVariant(qint64(300)) << S("EVT_12") << S("300");
        QTest::newRow("unknown -3")
            << 2 << QVariant(qint64(-3)) << QVariant(qint64(5)) << S("EVT_-3") << S("5");
        QTest::newRow("event 0 hides the time")
            << 3 << QVariant(qint64(0)) << QVariant(qint64(1000)) << S("Not specified")
            << QString();
        QTest::newRow("empty event") << 4 << QVariant(QString()) << QVariant(qint64(1000))
                                     << S("Not specified") << QString();
    }
    void stored_pins()
    {
        QFETCH(int, no);
        QFETCH(QVariant, event);
        QFETCH(QVariant, wave_on);
        QFETCH(QString, text);
        QFETCH(QString, time);
        pin(no, event, wave_on);
        Output &p = show();
        QCOMPARE(p.event_boxes()[no - 1]->placeholderText(), text);
        QCOMPARE(p.time_fields()[no - 1]->text(), time);
    }

    void ok_and_ng_read_in_english_in_chinese()
    {
        pin(1, qint64(1), qint64(10));
        pin(2, qint64(2), qint64(10));
        pin(3, qint64(5), qint64(10));
        // Under LANG_ZH_CN events 1 and 2 still read OK and NG and the pin heading stays "No.",
        // while event 5 takes the translated fent("OEVT_OK_SEQ").
        lang().setup(LANG_ZH_CN);
        Output &p = show();
        QCOMPARE(p.event_boxes()[0]->placeholderText(), S("OK"));
        QCOMPARE(p.event_boxes()[1]->placeholderText(), S("NG"));
        QCOMPARE(p.lbPin->text(), S("No."));
        QCOMPARE(p.event_boxes()[2]->placeholderText(), fent(S("OEVT_OK_SEQ")));
        QVERIFY(p.event_boxes()[2]->placeholderText() != S("OK Sequence"));
    }

    void edits_are_watched_but_save_stays_disabled()
    {
        pin(5, qint64(3), qint64(100));
        Output &p = show();
        // Four watched widgets for each of the 11 rows give 44 bits, from cbxEvt1 at 0 to cbxJob11
        // at 43.
        QCOMPARE(p.watcher()->watched().size(), 44);
        QCOMPARE(p.watcher()->bit_of(p.cbxEvt1), 0);
        QCOMPARE(p.watcher()->bit_of(p.cbxJob11), 43);
        // The key lands after the loaded "100", giving "1000" and setting that field's alteration
        // bit, yet Save stays off.
        QTest::keyClicks(p.leTm5, S("0"));
        QCOMPARE(p.leTm5->text(), S("1000"));
        QVERIFY(p.watcher()->alteration().test(std::size_t(p.watcher()->bit_of(p.leTm5))));
        QVERIFY(!p.btnSave->isEnabled());
        // Every show loads the rows afresh.
        p.hide();
        // Hiding empties the watcher; the next show reloads 100 and clears every bit.
        QVERIFY(p.watcher()->watched().isEmpty());
        show();
        QCOMPARE(p.leTm5->text(), S("100"));
        QVERIFY(p.watcher()->alteration().none());
        QVERIFY(!p.btnSave->isEnabled());
    }

    void headings_follow_a_language_switch_events_the_next_show()
    {
        pin(1, qint64(8), qint64(10));
        Output &p = show();
        QCOMPARE(p.event_boxes()[0]->placeholderText(), S("Barcode"));
        lang().setup(LANG_ZH_TW);
        // Headings and Save re-translate at once; the event placeholders keep their old text until
        // the next show reloads the rows.
        emit m_win->signal_lang_changed();
        QCOMPARE(p.lbEvent->text(), fent(S("EVENT")));
        QVERIFY(p.lbEvent->text() != S("Event"));
        QCOMPARE(p.btnSave->text(), fent(S("SAVE")));
        QCOMPARE(p.event_boxes()[0]->placeholderText(), S("Barcode"));
        show();
        QCOMPARE(p.event_boxes()[0]->placeholderText(), fent(S("OEVT_BC")));
    }
};

QTEST_MAIN(TstOutput)
#include "tst_output.moc"
