// The excluded-folders file ("excluded-directories.txt") on any bytes: its lines, each expanded
// where it starts with an environment variable between "%" signs, without a crash.
#include "base/uTextFile.h"
#include "settings/uOptions.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zembra;
    static const bool variables = [] {
        qputenv("ZEMBRA_FUZZ_FOLDER", "C:\\Fuzz\\%ZEMBRA_FUZZ_FOLDER%\\Ünïcode");
        qputenv("WINDIR", "C:\\Windows");
        return true;
    }();
    (void)variables;
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QString& line : TextFileLines(content))
        ExpandExcludedDirectoryLine(line);
    return 0;
}
