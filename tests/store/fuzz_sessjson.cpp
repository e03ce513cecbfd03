// Fuzz target for the session store's JSON text: any stored text either
// reads as one value or is refused, and a value read writes a text that reads
// back to the same text.
#include "store/sessjson.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    bool ok = false;
    const QVariant v = sess_json_loads(text, &ok);
    if (!ok) return 0;
    const QString once = sess_json_dumps(v);
    bool again = false;
    const QVariant back = sess_json_loads(once, &again);
    if (!again || sess_json_dumps(back) != once) std::abort();
    return 0;
}
