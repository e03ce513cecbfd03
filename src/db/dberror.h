#pragma once
// Failures of the database layer: SQLite errors, refused use of a connection,
// programming errors in a schema or statement. The message never holds a
// value bound to a password column.

#include "core/error.h"

class DbError : public TavoError
{
public:
    explicit DbError(QString message, int code = 0) : TavoError(std::move(message)), m_code(code) {}
    // SQLite's primary or extended result code; 0 when the error is the layer's own.
    int code() const noexcept { return m_code; }

private:
    int m_code;
};
