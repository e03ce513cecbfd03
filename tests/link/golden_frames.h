/*
 * Parses the hand-worked frame table that the frame tests share. Each line that is not blank and
 * not a comment holds four pipe-separated columns: a name, a message id in hex, the data bytes and
 * the whole frame bytes. Bytes are written as space-separated hex tokens.
 */
#pragma once
// Reads the hand-worked frame table shared by the frame tests.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

struct GoldenFrame
{
    QString name;
    quint8 msgid = 0;
    QByteArray data;
    QByteArray frame;
};

// A token may carry a repeat count after an asterisk. For example, "3B*3 01" gives three 0x3B
// bytes and then one 0x01. A count that does not parse converts to 0 and appends nothing.
inline QByteArray golden_bytes(const QString &text)
{
    QByteArray out;
    for (const QString &tok : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList rep = tok.split(QLatin1Char('*'));
        const char byte = char(rep.at(0).toUInt(nullptr, 16));
        out.append(rep.size() == 2 ? rep.at(1).toInt() : 1, byte);
    }
    return out;
}

// A file that cannot be opened yields an empty list. A line without exactly four columns is
// skipped without notice.
inline QList<GoldenFrame> load_golden_frames(const QString &path)
{
    QList<GoldenFrame> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return out;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const QStringList cols = line.split(QLatin1Char('|'));
        if (cols.size() != 4) continue;
        out.append({cols.at(0).trimmed(), quint8(cols.at(1).trimmed().toUInt(nullptr, 16)),
                    golden_bytes(cols.at(2)), golden_bytes(cols.at(3))});
    }
    return out;
}
