#pragma once
// How a process stands to SIGTERM, from its /proc status, for the tests that
// stop the station program as it starts. Header only. Any thread.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <csignal>

// Held back (the launcher's mask, while the program loads), caught (the
// program's own handler), or neither. The program promises to take the
// signal from its launcher's first instruction on; before that instruction
// (a process just past exec that a busy machine has not run yet) it ends any
// program.
enum class Sigterm { Neither, Held, Caught };

inline Sigterm sigterm_state(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return Sigterm::Neither;
    const quint64 bit = quint64(1) << (SIGTERM - 1);
    Sigterm state = Sigterm::Neither;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const bool blk = line.startsWith("SigBlk:");
        if (!blk && !line.startsWith("SigCgt:")) continue;
        bool ok = false;
        const quint64 mask = line.mid(7).trimmed().toULongLong(&ok, 16);
        if (ok && (mask & bit)) {
            if (blk) return Sigterm::Held;
            state = Sigterm::Caught;
        }
    }
    return state;
}
