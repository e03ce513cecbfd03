// Fuzz target for the debug console's history file: any file reads as a
// history (possibly empty) of at most 120 distinct commands, and a history
// written back is plain ASCII and reads back the same.
#include "qtx/historylineedit.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList hist = history_from_json(text);
    if (hist.size() > HistoryLineEdit::MAX_HISTORY || hist.removeDuplicates() != 0) std::abort();
    const QByteArray out = history_to_json(hist);
    for (const char c : out)
        if (static_cast<unsigned char>(c) >= 0x80) std::abort();
    if (history_from_json(out) != hist) std::abort();
    return 0;
}
