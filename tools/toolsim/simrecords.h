#pragma once
// The records a simulated tool pushes, laid out byte by byte by the simulator
// itself: the 250-byte fastening result, 15-byte curve points, the 86-byte
// sequence onset and the status-flag body. Pure functions: any thread.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>

namespace simrec {

inline constexpr int FASN_SIZE = 250;
inline constexpr int CURVE_POINT_SIZE = 15;
inline constexpr int ONSET_SIZE = 86;

// One fastening result. Torques are x10000 in `torque_unit`.
struct FasnResult
{
    uint32_t data_sn = 1;
    uint32_t total_count = 1;
    QDateTime stamp = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
    uint8_t job_id = 1;
    QString job_name = QStringLiteral("JOB-1");
    uint8_t sequence_id = 1;
    QString sequence_name = QStringLiteral("SEQ-1");
    uint8_t step_id = 1;
    uint32_t fasten_torque = 12000;
    uint8_t torque_unit = 1;
    uint16_t fasten_time = 85;
    int16_t fasten_angle = 360;
    int32_t total_angle = 720;
    uint8_t fasten_status = 1;
    uint8_t error_message = 0;
    QString barcode;
};
QByteArray fasn_record(const FasnResult &r);

// `count` points of one step, numbered from `first_sn`: a torque ramp up to
// `peak` (x10000) over a turning angle.
QByteArray curve_points(uint8_t step, uint16_t first_sn, int count, uint32_t peak = 12000);

struct Onset
{
    uint32_t data_sn = 1;
    uint32_t total_count = 1;
    uint8_t job_adr = 1;
    uint8_t job_id = 1;
    QString job_name = QStringLiteral("JOB-1");
    uint8_t sequence_adr = 1;
    uint8_t sequence_id = 1;
    QString sequence_name = QStringLiteral("SEQ-1");
    uint8_t sequence_count = 1;
    uint8_t step_count = 1;
    uint8_t torque_unit = 1;
    uint8_t max_screw_count = 4;
    uint8_t job_reset = 0;
};
QByteArray onset_record(const Onset &o);

// Status flags (uint32), then the barcode bytes when flag 4 is set.
QByteArray synmsg_body(uint32_t flags, const QString &barcode = QString());

} // namespace simrec
