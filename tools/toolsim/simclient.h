#pragma once
// One simulated tool on the network: connects to the station, answers its
// frames through SimTool, pushes keep-alives, fastening results (curve chunks
// first), re-sent results, sequence onsets and status flags, at chosen rates
// once online, and misbehaves on demand (silence, answers held back, frames
// cut at chosen bytes, a spoiled prefix, checksum or length, answers nobody
// asked for). Lives on the thread of its event loop.

#include "toolsim/simframe.h"
#include "toolsim/simtool.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

class SimClient : public QObject
{
    Q_OBJECT

public:
    explicit SimClient(const SimIdentity &id = SimIdentity(), QObject *parent = nullptr);
    ~SimClient() override;

    void connect_to(const QString &host, quint16 port);
    // Connects again this many ms after the connection ends; 0: never.
    void set_reconnect_ms(int ms) { m_reconnect_ms = ms; }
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
    // The answer to the station's identify question (the authentication
    // request) goes out this much later, whatever the other answers do: a
    // tool slow to say who it is; -1: as every answer.
    void set_identify_delay_ms(int ms) { m_identify_delay_ms = ms; }
    // Every frame sent is cut at these byte offsets, the pieces `gap_ms` apart.
    void set_split_points(const QList<int> &points, int gap_ms = 20);
    // The next frame sent is spoiled this way.
    void inject(simframe::Fault fault) { m_fault = fault; }
    // Keep-alive period; 0 stops them.
    void set_keepalive_ms(int ms);
    // A connection the station closes before sending anything (refused at
    // the door: its limit, or too many silent sockets from this address) is
    // tried again this many ms later, as a tool does; 0: never.
    void set_retry_refused_ms(int ms) { m_retry_refused_ms = ms; }
    // Milliseconds that decide when held-back answers and cut pieces leave;
    // a test steps it to make each piece arrive alone whatever the load.
    void set_clock(std::function<qint64()> now_ms);

    // ---- the tool's own pushes (sent only while online) ----
    // One result: `curve_chunks` chunks of `points` curve points, then the
    // result itself. Returns its data serial (0 when not sent).
    uint32_t send_result(int curve_chunks = 2, int points = 20);
    // The same paced by the curve gap: the chunks and the result leave later.
    void send_paced_result();
    // The results not yet acknowledged, as re-sent records (several frames
    // when there are many).
    void send_resent_unacked();
    void send_onset();
    void send_synmsg(uint32_t flags, const QString &barcode = QString());
    // A well-formed answer of `msgid` that answers no request.
    void send_unsolicited(uint8_t msgid);
    // Periodic pushes; 0 stops them.
    void set_result_ms(int ms, int curve_chunks = 2, int points = 20);
    // The periodic results' curve chunks leave this many ms apart, the
    // result after the last, as a tool sends a rundown live; 0: together.
    void set_curve_gap_ms(int ms) { m_curve_gap_ms = ms; }
    // The periodic results end once this many were made in all; 0: never.
    void set_result_count(int n) { m_result_count = n; }
    void set_onset_ms(int ms);
    void set_synmsg_ms(int ms, uint32_t flags, const QString &barcode = QString());
    // Re-sends what was not acknowledged each time the tool comes online.
    void set_resend_on_online(bool on) { m_resend_on_online = on; }
    // Results as fast as the station acknowledges them: once online, and
    // after every acknowledgement, results (each after its curve chunks) go
    // out until `window` of them wait for their acknowledgement; 0 stops.
    void set_flood(int window, int curve_chunks = 2, int points = 20);
    // Results waiting this long for their acknowledgement, with none come
    // meanwhile, are sent again, each in a frame of its own as it was first
    // sent (the answer names it); 0: never.
    void set_resend_after_ms(int ms);
    // True from the acknowledgement's answer until the connection ends.
    bool is_online() const { return m_online && is_connected(); }

    const QString &protocol_error() const { return m_dec.error(); }
    int frames_sent() const { return m_frames_sent; }

signals:
    void connected();
    void disconnected();
    // The tool answered the station's acknowledgement.
    void online();
    void frame_received(quint8 msgid);
    void protocol_error_found(const QString &error);

private:
    void on_ready_read();
    void on_keepalive();
    void flood();
    void on_resend_check();
    void transmit(const QByteArray &frame, qint64 delay_ms);
    void schedule(const QByteArray &bytes, qint64 delay_ms);
    void drain();
    QByteArray spoil(const QByteArray &frame, simframe::Fault fault) const;
    bool may_push() const { return is_online() && !m_silent; }

    struct Piece
    {
        qint64 due;
        QByteArray bytes;
    };

    SimTool m_tool;
    simframe::Decoder m_dec;
    QTimer m_keepalive;
    QTimer m_drain;
    QTimer m_results;
    QTimer m_onsets;
    QTimer m_synmsgs;
    int m_curve_chunks = 2;
    int m_curve_gap_ms = 0;
    int m_curve_points = 20;
    uint32_t m_synmsg_flags = 0;
    QString m_synmsg_barcode;
    bool m_resend_on_online = false;
    int m_flood_window = 0;
    QTimer m_resend;
    int m_resend_after_ms = 0;
    qint64 m_last_ack_ms = 0;
    qsizetype m_acks_seen = 0;
    int m_result_count = 0;
    int m_reconnect_ms = 0;
    QString m_host;
    quint16 m_port = 0;
    bool m_online = false;
    QElapsedTimer m_elapsed;
    std::function<qint64()> m_now_ms;
    QList<Piece> m_out;
    QList<int> m_split;
    int m_split_gap_ms = 20;
    int m_answer_delay_ms = 0;
    int m_identify_delay_ms = -1;
    bool m_silent = false;
    int m_retry_refused_ms = 0;
    bool m_heard = false;   // a frame came from the station on this connection
    bool m_leaving = false; // the close was asked for here
    simframe::Fault m_fault = simframe::Fault::None;
    int m_frames_sent = 0;
    // Last, so that it goes first: its closing signals must not reach the rest.
    QTcpSocket m_sock;
};
