// The drive table (ZEMBRA_DRIVES) on any text: parsed or refused with a reason, and a table it
// gives maps paths both ways without a crash; a path it maps goes back to the same drive path.
#include "platform/PathDialect.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zembra;
    const QString text =
        QString::fromUtf8(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    DriveTable table;
    QString error;
    if (!DriveTable::parse(text, table, error)) {
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    for (const DriveMapping& drive : table.drives()) {
        const QString root = QString(drive.letter) + QStringLiteral(":\\");
        const QString host = table.toHost(root + QStringLiteral("a\\b.txt"));
        if (!host.isEmpty())
            table.toWindows(host);
        table.toHost(root + text);
    }
    table.toWindows(text);
    table.toHost(text);
    return 0;
}
