#pragma once

#include "engine/uDestination.h"
#include "engine/uFolderLister.h"
#include "engine/uJobRun.h"
#include "engine/uJob_FilesAndFolders.h"
#include "engine/uScan.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace zembra {

// "0.49 KB", "1024 KB", "1.5 MB": the size of a run's copies in the closing line.
QString SizeText(int64_t size, const QLocale& locale);

// One backup run of a files-and-folders job, on its worker thread: the state that lives for
// the run and its steps, from connecting to the destination to handing the job back idle.
class TBackupRun : private TJobRun {
public:
    explicit TBackupRun(TJob_FilesAndFolders& job);
    // The whole run; leaves JobStatus jsNone on every path.
    void Execute();

private:
    void LogSeparator();
    void LogWarning(const QString& text);

    // Steps 1 to 4: false when the destination could not be reached.
    bool Connect();
    void EndAfterFailedConnection();
    void PrepareTempFolder();
    void FetchCatalogue();
    void CheckCatalogueAndStartFlag();
    void ChooseKindAndPrepareSet();
    // The job folder, the start flag naming the set, then the set folder.
    void MakeSet();
    // Set folders that neither the catalogue nor the start flag names go as cancelled sets do.
    void PutAsideUnlistedSets();
    // Why the next set must be full although an incremental one is due: the catalogue was not
    // read from its current file, or a set of the current chain is damaged. Empty when sound.
    QString ChainDamage() const;
    void ApplyRetention();
    void RemoveOldSets(bool beforeRun);
    void BackupSources();
    void BackupSource(const QString& line);
    void StartListingAhead();
    void SaveCatalogue();
    // The steps after a connection was made, each unless the run is cancelling.
    void Steps();
    void Finish();
    // A local working file of the run; a failure to write it ends the run.
    void WriteLocalList(const QString& name, const QStringList& lines);
    void WriteLocalList(const QString& name, const std::function<void(TTextFileWriter&)>& lines);

    QDateTime m_start;
    QString m_jobFolder;
    QString m_connectionError;
    QString m_setFolder;
    QString m_tempJobFolder;
    QString m_workingCopy;
    QString m_remoteJobFile;
    TRunKind m_kind = TRunKind::Mirror;
    QStringList m_mainBackupList;
    TRunLists m_lists;
    std::unique_ptr<TFolderFilter> m_filter;
    // The first folder source, listed from the start of the run on.
    QString m_aheadFolder;
    std::unique_ptr<TFolderLister> m_aheadLister;
    std::unique_ptr<TSourceScanner> m_scanner;
    int64_t m_sizeOfLastFullBackup = 0;
    int64_t m_sizeOfIncrements = 0;
    QStringList m_startFlagList;
    QStringList m_removalList;
    bool m_remoteFetched = false;
    // Where the catalogue came from (TStorageCatalogue::TSource), and whether the remote job
    // file on the storage is damaged.
    uint8_t m_catalogueSource = 0;
    bool m_currentCatalogueDamaged = false;
    bool m_previousCancelled = false;
    // A mirror whose last run was interrupted, brought up to date from the catalogue of the run
    // before: what the interrupted run copied and the sources no longer hold is removed.
    bool m_mirrorUnsettled = false;
    TDestinationGuard m_destination;
    bool m_removePrevious = false;
    QString m_startFlagName;
    int m_incrementsSinceFull = -1;
};

} // namespace zembra
