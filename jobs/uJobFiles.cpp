// The local and remote job files: little-endian blocks, scrambled as a whole.
#include "core/uEventsLog.h"
#include "core/uFormat.h"
#include "core/uTextFile.h"
#include "jobs/uBinaryStream.h"
#include "jobs/uJob.h"
#include "platform/Platform.h"
#include "settings/encryptor.h"

namespace zembra {

namespace {

constexpr int32_t kJobFileVersion = 5;
// Files before this version carry no kind word.
constexpr int32_t kFirstVersionWithKind = 4;

// An enumeration stored in a 32-bit word is taken from its low byte; a value outside the
// enumeration means the file is damaged.
template <typename Enum>
Enum enumFromByte(uint8_t value, Enum last) {
    if (value > uint8_t(last))
        throw TReadError("enumeration out of range");
    return Enum(value);
}

template <typename Enum>
Enum enumFromWord(TBinaryReader& in, Enum last) {
    return enumFromByte(uint8_t(in.Int32() & 0xFF), last);
}

void writeResultBlock(TBinaryWriter& out, const TJob& job) {
    out.Double(job.LastJobResult.StartTime);
    out.Double(job.LastJobResult.EndTime);
    out.Bool(job.LastJobResult.Cancelled);
    out.Int32(job.LastJobResult.ErrorsCount);
    out.Int32(job.LastJobResult.WarningsCount);
    out.List(job.LogList);
    out.List(job.BackupHistory);
}

void readResultBlock(TBinaryReader& in, TJob& job) {
    job.LastJobResult.StartTime = in.Double();
    job.LastJobResult.EndTime = in.Double();
    job.LastJobResult.Cancelled = in.Bool();
    job.LastJobResult.ErrorsCount = in.Int32();
    job.LastJobResult.WarningsCount = in.Int32();
    in.AppendList(job.LogList);
    in.AppendList(job.BackupHistory);
}

void writeCatalogueBlock(TBinaryWriter& out, const TRemoteCatalogue& c) {
    out.List(c.MainBackupList);
    out.List(c.PreviousLocalFilesList);
    out.List(c.PreviousLocalFilesTimeList);
    out.List(c.PreviousLocalDirsList);
    out.Int64(c.SizeOfLastFullBackup);
    out.Int64(c.SizeOfAllIncrementsOrLastDifferentialCopy);
}

void readCatalogueBlock(TBinaryReader& in, TRemoteCatalogue& c) {
    c.MainBackupList = in.List();
    c.PreviousLocalFilesList = in.List();
    c.PreviousLocalFilesTimeList = in.List();
    c.PreviousLocalDirsList = in.List();
    c.SizeOfLastFullBackup = in.Int64();
    c.SizeOfAllIncrementsOrLastDifferentialCopy = in.Int64();
}

// Reads a remote file whole. False when it is not there; throws when it is there but unreadable.
bool readRemote(const QString& path, QByteArray& plain) {
    IFileSystem& fs = *Platform::current().fileSystem;
    if (!fs.fileExists(path))
        return false;
    TScrambledRead file = ReadScrambledFile(path);
    if (!file.Ok)
        throw TJobFileError(file.Error.text.toStdString());
    plain = std::move(file.Plain);
    return true;
}

} // namespace

template <typename Middle>
QByteArray TJob::BuildJobFile(Middle&& middle, qsizetype middleSize) const {
    TBinaryWriter out;
    // The settings and the timetable that follow the middle block are small.
    out.Reserve(middleSize + 4096);
    out.Int32(kJobFileVersion);
    out.Int32(KindWord());
    middle(out);
    WriteSettingsBlock(out);
    WriteScheduleBlock(out);
    return out.TakeBytes();
}

void TJob::WriteScheduleBlock(TBinaryWriter& out) const {
    const TSchedulingSettings& s = SchedulingSettings;
    out.Int32(s.SchedulingType);
    for (int d = 1; d <= 7; ++d)
        out.Bool(s.DaysOfWeek[d]);
    for (int d = 1; d <= 31; ++d)
        out.Bool(s.DaysOfMonth[d]);
    out.List(s.TimeTable);
    out.Double(s.LastModificationDateTime);
    out.Bool(s.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed);
    out.Bool(s.ShutdownPCInTheEnd);
}

void TJob::ReadScheduleBlock(TBinaryReader& in) {
    TSchedulingSettings& s = SchedulingSettings;
    s.SchedulingType = enumFromWord(in, stDaysOfMonth);
    for (int d = 1; d <= 7; ++d)
        s.DaysOfWeek[d] = in.Bool();
    for (int d = 1; d <= 31; ++d)
        s.DaysOfMonth[d] = in.Bool();
    in.AppendList(s.TimeTable);
    s.LastModificationDateTime = in.Double();
    s.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed = in.Bool();
    s.ShutdownPCInTheEnd = in.Bool();
}

QByteArray TJob::LocalJobFileContent() const {
    return BuildJobFile([this](TBinaryWriter& out) { writeResultBlock(out, *this); });
}

bool TJob::SaveLocalJobFile(const QString& path) {
    // What the damaged file still holds may be recovered by hand; it is never written over.
    if (SettingsDamaged && !KeepDamagedFileAsideBeforeSave(
                               path, [this](const QString& t) { return TranslateText(t); }))
        return false;
    if (WriteScrambledFile(path, LocalJobFileContent()).failed()) {
        AddEvent(TranslateText(QStringLiteral("Unable to save the settings. Please check the "
                                              "possibility to write to the file:")) +
                 QLatin1Char(' ') + path);
        return false;
    }
    SettingsDamaged = false;
    return true;
}

QString SettingsDamagedMessage(const TJob& job) {
    return Format(job.TranslateText(QStringLiteral(
                      "The settings of the job \"%s\" could not be read. Open the job and save "
                      "it again.")),
                  {job.stJobName});
}

bool TJob::LoadLocalJobFile(const QString& path) {
    if (!Platform::current().fileSystem->fileExists(path))
        return false;
    const TScrambledRead file = ReadScrambledFile(path);
    QString code;
    if (!file.Opened) {
        code = QStringLiteral("Error loading job \"%s\". Code: 2");
    } else {
        try {
            if (!file.Ok)
                throw TReadError("unreadable");
            ReadLocalJobFile(file.Plain);
        } catch (const TReadError&) {
            code = QStringLiteral("Error loading job \"%s\". Code: 1");
        }
    }
    SettingsDamaged = !code.isEmpty();
    if (!SettingsDamaged)
        return true;
    AddEvent(Format(TranslateText(code), {stJobName}));
    AddEvent(SettingsDamagedMessage(*this));
    return false;
}

void TJob::ReadLocalJobFile(const QByteArray& plain) {
    TBinaryReader in(plain);
    const int32_t version = in.Int32();
    if (version >= kFirstVersionWithKind)
        in.Int32();
    readResultBlock(in, *this);
    ReadSettingsBlock(in);
    ReadScheduleBlock(in);
    AfterSettingsLoaded();
}

void TJob_FilesAndFolders::WriteSettingsBlock(TBinaryWriter& out) const {
    out.List(Settings.Sources.List);
    out.Byte(Settings.Sources.FilterType);
    out.Text(Settings.Sources.Extensions);
    out.Text(DestinationPath);
    out.Text(Destination_NetworkUsername);
    out.Text(Destination_NetworkPassword);
    out.Int32(DestinationType);
    out.Int32(Settings.Backup.BackupType);
    out.Int32(Settings.Backup.PerformFullBackup_EveryCopies);
    out.Int32(Settings.Backup.NumberFullCopiesToKeep);
    out.Bool(Settings.Backup.RemoveOldBackupsBeforeStartingNewBackup);
}

void TJob_FilesAndFolders::ReadSettingsBlock(TBinaryReader& in) {
    in.AppendList(Settings.Sources.List);
    Settings.Sources.FilterType = enumFromByte(in.Byte(), ftExclude);
    Settings.Sources.Extensions = in.Text();
    DestinationPath = in.Text();
    Destination_NetworkUsername = in.Text();
    Destination_NetworkPassword = in.Text();
    DestinationType = enumFromWord(in, dtNetwork);
    Settings.Backup.BackupType = enumFromWord(in, btInc);
    Settings.Backup.PerformFullBackup_EveryCopies = in.Int32();
    Settings.Backup.NumberFullCopiesToKeep = in.Int32();
    Settings.Backup.RemoveOldBackupsBeforeStartingNewBackup = in.Bool();
}

void TJob_FilesAndFolders::AfterSettingsLoaded() {
    NewSubfolderIsCreatedForEachBackup = Settings.Backup.BackupType != btSync;
}

QByteArray TJob_FilesAndFolders::RemoteJobFileContent(const TRemoteCatalogue& catalogue) const {
    const qsizetype size = TBinaryWriter::ListSize(catalogue.MainBackupList) +
                           TBinaryWriter::ListSize(catalogue.PreviousLocalFilesList) +
                           TBinaryWriter::ListSize(catalogue.PreviousLocalFilesTimeList) +
                           TBinaryWriter::ListSize(catalogue.PreviousLocalDirsList) + 16;
    return BuildJobFile([&](TBinaryWriter& out) { writeCatalogueBlock(out, catalogue); }, size);
}

bool TJob_FilesAndFolders::SaveRemoteJobFile(const QString& path,
                                             const TRemoteCatalogue& catalogue) const {
    return !WriteScrambledFile(path, RemoteJobFileContent(catalogue)).failed();
}

bool TJob_FilesAndFolders::LoadRemoteJobFile(const QString& path, bool LoadJobSettings,
                                             TRemoteCatalogue& catalogue) {
    QByteArray plain;
    if (!readRemote(path, plain))
        return true;
    try {
        ReadRemoteJobFile(plain, LoadJobSettings, catalogue);
    } catch (const TReadError& e) {
        throw TJobFileError(e.what());
    }
    return true;
}

void TJob_FilesAndFolders::ReadRemoteJobFile(const QByteArray& plain, bool LoadJobSettings,
                                             TRemoteCatalogue& catalogue) {
    TBinaryReader in(plain);
    const int32_t version = in.Int32();
    if (version >= kFirstVersionWithKind)
        in.Int32();
    readCatalogueBlock(in, catalogue);
    if (LoadJobSettings) {
        ReadSettingsBlock(in);
        ReadScheduleBlock(in);
        AfterSettingsLoaded();
        // A job opened from the storage starts unscheduled; its days and times stay.
        SchedulingSettings.SchedulingType = stDisabled;
    }
}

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
    NewSubfolderIsCreatedForEachBackup = true;
}

QByteArray TJob_DriveImage::RemoteJobFileContent() const {
    return BuildJobFile([](TBinaryWriter&) {});
}

bool TJob_DriveImage::SaveRemoteJobFile(const QString& path) const {
    return !WriteScrambledFile(path, RemoteJobFileContent()).failed();
}

bool TJob_DriveImage::LoadRemoteJobFile(const QString& path, bool LoadJobSettings) {
    QByteArray plain;
    if (!readRemote(path, plain))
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
    in.Int32(); // version
    in.Int32(); // kind
    if (LoadJobSettings) {
        ReadSettingsBlock(in);
        ReadScheduleBlock(in);
        AfterSettingsLoaded();
        SchedulingSettings.SchedulingType = stDisabled;
    }
}

} // namespace zembra
