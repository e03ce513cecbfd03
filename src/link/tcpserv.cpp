/*
 * Runs the tool link's TCP server without an event loop. open binds one listening socket for each
 * connection handler (ConnDumper). Each select runs one pass, which polls the listening sockets,
 * the accepted connections and an optional wake-up descriptor. A pass accepts newcomers, flushes
 * pending output and hands received bytes to the handler's resolve, then closes idle and deferred
 * connections and runs due timers. wait_ms tells the owner how long its next poll may sleep, given
 * timers, idle checks, paused ports and full handlers. Handlers may close connections, or the
 * whole server, in the middle of a pass, so the pass checks m_closed and pool membership again
 * after each callback.
 */
#include "link/tcpserv.h"

#include "link/pollwait.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QStringList>

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const int kOne = 1;

QString os_error(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Seconds as milliseconds with three decimals: 0.0015 gives "1.500".
QString ms3(double secs)
{
    return QString::number(secs * 1000.0, 'f', 3);
}

// The same appended to `out`, without a text of its own on the way: every
// receive logs three of them.
void append_ms3(QString &out, double secs)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, secs * 1000.0, std::chars_format::fixed, 3);
    // to_chars fails only when the fixed-notation text does not fit in 64 characters.
    if (r.ec != std::errc()) {
        out += ms3(secs);
        return;
    }
    out += QLatin1String(buf, r.ptr - buf);
}

} // namespace

// A devtree setup gets its own idle timeout and check interval; the summary interval is the same
// for both.
TcpServerOptions TcpServerOptions::defaults(bool devtree)
{
    TcpServerOptions o;
    o.conn_idle_timeout =
        devtree ? TcpServer::SECS_CONN_IDLE_TO_CLOSE_DEVTREE : TcpServer::SECS_CONN_IDLE_TO_CLOSE;
    o.clear_idle_conns_intvl = devtree ? TcpServer::SECS_CONN_IDLE_CHECK_INTERVAL_DEVTREE
                                       : TcpServer::SECS_CONN_IDLE_CHECK_INTERVAL;
    o.print_sumup_intvl = TcpServer::SECS_SUMUP_PRINT_INTERVAL;
    return o;
}

TcpServer::TcpServer(QList<ConnDumper *> cdumpers, LoggerPtr logr, TcpServerOwner *ext,
                     const QString &host_ip, TcpServerOptions opts)
    : Dumper(QStringLiteral("TcpServer"), std::move(logr)), m_cdumpers(std::move(cdumpers)),
      m_ext(ext), m_ip(host_ip), m_opts(std::move(opts)), m_tmrque(m_opts.clock),
      m_idle_tmrque(m_opts.clock)
{
    if (m_ip.isEmpty()) throw ServerHostError(QStringLiteral("cannot get server host ip"));
    // The first idle check comes one interval after construction.
    m_clear_idle_conns_time = now() + m_opts.clear_idle_conns_intvl;
    // An interval of 0 disables the summary. The task is made here but queued only by open, and
    // close clears the queue, so each open adds it again.
    if (m_opts.print_sumup_intvl != 0)
        m_print_sumup_task = McTimer::repeat(
            QStringLiteral("TcpServer.print_sumup"),
            [this] {
                print_sumup();
                // Answering false keeps the endless repeat from ending by itself.
                return false;
            },
            m_opts.print_sumup_intvl, std::nullopt, {}, m_opts.clock);
}

TcpServer::~TcpServer()
{
    close();
}

