#pragma once
// The content hash of a stored file: XXH3-128 over its bytes, computed as the copy moves them,
// so that a backup reads its sources once and a restore learns whether what it brought back is
// what was stored.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace zembra {

struct FileHash {
    uint64_t high = 0;
    uint64_t low = 0;

    bool operator==(const FileHash&) const = default;
    // 32 lower-case hex digits, the high half first.
    QString hex() const;
    // The reverse of hex(); false for anything but 32 hex digits.
    static bool fromHex(QStringView text, FileHash& hash);
};

// The hash of one whole byte string.
FileHash fileHashOf(QByteArrayView bytes);

// A hash fed piece by piece. A copy that is given one resets it when it starts (a retried copy
// starts afresh) and feeds it every byte in order; a copy that cannot see the bytes leaves it
// unfed, and the caller then knows no hash.
class FileHasher {
public:
    FileHasher();
    ~FileHasher();
    FileHasher(const FileHasher&) = delete;
    FileHasher& operator=(const FileHasher&) = delete;

    // Called by a copy as it starts: the hash begins afresh and counts as fed.
    void start();
    void add(const void* data, std::size_t size);
    FileHash digest() const;
    // Whether a copy has fed it since it was made (an empty file counts).
    bool fed() const { return m_fed; }
    qint64 length() const { return m_length; }

    // Asked by the copy after the last byte, before the copy takes the target's place: false
    // fails the copy with WinError::Crc and leaves the target as it was.
    std::function<bool(const FileHasher&)> accept;

private:
    struct State;
    std::unique_ptr<State> m_state;
    bool m_fed = false;
    qint64 m_length = 0;
};

} // namespace zembra
