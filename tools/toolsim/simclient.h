#pragma once
// One simulated tool on the network: connects to the station, answers its
// frames through SimTool, sends keep-alives, and misbehaves on demand
// (silence, answers held back, frames cut at chosen bytes, a spoiled prefix,
// checksum or length). Lives on the thread of its event loop.

#include "toolsim/simframe.h"
#include "toolsim/simtool.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

class SimClient : public QObject
{
    Q_OBJECT

public:
    explicit SimClient(const SimIdentity &id = SimIdentity(), QObject *parent = nullptr);
    ~SimClient() override;

    void connect_to(const QString &host, quint16 port);
    void disconnect_from();
    bool is_connected() const { return m_sock.state() == QAbstractSocket::ConnectedState; }
    SimTool &tool() { return m_tool; }

    // Sends a frame through the fault settings below.
    void send_frame(const QByteArray &frame);
    // Sends bytes exactly as given, at once.
    void send_raw(const QByteArray &bytes);

    // No answers and no keep-alives while set: the station's answer time-out
    // (5 s) is what ends the connection.
    void set_silent(bool on) { m_silent = on; }
    // Every answer goes out this much later.
    void set_answer_delay_ms(int ms) { m_answer_delay_ms = ms; }
    // Every frame sent is cut at these byte offsets, the pieces `gap_ms` apart.
    void set_split_points(const QList<int> &points, int gap_ms = 20);
    // The next frame sent is spoiled this way.
    void inject(simframe::Fault fault) { m_fault = fault; }
    // Keep-alive period; 0 stops them.
    void set_keepalive_ms(int ms);

    const QString &protocol_error() const { return m_dec.error(); }
    int frames_sent() const { return m_frames_sent; }

signals:
    void connected();
    void disconnected();
    void frame_received(quint8 msgid);
    void protocol_error_found(const QString &error);

private:
    void on_ready_read();
    void on_keepalive();
    void transmit(const QByteArray &frame, qint64 delay_ms);
    void schedule(const QByteArray &bytes, qint64 delay_ms);
    void drain();
    QByteArray spoil(const QByteArray &frame, simframe::Fault fault) const;

    struct Piece
    {
        qint64 due;
        QByteArray bytes;
    };

    SimTool m_tool;
    simframe::Decoder m_dec;
    QTimer m_keepalive;
    QTimer m_drain;
    QElapsedTimer m_clock;
    QList<Piece> m_out;
    QList<int> m_split;
    int m_split_gap_ms = 20;
    int m_answer_delay_ms = 0;
    bool m_silent = false;
    simframe::Fault m_fault = simframe::Fault::None;
    int m_frames_sent = 0;
    // Last, so that it goes first: its closing signals must not reach the rest.
    QTcpSocket m_sock;
};
