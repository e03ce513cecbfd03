#include "support/fakeconn.h"

#include <QMutexLocker>

#include <atomic>

namespace {
// Far above the ids the tool link gives, so that the two never meet.
std::atomic<quint64> g_next{1ULL << 40};
} // namespace

FakeToolConn::FakeToolConn(Record auth)
    : m_id(g_next.fetch_add(1)), m_sn(auth.value(QStringLiteral("sn")).toString()),
      m_auth(std::move(auth))
{
}

void FakeToolConn::request_close(const QString &reason)
{
    QMutexLocker lock(&m_mutex);
    m_closes.append(reason);
}

QStringList FakeToolConn::closes() const
{
    QMutexLocker lock(&m_mutex);
    return m_closes;
}
