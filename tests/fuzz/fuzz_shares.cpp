// The share table on any text: as the "shares.conf" file and as ZEMBRA_SHARES, every entry is
// taken or skipped with a warning, and the table then answers for any UNC path without a crash.
#include "platform/Shares.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zembra;
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString conf =
        QDir::temp().filePath(QStringLiteral("zembra-fuzz-shares-%1.conf").arg(::getpid()));
    {
        QFile file(conf);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text);
    }
    // The same bytes as the variable, its entries split at ";" (a NUL ends the variable).
    qputenv("ZEMBRA_SHARES", text.left(text.indexOf('\0') < 0 ? text.size() : text.indexOf('\0')));
    QStringList warnings;
    HostShares shares(conf, &warnings);
    shares.reachUnlistedServers(false);
    for (const ShareMapping& mapping : shares.shares()) {
        const QString root =
            QStringLiteral("\\\\") + mapping.server + QLatin1Char('\\') + mapping.share;
        shares.toHost(root);
        shares.toHost(root + QStringLiteral("\\folder\\file.txt"));
        shares.toHost(QStringLiteral("\\\\?\\UNC\\") + root.mid(2) + QStringLiteral("\\a"));
    }
    shares.toHost(QString::fromUtf8(text));
    QString error;
    shares.addEntry(QString::fromUtf8(text), &error);
    return 0;
}