bool TcpServer::open(const QList<ConnDumper *> &cdumpers)
{
    // An open server stays as it is and reports success. A non-empty list replaces the handlers.
    if (!m_closed) return true;
    if (!cdumpers.isEmpty()) m_cdumpers = cdumpers;
    for (ConnDumper *d : std::as_const(m_cdumpers))
        d->set_serv(this);

    for (ConnDumper *d : std::as_const(m_cdumpers)) {
        int err = 0;
        // The port comes from the handler's inp(). getsockname reads back the port actually bound,
        // so a handler asking for port 0 learns the kernel's choice.
        SocketFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        const int one = 1;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port = htons(uint16_t(d->inp()));
        socklen_t alen = sizeof addr;
        // The chain stops at the first failing call, so errno is still that call's.
        if (!s || ::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0 ||
            ::bind(s.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0 ||
            ::getsockname(s.get(), reinterpret_cast<sockaddr *>(&addr), &alen) < 0 ||
            ::listen(s.get(), SOMAXCONN) < 0)
            err = errno;
        if (err) {
            fatal(QStringLiteral("開啟服務通訊埠 %1 失敗").arg(d->inp()));
            error(os_error(err));
            // The ports opened so far are closed again, which makes open all or nothing; the
            // failed socket itself is closed by s's destructor, and the server stays closed.
            for (auto &[port, hp] : m_hostports) {
                hp->sock.reset();
                hp->dumper()->set_bound_port(0);
            }
            m_hostports.clear();
            return false;
        }
        const int port = ntohs(addr.sin_port);
        d->set_bound_port(port);
        auto hp = std::make_unique<HostPort>(d, m_ip, port);
        hp->sock = std::move(s);
        info(QStringLiteral("[%1] 開始監聽 ...").arg(hp->name()));
        m_hostports[port] = std::move(hp);
    }
    if (m_print_sumup_task) m_idle_tmrque.add(m_print_sumup_task);
    m_closed = false;
    return true;
}

void TcpServer::close()
{
    if (m_closed) return;
    log_rslv_lines();
    // A copy, because closing runs handler code that may change the pool.
    const auto pool = m_pool;
    for (const auto &c : pool)
        close_one(c, QStringLiteral("終止連線"));
    m_pool.clear();
    const auto later = m_close_later;
    for (const auto &c : later)
        if (c->sock.valid()) close_one(c, QStringLiteral("終止待刪連線"));
    m_close_later.clear();

    m_closed_hostports = 0;
    for (auto &[port, hp] : m_hostports) {
        info(QStringLiteral("[%1] hostport close").arg(hp->name()));
        hp->close();
        hp->sock.reset();
        hp->dumper()->set_bound_port(0);
        ++m_closed_hostports;
    }
    m_hostports.clear();
    // Clearing the queues also drops the summary task, which the next open adds again.
    m_tmrque.clear();
    m_idle_tmrque.clear();
    m_closed = true;
}

void TcpServer::select(int timeout_ms)
{
    if (m_closed) return;
    QString last_id = QStringLiteral("NotAnyConn");
    // The connection text is looked up only when an error is logged.
    const auto conn_text = [&] {
        const auto c = find_conn(last_id);
        return c ? c->text() : last_id;
    };
    try {
        pass(timeout_ms, last_id);
    } catch (const WouldBlockError &e) {
        warn(QStringLiteral("BlockingIOError on %1 %2 %3").arg(last_id, conn_text(), e.message()));
    } catch (const ConnError &e) {
        trace(QStringLiteral("ConnectionError on %1 %2 %3").arg(last_id, conn_text(), e.message()));
        clear_idle_conns();
    } catch (const std::exception &e) {
        trace(QStringLiteral("Exception on %1 %2 %3")
                  .arg(last_id, conn_text(), QString::fromUtf8(e.what())));
        close();
        throw;
    }
}

void TcpServer::pass(int timeout_ms, QString &last_id)
{
    // Compared with the pool size at the end of the pass to tell whether connections came or went.
    const size_t pool_before = m_pool.size();

    std::vector<pollfd> fds;
    std::vector<HostPort *> hps;
    std::vector<std::shared_ptr<Conn>> conns;
    const double started = now();
    for (auto &[port, hp] : m_hostports) {
        // Paused or full ports stay out of the poll, so their waiting newcomers do not wake it.
        if (!takes_newcomers(*hp, started)) continue;
        fds.push_back({hp->sock.get(), POLLIN, 0});
        hps.push_back(hp.get());
        conns.push_back(nullptr);
    }
    for (const auto &c : m_pool) {
        // POLLOUT only with output pending, since an idle socket is nearly always writable and
        // would wake every poll. While input is held, sockets are polled for output only.
        const short ev = short((m_input_held ? 0 : POLLIN) | (c->pending_output() ? POLLOUT : 0));
        fds.push_back({c->sock.get(), ev, 0});
        hps.push_back(nullptr);
        conns.push_back(c);
    }
    // The wake-up descriptor goes last: a handler's index stays its socket's.
    if (m_wake_fd >= 0) fds.push_back({m_wake_fd, POLLIN, 0});
    int n = poll_retrying(fds.data(), fds.size(), timeout_ms);
    if (n < 0) throw TavoError(QStringLiteral("poll: %1").arg(os_error(errno)));
    if (m_wake_fd >= 0) {
        if (fds.back().revents) {
            drain_wake_fd(m_wake_fd);
            --n;
        }
        // Popping the wake-up entry keeps fds aligned with hps and conns. When it alone fired, n
        // reaches 0 and the loop below is skipped.
        fds.pop_back();
    }

    int handled = 0;
    // Connections read in this pass, with their send count at that time, for the acknowledgement
    // step below.
    m_read.clear();
    for (ConnDumper *d : std::as_const(m_cdumpers))
        d->receives_begin();
    m_receiving = true;
    // The guard resets m_receiving also when a handler throws or the pass returns early.
    const auto receiving = qScopeGuard([this] { m_receiving = false; });
    for (size_t i = 0; n > 0 && i < fds.size(); ++i) {
        const short rev = fds[i].revents;
        if (!rev) continue;
        // A handler may have closed the whole server.
        if (m_closed) return;
        ++handled;
        if (hps[i]) {
            last_id = hps[i]->cid();
            accept_waiting(*hps[i]);
            continue;
        }
        const auto &c = conns[i];
        // An earlier socket of this pass may have had it closed.
        if (!c->sock.valid() || !in_pool(c)) continue;
        last_id = c->cid();
        // Output is flushed before input is read; a failed flush closes the connection and skips
        // its input.
        if (rev & POLLOUT) {
            QString err;
            if (!c->flush_output(&err)) {
                close_conn(c, QStringLiteral("傳送失敗: %1").arg(err));
                continue;
            }
        }
        if (rev & (POLLIN | POLLHUP | POLLERR)) {
            receive(c);
            // The send count after receive shows later whether this read got an answer.
            if (c->sock.valid()) m_read.push_back({c.get(), c->sends()});
        }
    }
    if (m_closed) return;
    for (ConnDumper *d : std::as_const(m_cdumpers))
        d->receives_done();
    m_receiving = false;
    // A socket read that was sent no answer (a curve chunk, an onset) has
    // its segments acknowledged now, not after the kernel's 40 ms delay: a
    // tool that sends with Nagle's algorithm holds its next small frame (the
    // result after its curve chunks) until then. An answer carries the
    // acknowledgement itself, and a pure one more would only cost the tool.
    for (const auto &[c, sends] : m_read)
        if (c->sock.valid() && c->sends() == sends)
            ::setsockopt(c->sock.get(), IPPROTO_TCP, TCP_QUICKACK, &kOne, sizeof kOne);
    log_rslv_lines();

    if (handled > m_max_sel_conns) {
        m_max_sel_conns = handled;
        debug(QStringLiteral("max in-select connections %1").arg(handled));
    }

    const double t = now();
    // Adding the interval keeps a fixed cadence. With interval 10, a check due at 40 and a pass at
    // 45, the next check falls due at 50; a pass at 52 moves it to 60.
    if (m_opts.clear_idle_conns_intvl != 0 && t >= m_clear_idle_conns_time) {
        m_clear_idle_conns_time += m_opts.clear_idle_conns_intvl;
        if (m_opts.conn_idle_timeout != 0) {
            const auto pool = m_pool;
            for (const auto &c : pool)
                if (t - c->rtime > m_opts.conn_idle_timeout)
                    close_conn(c, QStringLiteral("關閉閒置連線"));
        }
    }

    // Taken out first, so connections deferred while these close wait for the next pass.
    const auto later = std::move(m_close_later);
    m_close_later.clear();
    for (const auto &c : later)
        if (in_pool(c)) {
            // No reason is given because it was logged when the close was deferred.
            close_one(c, QString());
            remove_from_pool(c);
        }

    // The main queue runs every pass. The idle queue runs one timer, and only in a pass that saw
    // no events and no change in the pool.
    m_tmrque.digest();

    const bool changed = m_pool.size() != pool_before;
    if (changed) {
        m_max_conns = std::max(m_max_conns, int(m_pool.size()));
        // Quiet connections (a flood's) come and go unheard of: their
        // handler counts them.
        if (m_loud_changes > 0)
            debug(QStringLiteral("%1 conn(s) now, %2 conn(s) max")
                      .arg(m_pool.size())
                      .arg(m_max_conns));
    }
    // Reset every pass, so only this pass's open and close events decide the log line above.
    m_loud_changes = 0;
    if (handled == 0 && !changed) m_idle_tmrque.poll();
}

int TcpServer::wait_ms(int cap_ms) const
{
    if (m_closed) return cap_ms;
    const double t = now();
    double due = std::min(m_tmrque.next_run(), m_idle_tmrque.next_run());
    if (m_opts.clear_idle_conns_intvl != 0) due = std::min(due, m_clear_idle_conns_time);
    for (const auto &[port, hp] : m_hostports) {
        if (hp->accept_paused_until > t) due = std::min(due, hp->accept_paused_until);
        // A full port is looked at again once its handler can make room.
        if (const ConnDumper *d = hp->dumper(); d && !d->has_room()) {
            const double room = d->room_due();
            if (room > t) due = std::min(due, room);
        }
    }
    // A pending deferred close needs the next pass at once.
    if (!m_close_later.empty()) return 0;
    return poll_wait_ms(due, t, cap_ms);
}

bool TcpServer::takes_newcomers(const HostPort &hp, double t) const
{
    if (t < hp.accept_paused_until) return false;
    const ConnDumper *d = hp.dumper();
    // A full port's newcomers wait in the listen backlog until its handler
    // can free a place: polling it before would only find them again.
    return !d || d->has_room() || d->room_due() <= t;
}

void TcpServer::accept_waiting(HostPort &hp)
{
    // ACCEPTS_PER_PASS limits how many newcomers one readable port takes per pass, so one busy
    // port cannot hold up the rest of the pass.
    for (int i = 0; i < ACCEPTS_PER_PASS; ++i) {
        // A handler may have closed the whole server.
        if (m_closed || !takes_newcomers(hp, now()) || !accept_one(hp)) return;
    }
}

bool TcpServer::accept_one(HostPort &hp)
{
    sockaddr_in addr{};
    socklen_t alen = sizeof addr;
    int fd;
    do
        fd = ::accept4(hp.sock.get(), reinterpret_cast<sockaddr *>(&addr), &alen,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int err = errno;
        // A connection that failed while it waited: the next one may be fine.
        if (err == ECONNABORTED) return true;
        if (err == EAGAIN || err == EWOULDBLOCK) return false;
        // Out of descriptors (EMFILE, ENFILE) or memory, the waiting connection
        // stays queued and the port readable: polling it again at once would
        // spin. The port rests, and the failure is logged once per rest.
        hp.accept_paused_until = now() + SECS_ACCEPT_BACKOFF;
        error(QStringLiteral("[%1] accept: %2; not accepting for %3 s")
                  .arg(hp.name(), os_error(err))
                  .arg(SECS_ACCEPT_BACKOFF));
        return false;
    }
    SocketFd s(fd);
    char host[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr.sin_addr, host, sizeof host);
    const QString cid = mkcid(QString::fromLatin1(host), ntohs(addr.sin_port));

    // The cid is made from the peer's address and port. A clash defers closing the old connection,
    // and the new socket is closed by s's destructor on return.
    if (const auto old = find_conn(cid)) {
        info(QStringLiteral("連線 %1 已存在").arg(cid));
        close_conn_later(old, QStringLiteral("關閉舊的連線 %1").arg(cid));
        info(QStringLiteral("拒絕衝突的連線"));
        return true;
    }
    ConnDumper *d = hp.dumper();
    // Someone waited, so a full handler frees a place now (it said it can);
    // should it fail after all, the handler refuses the socket.
    if (d && !d->has_room()) d->make_room();
    const int one = 1;
    ::setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Without a handler, the connection is a bare Conn whose input resolve_conn accepts and
    // ignores. A handler answering null refuses the socket, which s's destructor then closes.
    auto conn = d ? d->accept_sock(cid) : std::make_shared<Conn>(nullptr, cid, now());
    if (!conn) return true;
    conn->sock = std::move(s);
    conn->serv = this;
    conn_note(*conn, QStringLiteral("connected (fd=%1)").arg(conn->sock.get()));
    if (!conn->quiet) ++m_loud_changes;
    m_pool.push_back(conn);
    conn->start();
    return true;
}

void TcpServer::receive(const std::shared_ptr<Conn> &conn)
{
    // One recv per readiness; data beyond the buffer stays queued and makes the next poll readable
    // again.
    char buf[SZB_CONN_RECV];
    ssize_t n;
    do
        n = ::recv(conn->sock.get(), buf, sizeof buf, 0);
    while (n < 0 && errno == EINTR);
    // A read error is logged and then handled like end of stream, closing the connection.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0) {
        conn->note(*this, LogLevel::Error,
                   QStringLiteral("%1 連線發生錯誤 %2 %3")
                       .arg(conn->cid(), conn->text(), os_error(errno)));
        n = 0;
    }
    if (n > 0) {
        // rtime changes only when bytes arrive; the idle checks measure from it.
        conn->rtime = now();
        if (!resolve_conn(*conn, QByteArray(buf, n))) close_conn(conn, QStringLiteral("強制斷線"));
    } else {
        close_conn(conn, QStringLiteral("結束連線"));
    }
}

