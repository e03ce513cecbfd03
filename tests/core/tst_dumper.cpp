/*
 * Tests Dumper's log lines: each message is prefixed by the dumper's prefix, which defaults to its
 * name, or to its class name when it gets none, and goes to its logger at the method's level. The
 * default logger is read when a dumper is built, and with none set a dumper takes the logger
 * registered under its name.
 */
#include "core/dumper.h"
#include "support/logrecorder.h"

#include <QtTest>

namespace {

// No constructor of its own: its name comes from the class name.
class TcpServer : public Dumper
{
};

class ConnHandler : public Dumper
{
public:
    using Dumper::Dumper;
    // Overriding dumps() replaces the prefixing: the logged line is exactly what this returns.
    QString dumps(const QString &msg) const override
    {
        return QStringLiteral("(conn:5000/127.0.0.1:40000) ") + msg;
    }
};

} // namespace

class TstDumper : public QObject
{
    Q_OBJECT

private slots:
    void class_name_is_the_default_prefix()
    {
        auto lg = std::make_shared<Logger>(QStringLiteral("t_dump"));
        auto rec = std::make_shared<LogRecorder>();
        lg->add_handler(rec);
        Dumper::set_default_logr(lg);
        TcpServer s;
        // Clearing the default after construction does not detach s from lg.
        Dumper::set_default_logr(nullptr);
        QCOMPARE(s.name(), QStringLiteral("TcpServer"));
        s.info("listening");
        s.warn("w");
        s.error("e");
        s.debug("d");
        s.fatal("f");
        QCOMPARE(rec->lines(), QStringList({"TcpServer listening", "TcpServer w", "TcpServer e",
                                            "TcpServer d", "TcpServer f"}));
        // fatal() logs at Critical.
        QCOMPARE(rec->levels(), QList<int>({LogLevel::Info, LogLevel::Warning, LogLevel::Error,
                                            LogLevel::Debug, LogLevel::Critical}));
    }

    void name_prefix_and_chaining()
    {
        auto lg = std::make_shared<Logger>(QStringLiteral("t_dump2"));
        auto rec = std::make_shared<LogRecorder>();
        lg->add_handler(rec);
        Dumper d(QStringLiteral("Store"), lg);
        QCOMPARE(d.prefix(), QStringLiteral("Store"));
        // set_prefix returns the dumper, so a log call can be chained; the new prefix replaces the
        // name in the line.
        d.set_prefix(QStringLiteral("[store]")).info("x");
        Dumper p(QStringLiteral("N"), lg, QStringLiteral("P"));
        p.info("y");
        QCOMPARE(rec->lines(), QStringList({"[store] x", "P y"}));
    }

    void default_is_taken_at_construction()
    {
        auto first = std::make_shared<Logger>(QStringLiteral("t_first"));
        auto second = std::make_shared<Logger>(QStringLiteral("t_second"));
        Dumper::set_default_logr(first);
        Dumper d(QStringLiteral("D"));
        Dumper::set_default_logr(second);
        QCOMPARE(d.logr(), first);
        Dumper::set_default_logr(nullptr);
        Dumper none(QStringLiteral("t_by_name"));
        QCOMPARE(none.logr(), get_logger(QStringLiteral("t_by_name")));
    }

    void override_and_trace()
    {
        auto lg = std::make_shared<Logger>(QStringLiteral("t_dump3"));
        auto rec = std::make_shared<LogRecorder>();
        lg->add_handler(rec);
        ConnHandler c(QString(), lg);
        try {
            throw std::runtime_error("peer reset");
        } catch (...) {
            // Called inside the handler, trace appends the exception's type and message on a
            // second line and logs at Error.
            c.trace("recv failed");
        }
        QCOMPARE(rec->lines(),
                 QStringList(
                     {"(conn:5000/127.0.0.1:40000) recv failed\nstd::runtime_error: peer reset"}));
        QCOMPARE(rec->levels(), QList<int>({LogLevel::Error}));
    }
};

QTEST_GUILESS_MAIN(TstDumper)
#include "tst_dumper.moc"
