// The files-and-folders job's settings block and its remote job file with the catalogue.
#include "engine/uJob_FilesAndFolders.h"
#include "jobs/uJobFileFormat.h"

namespace zembra {

namespace {

// Writes a count and then one text per line, the same layout as out.List. That is why the
// TRunCatalogue writer can put Files where the other writer puts PreviousLocalFilesList, and the
// reader still takes it back with in.List.
void writeLines(TBinaryWriter& out, const TLineStore& lines) {
    out.Int32(int32_t(lines.size()));
    for (qsizetype i = 0; i < lines.size(); ++i)
        out.TextFromUtf8(lines.utf8At(i));
}

// The field order here is the catalogue block's format. readCatalogueBlock reads the same six
// fields in this order, and the TRunCatalogue overload must produce the same bytes field for
// field.
void writeCatalogueBlock(TBinaryWriter& out, const TRemoteCatalogue& c) {
    out.List(c.MainBackupList);
    out.List(c.PreviousLocalFilesList);
    writeLines(out, c.PreviousLocalFilesTimeList);
    out.List(c.PreviousLocalDirsList);
    out.Int64(c.SizeOfLastFullBackup);
    out.Int64(c.SizeOfAllIncrementsOrLastDifferentialCopy);
}

// Produces the same layout as the TRemoteCatalogue overload. Each moment is turned into its time
// text only as it is written, so a full list of time texts is never held in memory.
void writeCatalogueBlock(TBinaryWriter& out, const TRunCatalogue& c) {
    out.List(c.MainBackupList);
    writeLines(out, c.Files);
    // The count comes from FileTimesMs, which is kept line for line with Files. The time list
    // therefore has as many entries as the file list written just before it.
    out.Int32(int32_t(c.FileTimesMs.size()));
    for (const qint64 ms : c.FileTimesMs)
        out.Text(c.TimeText(ms));
    out.List(c.Dirs);
    out.Int64(c.SizeOfLastFullBackup);
    out.Int64(c.SizeOfAllIncrementsOrLastDifferentialCopy);
}

void readCatalogueBlock(TBinaryReader& in, TRemoteCatalogue& c) {
    c.MainBackupList = in.List();
    c.PreviousLocalFilesList = in.List();
    // Cleared first because ListTexts appends through the callback. A catalogue read into twice
    // would otherwise keep the earlier times in front of the new ones.
    c.PreviousLocalFilesTimeList.clear();
    in.ListTexts([&c](const QString& text) { c.PreviousLocalFilesTimeList.append(text); });
    c.PreviousLocalDirsList = in.List();
    c.SizeOfLastFullBackup = in.Int64();
    c.SizeOfAllIncrementsOrLastDifferentialCopy = in.Int64();
}

} // namespace

// A new job makes a subfolder per backup until loaded settings switch that off in
// AfterSettingsLoaded.
TJob_FilesAndFolders::TJob_FilesAndFolders(const QString& JobName) : TJob(JobName) {
    NewSubfolderIsCreatedForEachBackup = true;
}

// The write order is the settings block's format. ReadSettingsBlock must read the same fields,
// with the same widths, in exactly this order.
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
    // AppendList adds to the current source list rather than replacing it.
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
    // Only the btSync type writes into one folder; every other backup type gets a new subfolder
    // for each run.
    NewSubfolderIsCreatedForEachBackup = Settings.Backup.BackupType != btSync;
}

QByteArray TJob_FilesAndFolders::RemoteJobFileContent(const TRemoteCatalogue& catalogue) const {
    return BuildJobFile([&](TBinaryWriter& out) { writeCatalogueBlock(out, catalogue); });
}

bool TJob_FilesAndFolders::SaveRemoteJobFile(const QString& path,
                                             const TRemoteCatalogue& catalogue) const {
    return WriteJobFile(path, [&](TBinaryWriter& out) { writeCatalogueBlock(out, catalogue); });
}

bool TJob_FilesAndFolders::SaveRemoteJobFile(const QString& path,
                                             const TRunCatalogue& catalogue) const {
    return WriteJobFile(path, [&](TBinaryWriter& out) { writeCatalogueBlock(out, catalogue); });
}

bool TJob_FilesAndFolders::LoadRemoteJobFile(const QString& path, bool LoadJobSettings,
                                             TRemoteCatalogue& catalogue) {
    if (LoadJobSettings) {
        // Settings are taken only from a file whose check was seen to match first.
        QByteArray plain;
        // When ReadRemoteJobFileBytes gives false, the result is still true and the catalogue is
        // left as passed in.
        if (!ReadRemoteJobFileBytes(path, plain))
            return true;
        try {
            ReadRemoteJobFile(plain, LoadJobSettings, catalogue);
        } catch (const TReadError& e) {
            // A TReadError becomes TJobFileError, so a damaged file reaches callers as the one
            // exception type the header promises.
            throw TJobFileError(e.what());
        }
        return true;
    }
    // No file at all means no catalogue to read: the result is true and the catalogue is left
    // untouched.
    if (!Platform::current().fileSystem->fileExists(path))
        return true;
    // The catalogue alone is read as it comes, never held whole as well (tens of megabytes
    // for many files); it is kept only once the whole file has matched its check.
    TRemoteCatalogue read;
    TScrambledRead file;
    try {
        // Parses while the file is read. Versions from kFirstVersionWithKind on carry one more
        // 32-bit field after the version, which is read and dropped.
        file = ReadScrambledFile(path, [&read](TBinaryReader& in) {
            const int32_t version = in.Int32();
            if (version >= kFirstVersionWithKind)
                in.Int32();
            readCatalogueBlock(in, read);
        });
    } catch (const TReadError& e) {
        throw TJobFileError(e.what());
    }
    // A check that fails after parsing still throws. The parsed `read` is dropped, so the caller's
    // catalogue is never half replaced.
    if (!file.Ok)
        throw TJobFileError(file.Error.text.toStdString());
    // Moved in only after the whole file has matched its check.
    catalogue = std::move(read);
    return true;
}

void TJob_FilesAndFolders::ReadRemoteJobFile(const QByteArray& plain, bool LoadJobSettings,
                                             TRemoteCatalogue& catalogue) {
    // Same header handling as the streaming path in LoadRemoteJobFile: the version, an optional
    // 32-bit field, then the catalogue. The settings follow only when LoadJobSettings asks for
    // them.
    TBinaryReader in(plain);
    const int32_t version = in.Int32();
    if (version >= kFirstVersionWithKind)
        in.Int32();
    readCatalogueBlock(in, catalogue);
    if (LoadJobSettings)
        ReadRemoteSettings(in);
}

} // namespace zembra