bool TcpServer::resolve_conn(Conn &conn, const QByteArray &raw)
{
    if (!conn.dumper()) return true;
    HostPort *hp = nullptr;
    for (auto &[port, h] : m_hostports)
        if (h->dumper() == conn.dumper()) hp = h.get();
    QElapsedTimer timer;
    timer.start();
    // resolve answers nothing to close the connection, an empty array when nothing is left over,
    // or the bytes to keep as a fragment stamped with the current time.
    const std::optional<QByteArray> keep = conn.dumper()->resolve(conn, raw);
    const double secs = double(timer.nsecsElapsed()) / 1e9;
    if (hp) {
        ++hp->rslv_cnt;
        hp->tot_rslv_time += secs;
        hp->max_rslv_time = std::max(hp->max_rslv_time, secs);
        // Every receive logs this line: within a pass it waits until the
        // handlers have finished what the pass received (the tools'
        // acknowledgements), and its text is made by the thread that writes it.
        const RslvLine line{secs, hp->max_rslv_time, hp->tot_rslv_time / double(hp->rslv_cnt)};
        // Quiet connections record the line with their notes. Other lines wait in m_rslv_lines
        // during a pass and are written at once outside one.
        if (conn.quiet)
            conn.note_with(*this, LogLevel::Debug, [line] { return rslv_text(line); });
        else if (logs(LogLevel::Debug)) {
            m_rslv_lines.push_back(line);
            if (!m_receiving) log_rslv_lines();
        }
    }
    if (!keep) return false;
    if (keep->isEmpty())
        conn.frag.reset();
    else
        conn.frag = ConnFrag{now(), *keep};
    return true;
}

