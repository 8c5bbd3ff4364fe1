#pragma once

#include "engine/uCatalogue.h"
#include "engine/uJob_FilesAndFolders.h"
#include "engine/uSetHashes.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace zembra {

// The previous version of the remote job file, kept beside it when a run replaces it: the same
// format under a second name, so that one damaged file never costs the catalogue.
QString PreviousRemoteJobFile(const QString& jobFolder);

// The catalogue of a files-and-folders job as read from the storage, and where it came from.
struct TStorageCatalogue {
    enum TSource : uint8_t {
        None,     // no catalogue and nothing to rebuild one from: a first run
        Current,  // the remote job file
        Previous, // its previous version (with the sets made since, which it does not list)
        Rebuilt,  // rebuilt from the set folders, or from the mirror's own tree
    };
    TSource Source = None;
    TRemoteCatalogue Catalogue;
    // The remote job file is there and cannot be read.
    bool CurrentDamaged = false;
    // Translated texts of the warning lines that say what was read instead of the current file.
    QStringList Warnings;
    // A catalogue that is there but did not arrive: the caller must not take it for a first run.
    QString Error;
};

// Fetches and reads a job's catalogue from the storage connected at `jobFolder` into the local
// `workingCopy`: the remote job file; when it is damaged or missing, its previous version; when
// that fails too, the catalogue rebuilt from what the job folder holds. Afterwards the working
// copy holds the catalogue that was read (none for a first run).
TStorageCatalogue ReadStorageCatalogue(TJob_FilesAndFolders& job, const QString& jobFolder,
                                       const QString& workingCopy);

// The catalogue rebuilt from the job folder: the set folders that hold their lists, in time
// order, under the job's kind marker; for a mirror, the mirror's own files and folders. Times
// of the last run cannot be rebuilt, and its state is left empty: the next backup of a set
// job makes a full set.
TRemoteCatalogue RebuildCatalogue(const TJob_FilesAndFolders& job, const QString& jobFolder);

// Replaces the remote job file with the working copy, keeping the file it replaces as the
// previous version (a damaged one is kept aside instead). False after the copy's error line.
bool StoreRemoteJobFile(TJob_FilesAndFolders& job, const QString& jobFolder,
                        const QString& workingCopy, bool currentDamaged, int retry);

// The names of the set folders in the job folder, in time order.
QStringList SetFoldersOf(const QString& jobFolder);

// The four lists of a set, in the order they are read: "_rf.kwl", "_rd.kwl", "_rrf.kwl",
// "_rrd.kwl".
enum TSetListIndex : uint8_t { slCopiedFiles, slCreatedDirs, slRemovedFiles, slRemovedDirs };
inline const std::array<QString, 4> kSetListNames = {kCopiedFilesFile, kCreatedDirsFile,
                                                     kRemovedFilesFile, kRemovedDirsFile};

// Writes the sums of the four lists in `folder` beside them. The lists' format is fixed and
// cannot tell a list cut at a line end, or a name with one byte changed, from a sound one; their
// sums can. The file is a list like the others, which older readers never open.
// `withHashes`: the set's hash file is summed too, so that a set whose sums name it lacks it
// only when it was lost.
SystemError WriteSetListSums(const QString& folder, bool withHashes = false);
// The sums file of the four lists' contents, in their order, and of the hash file when given.
QByteArray SetListSumsContent(const std::array<QByteArray, 4>& lists,
                              const QByteArray* hashes = nullptr);
// The sums file read: each list's size and sum by its name (and the hash file's, when the sums
// name it); false when the file is damaged.
bool ReadSetListSums(const QByteArray& content, QHash<QString, QString>& sums);
// Whether the lists of a set agree with their sums, each read in pieces (a full set's list names
// the whole tree): empty when they do or the set has none (older sets), else the finding.
QString SetListsSumsDamage(const TJob& job, const QString& setFolder);
// The sum of a list as the sums file holds it.
QString SetListSum(const QByteArray& content);

// What the sources held after the sets of a chain read so far (case-folded entries): what the
// next set's removals may name and what its new folders may not. Unknown before a full set, and
// after a set whose lists were damaged.
struct TChainState {
    bool Known = false;
    QSet<QString> Files;
    QSet<QString> Dirs;
};

// One set's lists as a restore or a check reads them, judged by their format, their sums, the
// names they hold, what the set folder holds and the sets before it in the chain.
struct TSetReading {
    QString Folder;
    bool Full = false;
    std::array<QStringList, 4> Lines;
    std::array<TListState, 4> States{TListState::Missing, TListState::Missing, TListState::Missing,
                                     TListState::Missing};
    // What the set folder holds, in walk order; HeldRead false when it could not be listed.
    QStringList HeldFiles;
    std::vector<qint64> HeldSizes; // line for line with HeldFiles
    QStringList HeldDirs;
    bool HeldRead = false;
    // Folders of the set that could not be listed (a path deeper than a server reaches, say),
    // relative to it: what they hold is left unjudged.
    QStringList Unreadable;
    // The set holds sound sums of its lists, against which they were checked.
    bool Summed = false;
    // The content hashes of the files the set copied, by relative path: None for a set made
    // before hashes were kept; Damaged or Missing comes with a finding that names the hash
    // file, and the files are then left unjudged.
    THashesState HashesState = THashesState::None;
    QHash<QString, TStoredHash> Hashes;
    // Translated texts that name what is wrong, each with its path.
    QStringList Findings;
    // Entries of damaged lists that would lead out of their folder, with the list they are in.
    QList<QPair<QString, QString>> Refused;

    bool Sound(TSetListIndex list) const { return States[list] == TListState::Sound; }
    bool AllSound() const;
};

// Fetches a list of the set by name into `content`; false when it is not there (`opened`
// false) or cannot be read.
using TSetListFetch = std::function<bool(const QString& name, QByteArray& content, bool& opened)>;

// Reads a set's hash file through `fetch` and judges it by its own seal and by the sums of the
// set (`sums`, when the set holds sound ones): Missing only when the sums name it.
THashesState ReadHashesOfSet(const TSetListFetch& fetch, const QHash<QString, QString>* sums,
                             QHash<QString, TStoredHash>& hashes);
// The untranslated text that names a hash file in `state` ("The hash file is damaged:"), or
// empty when there is nothing to say.
QString HashesFinding(THashesState state);

// Reads and judges one set. A list that fails is marked damaged with a finding; the set folder
// is listed either way, so that the caller can read what the set holds from it.
TSetReading ReadSet(const TJob& job, const QString& setFolder, bool full, const TChainState& before,
                    const TSetListFetch& fetch);
// The state after `set`, from the state before it.
void TakeIntoChain(TChainState& chain, const TSetReading& set);

// What `zembra-cli check` finds: damaged or missing catalogue files and set lists, files a list
// names and its set lacks, set folders that no catalogue names, and sets the catalogue names
// that are gone.
struct TStorageCheck {
    QStringList Findings;
    // What is not wrong but worth saying: sets made before content hashes were kept.
    QStringList Notes;
    TStorageCatalogue Read;
    bool PreviousDamaged = false; // the previous version is there and cannot be read
};
TStorageCheck CheckStorage(TJob_FilesAndFolders& job, const QString& jobFolder,
                           const QString& workingCopy);

} // namespace zembra
