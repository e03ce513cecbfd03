// The consoles: coloured, escaped lines with a block limit; the buffered
// writer's limits; the log handler from another thread.

#include "qtx/base/peekconhandler.h"
#include "shell/peekcon.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTextBlock>
#include <QtTest>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <thread>

namespace {

QString S(const char *s)
{
    return QString::fromUtf8(s);
}

QString html_of(const PeekCon &con)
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

} // namespace

class TestPeekCon : public QObject
{
    Q_OBJECT

private slots:
    void lines_are_escaped_and_coloured()
    {
        PeekCon con;
        con.log(S("<b>tool</b> & <script>\n"), S("#F40"));
        con.log(S("plain"));
        const QPlainTextEdit *t = con.text_area();
        QCOMPARE(t->document()->blockCount(), 2);
        QCOMPARE(t->document()->firstBlock().text(), S("<b>tool</b> & <script>"));
        const QString html = html_of(con);
        QVERIFY(html.contains(S("#ff4400")));
        QVERIFY(html.contains(S("#aaaaaa")));
        QVERIFY(!html.contains(S("<b>tool")));
    }

    void keeps_at_most_its_blocks()
    {
        PeekCon con(nullptr, 800, 600, S("Modbus Console"), 256);
        QCOMPARE(con.windowTitle(), S("Modbus Console"));
        for (int i = 0; i < 300; ++i)
            con.log(S("line %1").arg(i));
        QCOMPARE(con.text_area()->document()->blockCount(), 256);
        QCOMPARE(con.text_area()->document()->lastBlock().text(), S("line 299"));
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
        con.log(S("x"));
        QTest::keyClick(&con, Qt::Key_F9);
        QVERIFY(con.text_area()->toPlainText().contains(S("-----------------------------------")));
        QTest::keyClick(&con, Qt::Key_F9, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(con.text_area()->toPlainText().isEmpty());
    }

    void reader_position_is_kept_away_from_the_end()
    {
        PeekCon con;
        con.show();
        for (int i = 0; i < 200; ++i)
            con.log(S("line %1").arg(i));
        QScrollBar *bar = con.text_area()->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        bar->setValue(3);
        con.log(S("more"));
        QCOMPARE(bar->value(), 3);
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
        QCOMPARE(out.pending(), BufferedOutput::MAX_PIECES);
        out.flush();
        QCOMPARE(out.pending(), 0);
        const QString text = con.text_area()->toPlainText();
        QVERIFY(text.startsWith(S("44\n")));
        QVERIFY(text.endsWith(S("299")));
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

    // The console takes the handler's lines from the logging thread.
    void handler_from_another_thread()
    {
        PeekCon con;
        auto h = std::make_shared<PeekConHandler>();
        connect(h.get(), &PeekConHandler::signal_log, &con, &PeekCon::log, Qt::QueuedConnection);
        Logger lg(S("t_mb"));
        lg.add_handler(h);
        std::thread t([&lg] { lg.log(LogLevel::ModbusRead, QStringLiteral("read 30000 <x>")); });
        t.join();
        QTRY_VERIFY_WITH_TIMEOUT(con.text_area()->toPlainText().contains(S("read 30000 <x>")),
                                 10000);
        QVERIFY(html_of(con).contains(S("#eeeeee")));
    }
};

QTEST_MAIN(TestPeekCon)
#include "tst_peekcon.moc"
