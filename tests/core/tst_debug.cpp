/*
 * Tests the peek helpers: with no logger they print to standard output with warning and error
 * banners; with a logger they log at Debug, Warning and Error levels, except in a developer tree
 * marked by .dev/.coding under the working directory, where output stays on the console and the
 * logger gets nothing.
 */
#include "core/debug.h"
#include "core/env.h"
#include "core/record.h"
#include "support/logrecorder.h"
#include "support/stdoutcap.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds a Linux environment rooted in the temporary directory; with coding set it also creates
// the empty .dev/.coding marker under cwd.
Env make_env(const QString &root, bool coding)
{
    EnvInputs in;
    in.platform = QStringLiteral("linux");
    in.cwd = root + "/cwd";
    in.home = root;
    in.program = QStringLiteral("tavobench");
    in.program_dir = root;
    QDir().mkpath(in.cwd + "/.dev");
    if (coding) {
        QFile m(in.cwd + "/.dev/.coding");
        m.open(QIODevice::WriteOnly);
    }
    return Env::compute(in);
}

} // namespace

class TstDebug : public QObject
{
    Q_OBJECT

private slots:
    void console_forms()
    {
        // No logger: every peek form goes to standard output.
        PeekFrame::use_logr(nullptr);
        const QString out = capture_stdout([] {
            peek("value", 3, 2.0, true);
            peekwarn("careful", QStringLiteral("x"));
            peekerr("broken", 42);
        });
        // A double keeps its decimal (2.0) and a bool prints as True.
        QCOMPARE(out, QStringLiteral("value 3 2.0 True\n"
                                     "!!! WARNING !!! careful x\n"
                                     "!!! ERROR !!! broken 42\n"));
    }

    void text_forms()
    {
        // A null QVariant joins as empty text, hence the two spaces before the bytes, which print
        // as space-separated hex.
        QCOMPARE(peek_detail::join(QStringLiteral("a"), 1.5, qint64(-7), QVariant(),
                                   QByteArray("\x01\xff", 2)),
                 QStringLiteral("a 1.5 -7  01 ff"));
        Record r{{"job_id", qint64(1)}};
        QCOMPARE(peek_detail::join(r, TavoError(QStringLiteral("ERR_X"))),
                 r.toString() + QStringLiteral(" ERR_X"));
    }

    void logger_outside_the_developer_tree()
    {
        QTemporaryDir tmp;
        set_env(make_env(tmp.path(), false));
        auto lg = std::make_shared<Logger>(QStringLiteral("t_peek"));
        auto rec = std::make_shared<LogRecorder>();
        lg->add_handler(rec);
        PeekFrame::use_logr(lg);
        const QString out = capture_stdout([] {
            peek("a", 1);
            peekwarn("b");
            peekerr("broken", 42);
        });
        // Reset at once, so that the next test starts with no logger even if a comparison below
        // fails.
        PeekFrame::use_logr(nullptr);
        // With a logger outside the developer tree nothing reaches the console.
        QCOMPARE(out, QString());
        QCOMPARE(rec->records().size(), 3);
        QCOMPARE(rec->records()[0].level, LogLevel::Debug);
        QCOMPARE(rec->records()[0].message, QStringLiteral("a 1"));
        QCOMPARE(rec->records()[1].level, LogLevel::Warning);
        QCOMPARE(rec->records()[1].message, QStringLiteral("b"));
        QCOMPARE(rec->records()[2].level, LogLevel::Error);
        QCOMPARE(rec->records()[2].message, QStringLiteral("broken 42"));
    }

    void developer_tree_stays_on_the_console()
    {
        QTemporaryDir tmp;
        set_env(make_env(tmp.path(), true));
        auto lg = std::make_shared<Logger>(QStringLiteral("t_peek_dev"));
        auto rec = std::make_shared<LogRecorder>();
        lg->add_handler(rec);
        PeekFrame::use_logr(lg);
        const QString out = capture_stdout([] { peekerr("broken", 42); });
        PeekFrame::use_logr(nullptr);
        QCOMPARE(out, QStringLiteral("!!! ERROR !!! broken 42\n"));
        QVERIFY(rec->records().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstDebug)
#include "tst_debug.moc"
