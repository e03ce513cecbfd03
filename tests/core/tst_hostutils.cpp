/*
 * Tests the host helpers: a decoder that remembers the last encoding that worked, command and
 * process starting, disk space and file listing, the opener for files and web addresses, and
 * parsers for route, ARP, netsh, ping and Wi-Fi output. Parsers get canned outputs from
 * TAVO_TEST_DATA/hostutils. Live calls go to the real host or to FakeOpener, which stands in for
 * xdg-open by making its folder the whole PATH while it exists. without_descriptors uses up every
 * free descriptor so that code which opens files fails.
 */
#include "core/env.h"
#include "core/hostnet.h"
#include "core/hostutils.h"
#include "support/sigtermstate.h"
#include "support/stdoutcap.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace {

// Reads a test data file. A missing one ends the whole run with qFatal rather than failing a
// single test.
QByteArray canned(const QString &name)
{
    QFile f(QStringLiteral(TAVO_TEST_DATA "/hostutils/") + name);
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing test data %s", qPrintable(name));
    return f.readAll();
}

QString canned_text(const QString &name)
{
    return QString::fromUtf8(canned(name));
}

void touch(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

// Sorted copy, for listings whose order the file system decides.
QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

// Runs `fn` while the process cannot open another file descriptor.
template <typename Fn> void without_descriptors(Fn fn)
{
    rlimit old{};
    ::getrlimit(RLIMIT_NOFILE, &old);
    rlimit low = old;
    // Lowers only the soft limit, so the loop below has few descriptors to fill; the old limit is
    // put back afterwards.
    low.rlim_cur = 64;
    ::setrlimit(RLIMIT_NOFILE, &low);
    QList<int> held;
    // dup returns -1 once every descriptor below the limit is taken, which ends the loop; each
    // descriptor taken is closed after fn.
    for (int fd = ::dup(STDIN_FILENO); fd >= 0; fd = ::dup(STDIN_FILENO))
        held << fd;
    fn();
    for (int fd : held)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);
}

// An xdg-open of the test's own in a folder put first on PATH while it
// lives: it records its arguments ("count|arg|...") and where its standard
// input, output and error point, one per line.
class FakeOpener
{
public:
    FakeOpener()
    {
        // The script reads where descriptors 0 to 2 point through /proc and writes them to
        // streams.txt, then writes its arguments as count|arg|... to args.txt. Each file is
        // written as .tmp and moved into place, so a reader that sees the file sees all of it.
        const QString bin = tmp.path() + "/bin";
        QDir().mkpath(bin);
        QFile script(bin + "/xdg-open");
        if (!script.open(QIODevice::WriteOnly)) qFatal("cannot write the fake opener");
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "i=$(/bin/readlink /proc/$$/fd/0)\n"
                                    "o=$(/bin/readlink /proc/$$/fd/1)\n"
                                    "e=$(/bin/readlink /proc/$$/fd/2)\n"
                                    "printf '%s\\n' \"$i\" \"$o\" \"$e\" > '%1.tmp'\n"
                                    "/bin/mv '%1.tmp' '%1'\n"
                                    "printf '%s|' \"$#\" \"$@\" > '%2.tmp'\n"
                                    "/bin/mv '%2.tmp' '%2'\n")
                         .arg(streams_path(), args_path())
                         .toUtf8());
        // Owner execute permission is needed for a PATH lookup to run the script.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                              QFileDevice::ExeOwner);
        m_old_path = qgetenv("PATH");
        // PATH becomes the fake's folder alone, so no other xdg-open can be found; this is why the
        // script calls readlink and mv by full path.
        qputenv("PATH", bin.toUtf8());
    }
    // Puts PATH back; the script's folder goes away with tmp.
    ~FakeOpener() { qputenv("PATH", m_old_path); }

    QString args_path() const { return tmp.path() + "/args.txt"; }
    QString streams_path() const { return tmp.path() + "/streams.txt"; }
    // What the opener recorded, once it has run (empty after 20 s).
    static QString wait_read(const QString &path)
    {
        // qWaitFor runs the event loop until the file appears, for up to 20000 ms. An empty result
        // then means the opener never wrote it.
        if (!QTest::qWaitFor([&] { return QFile::exists(path); }, 20000)) return {};
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir tmp;

private:
    QByteArray m_old_path;
};

} // namespace

