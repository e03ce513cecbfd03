#pragma once
// A blocking Modbus TCP client for trying the station's gateway by hand from
// the debug console: it reads and writes holding registers, builds the job,
// sequence and step staging images from the schema defaults, and offers one
// shortcut per gateway command (write the command block, wait, read the
// result block). Every operation answers one line of text (two for the
// shortcuts). Waits run a local event loop, so the GUI stays live.
// GUI thread only.

#include "core/record.h"
#include "tooldata/datautils.h"

#include <QModbusDataUnit>
#include <QObject>
#include <QString>

#include <array>
#include <memory>
#include <optional>

class QModbusTcpClient;
class QModbusReply;

class MbusClient : public QObject
{
    Q_OBJECT

public:
    // Connects at once (waiting at most 3 s).
    explicit MbusClient(int mid = 1, const QString &addr = QStringLiteral("127.0.0.1"),
                        int port = 502, int t = 20, QObject *parent = nullptr);
    ~MbusClient() override;

    bool connected() const;

    QString set_mid(int mid);
    QString read(int addr, int cnt = 1, const QString &tail = {});
    QString write(int addr, const Words &words, const QString &tail = {});

    // d none: forget the fields; else merge d and `named` and write the image.
    QString write_job(const std::optional<Record> &d, const Record &named = {});
    QString write_seq(const std::optional<Record> &d, const Record &named = {});
    QString write_step(int n, const std::optional<Record> &d, const Record &named = {});

    QString w6(int op, int mid = 0, int d0 = 0, int d1 = 0);
    QString w6r(int op, int mid = 0, int d0 = 0, int d1 = 0, std::optional<int> wait = {});
    QString write_bc(const QString &text);
    QString set_bc(const std::optional<QString> &text = {}, int mid = 0);
    QString bc(const std::optional<QString> &text = {}, int mid = 0) { return set_bc(text, mid); }
    QString cfm(int mid = 0) { return w6r(104, mid, 458); }
    QString skip(int mid = 0) { return w6r(104, mid, 468); }
    QString clr(int mid = 0) { return w6r(104, mid, 459); }
    QString seqclr(int mid = 0) { return w6r(104, mid, 460); }
    QString set_en(std::optional<bool> state = {}, int mid = 0);
    QString en(int mid = 0) { return set_en(true, mid); }
    QString dis(int mid = 0) { return set_en(false, mid); }
    QString swjob(int jblk = 1, int seq = 1, int mid = 0);
    QString get_hist(qint64 data_sn, int mid = 0);

    QString r1() { return read(1, 5); }
    // The exception name of the last answer; none without one.
    std::optional<QString> rspn() const;
    // The last words as ASCII, trailing zero bytes dropped; none without words.
    std::optional<QString> dstr() const;

    // The images, built without sending.
    Words step_data(const Record &d = {}, const Record &named = {}) const;
    Words seq_data(const Record &d = {}, const Record &named = {}) const;
    Words job_data(const Record &d = {}, const Record &named = {}) const;

    // Waits `ms` while the event loop runs.
    static void sleep(int ms);
    static QString help();

    // The exception-code names shown by rspn ("OK" for 0).
    static QString exc_name(int code);

    int mid() const { return m_mid; }
    int wait_ms() const { return m_t; }
    const std::optional<Words> &data() const { return m_data; }

private:
    QString answer_text(int addr, const QString &tail) const;
    bool finish(QModbusReply *reply);

    std::unique_ptr<QModbusTcpClient> m_conn;
    Record m_job, m_seq;
    std::array<Record, 5> m_step;
    std::optional<int> m_rsp; // exception code of the last answer; none without one
    std::optional<Words> m_data;
    int m_mid;
    int m_t;
};
