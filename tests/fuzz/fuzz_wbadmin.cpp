// The imaging tool's command line on any arguments (the input split at NUL bytes): parsed or
// refused with a reason; a parsed backup names its volumes once each, in upper case.
#include "tools/wbadmin/CommandLine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zembra::wbadmin;
    QStringList args;
    for (const QByteArray& arg :
         QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\0'))
        args << QString::fromUtf8(arg);
    QString error;
    const std::optional<Command> command = parseCommandLine(args, &error);
    if (!command) {
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    for (const QChar drive : command->drives)
        if (drive != drive.toUpper() || command->drives.count(drive) != 1)
            std::abort();
    return 0;
}
