#pragma once
// Modbus TCP as the gateway speaks it: MBAP framing and the function codes
// 1, 2, 3, 4, 5, 6, 15 and 16 over one register space of 65,536 words that
// serves coils, discrete inputs, input registers and holding registers alike.
// Pure functions over bytes, apart from any socket, so that every byte of a
// request and an answer can be tested from tables and fuzzed. Any thread.
//
// Addresses here are the 0-based protocol addresses carried in a request.

#include "tooldata/datautils.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>

// Modbus exception codes; None is a normal answer.
enum class MbExc : uint8_t {
    None = 0,
    IllegalFunction = 1,
    IllegalAddress = 2,
    IllegalValue = 3,
    DeviceFailure = 4,
    Acknowledge = 5,
    DeviceBusy = 6,
};

// "ILLEGAL_ADDRESS", ...; "EXCEPTION_<n>" for a code without a name.
QString mb_exc_name(MbExc exc);

inline constexpr int MB_FC_READ_COILS = 1;
inline constexpr int MB_FC_READ_DISCRETE_INPUTS = 2;
inline constexpr int MB_FC_READ_HOLDING_REGISTERS = 3;
inline constexpr int MB_FC_READ_INPUT_REGISTERS = 4;
inline constexpr int MB_FC_WRITE_SINGLE_COIL = 5;
inline constexpr int MB_FC_WRITE_SINGLE_REGISTER = 6;
inline constexpr int MB_FC_WRITE_MULTIPLE_COILS = 15;
inline constexpr int MB_FC_WRITE_MULTIPLE_REGISTERS = 16;

// Largest quantities one request may carry.
inline constexpr int MB_MAX_READ_BITS = 2000;
inline constexpr int MB_MAX_READ_REGISTERS = 125;
inline constexpr int MB_MAX_WRITE_BITS = 1968;
inline constexpr int MB_MAX_WRITE_REGISTERS = 123;

inline constexpr int MB_SPACE_WORDS = 65536;
inline constexpr int MBAP_HEADER_SIZE = 7; // transaction, protocol, length, unit id
inline constexpr int MB_MAX_PDU_SIZE = 253;
inline constexpr int MB_MAX_ADU_SIZE = MBAP_HEADER_SIZE + MB_MAX_PDU_SIZE;

struct MbapHeader
{
    uint16_t tid = 0; // transaction id, echoed
    uint16_t pid = 0; // protocol id, 0 for Modbus
    uint16_t len = 0; // bytes that follow the length field: unit id and PDU
    uint8_t uid = 0;  // unit id, echoed; every unit id is served
};

// Where the next frame of a receive buffer ends.
struct MbapCut
{
    enum Kind {
        Partial, // more bytes are needed
        Frame,   // the first `size` bytes are one frame
        Bad,     // the length field is impossible: the stream has lost its framing
    };
    Kind kind = Partial;
    qsizetype size = 0;
    QString error; // Bad: why
};
MbapCut mbap_cut(QByteArrayView buf);

// One request, checked.
struct MbRequest
{
    MbapHeader head;
    uint8_t fc = 0;
    int addr = 0;
    int qty = 0;  // words or bits; 1 for the single writes
    Words values; // writes: the words, a bit as 0 or 1 (function 5: 1 for ON)
    // Not None: answer with this exception instead of serving.
    MbExc exc = MbExc::None;
    // The frame is not Modbus (protocol id not 0): no answer at all.
    bool ignore = false;
};

// Checks one whole frame as cut by mbap_cut: the function code (exception 1),
// the PDU's length, quantity, byte count and coil value (exception 3), and
// the address range against the 65,536-word space (exception 2), in the
// order the protocol gives them.
MbRequest parse_mb_request(QByteArrayView frame);

// The register space behind the server. A read must give exactly `cnt` words
// or an exception; a write gives None or an exception.
struct MbRead
{
    Words words;
    MbExc exc = MbExc::None;
};

class MbDataAccess
{
public:
    virtual ~MbDataAccess() = default;
    virtual MbRead read(int addr, int cnt) = 0;
    virtual MbExc write(int addr, const Words &words) = 0;
    // The client (its address) whose requests come next, for what the
    // access logs about them.
    virtual void set_client(const QString &) {}
    // Logs now what the access held back about the requests served so far.
    // The server calls it once their answers are sent, and before it logs
    // a line of its own, so that every line keeps its place.
    virtual void log_held() {}
};

// The answer frame for a checked request: reads go through data.read, every
// write through data.write; function 6 echoes the request without reading
// the register back. Empty when the request is to be ignored. A read that
// gives a wrong number of words is answered with exception 4.
QByteArray serve_mb_request(const MbRequest &req, MbDataAccess &data);

// The exception answer for a request header and function code.
QByteArray make_mb_exception(const MbapHeader &head, uint8_t fc, MbExc exc);
