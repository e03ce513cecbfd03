/*
 * Holds the memory blocks a simulated tool serves: settings, system block, real-time values and
 * job records. The constructor builds them from fixed defaults, then stamps the identity onto
 * them. block reads them by number, and write changes the settings and job blocks in place. lijobs
 * builds a job summary from the jobs, and authen_answer draws the name and mode from the settings
 * block, so writes to it show up there.
 */
#include "toolsim/simmemory.h"

#include "toolsim/simframe.h"

using namespace simframe;

SimMemory::SimMemory(const SimIdentity &id)
{
    // Settings: the values a tool leaves the factory with.
    m_id1 = QByteArray(ID1_SIZE, '\0');
    // Offset and value pairs written as single bytes over the zero fill.
    const uint8_t id1_bytes[][2] = {{0, 1},  {1, 1},  {2, 1},  {23, 1}, {24, 55}, {26, 2}, {27, 3},
                                    {28, 1}, {32, 1}, {37, 1}, {38, 1}, {40, 1},  {46, 1}};
    for (const auto &kv : id1_bytes)
        m_id1[kv[0]] = char(kv[1]);

    // System block: serial, model and the default limits.
    m_id2 = QByteArray(ID2_SIZE, '\0');
    m_id2[40] = 1;
    m_id2[41] = 60;
    m_id2[43] = 80;
    m_id2[45] = 80;
    // Offset and value pairs, each stored as 16-bit little-endian.
    const uint16_t u16s[][2] = {{47, 350},  {49, 280},  {51, 175},  {53, 145},  {55, 2000},
                                {57, 2000}, {60, 2652}, {62, 2000}, {64, 1320}, {66, 1200},
                                {68, 700},  {70, 120},  {72, 60},   {74, 2000}, {76, 200},
                                {78, 2000}, {80, 200},  {82, 2000}, {84, 200},  {88, 1770},
                                {90, 1520}, {92, 1770}, {94, 1520}};
    for (const auto &kv : u16s)
        put16(m_id2, kv[0], kv[1]);
    m_id2[59] = 25;
    const int32_t trq[] = {-13200, -10327, 0, 10327, 13200};
    const int32_t adc[] = {558, 839, 1850, 2861, 3142};
    for (int i = 0; i < 5; ++i) {
        // Five paired 32-bit values; negative ones are stored as their two's-complement bits
        // through the unsigned cast.
        put32(m_id2, 96 + 4 * i, uint32_t(trq[i]));
        put32(m_id2, 140 + 4 * i, uint32_t(adc[i]));
    }

    // Real-time information: board 31 °C, motor 35, battery 28 °C at 87 %.
    m_rt = QByteArray(RT_SIZE, '\0');
    m_rt[0] = 31;
    m_rt[1] = 35;
    m_rt[2] = 28;
    m_rt[3] = char(87);
    put16(m_rt, 4, 3610);
    put16(m_rt, 6, 0);
    put32(m_rt, 8, 12345);
    put32(m_rt, 12, 17);

    // Jobs are numbered from 1, so block 11 holds job 1.
    for (int j = 0; j < JOBS; ++j)
        m_jobs[size_t(j)] = make_job(j + 1);
    // Last, so the identity overwrites the defaults at the name, mode, serial and model offsets.
    set_identity(id);
}

void SimMemory::set_identity(const SimIdentity &id)
{
    m_id = id;
    // The name takes 20 bytes at settings offset 3 and the mode byte sits at 30, the same bytes
    // authen_answer reads back.
    put_text(m_id1, 3, id.name, 20);
    m_id1[30] = char(id.ctrl_mode);
    put_text(m_id2, 0, id.sn, 20);
    put_text(m_id2, 20, id.model, 20);
}

void SimMemory::set_called(uint8_t job, uint8_t seq)
{
    // Settings bytes 0 and 1 carry the called job and sequence, replacing the defaults of 1 and 1.
    m_id1[0] = char(job);
    m_id1[1] = char(seq);
}

