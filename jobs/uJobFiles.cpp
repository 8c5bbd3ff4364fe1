// The local and remote job files: little-endian blocks, scrambled as a whole.
#include "base/uAppInfo.h"
#include "base/uBinaryStream.h"
#include "base/uEventsLog.h"
#include "base/uFormat.h"
#include "base/uTextFile.h"
#include "jobs/uJob.h"
#include "jobs/uJobFileFormat.h"
#include "platform/FileSystem.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"
#include "settings/uEncryptor.h"

namespace zembra {

namespace {

// Writes the last run's result in exactly the order readResultBlock reads it: two doubles, a bool,
// two 32-bit counts, then the log names and the history lines. Changing a field or its type on one
// side only shifts every later field of a local job file.
void writeResultBlock(TBinaryWriter& out, const TJob& job) {
    out.Double(job.LastJobResult.StartTime);
    out.Double(job.LastJobResult.EndTime);
    out.Bool(job.LastJobResult.Cancelled);
    out.Int32(job.LastJobResult.ErrorsCount);
    out.Int32(job.LastJobResult.WarningsCount);
    out.List(job.LogList);
    out.List(job.BackupHistory);
}

// Reads the fields in the order writeResultBlock writes them and assigns each one as it goes. A
// TReadError partway through leaves the earlier fields already set, and LoadLocalJobFile then
// marks the settings damaged.
void readResultBlock(TBinaryReader& in, TJob& job) {
    job.LastJobResult.StartTime = in.Double();
    job.LastJobResult.EndTime = in.Double();
    job.LastJobResult.Cancelled = in.Bool();
    job.LastJobResult.ErrorsCount = in.Int32();
    job.LastJobResult.WarningsCount = in.Int32();
    in.AppendList(job.LogList);
    in.AppendList(job.BackupHistory);
}

} // namespace

// The days are written from index 1, so DaysOfWeek needs slots 1 to 7 and DaysOfMonth slots 1 to
// 31; slot 0 is never written or read. The scheduling type goes out as a full 32-bit word.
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
    // Only the word's low byte counts, and a value above stDaysOfMonth throws TReadError, so a
    // damaged type never reaches SchedulingSettings.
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

// Lays out the version, the kind word, the result block, then the settings and schedule blocks.
// ReadLocalJobFile reads these back in the same order.
QByteArray TJob::LocalJobFileContent() const {
    return BuildJobFile([this](TBinaryWriter& out) { writeResultBlock(out, *this); });
}

// Nothing is written when the damaged file cannot be set aside first. The job's damage flags stay
// as they are on either failure, so the next save tries again to keep the old file.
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
    // The flags are cleared only after the write succeeds, since only then does the file on disk
    // hold readable settings.
    SettingsDamaged = false;
    SettingsDamage.clear();
    KindUnknown = false;
    // The result is that of the own options file: a job file written while its options file fails
    // still gives false.
    return SaveOwnOptions(path);
}

// Records the options path even when no such file exists, so that SaveOwnOptions and
// OwnOptionsFollowName later compare against the file this job was loaded with.
void TJob::LoadOwnOptions(const QString& jobFilePath) {
    const IFileSystem& fs = *Platform::current().fileSystem;
    const QString path = JobOwnOptionsPath(jobFilePath);
    // Reset first, so a reload never keeps the options of a previous file.
    OwnOptions = {};
    SetOwnOptionsFile(path);
    m_ownOptionsDamaged = false;
    DirectoryEntry entry;
    if (!fs.entryInfo(path, entry))
        return; // none: the program's options apply, as they always did
    // Only a small plain file is read: a link may lead anywhere, a device never ends.
    constexpr qint64 kMaxSize = 64 * 1024;
    QString problem;
    // The limit is 65536 bytes: a file of 65537 bytes counts as damaged without being read.
    if (entry.isLink() || entry.isDirectory() || entry.size > kMaxSize) {
        problem = TranslateText(QStringLiteral("It is not a plain file of settings."));
    } else {
        QByteArray content;
        if (const SystemError e = fs.readWholeFile(path, content); e.failed())
            problem = e.text;
        else
            problem = ParseJobOwnOptions(content, OwnOptions);
    }
    // An empty problem means ParseJobOwnOptions filled OwnOptions from a sound file.
    if (problem.isEmpty())
        return;
    // Cleared again because a read error leaves whatever was there. The damage flag makes the next
    // SaveOwnOptions keep this file aside rather than overwrite it.
    OwnOptions = {};
    m_ownOptionsDamaged = true;
    AddEvent(Format(TranslateText(QStringLiteral("The own options of the job \"%s\" could not be "
                                                 "read; the program's options apply.")),
                    {stJobName}) +
             QLatin1Char(' ') + JobFileDamageText(path, problem));
}

