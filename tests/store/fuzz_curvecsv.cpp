// Fuzz target for the curve file reader: any text either gives whole 15-byte
// points in chunks of 50, numbered 0, 1, 2, ... in order, or is refused with a
// reason; nothing else.
#include "store/curvefile.h"

#include <QtEndian>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A heap copy of exactly the input, so any read past it is caught.
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    const CurveCsv csv = parse_curve_csv(text);
    if (!csv.ok()) {
        if (!csv.chunks.isEmpty()) std::abort();
        return 0;
    }
    quint16 no = 0;
    for (qsizetype c = 0; c < csv.chunks.size(); ++c) {
        const QByteArray &chunk = csv.chunks.at(c);
        const qsizetype points = chunk.size() / CURVE_POINT_SIZE;
        if (chunk.isEmpty() || chunk.size() % CURVE_POINT_SIZE != 0) std::abort();
        if (points > CURVE_CHUNK_POINTS) std::abort();
        if (c + 1 < csv.chunks.size() && points != CURVE_CHUNK_POINTS) std::abort();
        for (qsizetype i = 0; i < points; ++i, ++no)
            if (qFromLittleEndian<quint16>(chunk.constData() + i * CURVE_POINT_SIZE + 1) != no)
                std::abort();
    }
    return 0;
}
