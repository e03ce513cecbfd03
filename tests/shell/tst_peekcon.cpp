// The consoles: coloured plain-text lines with a block limit that bounds
// lines, nothing laid out while hidden; the buffered writer's limits; the
// log handlers from another thread.

#include "core/textlit.h"
#include "qtx/base/peekconbridge.h"
#include "qtx/base/peekconhandler.h"
#include "shell/peekcon.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTextBlock>
#include <QtTest>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

QString html_of(PeekCon &con)
{
    return con.text_area()->document()->toHtml();
}

// The device and inode a descriptor points at.
std::pair<dev_t, ino_t> file_of(int fd)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) return {};
    return {st.st_dev, st.st_ino};
}

QString lines_text(int from, int to)
{
    QString t;
    for (int i = from; i < to; ++i)
        t += S("line %1\n").arg(i);
    return t;
}

// The view as it is, without showing what waits.
const QTextDocument *view_of(const PeekCon &con)
{
    return con.findChild<QPlainTextEdit *>()->document();
}

} // namespace

class TstPeekCon : public QObject
{
    Q_OBJECT

private slots:
    void lines_are_escaped_and_coloured()
    {
        PeekCon con;
        con.log(S("<b>tool</b> & <script>\n"), S("#F40"));
        con.log(S("plain"));
        QPlainTextEdit *t = con.text_area();
        QCOMPARE(t->document()->blockCount(), 2);
        QCOMPARE(t->document()->firstBlock().text(), S("<b>tool</b> & <script>"));
        const QString html = html_of(con);
        QVERIFY(html.contains(S("#ff4400")));
        QVERIFY(html.contains(S("#aaaaaa")));
        QVERIFY(!html.contains(S("<b>tool")));
    }

    // Texts of several colours in one show keep their colours and their
    // order; lines are laid out without complex shaping (a flood brings
    // thousands a second).
    void colour_runs_in_one_show()
    {
        PeekCon con;
        con.log(S("a1\n"), S("#F40"));
        con.log(S("a2\n"), S("#F40"));
        con.log(S("b1\n"));
        con.log(S("c1"), S("#E08A1E"));
        con.log(S(" c2\n"), S("#E08A1E"));
        QPlainTextEdit *t = con.text_area();
        QCOMPARE(t->toPlainText(), S("a1\na2\nb1\nc1 c2"));
        const auto color_of = [t](int block) {
            return t->document()
                ->findBlockByNumber(block)
                .begin()
                .fragment()
                .charFormat()
                .foreground()
                .color();
        };
        QCOMPARE(color_of(0), QColor(S("#F40")));
        QCOMPARE(color_of(1), QColor(S("#F40")));
        QCOMPARE(color_of(2), QColor(S("#aaa")));
        QCOMPARE(color_of(3), QColor(S("#E08A1E")));
        QVERIFY(t->font().styleStrategy() & QFont::PreferNoShaping);
    }

    // A text without a line break goes on with the next one.
    void texts_carry_their_own_breaks()
    {
        PeekCon con;
        con.log(S("a"));
        con.log(S("b\n"));
        con.log(S("\n"));
        con.log(S("c\n"));
        QCOMPARE(con.text_area()->toPlainText(), S("ab\n\nc"));
        QCOMPARE(con.text_area()->document()->blockCount(), 3);
    }

    void keeps_at_most_its_blocks()
    {
        PeekCon con(nullptr, 800, 600, S("Modbus Console"), 256);
        QCOMPARE(con.windowTitle(), S("Modbus Console"));
        for (int i = 0; i < 300; ++i)
            con.log(S("line %1\n").arg(i));
        QCOMPARE(con.text_area()->document()->blockCount(), 256);
        QCOMPARE(con.text_area()->document()->firstBlock().text(), S("line 44"));
        QCOMPARE(con.text_area()->document()->lastBlock().text(), S("line 299"));
    }

