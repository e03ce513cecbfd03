#include "support/workers/blockingsim.h"

#include <QDeadlineTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

bool BlockingSim::connect_to(int port)
{
    if (!client.connect_to(port)) return false;
    const int one = 1;
    return ::setsockopt(client.fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

bool BlockingSim::serve_until(const std::function<bool()> &done, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (m_eof || deadline.hasExpired()) return false;
        const QByteArray got =
            client.read_some(int(std::min<qint64>(deadline.remainingTime(), 50)), &m_eof);
        for (const simframe::Frame &f : m_dec.feed(got)) {
            for (const QByteArray &answer : tool.handle(f))
                if (!client.send(answer)) m_eof = true;
            while (qsizetype(ack_times.size()) < tool.acks.size())
                ack_times.push_back(std::chrono::steady_clock::now());
        }
    }
    return true;
}

bool BlockingSim::online(int ms)
{
    // The station takes the tool online when it reads the answer to its
    // acknowledgement, which is sent before anything the test sends next.
    return serve_until([this] { return tool.acknowledged(); }, ms);
}