// Returns true when the file at the job's options path matches OwnOptions afterwards: deleted when
// none are set, written or left as it is otherwise.
bool TJob::SaveOwnOptions(const QString& jobFilePath) {
    IFileSystem& fs = *Platform::current().fileSystem;
    const QString path = JobOwnOptionsPath(jobFilePath);
    const auto translate = [this](const QString& t) { return TranslateText(t); };
    // Only the file the damage was found in counts. When it cannot be kept aside, the save still
    // succeeds if no options are set, since nothing needs writing; the damage flag then stays set.
    if (m_ownOptionsDamaged && OwnOptionsFile() == path) {
        // What the damaged file holds may be recovered by hand: kept aside, never written over.
        if (!KeepDamagedFileAsideBeforeSave(path, translate))
            return !OwnOptions.Any();
        m_ownOptionsDamaged = false;
    }
    if (!OwnOptions.Any()) {
        // A file of options this job no longer sets would apply them again at the next load.
        DirectoryEntry entry;
        // Either check finding the path is enough to try a delete; when neither does, there is
        // nothing to remove and the save succeeds.
        if (fs.entryInfo(path, entry) || fs.fileExists(path)) {
            if (fs.deleteFile(path).failed()) {
                AddEvent(translate(QStringLiteral("Error: unable to remove the file:")) + path);
                return false;
            }
        }
    } else {
        const QByteArray content = JobOwnOptionsContent(OwnOptions);
        // A run saves its job file at its end: the options file is written only when it changes.
        DirectoryEntry entry;
        QByteArray onDisk;
        // The size is compared before reading, so a file of another length is never read. A link
        // or a directory never counts as the same.
        const bool same = fs.entryInfo(path, entry) && !entry.isLink() && !entry.isDirectory() &&
                          entry.size == content.size() &&
                          !fs.readWholeFile(path, onDisk).failed() && onDisk == content;
        if (!same && fs.replaceFileContent(path, content).failed()) {
            AddEvent(translate(QStringLiteral("Unable to save the settings. Please check the "
                                              "possibility to write to the file:")) +
                     QLatin1Char(' ') + path);
            return false;
        }
    }
    // Recorded only on success, so a failed save leaves OwnOptionsFile at the earlier path.
    SetOwnOptionsFile(path);
    return true;
}

// The path is kept under m_ownOptionsLock and returned as a QString copied while the lock is held.
QString TJob::OwnOptionsFile() const {
    const std::lock_guard guard(m_ownOptionsLock);
    return m_ownOptionsFile;
}

void TJob::SetOwnOptionsFile(const QString& path) {
    const std::lock_guard guard(m_ownOptionsLock);
    m_ownOptionsFile = path;
}

// For a job renamed from "Docs" to "Work": the old file "Docs.kwd.options" is rewritten as
// "Work.kwd.options". The old one is deleted, or kept aside when damaged, only once "Docs.kwd" is
// gone.
bool TJob::OwnOptionsFollowName() {
    IFileSystem& fs = *Platform::current().fileSystem;
    const QString jobFile = LocalJobFilePath(stJobName);
    const QString old = OwnOptionsFile();
    // Nothing moves when no options file was ever recorded, when it already matches the name, or
    // before the new name's job file exists.
    if (old.isEmpty() || old == JobOwnOptionsPath(jobFile) || !fs.fileExists(jobFile))
        return true;
    const bool oldDamaged = m_ownOptionsDamaged;
    // The damaged file lies under the old name; the new one is written from what the job holds.
    m_ownOptionsDamaged = false;
    const bool saved = SaveOwnOptions(jobFile);
    // The old name's file belongs to no job once no job file is there.
    DirectoryEntry entry;
    const QString oldJobFile = JobFileOfOwnOptions(old);
    // Only a path ending in ".options" maps to a job file. The old entry must still exist for it
    // to be removed.
    if (!oldJobFile.isEmpty() && !fs.fileExists(oldJobFile) && fs.entryInfo(old, entry)) {
        if (oldDamaged)
            KeepDamagedFileAsideBeforeSave(old,
                                           [this](const QString& t) { return TranslateText(t); });
        else if (fs.deleteFile(old).failed())
            AddEvent(TranslateText(QStringLiteral("Error: unable to remove the file:")) + old);
    }
    return saved;
}