    // One text of many lines (a flush of the buffered output) is bounded by
    // lines, not taken as one block; so is the view that was shown.
    void block_limit_bounds_lines_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("hidden") << false;
        QTest::newRow("shown") << true;
    }
    void block_limit_bounds_lines()
    {
        QFETCH(bool, shown);
        PeekCon con;
        if (shown) con.show();
        con.log(lines_text(0, 700));
        con.log(lines_text(700, 2000));
        const QTextDocument *doc = con.text_area()->document();
        QCOMPARE(doc->blockCount(), 1024);
        QCOMPARE(doc->firstBlock().text(), S("line 976"));
        QCOMPARE(doc->lastBlock().text(), S("line 1999"));
    }

    void hidden_console_lays_out_nothing()
    {
        PeekCon con;
        for (int i = 0; i < 50; ++i)
            con.log(lines_text(i * 100, i * 100 + 100), i % 2 ? S("#F40") : QString());
        QVERIFY(view_of(con)->isEmpty());
        con.show();
        QCOMPARE(view_of(con)->blockCount(), 1024);
        QCOMPARE(view_of(con)->lastBlock().text(), S("line 4999"));
        QScrollBar *bar = con.text_area()->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        con.hide();
        con.log(S("while hidden\n"));
        QCOMPARE(view_of(con)->lastBlock().text(), S("line 4999"));
        con.show();
        QCOMPARE(view_of(con)->lastBlock().text(), S("while hidden"));
        QCOMPARE(view_of(con)->blockCount(), 1024);
    }

    void frozen_adds_nothing()
    {
        PeekCon con;
        con.set_frozen(true);
        con.log(S("kept out"));
        QVERIFY(con.text_area()->toPlainText().isEmpty());
    }

    void keys_write_a_separator_and_clear()
    {
        PeekCon con;
        con.log(S("x\n"));
        QTest::keyClick(&con, Qt::Key_F9);
        con.log(S("y\n"));
        const QTextDocument *doc = con.text_area()->document();
        QCOMPARE(doc->blockCount(), 3);
        QVERIFY(
            doc->findBlockByNumber(1).text().startsWith(S("----------------------------------- ")));
        QVERIFY(
            doc->findBlockByNumber(1).text().endsWith(S(" -----------------------------------")));
        QTest::keyClick(&con, Qt::Key_F9, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(con.text_area()->toPlainText().isEmpty());
    }

    void reader_position_is_kept_away_from_the_end()
    {
        PeekCon con;
        con.show();
        for (int i = 0; i < 200; ++i)
            con.log(S("line %1\n").arg(i));
        QScrollBar *bar = con.text_area()->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        bar->setValue(3);
        con.log(S("more\n"));
        QCOMPARE(bar->value(), 3);
        bar->setValue(bar->maximum());
        con.log(S("follows\n"));
        QCOMPARE(bar->value(), bar->maximum());
    }

    void buffered_output_limits()
    {
        PeekCon con;
        BufferedOutput out(&con, 256);
        out.write(QString(300, QLatin1Char('a')));
        out.flush();
        QCOMPARE(con.text_area()->toPlainText(), QString(256, QLatin1Char('a')) + S(" ..."));
        con.clear_text();
        for (int i = 0; i < 300; ++i)
            out.write(S("%1\n").arg(i));
        QCOMPARE(out.pending(), BufferedOutput::MAX_PIECES + 1);
        out.flush();
        QCOMPARE(out.pending(), 0);
        const QString text = con.text_area()->toPlainText();
        QVERIFY(text.startsWith(S("43\n44\n")));
        QVERIFY(text.endsWith(S("299")));
    }

    // Four writers at once while the console's timer flushes: every text
    // arrives whole and in its writer's order, or is counted as dropped for
    // room; none is lost otherwise.
    void buffered_output_from_four_threads()
    {
        constexpr int WRITERS = 4;
        constexpr int EACH = 3000;
        BufferedOutput out(nullptr, 256);
        QString got;
        connect(&out, &BufferedOutput::signal_output, this, [&got](const QString &t) { got += t; });
        std::atomic<int> done{0};
        std::vector<std::thread> writers;
        for (int w = 0; w < WRITERS; ++w)
            writers.emplace_back([&out, &done, w] {
                for (int i = 0; i < EACH; ++i)
                    out.write(QStringLiteral("w%1 %2\n").arg(w).arg(i));
                ++done;
            });
        while (done.load() < WRITERS)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (std::thread &t : writers)
            t.join();
        out.flush();
        const QStringList lines = got.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size() + out.dropped(), qint64(WRITERS * EACH));
        int last[WRITERS] = {-1, -1, -1, -1};
        for (const QString &line : lines) {
            const QStringList parts = line.split(QLatin1Char(' '));
            QCOMPARE(parts.size(), 2);
            const int w = parts.at(0).mid(1).toInt();
            const int i = parts.at(1).toInt();
            QVERIFY(w >= 0 && w < WRITERS);
            QVERIFY2(i > last[w], qPrintable(line));
            last[w] = i;
        }
        // The newest texts are never the ones dropped.
        QVERIFY(got.endsWith(QStringLiteral(" %1\n").arg(EACH - 1)));
    }

    // 300 long writes in one interval: the last 257, each cut to 256
    // characters and marked, in order.
    void three_hundred_long_writes()
    {
        QString got;
        BufferedOutput out(nullptr, 256);
        connect(&out, &BufferedOutput::signal_output, this, [&got](const QString &t) { got += t; });
        for (int i = 0; i < 300; ++i)
            out.write(QStringLiteral("%1 ").arg(i, 3, 10, QLatin1Char('0')) +
                      QString(300, QLatin1Char('x')));
        out.flush();
        const QStringList lines = got.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 257);
        QCOMPARE(out.dropped(), 43);
        for (int k = 0; k < 257; ++k) {
            QCOMPARE(lines.at(k).size(), 256 + 4);
            QVERIFY(lines.at(k).startsWith(
                QStringLiteral("%1 xxx").arg(43 + k, 3, 10, QLatin1Char('0'))));
            QVERIFY(lines.at(k).endsWith(QStringLiteral("x ...")));
        }
    }

    void buffered_output_flushes_on_its_timer()
    {
        PeekCon con;
        BufferedOutput out(&con, 1024);
        std::thread writer([&out] { out.write(QStringLiteral("from a thread\n")); });
        writer.join();
        QTRY_VERIFY_WITH_TIMEOUT(con.text_area()->toPlainText().contains(S("from a thread")),
                                 10000);
    }

    // A child started without streams of its own (the browser of a link, say)
    // inherits the pipe and may outlive the station: the redirect still ends
    // at once, takes what was written before, and gives back the standard
    // output and error.
    void redirect_ends_while_a_child_holds_the_pipe()
    {
        const auto out_before = file_of(1);
        const auto err_before = file_of(2);
        BufferedOutput out(nullptr, 1024);
        QProcess child;
        auto redirect = std::make_unique<StdioRedirect>(&out);
        QVERIFY(redirect->active());
        std::fputs("before the end\n", stdout);
        std::fflush(stdout);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(S("sleep"), {S("8")});
        const bool captured =
            child.waitForStarted() && QTest::qWaitFor([&] { return out.pending() > 0; });
        QElapsedTimer t;
        t.start();
        redirect.reset();
        const qint64 ms = t.elapsed();
        const bool child_running = child.state() == QProcess::Running;
        child.kill();
        child.waitForFinished();
        QVERIFY(captured);
        QVERIFY(child_running);
        QVERIFY2(ms < 3000, qPrintable(S("the redirect took %1 ms to end").arg(ms)));
        QCOMPARE(file_of(1), out_before);
        QCOMPARE(file_of(2), err_before);
    }

    // The application log's console sink: a line a record, cut like any
    // write, in the console at the next flush.
    void log_sink_writes_into_the_stream()
    {
        PeekCon con;
        BufferedOutput out(&con, 256);
        Logger lg(S("t_sink"));
        lg.add_handler(out.make_log_handler(0, default_fmtr()));
        std::thread t([&lg] {
            lg.info(QStringLiteral("short"));
            lg.info(QString(400, QLatin1Char('x')));
        });
        t.join();
        QCOMPARE(out.pending(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(out.pending(), 0, 10000);
        const QTextDocument *doc = con.text_area()->document();
        QCOMPARE(doc->blockCount(), 2);
        QVERIFY(doc->firstBlock().text().endsWith(S("    INFO] short")));
        QVERIFY(doc->lastBlock().text().endsWith(S("xxx ...")));
        QCOMPARE(doc->lastBlock().text().size(), 256 + 4);
    }

    // Consoles hidden through a flood of records, as at start, show once
    // opened the same last lines, in the same colours, as consoles fed one
    // line at a time would: the Modbus console its last 256 lines, the
    // output console the last lines its stream kept.
    void hidden_consoles_show_the_last_lines_once_opened()
    {
        PeekCon mbcon(nullptr, 800, 600, S("Modbus Console"), 256);
        PeekConBridge bridge(256);
        connect(&bridge, &PeekConBridge::signal_log, &mbcon, &PeekCon::log);
        PeekCon outcon;
        BufferedOutput out(&outcon, 256);
        Logger lg(S("t_flood"));
        const QDateTime at(QDate(2025, 12, 13), QTime(14, 3, 7, 45));
        lg.set_clock([at] { return at; });
        lg.add_handler(std::make_shared<PeekConHandler>(bridge));
        lg.add_handler(out.make_log_handler(0, default_fmtr()));
        constexpr int N = 3000;
        std::thread t([&lg] {
            for (int i = 0; i < N; ++i) {
                if (i % 10 == 9)
                    lg.error(S("refused %1").arg(i));
                else
                    lg.log(LogLevel::ModbusRead,
                           [i] { return S("addr=%1 cnt=1 data=[0]").arg(i); });
            }
        });
        t.join();
        bridge.flush();
        out.flush();
        QVERIFY(view_of(mbcon)->isEmpty());
        QVERIFY(view_of(outcon)->isEmpty());
        mbcon.show();
        outcon.show();
        const QString stamp = S("[") + log_time_text(at);
        const auto text_of = [](int i) {
            return i % 10 == 9 ? S("refused %1").arg(i) : S("addr=%1 cnt=1 data=[0]").arg(i);
        };
        const QTextDocument *mb = view_of(mbcon);
        QCOMPARE(mb->blockCount(), 256);
        for (int b = 0; b < 256; ++b) {
            const int i = N - 256 + b;
            const QTextBlock block = mb->findBlockByNumber(b);
            const QString level = i % 10 == 9 ? S("ERROR") : S("ModbusRead");
            QCOMPARE(block.text(), stamp + S(" ") + level + S("] ") + text_of(i));
            QCOMPARE(block.begin().fragment().charFormat().foreground().color(),
                     QColor(i % 10 == 9 ? S("#F40") : S("#eee")));
        }
        const QTextDocument *o = view_of(outcon);
        QCOMPARE(o->blockCount(), BufferedOutput::MAX_PIECES + 1);
        for (int b = 0; b < o->blockCount(); ++b) {
            const int i = N - o->blockCount() + b;
            const QString level = i % 10 == 9 ? S("  ERROR") : S("ModbusRead");
            QCOMPARE(o->findBlockByNumber(b).text(), stamp + S(" ") + level + S("] ") + text_of(i));
        }
    }

    // An output console hidden while its stream flushed many times (log
    // records, writes of several lines, partial lines and long ones) shows
    // once opened what one open all along shows, and formats no record
    // before it is opened.
    void hidden_output_console_shows_what_an_open_one_shows()
    {
        struct CountingFormatter : LineFormatter
        {
            mutable std::atomic<int> made{0};
            QString format(const LogRecord &r) const override
            {
                ++made;
                return LineFormatter::format(r);
            }
        };
        PeekCon open_con(nullptr, 800, 600, S("open"), 256);
        PeekCon hidden_con(nullptr, 800, 600, S("hidden"), 256);
        open_con.show();
        BufferedOutput open_out(&open_con, 256);
        BufferedOutput hidden_out(&hidden_con, 256);
        const auto open_fmtr = std::make_shared<CountingFormatter>();
        const auto hidden_fmtr = std::make_shared<CountingFormatter>();
        Logger lg(S("t_hidden"));
        lg.set_clock([] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6)); });
        lg.add_handler(open_out.make_log_handler(0, open_fmtr));
        lg.add_handler(hidden_out.make_log_handler(0, hidden_fmtr));
        for (int round = 0; round < 12; ++round) {
            for (int i = 0; i < 40; ++i) {
                const int n = round * 40 + i;
                if (i % 13 == 5) {
                    const QString text =
                        i % 2 ? S("out %1 a\nout %1 b\n").arg(n)
                              : S("part %1 ").arg(n) + QString(300, QLatin1Char('y'));
                    open_out.write(text);
                    hidden_out.write(text);
                } else {
                    lg.info(S("record %1").arg(n));
                }
            }
            open_out.flush();
            hidden_out.flush();
        }
        QVERIFY(open_fmtr->made > 0);
        QCOMPARE(hidden_fmtr->made.load(), 0);
        hidden_con.show();
        const QTextDocument *a = view_of(open_con);
        const QTextDocument *b = view_of(hidden_con);
        QCOMPARE(b->blockCount(), a->blockCount());
        QCOMPARE(b->toPlainText(), a->toPlainText());
        QVERIFY(b->lastBlock().text().endsWith(S("record 479")));
        // Only the records the console keeps are formatted, not all 440.
        QVERIFY(hidden_fmtr->made < 300);
    }

    // The console takes the handler's lines from the logging thread.
    void handler_from_another_thread()
    {
        PeekCon con;
        PeekConBridge bridge(256);
        connect(&bridge, &PeekConBridge::signal_log, &con, &PeekCon::log);
        auto h = std::make_shared<PeekConHandler>(bridge);
        Logger lg(S("t_mb"));
        lg.add_handler(h);
        std::thread t([&lg] { lg.log(LogLevel::ModbusRead, QStringLiteral("read 30000 <x>")); });
        t.join();
        QTRY_VERIFY_WITH_TIMEOUT(con.text_area()->toPlainText().contains(S("read 30000 <x>")),
                                 10000);
        QVERIFY(html_of(con).contains(S("#eeeeee")));
    }
};

QTEST_MAIN(TstPeekCon)
#include "tst_peekcon.moc"