QString TcpServer::rslv_text(const RslvLine &l)
{
    // "resolve <ms> ms, max <ms> ms, avg <ms> ms"
    QString out;
    out.reserve(64);
    out += QLatin1String("resolve ");
    append_ms3(out, l.secs);
    out += QLatin1String(" ms, max ");
    append_ms3(out, l.max);
    out += QLatin1String(" ms, avg ");
    append_ms3(out, l.avg);
    out += QLatin1String(" ms");
    return out;
}

void TcpServer::log_rslv_lines()
{
    for (const RslvLine &l : m_rslv_lines)
        log_with(LogLevel::Debug, [l] { return rslv_text(l); });
    m_rslv_lines.clear();
}

void TcpServer::close_one(const std::shared_ptr<Conn> &conn, const QString &reason)
{
    if (!reason.isEmpty()) conn_note(*conn, reason);
    if (!conn->quiet) ++m_loud_changes;
    conn->close();
    // The reset socket marks the connection closed; close_conn and close check it.
    conn->sock.reset();
    if (conn->dumper()) conn->dumper()->remove_conn(conn);
}

void TcpServer::close_conn(const std::shared_ptr<Conn> &conn, const QString &reason)
{
    // Closing twice would report the closure twice.
    if (conn->sock.valid()) close_one(conn, reason);
    remove_from_pool(conn);
}

