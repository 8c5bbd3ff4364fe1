#pragma once

#include "jobs/uJob.h"
#include "jobs/uRunLog.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace zembra {

// The catalogue block of a files-and-folders job's remote file: what the runs have stored.
struct TRemoteCatalogue {
    QStringList MainBackupList;
    QStringList PreviousLocalFilesList;
    // As compact lines: a time text of its own for each file of the tree would cost a hundred
    // bytes or so a file.
    TLineStore PreviousLocalFilesTimeList;
    QStringList PreviousLocalDirsList;
    int64_t SizeOfLastFullBackup = 0;
    int64_t SizeOfAllIncrementsOrLastDifferentialCopy = 0;
};

// The catalogue as a run has built it, written as a TRemoteCatalogue would be: the files' times
// are kept as last-write moments (8 bytes a file instead of a text of its own) and turned into
// their time texts only as the file is written.
struct TRunCatalogue {
    const QStringList& MainBackupList;
    const TLineStore& Files;
    const std::vector<qint64>& FileTimesMs; // line for line with Files
    // The time text of a moment, as the run compared it with the last run's.
    std::function<const QString&(qint64 lastWriteMs)> TimeText;
    const QStringList& Dirs;
    int64_t SizeOfLastFullBackup = 0;
    int64_t SizeOfAllIncrementsOrLastDifferentialCopy = 0;
};

// Copies selected files and folders as a mirror, full copies or full and incremental copies.
class TJob_FilesAndFolders : public TJob {
public:
    struct TSourceSettings {
        QStringList List; // full paths of source files and folders
        TFilterType FilterType = ftNoFilters;
        QString Extensions;
    };
    struct TBackupSettings {
        TBackupType BackupType = btInc;
        int32_t PerformFullBackup_EveryCopies = 5;
        int32_t NumberFullCopiesToKeep = 10;
        bool RemoveOldBackupsBeforeStartingNewBackup = false;
    };
    struct TSpecificSettings {
        TSourceSettings Sources;
        TBackupSettings Backup;
    };

    explicit TJob_FilesAndFolders(const QString& JobName);
    TJobKind Kind() const override { return TJobKind::FilesAndFolders; }

    // Prepares the run on the calling (main) thread and starts BackupInThread on a worker
    // thread; returns at once.
    void Backup();
    // The whole run; ends with JobStatus jsNone on every path.
    void BackupInThread();
    // Deletes the job's backups from the storage: the remote job file, then the job folder.
    bool Remove();
    // Asks for the output folder and the restore point on the calling (main) thread, then starts
    // RestoreInThread on a worker thread; on every other path it leaves the job in jsNone.
    void Restore();
    // Restores the sets of restore point `ListInd` (-1 for a mirror) into `OutputPath`; ends
    // with JobStatus jsNone.
    void RestoreInThread(const QString& OutputPath, const QString& myZIPPassword, int ListInd);

    // Writes the remote file's working copy; false when it cannot be written (not reported).
    bool SaveRemoteJobFile(const QString& path, const TRemoteCatalogue& catalogue) const;
    bool SaveRemoteJobFile(const QString& path, const TRunCatalogue& catalogue) const;
    // Reads the catalogue block (and, with LoadJobSettings, the settings and schedule, the
    // schedule switched off). True without reading anything when the file is missing; throws
    // TJobFileError when it is there but cannot be read.
    bool LoadRemoteJobFile(const QString& path, bool LoadJobSettings, TRemoteCatalogue& catalogue);
    // The parser behind LoadRemoteJobFile, on plain content; throws TReadError on damage.
    void ReadRemoteJobFile(const QByteArray& plain, bool LoadJobSettings,
                           TRemoteCatalogue& catalogue);
    QByteArray RemoteJobFileContent(const TRemoteCatalogue& catalogue) const;

    TSpecificSettings Settings;
    // Patterns that limit the next restore to the paths they choose ("*" and "?", any letter
    // case; a folder chosen brings what it holds); empty: the whole point.
    QStringList RestoreOnly;
    // The stored relative path the next restore window opens on (taken by that window).
    QString RestoreStartPath;
    // The next restore leaves a stored file whose bytes do not match its hash out, instead of
    // writing the damaged copy (a file already at its place in the output stays as it was).
    bool RestoreSkipDamaged = false;

protected:
    void WriteSettingsBlock(TBinaryWriter& out) const override;
    void ReadSettingsBlock(TBinaryReader& in) override;
    void AfterSettingsLoaded() override;
};

} // namespace zembra