class TstHostUtils : public QObject
{
    Q_OBJECT

private slots:
    void decoder_remembers_what_worked()
    {
        CommandDecoder dec;
        // A new decoder remembers utf-8, and ASCII text decodes as utf-8 without changing that.
        QCOMPARE(dec.remembered(), QStringLiteral("utf-8"));
        QCOMPARE(dec.decode("plain ascii").value(), QStringLiteral("plain ascii"));
        QCOMPARE(dec.remembered(), QStringLiteral("utf-8"));

        // Traditional Chinese Windows output is not UTF-8.
        const QByteArray big5 = canned("netsh_wlan_zh_tw.big5");
        // The big5 sample is not valid utf-8, so the decoder goes on to big5 and remembers it.
        const auto text = dec.decode(big5);
        QVERIFY(text);
        QCOMPARE(dec.remembered(), QStringLiteral("big5"));
        QVERIFY(text->contains(QStringLiteral("名稱")));

        // The next call starts with big5: UTF-8 bytes that also read as
        // big5 come out as big5 text.
        const QByteArray utf8 = QStringLiteral("中中").toUtf8();
        const auto sticky = dec.decode(utf8);
        QVERIFY(sticky);
        QVERIFY(*sticky != QStringLiteral("中中"));
        // decode_with reads the bytes with the one named encoding, giving the big5 reading to
        // compare against.
        QCOMPARE(*sticky, decode_with(utf8, QStringLiteral("big5")).value());

        // Bytes big5 cannot read fall back to the list: UTF-8 wins again.
        const QByteArray only_utf8 = QStringLiteral("中").toUtf8();
        QCOMPARE(dec.decode(only_utf8).value(), QStringLiteral("中"));
        QCOMPARE(dec.remembered(), QStringLiteral("utf-8"));

        // Simplified Chinese output reads as gbk.
        QVERIFY(dec.decode(canned("netsh_wlan_zh_cn.gbk"))->contains(QStringLiteral("名称")));
        QCOMPARE(dec.remembered(), QStringLiteral("gbk"));
    }

    void decoder_gives_none_when_nothing_fits()
    {
        CommandDecoder dec;
        // A lone byte that no encoding tried accepts gives no text and leaves utf-8 remembered.
        QVERIFY(!dec.decode(QByteArray("\x81", 1)));
        QCOMPARE(dec.remembered(), QStringLiteral("utf-8"));
        // try_decode decodes without a decoder object of the caller's.
        QCOMPARE(try_decode("ok").value(), QStringLiteral("ok"));
    }

    void commands_take_an_argument_list()
    {
        // The arguments reach the program as they are, without a shell: the space stays inside one
        // argument and $(id);x is printed literally.
        const CommandResult r = run_command(QStringLiteral("/bin/echo"),
                                            {QStringLiteral("a b"), QStringLiteral("$(id);x")});
        QVERIFY(r.started);
        QCOMPARE(r.exit_code, 0);
        QCOMPARE(r.output, QByteArray("a b $(id);x\n"));
        // A program that cannot be found gives started false rather than an exception.
        QVERIFY(!run_command(QStringLiteral("/nonexistent/tool"), {}).started);
    }

    // format_gb counts 10^9 bytes to the GB and shows one decimal with comma thousands: 123456789
    // bytes is 0.123 GB, shown as 0.1, and 1,234,500,000,000 bytes shows as 1,234.5.
    void gb_text_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0.0";
        QTest::newRow("small") << qint64(123456789) << "0.1";
        QTest::newRow("hundreds") << qint64(999'900'000'000) << "999.9";
        QTest::newRow("thousands") << qint64(1'234'500'000'000) << "1,234.5";
        QTest::newRow("million") << qint64(1'234'567'800'000'000) << "1,234,567.8";
    }

    void gb_text()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(format_gb(bytes), text);
    }

