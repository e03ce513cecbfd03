// Fuzz target for the record codec: any bytes at any offset either decode or
// fail with MemDataError, never read past the input, and a decoded record
// packs and decodes to the same bytes again. Fastening records and curve
// chunks go through their checked readers too.
#include "tooldata/mdata.h"
#include "tooldata/tool_mdata.h"

#include <cstdint>
#include <cstdlib>

namespace {

const Fldd &table()
{
    static const Fldd t = {
        {"u8", {"", MdType::u8, 0, 1}},
        {"i8", {"", MdType::i8, 0, 0}},
        {"u16", {"", MdType::u16, 0, 0}},
        {"i16", {"", MdType::i16, 0, 0}},
        {"u32", {"", MdType::u32, 0, 0}},
        {"i32", {"", MdType::i32, 0, 0}},
        {"f32", {"", MdType::f32, 0, 0.0}},
        {"f64", {"", MdType::f64, 0, 0.0}},
        {"name", {"", MdType::zstr, 12, "JOB-1"}},
        {"raw", {"", MdType::bytes, 5, QByteArray()}},
        {"mac", {"", MdType::u8, 6, QVariantList{0, 0, 0, 0, 0, 0}}},
        {"angs", {"", MdType::i32, 3, QVariantList{0, 0, 0}}},
        {"bc", {"", MdType::zstr, 20, ""}},
    };
    return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    static MemData md(table());
    static MemData again(table());
    // The first byte picks the offset, so short and offset reads are covered.
    const qsizetype offset = data[0] % 16;
    // A heap copy of exactly the input, so any read past it is caught.
    const QByteArray raw(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    try {
        const Record d = md.load_dict(raw, offset);
        md.loads(raw, offset);
        if (d.size() != md.dict().size()) std::abort();
        const QByteArray packed = md.dumps();
        if (packed.size() != md.size()) std::abort();
        const QByteArray repacked = again.loads(packed).dumps();
        if (again.loads(repacked).dumps() != repacked) std::abort();
        md.update(again.dict());
    } catch (const MemDataError &e) {
        if (e.kind() != MemDataError::ShortData || raw.size() - offset >= md.size()) std::abort();
    }
    safety_bytes_decode(raw);
    // The tool's own records: decoded with their index checks, or refused as short.
    try {
        const ToolRecord r = decode_checked(fasn_data_md(), raw, offset);
        tor_unit_or(r.rec, QStringLiteral("torque_unit"), 1);
    } catch (const MemDataError &e) {
        if (e.kind() != MemDataError::ShortData) std::abort();
    }
    for (const CurvePoint &p : parse_curve_chunk(raw))
        if (p.step_id == 0) std::abort();
    return 0;
}
