// The drive-image job: its settings block and remote job file.
#include "driveimage/uJob_DriveImage.h"
#include "jobs/uJobFileFormat.h"

namespace zembra {

TJob_DriveImage::TJob_DriveImage(const QString& JobName) : TJob(JobName) {
    CanPause = false;
}

// Fields are written in the same order ReadSettingsBlock reads them, so any change must be made in
// both.
void TJob_DriveImage::WriteSettingsBlock(TBinaryWriter& out) const {
    out.List(Settings.SourceDrivesList);
    out.Bool(Settings.AutocleanOldBackups);
    out.Text(Settings.NumberOfBackupVersionsToKeep);
    out.Int32(DestinationType);
    out.Text(DestinationPath);
    out.Text(Destination_NetworkUsername);
    out.Text(Destination_NetworkPassword);
}

void TJob_DriveImage::ReadSettingsBlock(TBinaryReader& in) {
    // AppendList adds to the list, so it is emptied first to avoid duplicate drives when settings
    // are loaded again.
    Settings.SourceDrivesList.clear();
    in.AppendList(Settings.SourceDrivesList);
    Settings.AutocleanOldBackups = in.Bool();
    Settings.NumberOfBackupVersionsToKeep = in.Text();
    DestinationType = enumFromWord(in, dtNetwork);
    DestinationPath = in.Text();
    Destination_NetworkUsername = in.Text();
    Destination_NetworkPassword = in.Text();
}

void TJob_DriveImage::AfterSettingsLoaded() {
    // Set after every load, whatever the file held, so each run of this kind gets its own
    // subfolder.
    NewSubfolderIsCreatedForEachBackup = true;
}

QByteArray TJob_DriveImage::RemoteJobFileContent() const {
    // The empty callback adds no kind-specific data beyond what BuildJobFile writes.
    return BuildJobFile([](TBinaryWriter&) {});
}

bool TJob_DriveImage::SaveRemoteJobFile(const QString& path) const {
    return !WriteScrambledFile(path, RemoteJobFileContent()).failed();
}

bool TJob_DriveImage::LoadRemoteJobFile(const QString& path, bool LoadJobSettings) {
    QByteArray plain;
    // A file whose bytes cannot be read still returns true; only a parse failure throws.
    if (!ReadRemoteJobFileBytes(path, plain))
        return true;
    try {
        ReadRemoteJobFile(plain, LoadJobSettings);
    } catch (const TReadError& e) {
        throw TJobFileError(e.what());
    }
    return true;
}

void TJob_DriveImage::ReadRemoteJobFile(const QByteArray& plain, bool LoadJobSettings) {
    TBinaryReader in(plain);
    // Version and kind are read unchecked, only to move past them to the settings.
    in.Int32(); // version
    in.Int32(); // kind
    if (LoadJobSettings)
        ReadRemoteSettings(in);
}

} // namespace zembra
