#pragma once
// What the store needs of one tool connection. The tool link's connection
// object implements it. It lives with the tool data so that the store never
// depends on the link, nor the link on the store.
//
// Threads: conn_id() and mid() are fixed once the tool has identified itself
// and may be read anywhere. Once the connection has been offered to the store
// (Store::add_tool_conn), its connection record auth() changes only under
// store().mutex, and threads other than the main worker read it only under
// that mutex or work on a copy taken there. request_close() may be called
// from any thread.

#include "core/record.h"

#include <QString>

#include <memory>

class ToolConnRef
{
public:
    virtual ~ToolConnRef() = default;

    // Process-wide number of this connection, never given to another one, so
    // that a stale reference can never be taken for a newer connection.
    virtual quint64 conn_id() const = 0;
    // The serial from the tool's authentication answer.
    virtual QString mid() const = 0;
    // The connection record: the authentication answer (`sn`, `name`,
    // `model`, `ctrl_mode`, ...), `ip` (address ":" port), `sys` (ID2 block as
    // a Record), `tool` (ID1 block as a Record) and `repr_name`.
    virtual Record &auth() = 0;
    virtual const Record &auth() const = 0;
    // Asks the connection's owner to close it at its next chance.
    virtual void request_close(const QString &reason) = 0;
};

// Connections cross threads as shared references; receivers compare them by
// identity (the pointer or conn_id()).
using ToolConnPtr = std::shared_ptr<ToolConnRef>;
