/*
 * Reads and checks what a job's backup folder holds. ReadStorageCatalogue copies the remote
 * catalogue to a working copy, falls back to its previous version, and otherwise rebuilds a
 * catalogue from the set folders. StoreRemoteJobFile moves the current catalogue to the previous
 * name before copying the working copy up. Each set's lists are guarded by a sums file sealed over
 * its own lines. ReadSet judges a set's lists, sums, hash file and held files, leaning on the
 * chain state that TakeIntoChain builds from earlier sets when no sums exist. CheckStorage runs
 * this over every set folder in time order and gathers the findings.
 */
#include "engine/uStorageCatalogue.h"

#include "base/uTextFile.h"
#include "engine/uCatalogue.h"
#include "engine/uJob_FilesAndFolders.h"
#include "platform/FileSystem.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"
#include "platform/Sha256.h"

#include <QSet>

#include <algorithm>

namespace zembra {

namespace {

const QString kSetLists[] = {kCopiedFilesFile, kCreatedDirsFile, kRemovedFilesFile,
                             kRemovedDirsFile};

IFileSystem& Fs() {
    return *Platform::current().fileSystem;
}

bool FileThere(const QString& path) {
    return Fs().fileExists(ExtendedLengthPath(path, false));
}

// The set the start flag names: its run stopped before it saved the catalogue, and was
// perhaps cancelled after it had copied the set's lists.
QString UnfinishedSet(const QString& jobFolder) {
    // The flag file's first line is taken as the set name; an empty or unreadable flag names none.
    QStringList flag;
    if (FileThere(CombinePath(jobFolder, kStartFlagFile)) &&
        ReadListFile(CombinePath(jobFolder, kStartFlagFile), flag) && !flag.isEmpty())
        return flag.first();
    return {};
}

// A set folder that holds any of its lists was complete (a run copies them only after the
// set's files), unless the start flag names it as unfinished.
bool HoldsItsLists(const QString& jobFolder, const QString& set) {
    // Set names are compared without case here, as everywhere else in this file.
    if (set.compare(UnfinishedSet(jobFolder), Qt::CaseInsensitive) == 0)
        return false;
    for (const QString& list : kSetLists)
        if (FileThere(CombinePath(CombinePath(jobFolder, set), list)))
            return true;
    return false;
}

// Loads the working copy; false when it cannot be read or lists no set kind.
bool LoadWorkingCopy(TJob_FilesAndFolders& job, const QString& workingCopy,
                     TRemoteCatalogue& catalogue) {
    catalogue = {};
    if (!FileThere(workingCopy))
        return false;
    try {
        job.LoadRemoteJobFile(workingCopy, false, catalogue);
    } catch (const TJobFileError&) {
        return false;
    }
    // Loading may succeed and still leave MainBackupList empty. Its first line is the kind marker,
    // as RebuildCatalogue writes it, so an empty list means the catalogue holds nothing usable.
    return !catalogue.MainBackupList.isEmpty();
}

// The time part of a set name, by which set names sort.
QStringView TimeOf(const QString& setName) {
    return QStringView(setName).left(19);
}

const QString kSumsSeal = QStringLiteral("sums");

QString Sha256Hex(QByteArrayView bytes) {
    return QString::fromLatin1(Sha256::of(bytes).toHex());
}

QString SumText(qint64 size, Sha256& hash) {
    // The sum text is "<size>;<hex SHA-256>", size first; a 12-byte list gives "12;" followed by
    // 64 hex digits.
    return QString::number(size) + QLatin1Char(';') + QString::fromLatin1(hash.result().toHex());
}

// The sum of a list file as the sums file holds it, read in pieces: a full set's lists name the
// whole tree, and are never held whole for their sum. `opened`: whether the file could be opened.
SystemError SetListSumOfFile(const QString& path, QString& sum, bool* opened = nullptr) {
    // Pieces of 1 MiB (1 << 20 bytes).
    constexpr qsizetype kPiece = qsizetype(1) << 20;
    SystemError error;
    const std::unique_ptr<IPieceReader> file =
        Fs().readInPieces(ExtendedLengthPath(path, false), error, opened);
    if (!file)
        return error;
    Sha256 hash;
    QByteArray piece;
    // An empty file reads no piece and gives "0;" with the hash of no bytes, the same text
    // SetListSum gives for empty content.
    for (qint64 offset = 0; offset < file->size(); offset += kPiece) {
        piece.resize(0);
        if (error = file->readAt(offset, kPiece, piece); error.failed())
            return error;
        hash.add(piece);
    }
    // The same text form as SetListSum, so a sum taken from disk compares directly with one taken
    // from memory.
    sum = SumText(file->size(), hash);
    return {};
}

// The sum over the sums file's own lines, so that a damaged sums file is told from a damaged
// list.
QString SealOf(const QStringList& lines) {
    QByteArray text;
    for (const QString& line : lines)
        text += line.toUtf8() + "\r\n";
    return Sha256Hex(text);
}

} // namespace

QString SetListSum(const QByteArray& content) {
    Sha256 hash;
    hash.add(content);
    return SumText(content.size(), hash);
}

namespace {

// The sums file of the lists' sums, in their order, and the hash file's when given.
QByteArray SumsContent(const std::array<QString, 4>& lists, const QString* hashes) {
    QStringList lines;
    for (std::size_t list = 0; list < lists.size(); ++list)
        lines << kSetListNames[list] + QLatin1Char(';') + lists[list];
    if (hashes)
        lines << kSetHashesFile + QLatin1Char(';') + *hashes;
    lines << kSumsSeal + QLatin1Char(';') + SealOf(lines);
    return TextFileContent(lines);
}

} // namespace

QByteArray SetListSumsContent(const std::array<QByteArray, 4>& lists, const QByteArray* hashes) {
    std::array<QString, 4> sums;
    for (std::size_t list = 0; list < lists.size(); ++list)
        sums[list] = SetListSum(lists[list]);
    // The hash file's sum lives in a local variable, so the pointer passed on stays valid for the
    // call.
    const QString hashesSum = hashes ? SetListSum(*hashes) : QString();
    return SumsContent(sums, hashes ? &hashesSum : nullptr);
}

// Every list must be readable. The first failure returns before the sums file is touched, so an
// earlier sums file stays as it was.
SystemError WriteSetListSums(const QString& folder, bool withHashes) {
    std::array<QString, 4> sums;
    for (std::size_t list = 0; list < sums.size(); ++list)
        if (const SystemError error =
                SetListSumOfFile(CombinePath(folder, kSetListNames[list]), sums[list]);
            error.failed())
            return error;
    QString hashes;
    if (withHashes)
        if (const SystemError error = SetListSumOfFile(CombinePath(folder, kSetHashesFile), hashes);
            error.failed())
            return error;
    return Fs().replaceFileContent(ExtendedLengthPath(CombinePath(folder, kSetListSumsFile), false),
                                   SumsContent(sums, withHashes ? &hashes : nullptr));
}

bool ReadSetListSums(const QByteArray& content, QHash<QString, QString>& sums) {
    sums.clear();
    QStringList lines;
    // The four lists, then the hash file in sets that keep one.
    const qsizetype lists = qsizetype(kSetListNames.size());
    // Counting the seal, a sound file has five lines (four lists) or six (with the hash file); any
    // other count is damage.
    if (SetListState(content, lines) != TListState::Sound ||
        (lines.size() != lists + 1 && lines.size() != lists + 2))
        return false;
    // The seal is taken off first, so SealOf runs over the same lines it was computed over when
    // written.
    const QString seal = lines.takeLast();
    if (seal != kSumsSeal + QLatin1Char(';') + SealOf(lines))
        return false;
    for (const QString& line : std::as_const(lines)) {
        const qsizetype at = line.indexOf(QLatin1Char(';'));
        // A line with no name before its ';' ends the loop early. Any list names it did not reach
        // then fail the test below.
        if (at <= 0)
            break;
        sums.insert(line.left(at), line.mid(at + 1));
    }
    for (const QString& name : kSetListNames) {
        if (!sums.contains(name)) {
            sums.clear();
            return false;
        }
    }
    // Five lines remain only for sets with a hash file. The fifth must name it, or a repeated list
    // name there would pass.
    if (lines.size() == lists + 1 && !sums.contains(kSetHashesFile)) {
        sums.clear();
        return false;
    }
    return true;
}

QString SetListsSumsDamage(const TJob& job, const QString& setFolder) {
    const auto T = [&job](const char* text) { return job.TranslateText(QString::fromUtf8(text)); };
    const QString sumsPath = CombinePath(setFolder, kSetListSumsFile);
    QByteArray content;
    bool opened = false;
    QHash<QString, QString> sums;
    // Only a sums file that could not be opened at all means there are no sums, and so no finding.
    // One that opened but failed to read is judged on what was read.
    if (Fs().readWholeFile(ExtendedLengthPath(sumsPath, false), content, &opened).failed() &&
        !opened)
        return {};
    if (!ReadSetListSums(content, sums))
        return T("The sums of the lists are damaged:") + QLatin1Char(' ') + sumsPath;
    for (const QString& name : kSetListNames) {
        const QString path = CombinePath(setFolder, name);
        QString sum;
        // A list that cannot be read counts as damaged here, not as missing.
        if (SetListSumOfFile(path, sum).failed() || sum != sums.value(name))
            return T("The list is damaged:") + QLatin1Char(' ') + path;
    }
    if (sums.contains(kSetHashesFile)) {
        // Named in the sums, the hash file counts in the set's completeness as its lists do.
        const QString path = CombinePath(setFolder, kSetHashesFile);
        QString sum;
        bool hashesOpened = false;
        // `hashesOpened` tells a hash file that is absent from one that opened but could not be
        // read.
        if (SetListSumOfFile(path, sum, &hashesOpened).failed())
            return T(hashesOpened ? "The hash file is damaged:" : "The hash file is missing:") +
                   QLatin1Char(' ') + path;
        if (sum != sums.value(kSetHashesFile))
            return T("The hash file is damaged:") + QLatin1Char(' ') + path;
    }
    return {};
}

THashesState ReadHashesOfSet(const TSetListFetch& fetch, const QHash<QString, QString>* sums,
                             QHash<QString, TStoredHash>& hashes) {
    hashes.clear();
    QByteArray content;
    bool opened = false;
    const bool read = fetch(kSetHashesFile, content, opened);
    const bool named = sums && sums->contains(kSetHashesFile);
    // A hash file that is absent is Missing only when the sums name it. Otherwise the set is taken
    // as one made before hashes were kept.
    if (!read && !opened)
        return named ? THashesState::Missing : THashesState::None;
    // The hash file must be readable and parse under its own seal, and, when the sums name it, it
    // must match their sum too.
    if (!read || !ReadSetHashes(content, hashes) ||
        (named && SetListSum(content) != sums->value(kSetHashesFile))) {
        hashes.clear();
        return THashesState::Damaged;
    }
    return THashesState::Sound;
}

// Returns untranslated text; ReadSet passes it through its translating finder.
QString HashesFinding(THashesState state) {
    switch (state) {
    case THashesState::Missing:
        return QStringLiteral("The hash file is missing:");
    case THashesState::Damaged:
        return QStringLiteral("The hash file is damaged:");
    case THashesState::None:
    case THashesState::Sound:
        break;
    }
    return {};
}

bool TSetReading::AllSound() const {
    return std::all_of(States.cbegin(), States.cend(),
                       [](TListState state) { return state == TListState::Sound; });
}

TSetReading ReadSet(const TJob& job, const QString& setFolder, bool full, const TChainState& before,
                    const TSetListFetch& fetch) {
    TSetReading set;
    set.Folder = setFolder;
    set.Full = full;
    const auto find = [&](const char* text, const QString& what) {
        set.Findings << job.TranslateText(QString::fromUtf8(text)) + QLatin1Char(' ') + what;
    };
    const auto pathOf = [&](int list) { return CombinePath(setFolder, kSetListNames[list]); };
    // Only the created-folders list may hold an empty entry without it counting as leading outside
    // the set.
    const auto allowsEmpty = [](int list) { return list == slCreatedDirs; };
    const auto damaged = [&](int list) {
        // Acts only on a Sound list, so each list gets at most one damage finding and a missing
        // list stays Missing.
        if (set.States[list] != TListState::Sound)
            return;
        set.States[list] = TListState::Damaged;
        // What would have led outside is named all the same, though nothing of the list is used.
        for (const QString& entry : std::as_const(set.Lines[list]))
            if (!isContainedRelativePath(entry, allowsEmpty(list)))
                set.Refused.append({entry, pathOf(list)});
        // The lines are cleared so that no later check, nor TakeIntoChain, uses anything of a
        // damaged list.
        set.Lines[list].clear();
        find("The list is damaged:", pathOf(list));
    };

    std::array<QByteArray, 4> contents;
    for (int list = 0; list < 4; ++list) {
        bool opened = false;
        // A fetch that fails after opening means damaged; one that never opened means missing.
        if (fetch(kSetListNames[list], contents[list], opened))
            set.States[list] = SetListState(contents[list], set.Lines[list]);
        else
            set.States[list] = opened ? TListState::Damaged : TListState::Missing;
        if (set.States[list] == TListState::Missing)
            find("The list is missing:", pathOf(list));
        else if (set.States[list] == TListState::Damaged)
            find("The list is damaged:", pathOf(list));
    }

    // Sets made by older versions have no sums; they are judged by what they hold alone.
    QByteArray sumsContent;
    bool sumsOpened = false;
    QHash<QString, QString> sums;
    // A sums file that opened but could not be read still counts as there, and so as damaged.
    const bool sumsThere = fetch(kSetListSumsFile, sumsContent, sumsOpened) || sumsOpened;
    const bool summed = sumsThere && ReadSetListSums(sumsContent, sums);
    set.Summed = summed;
    if (sumsThere && !summed)
        find("The sums of the lists are damaged:", CombinePath(setFolder, kSetListSumsFile));
    // Intact sums settle each list by its bytes alone: any mismatch marks that list damaged.
    if (summed)
        for (int list = 0; list < 4; ++list)
            if (SetListSum(contents[list]) != sums.value(kSetListNames[list]))
                damaged(list);
    // The hash file: checked by its own seal, and against the sums that name it. Its damage
    // is its own finding; the files it describes are then left unjudged, never called damaged.
    set.HashesState = ReadHashesOfSet(fetch, summed ? &sums : nullptr, set.Hashes);
    if (const QString text = HashesFinding(set.HashesState); !text.isEmpty())
        find(text.toUtf8().constData(), CombinePath(setFolder, kSetHashesFile));
    // Without sums, a full set that lists any removals is judged damaged.
    if (!summed && full) {
        // A full set removes nothing.
        for (const int list : {slRemovedFiles, slRemovedDirs})
            if (!set.Lines[list].isEmpty())
                damaged(list);
    }

    ListSetFolder(setFolder, set.HeldFiles, set.HeldDirs, &set.Unreadable, &set.HeldSizes);
    // An empty name among the unreadable ones stands for the set folder itself. Then nothing about
    // its contents can be judged.
    set.HeldRead = !set.Unreadable.contains(QString());
    if (!set.HeldRead) {
        find("Unable to read the directory:", setFolder);
        return set;
    }
    // What a folder that cannot be listed holds is not known: names below it are not judged.
    const auto unknown = [&set](const QString& entry) {
        return std::any_of(set.Unreadable.cbegin(), set.Unreadable.cend(), [&](const QString& u) {
            // Matches the unreadable folder itself or a name under it at a backslash: unreadable
            // "a\b" covers "a\b\c" but not "a\bc".
            return entry.startsWith(u) &&
                   (entry.size() == u.size() || entry.at(u.size()) == QLatin1Char('\\'));
        });
    };
    const QSet<QString> heldDirs(set.HeldDirs.cbegin(), set.HeldDirs.cend());
    if (set.Sound(slCreatedDirs)) {
        // A name with one byte changed names a folder the set lacks; a cut list leaves a folder
        // of the set unnamed, which in an increment is one the last run did not list.
        const QStringList& created = set.Lines[slCreatedDirs];
        const QSet<QString> named(created.cbegin(), created.cend());
        bool wrong = false;
        for (const QString& dir : created) {
            // Skipped are the empty entry, names leading outside the set, folders that are there,
            // and folders under an unreadable one.
            if (dir.isEmpty() || !isContainedRelativePath(dir, false) || heldDirs.contains(dir) ||
                unknown(dir))
                continue;
            // With sums the list is known intact, so a missing folder is a finding about the set.
            // Without sums it makes the list itself doubtful.
            if (summed)
                find("The set lacks a folder its list names:", CombinePath(setFolder, dir));
            else
                wrong = true;
        }
        if (!summed && !wrong) {
            for (const QString& dir : std::as_const(set.HeldDirs)) {
                if (!named.contains(dir) &&
                    (full || (before.Known && !before.Dirs.contains(TCatalogueList::Key(dir))))) {
                    wrong = true;
                    break;
                }
            }
        }
        // An increment whose list claims to create a folder the chain already held.
        if (!summed && !wrong && !full && before.Known)
            wrong = std::any_of(created.cbegin(), created.cend(), [&](const QString& dir) {
                return !dir.isEmpty() && before.Dirs.contains(TCatalogueList::Key(dir));
            });
        if (wrong)
            damaged(slCreatedDirs);
    }
    // Without sums, an increment's removals are checked against the chain: removing something not
    // held before marks that list damaged.
    if (!summed && !full && before.Known) {
        // What an increment removes, the sources held before it.
        const auto removes = [&](int list, const QSet<QString>& held) {
            return std::any_of(set.Lines[list].cbegin(), set.Lines[list].cend(),
                               [&](const QString& e) {
                                   return isContainedRelativePath(e, false) &&
                                          !held.contains(TCatalogueList::Key(e));
                               });
        };
        if (removes(slRemovedFiles, before.Files))
            damaged(slRemovedFiles);
        if (removes(slRemovedDirs, before.Dirs))
            damaged(slRemovedDirs);
    }
    if (set.Sound(slCopiedFiles)) {
        const QStringList& copied = set.Lines[slCopiedFiles];
        const QSet<QString> held(set.HeldFiles.cbegin(), set.HeldFiles.cend());
        const QSet<QString> named(copied.cbegin(), copied.cend());
        for (const QString& file : copied)
            if (isContainedRelativePath(file, false) && !held.contains(file) && !unknown(file))
                find("The set lacks a file its list names:", CombinePath(setFolder, file));
        // A held file that the list does not name: a finding when sums prove the list intact,
        // otherwise damage to the list.
        if (std::any_of(set.HeldFiles.cbegin(), set.HeldFiles.cend(),
                        [&](const QString& file) { return !named.contains(file); })) {
            if (summed)
                find("The list does not name every file the set holds:", pathOf(slCopiedFiles));
            else
                damaged(slCopiedFiles);
        }
    }
    return set;
}

void TakeIntoChain(TChainState& chain, const TSetReading& set) {
    // A full set starts the chain afresh. An increment cannot add to a chain that is already
    // unknown.
    if (set.Full) {
        chain = {};
        chain.Known = true;
    } else if (!chain.Known) {
        return;
    }
    // Without the removals, or without what the set holds, the state is a guess.
    if (!set.HeldRead || (!set.Full && (!set.Sound(slRemovedFiles) || !set.Sound(slRemovedDirs)))) {
        chain = {};
        return;
    }
    // Removals come before additions, so a path removed and copied again within one set stays
    // held.
    for (const QString& file : set.Lines[slRemovedFiles])
        chain.Files.remove(TCatalogueList::Key(file));
    for (const QString& dir : set.Lines[slRemovedDirs])
        chain.Dirs.remove(TCatalogueList::Key(dir));
    // Files come from both the list and what the folder holds, so a file the list omits still
    // enters the chain.
    for (const QStringList* files : {&set.Lines[slCopiedFiles], &set.HeldFiles})
        for (const QString& file : *files)
            chain.Files.insert(TCatalogueList::Key(file));
    for (const QStringList* dirs : {&set.Lines[slCreatedDirs], &set.HeldDirs})
        for (const QString& dir : *dirs)
            chain.Dirs.insert(TCatalogueList::Key(dir));
}

QString PreviousRemoteJobFile(const QString& jobFolder) {
    // The previous version lies beside the job folder, under the folder's name with
    // ".bmj.previous" appended.
    return jobFolder + QStringLiteral(".bmj.previous");
}

QStringList SetFoldersOf(const QString& jobFolder) {
    QStringList sets;
    Fs().listDirectory(ExtendedLengthPath(jobFolder, true), [&](const DirectoryEntry& entry) {
        // Links are not followed or counted as sets.
        if (entry.isDirectory() && !entry.isLink() && IsSetFolderName(entry.name))
            sets << entry.name;
    });
    // Sorted by time part only, so the chain is built from oldest to newest.
    std::sort(sets.begin(), sets.end(),
              [](const QString& a, const QString& b) { return TimeOf(a) < TimeOf(b); });
    return sets;
}

TRemoteCatalogue RebuildCatalogue(const TJob_FilesAndFolders& job, const QString& jobFolder) {
    TRemoteCatalogue catalogue;
    const TBackupType type = job.Settings.Backup.BackupType;
    catalogue.MainBackupList << KindMarker(type);
    // A mirror keeps no sets: the catalogue's local lists are read from the folder itself.
    if (type == btSync) {
        // The mirror is its own record: what it holds is what the last run left.
        if (Fs().directoryExists(ExtendedLengthPath(jobFolder, true))) {
            ListSetFolder(jobFolder, catalogue.PreviousLocalFilesList,
                          catalogue.PreviousLocalDirsList);
            // One empty time per file keeps the time list the same length as the file list.
            for (qsizetype i = 0; i < catalogue.PreviousLocalFilesList.size(); ++i)
                catalogue.PreviousLocalFilesTimeList.append(QString());
        }
        return catalogue;
    }
    // Only set folders that hold their lists and are not the flagged unfinished set are listed.
    for (const QString& set : SetFoldersOf(jobFolder))
        if (HoldsItsLists(jobFolder, set))
            catalogue.MainBackupList << set;
    return catalogue;
}

TStorageCatalogue ReadStorageCatalogue(TJob_FilesAndFolders& job, const QString& jobFolder,
                                       const QString& workingCopy) {
    TStorageCatalogue read;
    const auto T = [&job](const char* text) { return job.TranslateText(QString::fromUtf8(text)); };
    const QString remote = RemoteJobFilePath(jobFolder);
    const QString previous = PreviousRemoteJobFile(jobFolder);

    const bool fetched =
        job.FileOperation(atCopyFromRemoteToLocalFile, workingCopy, remote, 0, false) == orSuccess;
    if (fetched && LoadWorkingCopy(job, workingCopy, read.Catalogue)) {
        read.Source = TStorageCatalogue::Current;
        return read;
    }
    const bool currentThere = FileThere(remote);
    // A catalogue that exists but could not be copied is an error, not damage, and nothing falls
    // back.
    if (!fetched && currentThere) {
        read.Error = T("Unable to read the backup catalogue:") + QLatin1Char(' ') + remote;
        return read;
    }
    // Reaching here with the catalogue present means it was copied but did not load.
    read.CurrentDamaged = currentThere;

    if (FileThere(previous) &&
        job.FileOperation(atCopyFromRemoteToLocalFile, workingCopy, previous, 0, false) ==
            orSuccess &&
        LoadWorkingCopy(job, workingCopy, read.Catalogue)) {
        read.Source = TStorageCatalogue::Previous;
        read.Warnings << (currentThere
                              ? T("The backup catalogue is damaged; its previous version is used:")
                              : T("The backup catalogue is missing; its previous version is "
                                  "used:")) +
                             QLatin1Char(' ') + previous;
        // The sets completed since that version was written are restore points all the same.
        QStringList& sets = read.Catalogue.MainBackupList;
        // For set kinds, sets newer than the last one the previous version names, and held
        // complete, are appended.
        if (KindOfMarker(sets.first()) != btSync) {
            // When only the marker is listed, `newest` is empty, so every complete set folder with
            // a time part is newer and gets adopted.
            const QString newest = sets.size() > 1 ? sets.last() : QString();
            bool adopted = false;
            for (const QString& set : SetFoldersOf(jobFolder)) {
                if (TimeOf(set) > TimeOf(newest) && !sets.contains(set, Qt::CaseInsensitive) &&
                    HoldsItsLists(jobFolder, set)) {
                    sets << set;
                    adopted = true;
                }
            }
            // The working copy is rewritten only when a set was adopted.
            if (adopted && !job.SaveRemoteJobFile(workingCopy, read.Catalogue))
                read.Error = T("Unable to write the file:") + QLatin1Char(' ') + workingCopy;
        }
        return read;
    }

    read.Catalogue = RebuildCatalogue(job, jobFolder);
    // A list of one line holds only the kind marker.
    const bool nothingThere = read.Catalogue.MainBackupList.size() <= 1 &&
                              read.Catalogue.PreviousLocalFilesList.isEmpty() &&
                              read.Catalogue.PreviousLocalDirsList.isEmpty();
    // Nothing to list and no damaged catalogue: the working copy is deleted and `read` is returned
    // without a source being set.
    if (nothingThere && !currentThere) {
        // A first run: no catalogue, and nothing a catalogue could list.
        read.Catalogue = {};
        Fs().deleteFile(ExtendedLengthPath(workingCopy, false));
        return read;
    }
    read.Source = TStorageCatalogue::Rebuilt;
    read.Warnings << T("The backup catalogue and its previous version are damaged or missing; "
                       "the catalogue is rebuilt from the backup folder:") +
                         QLatin1Char(' ') + jobFolder;
    // The rebuilt catalogue goes to the working copy; a failed save is reported as the error.
    if (!job.SaveRemoteJobFile(workingCopy, read.Catalogue))
        read.Error = T("Unable to write the file:") + QLatin1Char(' ') + workingCopy;
    return read;
}

bool StoreRemoteJobFile(TJob_FilesAndFolders& job, const QString& jobFolder,
                        const QString& workingCopy, bool currentDamaged, int retry) {
    IFileSystem& fs = Fs();
    const QString remote = RemoteJobFilePath(jobFolder);
    const QString previous = PreviousRemoteJobFile(jobFolder);
    const QString remoteHost = ExtendedLengthPath(remote, false);
    // Whatever happens on the way, the storage holds a readable catalogue at one of the two
    // names: the current one until it is moved, the previous one from then on.
    if (fs.fileExists(remoteHost)) {
        if (currentDamaged) {
            KeepDamagedFileAside(remoteHost);
        } else {
            const QString previousHost = ExtendedLengthPath(previous, false);
            if (!fs.fileExists(previousHost) || !fs.deleteFile(previousHost).failed())
                fs.moveFile(remoteHost, previousHost);
        }
    }
    // The working copy is then copied up under the current name, with `retry`.
    return job.FileOperation(atCopyFromLocalToRemoteFile, workingCopy, remote, retry, true) ==
           orSuccess;
}

TStorageCheck CheckStorage(TJob_FilesAndFolders& job, const QString& jobFolder,
                           const QString& workingCopy) {
    TStorageCheck check;
    const auto T = [&job](const char* text) { return job.TranslateText(QString::fromUtf8(text)); };
    const auto find = [&check](const QString& text, const QString& what) {
        check.Findings << text + QLatin1Char(' ') + what;
    };
    const QString remote = RemoteJobFilePath(jobFolder);
    const QString previous = PreviousRemoteJobFile(jobFolder);
    check.Read = ReadStorageCatalogue(job, jobFolder, workingCopy);
    const TStorageCatalogue& read = check.Read;
    // A read error ends the check with only that finding.
    if (!read.Error.isEmpty()) {
        check.Findings << read.Error;
        return check;
    }
    if (read.CurrentDamaged)
        find(T("The backup catalogue is damaged:"), remote);
    else if (read.Source != TStorageCatalogue::Current && read.Source != TStorageCatalogue::None)
        find(T("The backup catalogue is missing:"), remote);
    // The previous version is also tested on its own through a separate probe copy, which is
    // deleted afterwards.
    if (FileThere(previous) && read.Source != TStorageCatalogue::Previous) {
        // Read it on its own, beside the catalogue in use.
        const QString probe = workingCopy + QStringLiteral(".previous");
        TRemoteCatalogue ignored;
        if (job.FileOperation(atCopyFromRemoteToLocalFile, probe, previous, 0, false) !=
                orSuccess ||
            !LoadWorkingCopy(job, probe, ignored)) {
            check.PreviousDamaged = true;
            find(T("The previous version of the backup catalogue is damaged:"), previous);
        }
        Fs().deleteFile(ExtendedLengthPath(probe, false));
    }
    if (read.Source == TStorageCatalogue::None)
        return check;

    const QStringList& list = read.Catalogue.MainBackupList;
    // For a mirror, only the files the catalogue names are checked for presence.
    if (KindOfMarker(list.first()) == btSync) {
        for (const QString& file : read.Catalogue.PreviousLocalFilesList)
            if (isContainedRelativePath(file, false) && !FileThere(CombinePath(jobFolder, file)))
                find(T("The mirror lacks a file the catalogue names:"),
                     CombinePath(jobFolder, file));
        return check;
    }

    const QString flagged = UnfinishedSet(jobFolder);
    const QStringList folders = SetFoldersOf(jobFolder);
    // Index 0 is the kind marker, so sets start at 1.
    for (qsizetype i = 1; i < list.size(); ++i)
        if (!isSingleName(list[i]) || !folders.contains(list[i]))
            find(T("A set the catalogue names is gone:"), list[i]);
    TChainState chain;
    const QString newest = list.size() > 1 ? list.last() : QString();
    for (const QString& set : folders) {
        const QString folder = CombinePath(jobFolder, set);
        // A folder the catalogue does not name is reported but not read, and does not enter the
        // chain.
        if (!list.contains(set, Qt::CaseInsensitive)) {
            find(set.compare(flagged, Qt::CaseInsensitive) == 0
                     ? T("An interrupted run left its set folder:")
                     : T("A set folder that no catalogue names:"),
                 folder);
            continue;
        }
        // The fetch reads each named file whole from the set folder; `opened` separates a file
        // that is absent from one that is unreadable.
        TSetReading reading = ReadSet(
            job, folder, IsFullSetName(set), chain,
            [&folder](const QString& name, QByteArray& content, bool& opened) {
                return !Fs().readWholeFile(ExtendedLengthPath(CombinePath(folder, name), false),
                                           content, &opened)
                            .failed();
            });
        check.Findings << reading.Findings;
        if (reading.HashesState == THashesState::None)
            check.Notes << T("The set has no content hashes:") + QLatin1Char(' ') + folder;
        // Without reading a byte: a stored file cut short or grown no longer has the size its
        // hash was taken over. A change that keeps the size takes reading the data.
        for (qsizetype f = 0; f < reading.HeldFiles.size() && !reading.Hashes.isEmpty(); ++f) {
            const auto stored = reading.Hashes.constFind(reading.HeldFiles[f]);
            if (stored != reading.Hashes.cend() &&
                stored->Size != reading.HeldSizes[std::size_t(f)])
                find(T("The stored file is damaged:"), CombinePath(folder, reading.HeldFiles[f]));
        }
        if (reading.HeldRead)
            for (const QString& below : std::as_const(reading.Unreadable))
                find(T("Unable to read the directory:"), CombinePath(folder, below));
        for (const QString& file : std::as_const(reading.Lines[slCopiedFiles]))
            if (!isContainedRelativePath(file, false))
                find(T("The list names a path outside its set:"), file);
        // These entries come from damaged lists, whose lines were dropped but whose outside paths
        // are still reported.
        for (const auto& [entry, listPath] : std::as_const(reading.Refused))
            find(T("The list names a path outside its set:"), entry);
        TakeIntoChain(chain, reading);
        // The newest set and the catalogue saved with it must agree: what the chain still holds
        // the run saw, or the set's list of removals lost some.
        if (set.compare(newest, Qt::CaseInsensitive) == 0 && chain.Known && !reading.Summed &&
            read.Source == TStorageCatalogue::Current) {
            const auto keys = [](const QStringList& lines) {
                QSet<QString> result;
                for (const QString& line : lines)
                    result.insert(TCatalogueList::Key(line));
                return result;
            };
            // Every file the chain holds must appear in the catalogue's local file list. A file
            // that is left over points to a removal the list lost.
            if (!chain.Files.isEmpty() &&
                !keys(read.Catalogue.PreviousLocalFilesList).contains(chain.Files))
                find(T("The list is damaged:"), CombinePath(folder, kRemovedFilesFile));
            QSet<QString> dirs = chain.Dirs;
            // The empty key from a set's root entry is not a folder the catalogue lists, so it is
            // dropped before comparing.
            dirs.remove(QString());
            if (!keys(read.Catalogue.PreviousLocalDirsList).contains(dirs))
                find(T("The list is damaged:"), CombinePath(folder, kRemovedDirsFile));
        }
    }
    return check;
}

} // namespace zembra
