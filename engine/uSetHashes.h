#pragma once

// The content hashes of a set: one line per file the set copied, with its size, written with
// the set's other lists. The set lists' format is fixed and knows nothing of content; this file
// lies beside them under a name that no reader takes for a backed-up file (the readers of a
// set skip the lists at its top by name), and sets made before it have none.
#include "base/uTextFile.h"
#include "platform/FileHash.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>

namespace zembra {

// What the set stored for one file: its size and the hash of its bytes.
struct TStoredHash {
    FileHash Hash;
    qint64 Size = 0;
};

// Writes the hash file's lines: a first line naming the hash, a line per file
// ("<hash>;<size>;<relative path>"), and a seal over all of them, so that the file tells its
// own damage from the damage of what it describes.
class TSetHashesWriter {
public:
    explicit TSetHashesWriter(TTextFileWriter& out);
    void Add(QByteArrayView relativeUtf8, const TStoredHash& stored);
    void Seal();

private:
    void Line(QByteArrayView utf8);

    TTextFileWriter& m_out;
    FileHasher m_seal;
};

// How a set's hash file reads: None when the set has none (made before hashes were kept).
enum class THashesState : uint8_t { None, Sound, Missing, Damaged };

// Reads a hash file's content into `hashes` by relative path: false (and nothing) when it is
// damaged - not as written, sealed wrongly, or a line that does not parse.
bool ReadSetHashes(const QByteArray& content, QHash<QString, TStoredHash>& hashes);

} // namespace zembra