    void storage_space_of_the_database_volume()
    {
        QTemporaryDir tmp;
        // Both texts must have format_gb's form, and the two percentages may add up to less than
        // 100 but never more.
        const StorageSpace s = check_storage_space(tmp.path()).value();
        const QRegularExpression gb(QStringLiteral("^\\d{1,3}(,\\d{3})*\\.\\d$"));
        QVERIFY2(gb.match(s.used_gb).hasMatch(), qPrintable(s.used_gb));
        QVERIFY2(gb.match(s.free_gb).hasMatch(), qPrintable(s.free_gb));
        QVERIFY(s.used_pct >= 0 && s.free_pct >= 0 && s.used_pct + s.free_pct <= 100);

        // Minimal Linux inputs are enough for load. With no argument, check_storage_space reads
        // the volume of the Env installed by set_env.
        EnvInputs in;
        in.platform = QStringLiteral("linux");
        in.cwd = tmp.path();
        in.home = tmp.path();
        in.program_dir = tmp.path();
        set_env(Env::load(in));
        const StorageSpace d = check_storage_space().value();
        QCOMPARE(d.used_pct + d.free_pct <= 100, true);
    }

    void storage_space_of_a_missing_volume_is_empty()
    {
        QTemporaryDir tmp;
        const QString missing = tmp.path() + "/missing/x";
        std::optional<StorageSpace> s;
        // A path that does not exist gives no value and one warning line on standard output, not
        // an exception.
        const QString out = capture_stdout([&] { s = check_storage_space(missing); });
        QVERIFY(!s);
        QCOMPARE(out, "!!! WARNING !!! Cannot read the disk usage of '" + missing + "'\n");
    }

    void list_files_ignores_case()
    {
        QTemporaryDir tmp;
        const QString d = tmp.path();
        // *.jpg matches the whole name ignoring case and skips hidden files and folders: it finds
        // a.jpg and B.JPG, but not .hidden.jpg, e.jpg.txt or the folder sub.jpg.
        for (const char *n : {"a.jpg", "B.JPG", "c.png", "d.jpeg", ".hidden.jpg", "e.jpg.txt"})
            touch(d + "/" + n);
        QDir().mkpath(d + "/sub.jpg");
        QCOMPARE(sorted(list_files(d, "*.jpg")), QStringList({"B.JPG", "a.jpg"}));
        // The fourth argument false makes the match case-sensitive; the third argument true drops
        // the extension from the names.
        QCOMPARE(list_files(d, "*.jpg", false, false), QStringList({"a.jpg"}));
        QCOMPARE(sorted(list_files(d, "*.jpg", true)), QStringList({"B", "a"}));
        // With no pattern, the five visible files are listed; the hidden file and the folder are
        // left out.
        QCOMPARE(sorted(list_files(d)).size(), 5);
        // list_file_with_exts groups its result in the order the extensions are given: the two jpg
        // files, then jpeg, then png.
        const QStringList all = list_file_with_exts(d, {".jpg", ".jpeg", ".png"});
        QCOMPARE(all.size(), 4);
        QCOMPARE(sorted(all.mid(0, 2)), QStringList({"B.JPG", "a.jpg"}));
        QCOMPARE(all.mid(2), QStringList({"d.jpeg", "c.png"}));
        QVERIFY(list_files(d + "/missing").isEmpty());
    }

    void start_file_passes_one_absolute_argument()
    {
        FakeOpener opener;
        const QString old_cwd = QDir::currentPath();
        // Runs from the fake's folder, so the relative name resolves there.
        QDir::setCurrent(opener.tmp.path());
        const QString odd = QStringLiteral("-x name; $(touch pwned).csv");
        // start_file turns the relative name into an absolute one against the current folder and
        // passes it as the opener's only argument, so the leading -x cannot read as an option.
        start_file(odd);
        QDir::setCurrent(old_cwd);
        QCOMPARE(FakeOpener::wait_read(opener.args_path()),
                 "1|" + opener.tmp.path() + "/" + odd + "|");
        // A shell reading the name would have run touch and left a file named pwned.
        QVERIFY(!QFile::exists(opener.tmp.path() + "/pwned"));
    }

