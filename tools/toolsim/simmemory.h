#pragma once
// A simulated tool's memory blocks with plausible contents: settings (block 1),
// system and spec (2), real-time information (9), the job list (10, made from
// the job blocks) and 28 job blocks (11..38, also reached as 111..138).
// One thread.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

struct SimIdentity
{
    QString sn = QStringLiteral("SIM0000001");
    std::array<uint8_t, 6> mac{0x02, 0x54, 0x41, 0x56, 0x4F, 0x01};
    QString model = QStringLiteral("SIM-T12");
    QString name = QStringLiteral("SIMTOOL");
    uint8_t ctrl_mode = 1; // 0 standalone, 1 controlled
    uint16_t cver = 1000;
    uint16_t fwv = 1013;
    uint16_t fwv_sa = 0;
    uint16_t lcdv = 1002;
    uint16_t lcdv_sa = 0;
};

class SimMemory
{
public:
    static constexpr int ID1_SIZE = 48;
    static constexpr int ID2_SIZE = 220;
    static constexpr int RT_SIZE = 16;
    static constexpr int JOB_SIZE = 2055;
    static constexpr int JOBS = 28;
    static constexpr int LIJOBS_SIZE = 80 * JOBS;

    explicit SimMemory(const SimIdentity &id = SimIdentity());

    // The whole block, or nullopt for a number the tool does not have.
    std::optional<QByteArray> block(uint8_t number) const;
    // Writes bytes into a block; false when the block does not exist, is read
    // only, or the bytes run past its end.
    bool write(uint8_t number, uint16_t offset, const QByteArray &bytes);

    // The 77-byte authentication answer.
    QByteArray authen_answer() const;

    const SimIdentity &identity() const { return m_id; }
    void set_identity(const SimIdentity &id);
    QByteArray &id1() { return m_id1; }
    // The system block: a test gives a tool other limits before it connects.
    QByteArray &id2() { return m_id2; }
    QByteArray &rt() { return m_rt; }
    QByteArray &job(int index) { return m_jobs[size_t(index)]; }
    void set_called(uint8_t job, uint8_t seq);

private:
    static QByteArray make_job(int number);
    QByteArray lijobs() const;

    SimIdentity m_id;
    QByteArray m_id1;
    QByteArray m_id2;
    QByteArray m_rt;
    std::array<QByteArray, JOBS> m_jobs;
};