void TcpServer::close_conn_later(const std::shared_ptr<Conn> &conn, const QString &reason)
{
    conn_note(*conn, reason + QStringLiteral("(later)"));
    // The connection is queued once, though each call still logs its reason.
    if (std::find(m_close_later.begin(), m_close_later.end(), conn) == m_close_later.end())
        m_close_later.push_back(conn);
}

void TcpServer::clear_idle_conns()
{
    const double t = now();
    const auto pool = m_pool;
    for (const auto &c : pool)
        if (t - c->rtime > m_opts.conn_idle_timeout)
            close_conn_later(c, QStringLiteral("關閉閒置連線"));
}

void TcpServer::remove_from_pool(const std::shared_ptr<Conn> &conn)
{
    // std::erase removes every entry equal to conn.
    std::erase(m_pool, conn);
}

bool TcpServer::in_pool(const std::shared_ptr<Conn> &conn) const
{
    return std::find(m_pool.begin(), m_pool.end(), conn) != m_pool.end();
}

std::shared_ptr<Conn> TcpServer::find_conn(const QString &cid) const
{
    for (const auto &c : m_pool)
        if (c->cid() == cid) return c;
    return nullptr;
}

int TcpServer::listening_port(const ConnDumper *dumper) const
{
    for (const auto &[port, hp] : m_hostports)
        if (hp->dumper() == dumper) return port;
    // 0 when the handler has no listening port.
    return 0;
}