    // The opener (and the program it starts) may outlive the station: it
    // must not hold the station's standard output and error.
    void start_file_gives_the_opener_its_own_streams()
    {
        FakeOpener opener;
        // All three of the opener's streams point to /dev/null, so it holds none of the test's
        // descriptors.
        start_file(opener.tmp.path() + "/report.csv");
        QCOMPARE(FakeOpener::wait_read(opener.streams_path()),
                 QStringLiteral("/dev/null\n/dev/null\n/dev/null\n"));
        // The opener writes its arguments last: once they are there it is
        // done, and its folder can go (a file it wrote after the folder was
        // emptied would keep it).
        QVERIFY(!FakeOpener::wait_read(opener.args_path()).isEmpty());
    }

    void start_detached_gives_the_process_id()
    {
        // start_detached gives the new process's id, or none if it could not start.
        const auto pid = start_detached(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(pid && *pid > 0);
        // Retried for up to 10 s until the process's descriptor shows in /proc.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(QStringLiteral("/proc/%1/fd/1").arg(*pid)).exists(),
                                 10000);
        QCOMPARE(QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/1").arg(*pid)),
                 QStringLiteral("/dev/null"));
        ::kill(pid_t(*pid), SIGKILL);
        // A program that cannot start gives no id.
        QVERIFY(!start_detached(QStringLiteral("/nonexistent/program"), {}));
    }

    // A process started with the stop signals held has them blocked from
    // its first instruction on: a SIGTERM sent the moment its id is known
    // waits for the program to take it instead of ending it, and the
    // caller's own mask is as it was. One started as the caller has them is
    // ended by it.
    void start_detached_holds_the_stop_signals_data()
    {
        QTest::addColumn<bool>("held");
        QTest::newRow("held") << true;
        QTest::newRow("as the caller has them") << false;
    }

    void start_detached_holds_the_stop_signals()
    {
        QFETCH(bool, held);
        const auto pid = start_detached(QStringLiteral("sleep"), {QStringLiteral("30")},
                                        held ? StopSignals::Held : StopSignals::AsCaller);
        QVERIFY(pid && *pid > 0);
        // SIGTERM goes out at once, possibly before the child has started its program.
        QCOMPARE(::kill(pid_t(*pid), SIGTERM), 0);
        sigset_t mine;
        // pthread_sigmask with a null new set only reads the caller's mask: SIGTERM and SIGINT are
        // still unblocked here, so the held mask applied to the child alone.
        QCOMPARE(::pthread_sigmask(SIG_BLOCK, nullptr, &mine), 0);
        QVERIFY(!sigismember(&mine, SIGTERM) && !sigismember(&mine, SIGINT));
        // Alive: neither gone nor a zombie that its new parent has not
        // reaped yet.
        const auto alive = [&] {
            QFile f(QStringLiteral("/proc/%1/stat").arg(*pid));
            if (!f.open(QIODevice::ReadOnly)) return false;
            const QByteArray stat = f.readAll();
            // The state letter comes after the last ") " in /proc/<pid>/stat, because the command
            // name in parentheses may itself hold spaces or parentheses.
            const qsizetype end = stat.lastIndexOf(") ");
            return end > 0 && stat.mid(end + 2, 1) != "Z";
        };
        // Not held: the SIGTERM ends sleep, so within 10 s the process must be gone or a zombie.
        if (!held) {
            QTRY_VERIFY_WITH_TIMEOUT(!alive(), 10000);
            return;
        }
        // Held: waits until the child has exec'd sleep, so the checks below are about the program
        // and not the forked child before exec.
        const QString sleep =
            QFileInfo(QStandardPaths::findExecutable(QStringLiteral("sleep"))).canonicalFilePath();
        QTRY_COMPARE_WITH_TIMEOUT(
            QFileInfo(QStringLiteral("/proc/%1/exe").arg(*pid)).canonicalFilePath(), sleep, 10000);
        // A short pause gives a SIGTERM that was not blocked time to end the process before
        // alive() is read.
        QTest::qWait(100);
        QVERIFY(alive());
        QCOMPARE(sigterm_state(*pid), Sigterm::Held);
        QFile status(QStringLiteral("/proc/%1/status").arg(*pid));
        QVERIFY(status.open(QIODevice::ReadOnly));
        const QByteArray lines = status.readAll();
        // ShdPnd in /proc/<pid>/status is the process-wide pending set as a hex mask. Signal n is
        // bit n-1, so SIGTERM (15) is bit 14.
        const QRegularExpression pending(QStringLiteral("\\nShdPnd:\\s*([0-9a-f]+)"));
        const auto m = pending.match(QString::fromLatin1(lines));
        QVERIFY2(m.hasMatch(), lines.constData());
        QVERIFY(m.captured(1).toULongLong(nullptr, 16) & (quint64(1) << (SIGTERM - 1)));
        ::kill(pid_t(*pid), SIGKILL);
    }

