#include "core/dumper.h"
#include "core/qtmsglog.h"
#include "support/logcapture.h"

#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

Q_LOGGING_CATEGORY(lcProbe, "tavo.probe")

namespace {

// A handler whose writing raises a Qt warning of its own, as a failing file
// write may.
class WarningHandler : public LogHandler
{
protected:
    void write(const QString &, const LogRecord &) override { qWarning("while writing"); }
};

} // namespace

class TstQtMsgLog : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        remove_qt_message_handler();
        Dumper::set_default_logr(nullptr);
    }

    void levels_and_categories()
    {
        LogCapture log(LogCapture::LoggerOnly);
        install_qt_message_handler(log.logr());
        qDebug("d %d", 1);
        qInfo() << "i";
        qWarning("w");
        qCritical("c");
        qCWarning(lcProbe) << "probe" << 2;
        const QList<LogRecord> recs = log.recorder().records();
        QCOMPARE(log.lines(), QStringList({"d 1", "i", "w", "c", "tavo.probe: probe 2"}));
        QList<int> levels;
        for (const LogRecord &r : recs)
            levels << r.level;
        QCOMPARE(levels, QList<int>({LogLevel::Debug, LogLevel::Info, LogLevel::Warning,
                                     LogLevel::Error, LogLevel::Warning}));
        QCOMPARE(qt_msg_level(QtFatalMsg), LogLevel::Critical);
    }

    // A Qt warning lands in the station's log file like any other line.
    void into_a_log_file()
    {
        QTemporaryDir dir;
        NoterOptions o;
        o.disp = false;
        const Noter n(QStringLiteral("t_qtfile"), dir.path(), o);
        install_qt_message_handler(n.logr);
        qCWarning(lcProbe, "plugin missing");
        QFile f(n.hlog->path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString line = QString::fromUtf8(f.readAll()).trimmed();
        n.logr->remove_handler(n.hlog);
        QVERIFY2(line.endsWith(QStringLiteral("WARNING] tavo.probe: plugin missing")),
                 qPrintable(line));
    }

    void any_thread()
    {
        LogCapture log(LogCapture::LoggerOnly);
        install_qt_message_handler(log.logr());
        std::thread t([] { qWarning("from a worker"); });
        t.join();
        QCOMPARE(log.lines(), QStringList{"from a worker"});
    }

    // Without a logger of its own the route follows the station's default
    // logger, and hands messages back to Qt while there is none.
    void default_logger_of_the_moment()
    {
        install_qt_message_handler();
        QTest::ignoreMessage(QtWarningMsg, "before");
        qWarning("before");
        LogCapture log(LogCapture::LoggerOnly);
        Dumper::set_default_logr(log.logr());
        qWarning("after");
        QCOMPARE(log.lines(), QStringList{"after"});
    }

    // The inner message is printed by Qt on standard error.
    void a_message_raised_while_writing_does_not_come_back()
    {
        LogCapture log(LogCapture::LoggerOnly);
        log.logr()->add_handler(std::make_shared<WarningHandler>());
        install_qt_message_handler(log.logr());
        qWarning("outer");
        QCOMPARE(log.lines(), QStringList{"outer"});
    }

    void removal_restores_the_previous_handler()
    {
        LogCapture log(LogCapture::LoggerOnly);
        install_qt_message_handler(log.logr());
        remove_qt_message_handler();
        QTest::ignoreMessage(QtWarningMsg, "after removal");
        qWarning("after removal");
        QVERIFY(log.lines().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstQtMsgLog)
#include "tst_qtmsglog.moc"
