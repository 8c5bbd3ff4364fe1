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