    // Only http and https addresses reach the opener, as one argument. For file, a leading dash
    // and javascript, args.txt never appears.
    void open_url_opens_web_addresses_only_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("args");
        QTest::newRow("https") << "https://example.org/dl?lang=zh-TW"
                               << "1|https://example.org/dl?lang=zh-TW|";
        QTest::newRow("http") << "http://example.org/"
                              << "1|http://example.org/|";
        QTest::newRow("file") << "file:///etc/passwd"
                              << "";
        QTest::newRow("option") << "-x"
                                << "";
        QTest::newRow("script") << "javascript:alert(1)"
                                << "";
    }
    void open_url_opens_web_addresses_only()
    {
        QFETCH(QString, url);
        QFETCH(QString, args);
        FakeOpener opener;
        // capture_stdout keeps whatever open_url prints out of the test log.
        capture_stdout([&] { open_url(QUrl(url)); });
        if (args.isEmpty()) {
            // 300 ms gives an opener, had one been started, time to write its file.
            QTest::qWait(300);
            QVERIFY(!QFile::exists(opener.args_path()));
        } else {
            QCOMPARE(FakeOpener::wait_read(opener.args_path()), args);
        }
    }

    // With an empty folder as PATH, xdg-open cannot be found; start_file prints one line naming
    // the target instead of throwing.
    void start_file_without_opener()
    {
        QTemporaryDir tmp;
        const QByteArray old_path = qgetenv("PATH");
        qputenv("PATH", tmp.path().toUtf8());
        const QString target = tmp.path() + "/report.csv";
        const QString out = capture_stdout([&] { start_file(target); });
        qputenv("PATH", old_path);
        QCOMPARE(out, "xdg-open is not installed: cannot open " + target + "\n");
    }

    void host_ip_follows_the_probe_route()
    {
        // set_host_ip_probe takes only an IPv4 address: a host name throws HostError.
        QVERIFY_THROWS_EXCEPTION(HostError, set_host_ip_probe(QStringLiteral("example.org")));
        const QString before = host_ip_probe();
        set_host_ip_probe(QStringLiteral("127.0.0.1"));
        QCOMPARE(get_host_ip(std::nullopt), std::optional<QString>(QStringLiteral("127.0.0.1")));
        // Puts the previous probe back, so later calls use it.
        set_host_ip_probe(before);
        const auto any = get_host_ip();
        QVERIFY(any && is_ipv4_address(*any));
    }

    void network_info()
    {
        const NetworkInfo info = get_network_info();
        // Fields may be empty on a host with no network, but any that are present must be IPv4.
        if (info.ip) QVERIFY(is_ipv4_address(*info.ip));
        if (info.gateway) QVERIFY(is_ipv4_address(*info.gateway));
    }

    void network_info_without_an_interface_list_is_empty()
    {
        NetworkInfo info;
        // The stale ip shows that the failing call replaces the whole struct and does not keep old
        // fields.
        info.ip = QStringLiteral("x");
        QString out;
        // With no descriptor free, listing the interfaces fails: the result is empty and a warning
        // is printed.
        out = capture_stdout([&] { without_descriptors([&] { info = get_network_info(); }); });
        QVERIFY(!info.ip);
        QVERIFY(!info.netmask);
        QVERIFY2(out.startsWith("!!! WARNING !!! Cannot list the network interfaces: "),
                 qPrintable(out));
    }

    void default_route_parser()
    {
        // Gives the gateway of the default route in /proc/net/route text, and none for a table
        // without one.
        QCOMPARE(parse_proc_net_route(canned_text("proc_net_route.txt")),
                 std::optional<QString>(QStringLiteral("192.168.50.1")));
        QVERIFY(!parse_proc_net_route(canned_text("proc_net_route_none.txt")));
        // The Wi-Fi gateway: only a default route through that interface.
        QCOMPARE(parse_proc_net_route(canned_text("proc_net_route.txt"), QStringLiteral("wlan0")),
                 std::optional<QString>(QStringLiteral("192.168.50.1")));
        // When an interface is named, only a default route through that interface counts, so eth0
        // gives none.
        QVERIFY(!parse_proc_net_route(canned_text("proc_net_route.txt"), QStringLiteral("eth0")));
    }

    void wireless_statistics()
    {
        const auto st = parse_proc_net_wireless(canned_text("proc_net_wireless.txt"));
        QVERIFY(st);
        QCOMPARE(st->iface, QStringLiteral("wlp2s0"));
        // Here both the RSSI and the signal percent are read from the sample.
        QVERIFY(st->rssi);
        QCOMPARE(st->rssi->rssi, -54.0);
        QCOMPARE(st->rssi->signal, 80);
        // No wireless interface: no Wi-Fi at all, not a failed reading.
        QVERIFY(!parse_proc_net_wireless(canned_text("proc_net_wireless_none.txt")));
        QVERIFY(!parse_proc_net_wireless(QString()));
    }

    // is_ipv4_address accepts only four dotted ASCII decimal parts with nothing around them.
    // Names, options, appended commands, short forms, leading blanks and full-width digits are
    // refused.
    void ipv4_check_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("plain") << "192.168.50.1" << true;
        QTest::newRow("name") << "localhost" << false;
        QTest::newRow("option") << "-f" << false;
        QTest::newRow("shell") << "10.0.0.1;ls" << false;
        QTest::newRow("short") << "10.1" << false;
        QTest::newRow("blank") << " 10.0.0.1" << false;
        QTest::newRow("wide") << "１０.0.0.1" << false;
    }

    void ipv4_check()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QCOMPARE(is_ipv4_address(text), ok);
    }

    void arp_lookup()
    {
        QCOMPARE(get_arp_mac(QStringLiteral("127.0.0.1")), std::optional<QString>(QString()));
        QVERIFY(!get_arp_mac(QStringLiteral("-a")));
        QVERIFY(!get_arp_mac(QStringLiteral("192.0.2.1; id")));
        QVERIFY(!get_arp_mac(QStringLiteral("192.0.2.254")));
    }

    void arp_parsers()
    {
        const QString ip = QStringLiteral("192.168.50.1");
        // The bool picks the format: Windows arp output gives dash-separated MACs, Linux arp
        // output colon-separated ones. An address missing from the output gives none.
        QCOMPARE(parse_arp_output(canned_text("arp_windows.txt"), ip, true),
                 std::optional<QString>(QStringLiteral("10-20-30-40-50-60")));
        QVERIFY(!parse_arp_output(canned_text("arp_windows.txt"), "192.168.50.2", true));
        QCOMPARE(parse_arp_output(canned_text("arp_linux.txt"), ip, false),
                 std::optional<QString>(QStringLiteral("10:20:30:40:50:60")));
        const QString table = canned_text("proc_net_arp.txt");
        QCOMPARE(parse_proc_net_arp(table, ip),
                 std::optional<QString>(QStringLiteral("10:20:30:40:50:60")));
        QCOMPARE(parse_proc_net_arp(table, "192.168.50.100"),
                 std::optional<QString>(QStringLiteral("aa:bb:cc:dd:ee:0f")));
        QVERIFY(!parse_proc_net_arp(table, "192.168.50.77"));
        QVERIFY(!parse_proc_net_arp(table, "192.168.50.10"));
    }

    // Text is decoded with try_decode first. live means an interface is connected, and name is
    // that interface's name.
    void wlan_interfaces_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("live");
        QTest::addColumn<QString>("name");
        QTest::newRow("en") << "netsh_wlan_en.txt" << true << "Wi-Fi";
        QTest::newRow("disconnected") << "netsh_wlan_disconnected.txt" << false << "";
        QTest::newRow("service off") << "netsh_wlan_service_off.txt" << false << "";
        QTest::newRow("zh_cn") << "netsh_wlan_zh_cn.gbk" << true << "WLAN";
        QTest::newRow("zh_cn off") << "netsh_wlan_zh_cn_off.gbk" << false << "";
        QTest::newRow("zh_tw") << "netsh_wlan_zh_tw.big5" << true << "Wi-Fi";
    }

    void wlan_interfaces()
    {
        QFETCH(QString, file);
        QFETCH(bool, live);
        QFETCH(QString, name);
        const WlanLive w = parse_wlan_interfaces(try_decode(canned(file)));
        QCOMPARE(w.live, live);
        QCOMPARE(w.name, name);
    }

    void wlan_edge_outputs()
    {
        // No text or empty text is not live. A State line alone is live with an empty name, while
        // a Name line with no State line is not.
        QVERIFY(!parse_wlan_interfaces(std::nullopt).live);
        QVERIFY(!parse_wlan_interfaces(QString()).live);
        const WlanLive no_name = parse_wlan_interfaces(QStringLiteral("    State : connected\n"));
        QVERIFY(no_name.live);
        QVERIFY(no_name.name.isEmpty());
        QVERIFY(!parse_wlan_interfaces(QStringLiteral("    Name  Wi-Fi\n")).live);
    }

    void gateway_parser()
    {
        // Reads the default gateway from English and big5 ipconfig output; text with no gateway
        // line gives none.
        QCOMPARE(parse_ip_config_gateway(canned_text("netsh_ipconfig_en.txt")),
                 std::optional<QString>(QStringLiteral("192.168.50.1")));
        QCOMPARE(parse_ip_config_gateway(*try_decode(canned("netsh_ipconfig_zh_tw.big5"))),
                 std::optional<QString>(QStringLiteral("192.168.50.254")));
        QVERIFY(!parse_ip_config_gateway(QStringLiteral("IP Address: 1.2.3.4\n")));
    }

    // Piecewise linear through (100, -30), (80, -50), (70, -67), (40, -80) and (20, -90), flat at
    // -90 below 20. Between 70 and 40 the slope is 13/30: 53 gives -67 - 17 × 13/30 ≈ -74.3667.
    void signal_to_rssi_data()
    {
        QTest::addColumn<double>("signal");
        QTest::addColumn<double>("rssi");
        QTest::newRow("100") << 100.0 << -30.0;
        QTest::newRow("80") << 80.0 << -50.0;
        QTest::newRow("75") << 75.0 << -58.5;
        QTest::newRow("70") << 70.0 << -67.0;
        QTest::newRow("55") << 55.0 << -73.5;
        // The slope is the one rounded factor 13/30: the product, not a
        // division after it, decides the last digit.
        QTest::newRow("53") << 53.0 << -74.36666666666667;
        QTest::newRow("40") << 40.0 << -80.0;
        QTest::newRow("30") << 30.0 << -85.0;
        QTest::newRow("20") << 20.0 << -90.0;
        QTest::newRow("10") << 10.0 << -90.0;
    }

    void signal_to_rssi()
    {
        QFETCH(double, signal);
        QFETCH(double, rssi);
        // Exact: a fuzzy compare would hide a last-digit difference.
        QVERIFY2(wifi_signal_to_rssi(signal) == rssi,
                 qPrintable(QString::number(wifi_signal_to_rssi(signal), 'g', 17)));
    }

    // The pieces meet at each breakpoint: a value just below it gives an RSSI within 1e-6.
    void signal_is_continuous()
    {
        for (double edge : {80.0, 70.0, 40.0, 20.0})
            QVERIFY(qAbs(wifi_signal_to_rssi(edge) - wifi_signal_to_rssi(edge - 1e-9)) < 1e-6);
    }

    void rssi_parser()
    {
        // With no RSSI line, the percent is converted (75% gives -58.5). A given RSSI is used as
        // it is: 88% would convert to -42, but -47 is reported.
        const auto est = parse_wifi_rssi(canned_text("netsh_wlan_en.txt"));
        QVERIFY(est);
        QCOMPARE(est->signal, 75);
        QCOMPARE(est->rssi, -58.5);
        const auto given = parse_wifi_rssi(canned_text("netsh_wlan_en_rssi.txt"));
        QVERIFY(given);
        QCOMPARE(given->signal, 88);
        QCOMPARE(given->rssi, -47.0);
        const auto zh = parse_wifi_rssi(*try_decode(canned("netsh_wlan_zh_tw.big5")));
        QVERIFY(zh);
        // 10% lies on the flat part, so -90.
        QCOMPARE(zh->signal, 10);
        QCOMPARE(zh->rssi, -90.0);
        QVERIFY(!parse_wifi_rssi(canned_text("netsh_wlan_disconnected.txt")));
        // Only a percentage is a signal.
        QVERIFY(!parse_wifi_rssi(QStringLiteral("    Signal : 301%\r\n")));
        QVERIFY(!parse_wifi_rssi(QStringLiteral("    Signal : -4%\r\n")));
        // 100% is the highest percent accepted.
        QCOMPARE(parse_wifi_rssi(QStringLiteral("    Signal : 100%\r\n"))->signal, 100);
    }

    // Times no ping gives: negative, or beyond what the station can count.
    void ping_times_out_of_range()
    {
        QVERIFY(
            !parse_ping_reply(QStringLiteral("Reply from 10.0.0.1: bytes=32 time=-5ms TTL=64")));
        // A time too large for an int gives none. Linux times are rounded up, so 2147483646.5
        // gives 2147483647, the int maximum.
        QVERIFY(!parse_linux_ping_reply(
            QStringLiteral("64 bytes from 10.0.0.1: icmp_seq=1 ttl=64 time=99999999999999 ms")));
        QCOMPARE(parse_linux_ping_reply(QStringLiteral("x time=2147483646.5 ms"))->ms, 2147483647);
    }

    // Windows time<1ms counts as 1 and Linux times are rounded up (0.045 gives 1, 12.3 gives 13).
    // A timeout gives none, and line is the reply line that matched.
    void ping_parsers_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("line");
        QTest::newRow("en") << "ping_en.txt" << true << 3
                            << "Reply from 192.168.50.1: bytes=32 time=3ms TTL=64";
        QTest::newRow("fast") << "ping_en_fast.txt" << true << 1
                              << "Reply from 192.168.50.1: bytes=32 time<1ms TTL=128";
        QTest::newRow("timeout") << "ping_en_timeout.txt" << true << -1 << "";
        QTest::newRow("zh_tw") << "ping_zh_tw.big5" << true << 12
                               << "回覆自 192.168.50.1: 位元組=32 時間=12ms TTL=64";
        QTest::newRow("linux") << "ping_linux.txt" << false << 1
                               << "64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.045 ms";
        QTest::newRow("linux slow") << "ping_linux_slow.txt" << false << 13
                                    << "64 bytes from 192.168.50.1: icmp_seq=1 ttl=64 time=12.3 ms";
    }

    void ping_parsers()
    {
        QFETCH(QString, file);
        QFETCH(bool, windows);
        QFETCH(int, ms);
        QFETCH(QString, line);
        const auto text = try_decode(canned(file));
        QVERIFY(text);
        const auto p = windows ? parse_ping_reply(*text) : parse_linux_ping_reply(*text);
        if (ms < 0) {
            QVERIFY(!p);
            return;
        }
        QVERIFY(p);
        QCOMPARE(p->ms, ms);
        QCOMPARE(p->line, line);
    }

    void ping_checks_its_target()
    {
        // Options, appended arguments and host names are refused as ping targets and give none.
        QVERIFY(!get_ping_time(QStringLiteral("-f")));
        QVERIFY(!get_ping_time(QStringLiteral("127.0.0.1 -f")));
        QVERIFY(!get_ping_time(QStringLiteral("localhost")));
        if (QStandardPaths::findExecutable(QStringLiteral("ping")).isEmpty())
            QSKIP("no ping program on this host");
        const auto p = get_ping_time(QStringLiteral("127.0.0.1"));
        // A loopback reply may be missing; if there is one, rounding up makes its time at least 1
        // ms.
        if (p) QVERIFY(p->ms >= 1);
    }

    void wifi_helpers_are_empty_on_linux()
    {
        // The netsh helpers give none on Linux.
        QVERIFY(!get_netsh_wlan_live());
        QVERIFY(!get_netsh_wifi_gateway());
        QVERIFY(!get_netsh_wifi_rssi());
    }
};

// QTEST_GUILESS_MAIN provides the event loop that qWaitFor and the QTRY_ checks run.
QTEST_GUILESS_MAIN(TstHostUtils)
#include "tst_hostutils.moc"
