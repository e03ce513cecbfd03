// toolsim: plays one or more networked tools against a station.
//   toolsim --host 127.0.0.1 --port 5000 --count 3 --sn SIM --keepalive 5000
#include "toolsim/simclient.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <memory>
#include <vector>

namespace {

// Set by the signal handler and polled by the watch timer every 100 ms. The handler only stores
// the flag; quitting the event loop happens on the main thread.
std::atomic_bool g_quit{false};

void on_quit_signal(int)
{
    g_quit.store(true);
}

} // namespace

// Needs exactly six colon-separated hex fields, each 0 to 255. For example, "02:54:41:56:4f:01"
// gives bytes 0x02 through 0x01. An empty or non-hex field fails toUInt. On failure the array may
// be partly written, and main then exits with status 2.
static bool parse_mac(const QString &text, std::array<uint8_t, 6> &mac)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 6) return false;
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        const uint v = parts.at(i).toUInt(&ok, 16);
        if (!ok || v > 255) return false;
        mac[size_t(i)] = uint8_t(v);
    }
    return true;
}

int main(int argc, char **argv)
{
    // A core application without a GUI: sockets and timers need only its event loop.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("toolsim"));
    QTextStream err(stderr);

    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Simulated networked tools for the station's tool server."));
    p.addHelpOption();
    const QCommandLineOption host({"H", "host"}, "Station address.", "host", "127.0.0.1");
    const QCommandLineOption port({"p", "port"}, "Station tool port.", "port", "5000");
    const QCommandLineOption count({"n", "count"}, "Number of tools.", "count", "1");
    const QCommandLineOption sn("sn", "Serial (a running number is added with --count > 1).", "sn",
                                "SIM0000001");
    const QCommandLineOption mac("mac", "MAC address aa:bb:cc:dd:ee:ff (last byte counts up).",
                                 "mac", "02:54:41:56:4f:01");
    const QCommandLineOption model("model", "Model name.", "model", "SIM-T12");
    const QCommandLineOption name("name", "Tool name.", "name", "SIMTOOL");
    const QCommandLineOption mode("mode", "Control mode: 0 standalone, 1 controlled.", "mode", "1");
    const QCommandLineOption werr("write-error", "Error byte of every write answer.", "byte", "0");
    const QCommandLineOption keep("keepalive", "Keep-alive period in ms (0: none).", "ms", "5000");
    const QCommandLineOption delay("answer-delay", "Hold every answer back this many ms.", "ms",
                                   "0");
    const QCommandLineOption identify_delay(
        "identify-delay",
        "Answer the station's identify question this many ms late (the other answers as "
        "--answer-delay).",
        "ms", "-1");
    // This option has no default, so when it is absent the value is empty and cuts stays empty.
    const QCommandLineOption split(
        "split", "Cut every frame at these byte offsets (comma-separated).", "offsets");
    const QCommandLineOption silent("silent", "Never answer (the station times the tool out).");
    const QCommandLineOption results(
        "results", "Send a fastening result every so many ms once online.", "ms", "0");
    const QCommandLineOption count_results(
        "count-results",
        "Each tool sends this many results in all, then the program ends once every one is "
        "acknowledged (0: no end).",
        "n", "0");
    const QCommandLineOption flood(
        "flood",
        "Results as fast as they are acknowledged: each tool keeps this many waiting for their "
        "acknowledgement (0: --results sets the pace).",
        "n", "0");
    const QCommandLineOption resend_after(
        "resend-after",
        "Results waiting this many ms for their acknowledgement, with none come meanwhile, are "
        "sent again, each in its own frame (0: never).",
        "ms", "0");
    const QCommandLineOption report(
        "report", "Every so many ms, write the totals of all tools on standard error (0: never).",
        "ms", "0");
    const QCommandLineOption reconnect(
        "reconnect", "Connect again this many ms after a connection ends (0: never).", "ms", "0");
    const QCommandLineOption chunks("curve-chunks", "Curve chunks sent before each result.", "n",
                                    "2");
    const QCommandLineOption points("curve-points", "Points in each curve chunk.", "n", "20");
    const QCommandLineOption gap("curve-gap",
                                 "Milliseconds between the curve chunks of a periodic result, "
                                 "the result after the last (0: together).",
                                 "ms", "0");
    const QCommandLineOption onsets("onsets", "Send a sequence onset every so many ms.", "ms", "0");
    const QCommandLineOption synmsgs("synmsgs", "Send status flags every so many ms.", "ms", "0");
    const QCommandLineOption flags("flags", "Status flags to send (4 adds --barcode).", "bits",
                                   "2");
    const QCommandLineOption barcode("barcode", "Barcode sent with the status flags.", "text", "");
    const QCommandLineOption resend("resend", "Re-send unacknowledged results on coming online.");
    const QCommandLineOption same_sn("same-sn", "Every tool uses the one serial --sn.");
    const QCommandLineOption extra("extra-sockets",
                                   "Open this many silent sockets besides the tools.", "n", "0");
    const QCommandLineOption fault(
        "fault", "Spoil the first frame after coming online: prefix, checksum or length.", "kind");
    const QCommandLineOption unsolicited(
        "unsolicited", "Once online, send an answer of this message id nobody asked for.", "msgid");
    const QCommandLineOption silent_after(
        "silent-after", "Stop answering this many ms after coming online.", "ms", "0");
    const QCommandLineOption retry(
        "retry-refused",
        "Connect again this many ms after the station refused a connection (0: never).", "ms",
        "300");
    // Every option is registered before process(), which handles --help and rejects unknown
    // options before any value is read.
    for (const auto &o :
         {host,    port,   count,        sn,          mac,          model,         name,
          mode,    werr,   keep,         delay,       split,        silent,        results,
          chunks,  points, onsets,       synmsgs,     flags,        barcode,       resend,
          same_sn, extra,  fault,        unsolicited, silent_after, count_results, reconnect,
          retry,   flood,  resend_after, report,      gap,          identify_delay})
        p.addOption(o);
    p.process(app);

    // The shared identity of all tools. Each copy below gets its own serial and last MAC byte.
    SimIdentity base;
    base.model = p.value(model);
    base.name = p.value(name);
    base.ctrl_mode = uint8_t(p.value(mode).toUInt());
    if (!parse_mac(p.value(mac), base.mac)) {
        err << "toolsim: bad MAC address: " << p.value(mac) << "\n";
        return 2;
    }
    bool ok = false;
    const int n = p.value(count).toInt(&ok);
    const quint16 tcp_port = quint16(p.value(port).toUInt());
    // The count must parse and lie in 1 to 250. The port is read with toUInt and narrowed to 16
    // bits without a check.
    if (!ok || n < 1 || n > 250) {
        err << "toolsim: --count must be 1 to 250\n";
        return 2;
    }
    // Maps the --fault text to the frame fault injected once a tool comes online. Any other text
    // is a usage error.
    simframe::Fault spoil = simframe::Fault::None;
    if (p.isSet(fault)) {
        const QString f = p.value(fault);
        if (f == QLatin1String("prefix"))
            spoil = simframe::Fault::BadPrefix;
        else if (f == QLatin1String("checksum"))
            spoil = simframe::Fault::BadChecksum;
        else if (f == QLatin1String("length"))
            spoil = simframe::Fault::OversizeLength;
        else {
            err << "toolsim: --fault must be prefix, checksum or length\n";
            return 2;
        }
    }
    QList<int> cuts;
    // For example, "10,,20" gives cuts {10, 20}: SkipEmptyParts drops the empty field, and a field
    // that is not a number becomes 0.
    for (const QString &c : p.value(split).split(QLatin1Char(','), Qt::SkipEmptyParts))
        cuts << c.toInt();

    std::vector<std::unique_ptr<SimClient>> tools;
    for (int i = 0; i < n; ++i) {
        SimIdentity id = base;
        // With one tool, or with --same-sn, the serial is used as given. Otherwise a dash and a
        // three-digit running number from 1 are added: SIM0000001-001, SIM0000001-002, and so on.
        id.sn = n == 1 || p.isSet(same_sn)
                    ? p.value(sn)
                    : QStringLiteral("%1-%2").arg(p.value(sn)).arg(i + 1, 3, 10, QLatin1Char('0'));
        // The last MAC byte counts up by the tool's index, wrapping modulo 256. The default 0x01
        // with three tools gives 0x01, 0x02 and 0x03.
        id.mac[5] = uint8_t(id.mac[5] + i);
        auto t = std::make_unique<SimClient>(id);
        // The totals are counted; the frames themselves are not kept.
        t->tool().keep_history = false;
        t->tool().write_error = uint8_t(p.value(werr).toUInt());
        t->set_answer_delay_ms(p.value(delay).toInt());
        t->set_identify_delay_ms(p.value(identify_delay).toInt());
        t->set_split_points(cuts);
        t->set_silent(p.isSet(silent));
        t->set_resend_on_online(p.isSet(resend));
        t->set_retry_refused_ms(p.value(retry).toInt());
        t->set_result_count(p.value(count_results).toInt());
        t->set_reconnect_ms(p.value(reconnect).toInt());
        // The unique_ptr moves into tools but the object itself stays put, so raw remains valid
        // for as long as tools holds it, which is until main returns.
        SimClient *raw = t.get();
        // The traffic settings are applied on every online signal, so after a reconnect the
        // results, onsets and status flags start again. The lambda captures p, err and spoil by
        // reference; they live in main for the whole run. Because raw is the context object, the
        // connection ends when the tool is destroyed.
        QObject::connect(raw, &SimClient::online, raw, [&, raw, id] {
            err << id.sn << ": online\n";
            err.flush();
            // The fault is injected each time the tool comes online, not only the first time.
            if (spoil != simframe::Fault::None) raw->inject(spoil);
            if (p.isSet(unsolicited)) raw->send_unsolicited(uint8_t(p.value(unsolicited).toUInt()));
            raw->set_curve_gap_ms(p.value(gap).toInt());
            raw->set_result_ms(p.value(results).toInt(), p.value(chunks).toInt(),
                               p.value(points).toInt());
            raw->set_resend_after_ms(p.value(resend_after).toInt());
            raw->set_flood(p.value(flood).toInt(), p.value(chunks).toInt(),
                           p.value(points).toInt());
            raw->set_onset_ms(p.value(onsets).toInt());
            raw->set_synmsg_ms(p.value(synmsgs).toInt(), p.value(flags).toUInt(), p.value(barcode));
            // raw is the timer's context, so the timer is dropped if the tool is destroyed first.
            if (const int ms = p.value(silent_after).toInt(); ms > 0)
                QTimer::singleShot(ms, raw, [raw] { raw->set_silent(true); });
        });
        // The keep-alive period is read once here and copied into the lambda.
        const int ka = p.value(keep).toInt();
        // The keep-alive starts on every connect, before the tool comes online.
        QObject::connect(raw, &SimClient::connected, raw, [raw, ka, id, &err] {
            err << id.sn << ": connected\n";
            err.flush();
            raw->set_keepalive_ms(ka);
        });
        QObject::connect(raw, &SimClient::disconnected, raw, [id, &err] {
            err << id.sn << ": disconnected\n";
            err.flush();
        });
        QObject::connect(raw, &SimClient::protocol_error_found, raw, [id, &err](const QString &e) {
            err << id.sn << ": " << e << "\n";
            err.flush();
        });
        // The connection is made asynchronously; nothing happens until app.exec() runs the event
        // loop.
        t->connect_to(p.value(host), tcp_port);
        tools.push_back(std::move(t));
    }
    // Sockets that connect and say nothing, to fill the station's connection limit.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // These sockets are kept only in idle and are never read or written.
    for (int i = 0; i < p.value(extra).toInt(); ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(p.value(host), tcp_port);
    }
    // The end: on SIGINT or SIGTERM, or once every tool made its count of
    // results and each was acknowledged. Each tool's totals go to the
    // standard output, so that a loss is measured without the station:
    //   <serial>: sent <n> acknowledged <m>[ unacknowledged <serials>]
    std::signal(SIGINT, on_quit_signal);
    // A signal only sets the flag. The watch timer then quits the loop within about 100 ms.
    std::signal(SIGTERM, on_quit_signal);
    const int per_tool = p.value(count_results).toInt();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        // done starts false when --count-results is 0, so then only a signal ends the run.
        // Otherwise every tool must have sent at least per_tool results and have all of them
        // acknowledged.
        bool done = per_tool > 0;
        for (const auto &t : tools)
            done = done && t->tool().results_sent() >= per_tool &&
                   t->tool().results_acked() == t->tool().results_sent();
        if (done || g_quit.load()) app.quit();
    });
    // The 100 ms poll both checks the result totals and picks up the quit flag.
    watch.start(100);
    // Progress for a reader that measures the station from outside:
    //   totals sent <n> acknowledged <m>
    QTimer reporter;
    QObject::connect(&reporter, &QTimer::timeout, &app, [&] {
        // The sums run over all tools, in 64 bits.
        qint64 sent = 0, acked = 0;
        for (const auto &t : tools) {
            sent += t->tool().results_sent();
            acked += t->tool().results_acked();
        }
        err << "totals sent " << sent << " acknowledged " << acked << "\n";
        err.flush();
    });
    // The reporter starts only for a period above zero.
    if (const int ms = p.value(report).toInt(); ms > 0) reporter.start(ms);
    // exec returns once app.quit() runs, and the per-tool totals are written after the loop has
    // stopped.
    const int rc = app.exec();
    QTextStream out(stdout);
    for (const auto &t : tools) {
        SimTool &tool = t->tool();
        out << tool.memory().identity().sn << ": sent " << tool.results_sent() << " acknowledged "
            << tool.results_acked();
        // The serials of the results still unacknowledged, written comma-separated after the
        // totals.
        const QList<uint32_t> missing = tool.unacked_sns();
        if (!missing.isEmpty()) {
            QStringList sns;
            for (const uint32_t sn : missing)
                sns << QString::number(sn);
            out << " unacknowledged " << sns.join(QLatin1Char(','));
        }
        out << "\n";
    }
    out.flush();
    // The status of exec is returned, which is 0 after quit().
    return rc;
}