QString TcpServer::sumup() const
{
    QStringList lines{QStringLiteral("目前連線數: %1").arg(m_pool.size()),
                      QStringLiteral("最大連線數: %1").arg(m_max_conns),
                      QStringLiteral("最大同時處理連線數: %1").arg(m_max_sel_conns)};
    for (const auto &[port, hp] : m_hostports) {
        // The average is 0 for a port that has resolved nothing yet.
        const double avg = hp->rslv_cnt ? hp->tot_rslv_time / double(hp->rslv_cnt) : 0.0;
        lines << QStringLiteral("%1:").arg(hp->name())
              << QStringLiteral("    封包總處理次數: %1").arg(hp->rslv_cnt)
              << QStringLiteral("    最大封包處理時間: %1 ms").arg(ms3(hp->max_rslv_time))
              << QStringLiteral("    平均封包處理時間: %1 ms").arg(ms3(avg));
    }
    return lines.join(QLatin1Char('\n'));
}

void TcpServer::print_sumup(bool force)
{
    const QString text = sumup();
    // Unless forced, the summary is printed only when its text changed, so a quiet server does not
    // repeat it.
    if (!force && text == m_sumup_rec) return;
    m_sumup_rec = text;
    info(text);
    print_timerqueue();
}

void TcpServer::print_timerqueue() const
{
    const auto list = [](const char *title, const McTimerQueue &q) {
        QStringList lines{QString::fromLatin1(title)};
        for (qsizetype i = 0; i < q.timers().size(); ++i)
            lines << QStringLiteral("%1: %2").arg(i).arg(q.timers().at(i)->text());
        return lines.join(QLatin1Char('\n'));
    };
    info(list("timer-queue:", m_tmrque));
    info(list("idle-timer-queue:", m_idle_tmrque));
}

void TcpServer::conn_log(const Conn &conn, const QString &msg) const
{
    // set_ctag returns the handler tagged for this connection, so the line goes out under the
    // handler's name.
    if (conn.dumper())
        conn.dumper()->set_ctag(conn).info(msg);
    else
        info(QStringLiteral("%1 %2").arg(conn.text(), msg));
}

void TcpServer::conn_note(Conn &conn, const QString &msg) const
{
    // A quiet connection's message is recorded with its notes instead of being logged at once.
    if (conn.quiet && conn.dumper())
        conn.note(conn.dumper()->set_ctag(conn), LogLevel::Info, msg);
    else
        conn_log(conn, msg);
}
