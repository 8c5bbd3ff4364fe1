// The log viewer's reader of run logs and histories on any content: the lines it finds, the
// counts of marked lines and the way from one to the next stay inside the file.
#include "jobs/uLogReport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zembra;
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList lines = LogLinesOf(content);
    const QString error = QStringLiteral("ERROR:");
    const TLogCounts counts = CountLogLines(lines, error, QStringLiteral("WARNING:"));
    if (counts.Errors < 0 || counts.Warnings < 0 || counts.Errors + counts.Warnings > lines.size())
        __builtin_trap();
    const int next = NextMarkedLine(lines, 0, error);
    if (next >= int(lines.size()) || (next < 0) != (counts.Errors == 0))
        __builtin_trap();
    LogViewerCaption(QString::fromUtf8(content.left(80)), true);
    return 0;
}
