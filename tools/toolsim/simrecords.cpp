/*
 * Builds the byte images of the records a simulated tool sends. Each builder starts from a
 * zero-filled buffer of fixed size and writes fields at fixed offsets with the simframe helpers,
 * so any byte left unwritten stays zero. Only synmsg_body grows past its starting size.
 */
#include "toolsim/simrecords.h"

#include "toolsim/simframe.h"

using namespace simframe;

namespace simrec {

QByteArray fasn_record(const FasnResult &r)
{
    QByteArray b(FASN_SIZE, '\0');
    put32(b, 1, r.data_sn);
    put32(b, 5, r.total_count);
    const QDate d = r.stamp.date();
    const QTime t = r.stamp.time();
    put16(b, 9, uint16_t(d.year()));
    b[11] = char(d.month());
    b[12] = char(d.day());
    b[13] = char(t.hour());
    b[14] = char(t.minute());
    b[15] = char(t.second());
    b[16] = 10; // device type
    b[17] = char(r.job_id);
    put_text(b, 18, r.job_name, 12);
    b[30] = char(r.sequence_id);
    put_text(b, 31, r.sequence_name, 12);
    b[43] = char(r.step_id);
    put32(b, 44, r.fasten_torque);
    b[48] = char(r.torque_unit);
    put16(b, 49, r.fasten_time);
    put16(b, 51, uint16_t(r.fasten_angle));
    put32(b, 53, uint32_t(r.total_angle));
    b[57] = 1; // batch counts up
    b[58] = 1;
    b[59] = 1;
    b[60] = 4;
    b[61] = char(r.fasten_status);
    b[62] = char(r.error_message);
    put_text(b, 63, r.barcode, 100);
    b[163] = 2; // torque target
    put16(b, 165, 300);
    put32(b, 167, r.fasten_torque);
    // The upper and lower limits are the torque plus and minus a tenth by integer division, so
    // 12000 gives 13200 and 10800; the lower one cannot wrap because torque/10 never exceeds
    // torque.
    put32(b, 171, r.fasten_torque + r.fasten_torque / 10);
    put32(b, 175, r.fasten_torque - r.fasten_torque / 10);
    put16(b, 179, 1);
    put16(b, 201, 30600);
    // Five 9-byte step entries start at byte 205, and the last one ends at byte 250, the record's
    // size. Only the first carries the result's torque and angle.
    for (int k = 0; k < 5; ++k) {
        b[205 + 9 * k] = char(k + 1);
        put32(b, 206 + 9 * k, k == 0 ? r.fasten_torque : 0);
        put32(b, 210 + 9 * k, uint32_t(k == 0 ? r.total_angle : 1));
    }
    return b;
}

QByteArray curve_points(uint8_t step, uint16_t first_sn, int count, uint32_t peak)
{
    QByteArray b(qsizetype(count) * CURVE_POINT_SIZE, '\0');
    for (int i = 0; i < count; ++i) {
        const qsizetype at = qsizetype(i) * CURVE_POINT_SIZE;
        const uint16_t sn = uint16_t(first_sn + i);
        b[at] = char(step);
        put16(b, at + 1, sn);
        // Torque scales the peak by sn/(first_sn+count) in 64 bits so peak*sn cannot overflow.
        // With first_sn 1, count 4 and peak 12000 the points are 2400, 4800, 7200 and 9600, so the
        // ramp stops below the peak.
        put32(b, at + 3, uint32_t(uint64_t(peak) * uint64_t(sn) / uint64_t(first_sn + count)));
        put32(b, at + 7, uint32_t(int32_t(sn) * 3));
        put16(b, at + 11, 300);
        put16(b, at + 13, uint16_t(int16_t(sn * 3)));
    }
    return b;
}

QByteArray onset_record(const Onset &o)
{
    QByteArray b(ONSET_SIZE, '\0');
    put32(b, 0, o.data_sn);
    put32(b, 4, o.total_count);
    b[8] = char(o.job_adr);
    b[9] = char(o.job_id);
    put_text(b, 10, o.job_name, 12);
    b[22] = char(o.sequence_adr);
    b[23] = char(o.sequence_id);
    put_text(b, 24, o.sequence_name, 12);
    b[36] = char(o.sequence_count);
    b[37] = 1;
    b[38] = char(o.step_count);
    b[39] = char(o.torque_unit);
    b[40] = 1;
    b[41] = 1;
    b[43] = char(o.max_screw_count);
    b[44] = 2;
    put16(b, 45, 300);
    put32(b, 47, 12000);
    b[85] = char(o.job_reset);
    return b;
}

QByteArray synmsg_body(uint32_t flags, const QString &barcode)
{
    QByteArray b(4, '\0');
    put32(b, 0, flags);
    // The barcode goes in as UTF-8 with no length byte, and it is dropped unless the 4 bit is set.
    if (flags & 4) b += barcode.toUtf8();
    return b;
}

} // namespace simrec