QByteArray SimMemory::make_job(int number)
{
    QByteArray j(JOB_SIZE, '\0');
    // Job header: one sequence, no barcode rule.
    put16(j, 0, 1);
    j[2] = 1;
    put_text(j, 3, QStringLiteral("JOB-%1").arg(number), 12);
    j[15] = char(number);
    j[16] = 1;
    j[19] = 1;
    j[20] = 1;
    j[21] = 1;
    j[22] = 1;
    // Sequence 1 with one fastening step.
    const int q = 123;
    j[q] = 1;
    put_text(j, q + 1, QStringLiteral("SEQ-1"), 12);
    j[q + 13] = 1;
    j[q + 14] = 1;
    j[q + 15] = 1;
    j[q + 17] = 1;
    put16(j, q + 22, 6000);
    j[q + 28] = 50;
    put16(j, q + 29, 200);
    j[q + 31] = 1;
    put16(j, q + 33, 1800);
    put32(j, q + 35, 1000);
    put16(j, q + 39, 30600);
    const int s = q + 43;
    put_text(j, s, QStringLiteral("STEP-1"), 12);
    j[s + 12] = 2;
    put16(j, s + 13, 1800);
    put32(j, s + 15, 1200);
    put16(j, s + 20, 100);
    j[s + 28] = 1;
    j[s + 29] = 1;
    j[s + 30] = 1;
    j[s + 31] = 10;
    j[s + 32] = 10;
    put32(j, s + 33, 1210);
    j[s + 42] = 10;
    j[s + 43] = 10;
    put16(j, s + 44, 30600);
    put16(j, s + 62, 40);
    put32(j, s + 65, 1600);
    put16(j, s + 69, 40);
    put32(j, s + 71, 2000);
    put32(j, s + 75, 1700);
    j[s + 79] = 20;
    put16(j, s + 80, 40);
    put16(j, s + 82, 1800);
    j[s + 86] = 100;
    j[s + 87] = 100;
    return j;
}

QByteArray SimMemory::lijobs() const
{
    QByteArray out(LIJOBS_SIZE, '\0');
    for (int k = 0; k < JOBS; ++k) {
        const QByteArray &j = m_jobs[size_t(k)];
        // Each job takes 80 bytes: its first 16, then the first 16 of four sequence records 483
        // bytes apart from offset 123; job 2 (k=1) fills 80–95, then 96–111 from its offset 123.
        // make_job fills only sequence 1, so the other three copy zeros.
        out.replace(80 * k, 16, j.left(16));
        for (int q = 0; q < 4; ++q)
            out.replace(80 * k + 16 + 16 * q, 16, j.mid(123 + 483 * q, 16));
    }
    return out;
}

std::optional<QByteArray> SimMemory::block(uint8_t number) const
{
    switch (number) {
    case 1:
        return m_id1;
    case 2:
        return m_id2;
    case 9:
        return m_rt;
    case 10:
        return lijobs();
    default:
        break;
    }
    // Blocks 11 on and 111 on name the same jobs, so either number reads the same record.
    if (number >= 11 && number < 11 + JOBS) return m_jobs[size_t(number - 11)];
    if (number >= 111 && number < 111 + JOBS) return m_jobs[size_t(number - 111)];
    return std::nullopt;
}

bool SimMemory::write(uint8_t number, uint16_t offset, const QByteArray &bytes)
{
    // Only settings and jobs are writable; the system, real-time and summary blocks refuse writes.
    QByteArray *b = nullptr;
    if (number == 1)
        b = &m_id1;
    else if (number >= 11 && number < 11 + JOBS)
        b = &m_jobs[size_t(number - 11)];
    else if (number >= 111 && number < 111 + JOBS)
        b = &m_jobs[size_t(number - 111)];
    // A write running past the block's end is refused whole and changes nothing.
    if (!b || offset + bytes.size() > b->size()) return false;
    b->replace(offset, bytes.size(), bytes);
    return true;
}

QByteArray SimMemory::authen_answer() const
{
    // Fixed 77-byte layout: five 16-bit versions at 0–9, the MAC at 10–15, then serial and model
    // from the identity at 16 and 36.
    QByteArray a(77, '\0');
    put16(a, 0, m_id.cver);
    put16(a, 2, m_id.fwv);
    put16(a, 4, m_id.fwv_sa);
    put16(a, 6, m_id.lcdv);
    put16(a, 8, m_id.lcdv_sa);
    for (int i = 0; i < 6; ++i)
        a[10 + i] = char(m_id.mac[size_t(i)]);
    put_text(a, 16, m_id.sn, 20);
    put_text(a, 36, m_id.model, 20);
    // The name and the connect mode are the settings block's: a renamed or
    // restored tool identifies itself with what was written into it.
    a.replace(56, 20, m_id1.mid(3, 20));
    a[76] = m_id1[30];
    return a;
}
