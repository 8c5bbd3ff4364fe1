#pragma once

// One file back: which restore points hold which version of a path, read from the catalogue
// and the set lists alone, and the patterns that choose the paths.
#include "engine/uJob_FilesAndFolders.h"

#include <QDateTime>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zembra {

// Paths as the catalogue holds them ("src\reports\May.txt") matched against patterns with "*"
// (any run of characters, backslashes included) and "?" (one character), in any letter case.
// Patterns may use "/" for "\" and hold names as the host shows them ("10:30 notes.txt").
class TPathPatterns {
public:
    explicit TPathPatterns(const QStringList& patterns);
    bool IsEmpty() const { return m_patterns.isEmpty(); }
    bool Matches(const QString& path) const;
    // The path or one of the folders above it matches: a folder chosen brings what it holds.
    bool Chooses(const QString& path) const;

private:
    QList<QRegularExpression> m_patterns;
};

// One version of a file: the restore point that holds it (its set name), its size and
// last-write time; or the point at which the file was deleted.
struct TFileVersion {
    QString SetName;
    bool Deleted = false;
    qint64 Size = -1;
    QDateTime LastWrite;
    // The content hash its set wrote for it (32 hex digits); empty when the set keeps none.
    QString Hash;
    // Whether its content is the same as the next older version's, from the two hashes; nothing
    // when either hash is unknown, for a deletion, and for the oldest version.
    std::optional<bool> SameAsOlder;
};

struct TFileHistory {
    QString Path;
    QList<TFileVersion> Versions; // newest first
};

// Every file of the job's backup whose path matches `patterns`, each with the points that hold
// a distinct version of it and the points at which it was deleted, newest first. The storage
// is connected at `jobFolder`; `workingCopy` is where the catalogue is read. `error` says why
// nothing could be read. `chooses`: a path under a matching folder counts too. Sizes and times
// are looked up only `withDetails`.
QList<TFileHistory> FileVersions(TJob_FilesAndFolders& job, const QString& jobFolder,
                                 const QString& workingCopy, const TPathPatterns& patterns,
                                 QString& error, bool chooses = false, bool withDetails = true);

// Reads one list of a set folder ("_rf.kwl" ...); a reader that keeps what it read may answer
// again without the storage.
using TSetListReader =
    std::function<QStringList(const QString& setFolder, const QString& listName)>;

// FileVersions on a catalogue already read: the files `wanted` chooses.
QList<TFileHistory> FileVersionsIn(const TRemoteCatalogue& catalogue, const QString& jobFolder,
                                   const std::function<bool(const QString&)>& wanted,
                                   const TSetListReader& readList, bool withDetails = true);

} // namespace zembra
