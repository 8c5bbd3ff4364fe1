// The reader of scrambled settings files as a whole, check included: any stored bytes read
// whole give a result, never a crash; a sound file is exactly what the writer makes of its
// content; read in pieces the file is sound exactly when it is read whole; and any plain
// content written and read again comes back, while bytes added after it make it damaged.
#include "platform/Platform.h"
#include "settings/uEncryptor.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

// The input as a file on the host, read through the program's own paths ("C:" is "/").
QString hostFile() {
    static const QString path =
        QDir::temp().filePath(QStringLiteral("zembra-fuzz-scrambled-%1").arg(::getpid()));
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zembra;
    const QByteArray stored(reinterpret_cast<const char*>(data), qsizetype(size));

    const TScrambledRead whole = ReadScrambledContent(stored);
    const TContentCheckFound check = FindContentCheck(stored);
    require(whole.Ok ==
            (check.State == TContentCheck::Matches || check.State == TContentCheck::Missing));
    if (whole.Ok && check.State == TContentCheck::Matches) {
        QByteArray again = Scramble(whole.Plain);
        AppendContentCheck(again);
        require(again == stored);
    }

    // Read in pieces from a file, the verdict is the same.
    {
        QFile file(hostFile());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(stored);
            file.close();
            const QString path = QStringLiteral("C:") +
                                 QString(hostFile()).replace(QLatin1Char('/'), QLatin1Char('\\'));
            const TScrambledRead pieces = ReadScrambledFile(path, [](TBinaryReader& in) {
                while (in.Remaining() >= 4)
                    in.Int32();
            });
            require(pieces.Opened);
            require(pieces.Ok == whole.Ok);
        }
    }

    // The input as plain content: written and read back whole, and damaged once bytes follow.
    QByteArray written = Scramble(stored);
    AppendContentCheck(written);
    const TScrambledRead back = ReadScrambledContent(written);
    require(back.Ok && back.Plain == stored);
    if (size > 0) {
        const qsizetype added = 1 + data[0] % 16;
        require(!ReadScrambledContent(written + stored.left(added)).Ok);
    }
    return 0;
}
