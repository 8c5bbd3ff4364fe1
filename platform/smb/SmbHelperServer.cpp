// The helper's side of the second connection to a share (see SmbHelper.h).
#include "platform/smb/SmbHelperServer.h"

#include "platform/HostFiles.h"
#include "platform/smb/SmbClient.h"
#include "platform/smb/SmbHelper.h"
#include "platform/smb/SmbHelperProtocol.h"

#include <fcntl.h>
#include <memory>

namespace zembra {

using namespace smbhelper;

// Reads a handshake: the magic bytes, then the share URL, user and password, each capped in
// length. It returns 2 for malformed input, 1 when the session cannot connect, and 0 when the
// other side stops reading or writing.
int RunSmbHelper(int input, int output) {
    char magic[sizeof kMagic];
    if (!readAll(input, magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0)
        return 2;
    std::string shareUrl, user, password;
    if (!readText(input, shareUrl, kLongestUrl) || !readText(input, user, kLongestSecret) ||
        !readText(input, password, kLongestSecret))
        return 2;
    const QByteArray share = QByteArray::fromStdString(shareUrl);
    SmbSession session(share, QString::fromStdString(user), QString::fromStdString(password));
    // The QStrings passed to the session are separate objects, so wiping these std::strings does
    // not touch them.
    wipeSecret(user);
    wipeSecret(password);
    // Connected before the first request comes; one that cannot connect is no help.
    if (session.connect() != 0)
        return 1;
    // This single byte tells the starter that the session is connected and requests may follow.
    const char ready = kReady;
    if (hostfs::writeAll(output, &ready, 1) != 0)
        return 0;
    // The trailing slash rejects both the share itself and a sibling share whose name begins the
    // same way.
    const QByteArray below = share + '/';
    std::unique_ptr<char[]> piece;
    // The buffer only grows and is reused across requests; its bytes are left uninitialised
    // because readPiece fills them.
    qint64 pieceCapacity = 0;
    for (;;) {
        char bytes[kHeaderSize];
        int source = -1;
        if (!readHeader(input, bytes, source))
            return 0;
        // Closes any descriptor passed with the header when this iteration ends, including on an
        // early return.
        const hostfs::ScopedFd sourceFile(source);
        const RequestHeader header = takeHeader(bytes);
        const bool write = header.kind == kWrite || header.kind == kWriteAndDrop;
        if (header.urlLength > kLongestUrl ||
            (write && (header.second <= 0 || header.second > kLargestPiece || source < 0)) ||
            (!write && header.kind != kFinish))
            return 2;
        QByteArray url(qsizetype(header.urlLength), '\0');
        if (!readAll(input, url.data(), header.urlLength))
            return 2;
        // Only files below the share it was started for.
        bool done = url.startsWith(below) && url.size() > below.size();
        if (write) {
            if (header.second > pieceCapacity) {
                piece = std::make_unique_for_overwrite<char[]>(size_t(header.second));
                pieceCapacity = header.second;
            }
            // Reads `second` bytes at offset `first` from the passed descriptor and writes them at
            // the same offset in the remote file; for example 4096 and 1024 copy bytes 4096 to
            // 5119.
            done = done && readPiece(source, header.first, piece.get(), header.second);
            SmbSession::File file;
            done = done && !session.open(url, O_WRONLY, file).failed() &&
                   !file.writeAt(header.first, piece.get(), header.second).failed() &&
                   !file.close().failed();
            if (header.kind == kWriteAndDrop)
                ::posix_fadvise(source, header.first, header.second, POSIX_FADV_DONTNEED);
        } else {
            // For kFinish, `first` is the write time, and a nonzero `second` also marks the file
            // read-only.
            done = done && !session.setWriteTime(url, header.first).failed();
            if (done && header.second != 0)
                done = !session.setReadOnly(url, true).failed();
        }
        // Each request gets exactly one byte back, in request order: 0 for success, 1 for failure.
        const char answer = done ? 0 : 1;
        if (hostfs::writeAll(output, &answer, 1) != 0)
            return 0;
    }
}

} // namespace zembra
