#pragma once
// The gateway's Modbus TCP server on QTcpServer: every client's bytes are cut
// into MBAP frames and served, in order, through one data access for every
// unit id. A client whose stream loses its framing is closed; a client that
// does not read its answers is not read from until it does, so neither the
// input nor the output of a connection grows without bound.
//
// Threads: lives on, and is used from, the thread that created it (the
// Modbus thread); its sockets are made there too.

#include "core/noter.h"
#include "modbus/mbap.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <set>

class QTcpServer;

class MbusServer : public QObject
{
    Q_OBJECT

public:
    MbusServer(MbDataAccess &data, LoggerPtr logr, QObject *parent = nullptr);
    ~MbusServer() override;

    // Starts listening; false, with error_string(), when it cannot.
    bool listen(const QHostAddress &addr, quint16 port);
    bool is_listening() const;
    QString error_string() const;
    // The bound port (the chosen one when listen was given 0); 0 when closed.
    quint16 port() const;
    // Clients connected and not being closed.
    int client_count() const;
    // Closes the listening socket and drops every client at once.
    void shutdown();

private:
    class Conn;
    friend class Conn;

    void on_new_connection();
    void on_accept_error();
    // Logs at error level at most once a second, with the count of the
    // messages held back since the last line.
    void flood_error(const QString &msg);

    MbDataAccess &m_data;
    LoggerPtr m_logr;
    QTcpServer *m_serv = nullptr;
    std::set<Conn *> m_conns; // every connection object not yet deleted
    QElapsedTimer m_flood_clock;
    int m_flood_held = 0;
};
