#include "engine/uStorageCatalogue.h"

#include "base/uTextFile.h"
#include "engine/uCatalogue.h"
#include "engine/uJob_FilesAndFolders.h"
#include "jobs/uFileOperations.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"

#include <QSet>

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
    QStringList flag;
    if (FileThere(CombinePath(jobFolder, kStartFlagFile)) &&
        ReadListFile(CombinePath(jobFolder, kStartFlagFile), flag) && !flag.isEmpty())
        return flag.first();
    return {};
}

// A set folder that holds any of its lists was complete (a run copies them only after the
// set's files), unless the start flag names it as unfinished.
bool HoldsItsLists(const QString& jobFolder, const QString& set) {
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
    return !catalogue.MainBackupList.isEmpty();
}

// The time part of a set name, by which set names sort.
QStringView TimeOf(const QString& setName) {
    return QStringView(setName).left(19);
}

} // namespace

QString PreviousRemoteJobFile(const QString& jobFolder) {
    return jobFolder + QStringLiteral(".bmj.previous");
}

QStringList SetFoldersOf(const QString& jobFolder) {
    QStringList sets;
    Fs().listDirectory(ExtendedLengthPath(jobFolder, true), [&](const DirectoryEntry& entry) {
        if (entry.isDirectory() && !entry.isLink() && IsSetFolderName(entry.name))
            sets << entry.name;
    });
    std::sort(sets.begin(), sets.end(),
              [](const QString& a, const QString& b) { return TimeOf(a) < TimeOf(b); });
    return sets;
}

TRemoteCatalogue RebuildCatalogue(const TJob_FilesAndFolders& job, const QString& jobFolder) {
    TRemoteCatalogue catalogue;
    const TBackupType type = job.Settings.Backup.BackupType;
    catalogue.MainBackupList << KindMarker(type);
    if (type == btSync) {
        // The mirror is its own record: what it holds is what the last run left.
        if (Fs().directoryExists(ExtendedLengthPath(jobFolder, true))) {
            ListSetFolder(jobFolder, catalogue.PreviousLocalFilesList,
                          catalogue.PreviousLocalDirsList);
            for (qsizetype i = 0; i < catalogue.PreviousLocalFilesList.size(); ++i)
                catalogue.PreviousLocalFilesTimeList.append(QString());
        }
        return catalogue;
    }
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
    if (!fetched && currentThere) {
        read.Error = T("Unable to read the backup catalogue:") + QLatin1Char(' ') + remote;
        return read;
    }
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
        if (KindOfMarker(sets.first()) != btSync) {
            const QString newest = sets.size() > 1 ? sets.last() : QString();
            bool adopted = false;
            for (const QString& set : SetFoldersOf(jobFolder)) {
                if (TimeOf(set) > TimeOf(newest) && !sets.contains(set, Qt::CaseInsensitive) &&
                    HoldsItsLists(jobFolder, set)) {
                    sets << set;
                    adopted = true;
                }
            }
            if (adopted && !job.SaveRemoteJobFile(workingCopy, read.Catalogue))
                read.Error = T("Unable to write the file:") + QLatin1Char(' ') + workingCopy;
        }
        return read;
    }

    read.Catalogue = RebuildCatalogue(job, jobFolder);
    const bool nothingThere = read.Catalogue.MainBackupList.size() <= 1 &&
                              read.Catalogue.PreviousLocalFilesList.isEmpty() &&
                              read.Catalogue.PreviousLocalDirsList.isEmpty();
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
    if (!read.Error.isEmpty()) {
        check.Findings << read.Error;
        return check;
    }
    if (read.CurrentDamaged)
        find(T("The backup catalogue is damaged:"), remote);
    else if (read.Source != TStorageCatalogue::Current && read.Source != TStorageCatalogue::None)
        find(T("The backup catalogue is missing:"), remote);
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
    if (KindOfMarker(list.first()) == btSync) {
        for (const QString& file : read.Catalogue.PreviousLocalFilesList)
            if (isContainedRelativePath(file, false) && !FileThere(CombinePath(jobFolder, file)))
                find(T("The mirror lacks a file the catalogue names:"),
                     CombinePath(jobFolder, file));
        return check;
    }

    const QString flagged = UnfinishedSet(jobFolder);
    const QStringList folders = SetFoldersOf(jobFolder);
    for (qsizetype i = 1; i < list.size(); ++i)
        if (!isSingleName(list[i]) || !folders.contains(list[i]))
            find(T("A set the catalogue names is gone:"), list[i]);
    for (const QString& set : folders) {
        const QString folder = CombinePath(jobFolder, set);
        if (!list.contains(set, Qt::CaseInsensitive)) {
            find(set.compare(flagged, Qt::CaseInsensitive) == 0
                     ? T("An interrupted run left its set folder:")
                     : T("A set folder that no catalogue names:"),
                 folder);
            continue;
        }
        QStringList copied;
        bool copiedSound = false;
        for (const QString& name : kSetLists) {
            QStringList lines;
            const TListState state = ReadSetList(CombinePath(folder, name), lines);
            if (state == TListState::Missing)
                find(T("The list is missing:"), CombinePath(folder, name));
            else if (state == TListState::Damaged)
                find(T("The list is damaged:"), CombinePath(folder, name));
            else if (name == kCopiedFilesFile) {
                copied = lines;
                copiedSound = true;
            }
        }
        if (!copiedSound)
            continue;
        QStringList files;
        QStringList dirs;
        if (!ListSetFolder(folder, files, dirs)) {
            find(T("Unable to read the directory:"), folder);
            continue;
        }
        const QSet<QString> held(files.cbegin(), files.cend());
        const QSet<QString> named(copied.cbegin(), copied.cend());
        for (const QString& file : std::as_const(copied)) {
            if (!isContainedRelativePath(file, false))
                find(T("The list names a path outside its set:"), file);
            else if (!held.contains(file))
                find(T("The set lacks a file its list names:"), CombinePath(folder, file));
        }
        for (const QString& file : std::as_const(files))
            if (!named.contains(file))
                find(T("The list does not name a file the set holds:"), CombinePath(folder, file));
    }
    return check;
}

} // namespace zembra
