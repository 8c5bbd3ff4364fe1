// The options reader on any content: it either reads or throws TReadError.
#include "base/uBinaryStream.h"
#include "settings/uOptions.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray plain(reinterpret_cast<const char*>(data), qsizetype(size));
    zembra::TOptions options;
    try {
        zembra::ReadOptions(plain, options);
    } catch (const zembra::TReadError&) {
    }
    return 0;
}
