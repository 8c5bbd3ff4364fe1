// The reader of a set's hash file on any content: nothing may crash, and what it accepts must
// read back the same after it is written again with the writer.
#include "base/uTextFile.h"
#include "engine/uSetHashes.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zembra;
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    QHash<QString, TStoredHash> hashes;
    if (!ReadSetHashes(content, hashes)) {
        if (!hashes.isEmpty())
            __builtin_trap();
        return 0;
    }
    QByteArray written;
    TTextFileWriter out([&written](QByteArrayView piece) {
        written += piece;
        return SystemError{};
    });
    TSetHashesWriter writer(out);
    for (auto it = hashes.cbegin(); it != hashes.cend(); ++it) {
        const QByteArray path = it.key().toUtf8();
        writer.Add(path, it.value());
    }
    writer.Seal();
    out.Finish();
    QHash<QString, TStoredHash> again;
    if (!ReadSetHashes(written, again) || again.size() != hashes.size())
        __builtin_trap();
    for (auto it = hashes.cbegin(); it != hashes.cend(); ++it) {
        const auto found = again.constFind(it.key());
        if (found == again.cend() || found->Hash != it->Hash || found->Size != it->Size)
            __builtin_trap();
    }
    return 0;
}
