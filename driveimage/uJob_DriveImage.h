#pragma once

#include "jobs/uJob.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zembra {

// Has the system imaging tool image whole drives.
class TJob_DriveImage : public TJob {
public:
    struct TSpecificSettings {
        QStringList SourceDrivesList;
        bool AutocleanOldBackups = false;
        QString NumberOfBackupVersionsToKeep = QStringLiteral("3");
    };

    explicit TJob_DriveImage(const QString& JobName);
    TJobKind Kind() const override { return TJobKind::DriveImage; }

    // Prepares the run on the calling (main) thread and starts BackupInThread on a worker
    // thread; returns at once.
    void Backup();
    // The whole run: the imaging tool started, its output sorted into the log, errors and
    // progress, cancelled through "stop job", old versions cleaned up; ends in jsNone.
    void BackupInThread();
    // Deletes the job's images on the storage (with the storage copy of the job file); true
    // when the delete command was launched.
    bool Remove();
    // Checks that the storage can be reached, then shows the restore guide.
    void Restore();

    bool SaveRemoteJobFile(const QString& path) const;
    bool LoadRemoteJobFile(const QString& path, bool LoadJobSettings);
    void ReadRemoteJobFile(const QByteArray& plain, bool LoadJobSettings);
    QByteArray RemoteJobFileContent() const;

    TSpecificSettings Settings;

protected:
    void WriteSettingsBlock(TBinaryWriter& out) const override;
    void ReadSettingsBlock(TBinaryReader& in) override;
    void AfterSettingsLoaded() override;
};

} // namespace zembra
