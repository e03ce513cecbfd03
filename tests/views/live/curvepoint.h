#pragma once
// One 15-byte curve point as a tool sends it, for the live view tests.

#include <QByteArray>
#include <QtEndian>

inline QByteArray curve_point(int step, qint64 torque, qint32 angle, int rpm = 300,
                              qint16 step_angle = 0)
{
    QByteArray p(15, '\0');
    auto *d = reinterpret_cast<uchar *>(p.data());
    d[0] = uchar(step);
    qToLittleEndian<quint16>(1, d + 1);
    qToLittleEndian<quint32>(quint32(torque), d + 3);
    qToLittleEndian<qint32>(angle, d + 7);
    qToLittleEndian<quint16>(quint16(rpm), d + 11);
    qToLittleEndian<qint16>(step_angle, d + 13);
    return p;
}
