#include "toolsim/simclient.h"

using namespace simframe;

SimClient::SimClient(const SimIdentity &id, QObject *parent) : QObject(parent), m_tool(id)
{
    m_clock.start();
    m_drain.setSingleShot(true);
    m_sock.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(&m_sock, &QTcpSocket::connected, this, &SimClient::connected);
    connect(&m_sock, &QTcpSocket::disconnected, this, [this] {
        m_keepalive.stop();
        m_out.clear();
        m_dec.reset();
        emit disconnected();
    });
    connect(&m_sock, &QTcpSocket::readyRead, this, &SimClient::on_ready_read);
    connect(&m_keepalive, &QTimer::timeout, this, &SimClient::on_keepalive);
    connect(&m_drain, &QTimer::timeout, this, &SimClient::drain);
}

SimClient::~SimClient()
{
    disconnect(&m_sock, nullptr, this, nullptr);
    m_sock.abort();
}

void SimClient::connect_to(const QString &host, quint16 port)
{
    m_dec.reset();
    m_sock.connectToHost(host, port);
}

void SimClient::disconnect_from()
{
    m_sock.disconnectFromHost();
}

void SimClient::set_split_points(const QList<int> &points, int gap_ms)
{
    m_split = points;
    std::sort(m_split.begin(), m_split.end());
    m_split_gap_ms = gap_ms;
}

void SimClient::set_keepalive_ms(int ms)
{
    if (ms <= 0) {
        m_keepalive.stop();
        return;
    }
    m_keepalive.start(ms);
}

void SimClient::on_ready_read()
{
    const QList<Frame> frames = m_dec.feed(m_sock.readAll());
    for (const Frame &f : frames) {
        emit frame_received(f.msgid);
        const QList<QByteArray> answers = m_tool.handle(f);
        if (m_silent) continue;
        for (const QByteArray &a : answers)
            if (!a.isEmpty()) transmit(a, m_answer_delay_ms);
    }
    if (!m_dec.error().isEmpty()) {
        emit protocol_error_found(m_dec.error());
        m_sock.abort();
    }
}

void SimClient::send_frame(const QByteArray &frame)
{
    transmit(frame, 0);
}

void SimClient::transmit(const QByteArray &frame, qint64 delay)
{
    ++m_frames_sent;
    const QByteArray bytes = spoil(frame, std::exchange(m_fault, Fault::None));
    qsizetype from = 0;
    for (int at : std::as_const(m_split)) {
        if (at <= from || at >= bytes.size()) continue;
        schedule(bytes.mid(from, at - from), delay);
        delay += m_split_gap_ms;
        from = at;
    }
    schedule(bytes.mid(from), delay);
}

void SimClient::send_raw(const QByteArray &bytes)
{
    schedule(bytes, 0);
}

QByteArray SimClient::spoil(const QByteArray &frame, Fault fault) const
{
    if (fault == Fault::None || frame.size() < 6) return frame;
    QByteArray f = frame;
    switch (fault) {
    case Fault::BadPrefix:
        f[0] = '#';
        break;
    case Fault::BadChecksum:
        f[f.size() - 1] = char(uint8_t(f[f.size() - 1]) + 1);
        break;
    case Fault::OversizeLength:
        put16(f, 3, 0xFFFF);
        break;
    case Fault::None:
        break;
    }
    return f;
}

void SimClient::on_keepalive()
{
    if (!m_silent && is_connected()) send_frame(m_tool.make_keepalive());
}

void SimClient::schedule(const QByteArray &bytes, qint64 delay_ms)
{
    // Pieces leave in the order they were scheduled, never before an earlier one.
    qint64 due = m_clock.elapsed() + delay_ms;
    if (!m_out.isEmpty()) due = std::max(due, m_out.last().due);
    m_out.append({due, bytes});
    drain();
}

void SimClient::drain()
{
    const qint64 now = m_clock.elapsed();
    while (!m_out.isEmpty() && m_out.first().due <= now) {
        if (is_connected()) {
            m_sock.write(m_out.first().bytes);
            // Each piece its own segment, so the station receives it alone.
            m_sock.flush();
        }
        m_out.removeFirst();
    }
    if (!m_out.isEmpty()) m_drain.start(int(std::max<qint64>(1, m_out.first().due - now)));
}
