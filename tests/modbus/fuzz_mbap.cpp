// Fuzz target for the MBAP request parser: the input is a client's byte
// stream. Every frame cut from it is checked and served over a plain register
// space; whatever the length fields, quantities and byte counts say, nothing
// is read past the input, a served request stays inside the 65,536 words, and
// every answer is one well-formed frame for its request.
#include "modbus/mbap.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok) std::abort();
}

int be16(const QByteArray &b, int at)
{
    return (uint8_t(b[at]) << 8) | uint8_t(b[at + 1]);
}

class Space : public MbDataAccess
{
public:
    MbRead read(int addr, int cnt) override
    {
        check(addr >= 0 && cnt >= 1 && addr + cnt <= MB_SPACE_WORDS);
        return {Words(words.begin() + addr, words.begin() + addr + cnt), MbExc::None};
    }
    MbExc write(int addr, const Words &w) override
    {
        check(addr >= 0 && !w.isEmpty() && addr + w.size() <= MB_SPACE_WORDS);
        std::copy(w.begin(), w.end(), words.begin() + addr);
        // Odd addresses refuse, so exception answers are made too.
        return addr % 2 ? MbExc::IllegalValue : MbExc::None;
    }
    std::vector<quint16> words = std::vector<quint16>(MB_SPACE_WORDS, 0x5a5a);
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Space space;
    QByteArrayView rest(reinterpret_cast<const char *>(data), qsizetype(size));
    while (true) {
        const MbapCut cut = mbap_cut(rest);
        if (cut.kind != MbapCut::Frame) {
            check(cut.kind == MbapCut::Partial || !cut.error.isEmpty());
            break;
        }
        check(cut.size >= MBAP_HEADER_SIZE + 1 && cut.size <= MB_MAX_ADU_SIZE &&
              cut.size <= rest.size());
        const QByteArrayView frame = rest.first(cut.size);
        rest = rest.sliced(cut.size);

        const MbRequest req = parse_mb_request(frame);
        if (!req.ignore && req.exc == MbExc::None) {
            check(req.qty >= 1 && req.addr >= 0 && req.addr + req.qty <= MB_SPACE_WORDS);
            const bool writes =
                req.fc == MB_FC_WRITE_SINGLE_COIL || req.fc == MB_FC_WRITE_SINGLE_REGISTER ||
                req.fc == MB_FC_WRITE_MULTIPLE_COILS || req.fc == MB_FC_WRITE_MULTIPLE_REGISTERS;
            check(writes ? req.values.size() == req.qty : req.values.isEmpty());
            if (req.fc == MB_FC_WRITE_SINGLE_COIL || req.fc == MB_FC_WRITE_MULTIPLE_COILS)
                for (quint16 v : req.values)
                    check(v <= 1);
        }

        const QByteArray ans = serve_mb_request(req, space);
        if (req.ignore) {
            check(ans.isEmpty());
            continue;
        }
        check(ans.size() >= MBAP_HEADER_SIZE + 2 && ans.size() <= MB_MAX_ADU_SIZE);
        check(be16(ans, 0) == req.head.tid && be16(ans, 2) == 0);
        check(be16(ans, 4) + 6 == ans.size());
        check(uint8_t(ans[6]) == req.head.uid);
        const uint8_t fc = uint8_t(ans[7]);
        check(fc == req.fc || fc == (req.fc | 0x80));
        if (fc & 0x80) {
            check(ans.size() == MBAP_HEADER_SIZE + 2 && ans[8] != 0);
        } else if (req.fc <= MB_FC_READ_INPUT_REGISTERS) {
            check(uint8_t(ans[8]) + MBAP_HEADER_SIZE + 2 == ans.size());
        } else {
            check(ans.size() == MBAP_HEADER_SIZE + 5 && be16(ans, 8) == req.addr);
        }
    }
    return 0;
}