// "Docs" gives "Docs.kwd" in the application's directory.
QString LocalJobFilePath(const QString& jobName) {
    return JoinPath(ApplicationDirectory(), jobName + QStringLiteral(".kwd"));
}

QString SettingsDamagedMessage(const TJob& job) {
    QString text = Format(job.TranslateText(QStringLiteral(
                              "The settings of the job \"%s\" could not be read. Open the job and "
                              "save it again.")),
                          {job.stJobName});
    if (!job.SettingsDamage.isEmpty())
        text += QLatin1Char(' ') + job.SettingsDamage;
    return text;
}

QString JobFileDamageText(const QString& path, const QString& damage) {
    return path + QStringLiteral(": ") + damage;
}

// Code 2 means the file could not be opened; code 1 means its check failed or its fields could not
// be read. A missing file returns false without marking damage or loading own options.
bool TJob::LoadLocalJobFile(const QString& path) {
    if (!Platform::current().fileSystem->fileExists(path))
        return false;
    const TScrambledRead file = ReadScrambledFile(path);
    QString code;
    QString damage;
    if (!file.Opened) {
        code = QStringLiteral("Error loading job \"%s\". Code: 2");
        damage = file.Error.text;
    } else {
        if (!file.Ok) {
            code = QStringLiteral("Error loading job \"%s\". Code: 1");
            damage = file.Error.text;
        }
        // A file with bytes added after its check still matched it: its settings are shown,
        // though the job does not run. Content that failed its check is not read at all.
        if (file.Ok || file.Check == TContentCheck::BytesAfter) {
            try {
                // The check may have failed while the plain bytes are still read. The first damage
                // text found, the check's, is kept over the read error's.
                ReadLocalJobFile(file.Plain);
            } catch (const TReadError&) {
                code = QStringLiteral("Error loading job \"%s\". Code: 1");
                if (damage.isEmpty())
                    damage = TranslateText(
                        QStringLiteral("The file is damaged: its fields cannot be read."));
            }
        }
    }
    // Own options are loaded for every existing file, damaged or not, so they stay tied to this
    // path.
    LoadOwnOptions(path);
    SettingsDamaged = !code.isEmpty();
    SettingsDamage = SettingsDamaged ? JobFileDamageText(path, damage) : QString();
    if (!SettingsDamaged)
        return true;
    AddEvent(Format(TranslateText(code), {stJobName}));
    AddEvent(SettingsDamagedMessage(*this));
    return false;
}

// The reader must already stand past the header. This layout has no result block.
void TJob::ReadRemoteSettings(TBinaryReader& in) {
    ReadSettingsBlock(in);
    ReadScheduleBlock(in);
    AfterSettingsLoaded();
    // Set after AfterSettingsLoaded, so that call still sees the file's type. A remote copy always
    // ends up with scheduling disabled.
    SchedulingSettings.SchedulingType = stDisabled;
}

void TJob::ReadLocalJobFile(const QByteArray& plain) {
    TBinaryReader in(plain);
    const int32_t version = in.Int32();
    // A version 3 file goes straight to the result block; from version 4 on, the kind word is
    // skipped unread. No version is refused.
    if (version >= kFirstVersionWithKind)
        in.Int32();
    readResultBlock(in, *this);
    ReadSettingsBlock(in);
    ReadScheduleBlock(in);
    AfterSettingsLoaded();
}

} // namespace zembra
