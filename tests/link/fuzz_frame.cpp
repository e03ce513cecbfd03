// Fuzz target for the frame splitter and the body decoders: whatever the bytes
// and whatever the length fields say, nothing is read past the input, frames
// come back whole and checked, and the bytes are accounted for exactly.
#include "link/tool_codes.h"
#include "link/tool_frame.h"
#include "link/tool_msgs.h"

#include <cstdint>
#include <cstdlib>

static void check(bool ok)
{
    if (!ok) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));

    // One cut over everything, then the same bytes in two receives cut at a
    // point the input chooses: both must agree.
    const FrameSplit whole = separate_frames(raw);
    qsizetype used = 0;
    for (const QByteArrayView f : whole.frames) {
        check(f.size() >= FRAME_OVERHEAD);
        check(uint8_t(f[0]) == PREAMBLE_0 && uint8_t(f[1]) == PREAMBLE_1);
        check((uint8_t(f[3]) | (uint8_t(f[4]) << 8)) + FRAME_OVERHEAD == f.size());
        check(frame_checksum(f.constData(), f.size() - 1) == uint8_t(f[f.size() - 1]));
        check(QByteArrayView(raw).sliced(used, f.size()) == f);
        used += f.size();
        try {
            switch (uint8_t(f[2])) {
            case CMSG_NOTIFY:
                decode_notify(f);
                break;
            case CMSG_C_READ:
                parse_c_read_rsp(f);
                break;
            case CMSG_C_WRITE:
                decode_c_write_rsp(f);
                break;
            case CMSG_CTRL:
                decode_ctrl(f);
                break;
            case CMSG_TOOLREQ:
                switch (toolreq_kind(f)) {
                case TOOLREQ_FASN_DATAOUT:
                    parse_fasn_dataout(f);
                    break;
                case TOOLREQ_FASN_CURVE:
                    check(parse_curve_points(f).size() % 15 == 0);
                    break;
                case TOOLREQ_SEQ_ONSET:
                    parse_seq_onset(f);
                    break;
                case TOOLREQ_SYNMSG:
                    parse_synmsg(f);
                    break;
                default:
                    break;
                }
                break;
            default:
                break;
            }
        } catch (const FrameError &) {
        }
    }
    if (whole.fault) {
        check(whole.leftover.isEmpty());
        check(used + whole.fault->rest.size() == raw.size());
    } else {
        check(used + whole.leftover.size() == raw.size());
    }

    if (size > 1) {
        const qsizetype cut = qsizetype(data[0]) * qsizetype(size) / 256;
        const FrameSplit a = separate_frames(raw.first(cut));
        if (!a.fault) {
            const FrameSplit b = separate_frames(a.leftover + raw.sliced(cut));
            check(a.frames.toList() + b.frames.toList() == whole.frames.toList());
            check(b.fault.has_value() == whole.fault.has_value());
        }
    }
    return 0;
}
