#pragma once
// Base of the station's typed exceptions. Each subsystem derives its own
// (DbError, ConnResolveError, MemDataError, ...). The message is the station's
// own text, often a glossary key beginning with "ERR_".

#include <QByteArray>
#include <QString>

#include <exception>

class TavoError : public std::exception
{
public:
    explicit TavoError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8())
    {
    }
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
