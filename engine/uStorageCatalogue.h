#pragma once

#include "engine/uJob_FilesAndFolders.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>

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

// What `zembra-cli check` finds: damaged or missing catalogue files and set lists, files a list
// names and its set lacks, set folders that no catalogue names, and sets the catalogue names
// that are gone.
struct TStorageCheck {
    QStringList Findings;
    TStorageCatalogue Read;
    bool PreviousDamaged = false; // the previous version is there and cannot be read
};
TStorageCheck CheckStorage(TJob_FilesAndFolders& job, const QString& jobFolder,
                           const QString& workingCopy);

} // namespace zembra
