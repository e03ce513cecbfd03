#pragma once
// A tool connection as the tool link hands one to the store and the workers,
// without a socket: its serial, its connection record and the close requests
// it received. Any thread, as the interface allows.

#include "tooldata/toolconnref.h"

#include <QMutex>
#include <QStringList>

#include <memory>

class FakeToolConn : public ToolConnRef
{
public:
    // `auth` must hold the serial `sn`.
    explicit FakeToolConn(Record auth);

    quint64 conn_id() const override { return m_id; }
    QString mid() const override { return m_sn; }
    Record &auth() override { return m_auth; }
    const Record &auth() const override { return m_auth; }
    void request_close(const QString &reason) override;
    QStringList closes() const;

private:
    quint64 m_id;
    QString m_sn;
    Record m_auth;
    mutable QMutex m_mutex;
    QStringList m_closes;
};
