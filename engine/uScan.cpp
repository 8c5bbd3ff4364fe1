/*
 * Walks the backup sources to count, copy and list their files into a set folder, and for a mirror
 * removes the copies whose sources are gone. TFolderFilter holds the folder rules that both
 * CountSourcesToCopy (through TSourceCount) and TSourceScanner apply, so a count and a run skip
 * the same folders. A file is unchanged when the last run's list holds its relative path with the
 * same time text; every other file is copied and recorded in the run's lists. The scanner's
 * constructor sizes PreviousFileSeen, the walks of BackupFolderSource and BackupFileSource set its
 * flags and fill m_unreadable and m_unlistedFolders, and DeletionPass and RemoveStrays read all
 * three afterwards. A destination that stops accepting files pauses the run or cancels it, as
 * DestinationNotAccepting decides.
 */
#include "engine/uScan.h"

#include "engine/uFolderLister.h"
#include "engine/uJobRun.h"
#include "engine/uJob_FilesAndFolders.h"
#include "jobs/uJobLogs.h"
#include "platform/FileSystem.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"
#include "platform/SystemLanguage.h"

#include <vector>

namespace zembra {

namespace {

// Paths here use the Windows dialect throughout: every folder test and key is built with this
// separator.
const QChar kBackslash = QLatin1Char('\\');

// True only when the value was not in the set yet, judged by the change in size, so a single call
// both tests and records a folder's (device, inode).
template <typename Set, typename Value>
bool Insert(Set& set, const Value& value) {
    const auto size = set.size();
    set.insert(value);
    return set.size() != size;
}

// Drops every trailing backslash, so "C:\Temp\\" and "C:\Temp" compare equal; a drive root "C:\"
// becomes "C:".
QString withoutTrailingBackslash(QString path) {
    while (path.endsWith(kBackslash))
        path.chop(1);
    return path;
}

} // namespace

// The temp folder, the job's own folder under the destination and the excluded folders are stored
// lower-cased and without a trailing backslash, so the checks below compare them by plain equality
// against a lower-cased path.
TFolderFilter::TFolderFilter(const TJob_FilesAndFolders& job)
    : m_skipHidden(job.JobOptions.Processing.SkipHiddenSystemFiles),
      m_tempFolder(withoutTrailingBackslash(job.JobOptions.General.PathForTempFiles.toLower())),
      m_jobFolder(
          withoutTrailingBackslash(CombinePath(job.DestinationPath, job.stJobName).toLower())) {
    for (const QString& dir : job.JobOptions.ExcludedDirs)
        m_excludedDirs.insert(withoutTrailingBackslash(dir.toLower()));
    m_own.Take(*Platform::current().fileSystem, job);
}

// The device and inode catch the job's folders under any name; the path test is the fallback.
// Lengths are compared first so that most entries cost no string building: with folder
// "D:\Backups\" (11) and name "MyJob" (5), only a 16-character job folder is compared.
bool TFolderFilter::IsOwnFolder(const QString& folder, const DirectoryEntry& entry) const {
    return m_own.Contains(entry.device, entry.inode) ||
           (folder.size() + entry.name.size() == m_jobFolder.size() &&
            (folder + entry.name).toLower() == m_jobFolder);
}

// Three ways out: the folder's full path is excluded, a "%anypath%\" entry names it anywhere (an
// entry "%anypath%\cache" skips every folder called cache), or it is the temp folder.
bool TFolderFilter::IsExcluded(const QString& folder, const QString& name) const {
    const QString full = (folder + name).toLower();
    return m_excludedDirs.contains(full) ||
           m_excludedDirs.contains((QStringLiteral("%anypath%\\") + name).toLower()) ||
           full == m_tempFolder;
}

// A source line ending in "*" is a folder; any other line is a file and gives an empty result. The
// last two characters are cut, so "C:\Data\*" gives "C:\Data", while "C:\*" gives "C:", which gets
// its backslash back as "C:\".
QString FolderOfSource(const QString& line) {
    if (!line.endsWith(QLatin1Char('*')))
        return {};
    QString folder = line;
    if (folder.size() > 2)
        folder.chop(2);
    if (folder.size() == 2)
        folder += kBackslash;
    return folder;
}

// The lambda holds the filter by reference, so the filter must outlive the returned lister. The
// start folder is given with its trailing backslash.
std::unique_ptr<TFolderLister> StartListing(IFileSystem& fs, const TFolderFilter& filter,
                                            const QString& folder) {
    auto lister = std::make_unique<TFolderLister>(
        fs, [&filter](const QString& parent, const DirectoryEntry& entry) {
            return filter.Descends(parent, entry);
        });
    lister->Start(folder.endsWith(kBackslash) ? folder : folder + kBackslash);
    return lister;
}

namespace {

// The walk of CountSourcesToCopy: the scanner's decisions without its copies.
class TSourceCount {
public:
    // Times are turned into text with the current language's locale, the form the last run's time
    // list is compared in.
    TSourceCount(const TJob_FilesAndFolders::TSourceSettings& sources, TRunKind kind,
                 const TRunLists& lists, const TFolderFilter& filter, const std::atomic<bool>& stop)
        : m_fs(*Platform::current().fileSystem), m_sources(sources), m_kind(kind), m_lists(lists),
          m_filter(filter), m_stop(stop), m_timeText(Platform::current().language->locale()) {}

    // The set of walked folders starts anew for each source and holds the source itself, so a
    // folder met again under it is not counted twice.
    bool Folder(const QString& folder) {
        m_walked.clear();
        DirectoryEntry self;
        if (m_fs.entryInfo(ExtendedLengthPath(folder, true), self))
            m_walked.insert({self.device, self.inode});
        return Walk(folder, TSourceScanner::RelativeRoot(folder));
    }

    // A file source is counted under its bare name, the relative path its copy gets; a path that
    // is gone or is a folder counts nothing.
    void File(const QString& file) {
        DirectoryEntry entry;
        if (m_fs.entryInfo(ExtendedLengthPath(file, false), entry) && !entry.isDirectory())
            Consider(file.mid(file.lastIndexOf(kBackslash) + 1), entry);
    }

    // This walk's totals only; CountSourcesToCopy adds them to the caller's.
    int64_t Files = 0;
    int64_t Bytes = 0;

private:
    // Returns false only when the stop flag is set; a folder that cannot be listed counts nothing
    // and the walk goes on with its siblings.
    bool Walk(QString folder, QString relative) {
        if (m_stop.load())
            return false;
        if (!folder.endsWith(kBackslash))
            folder += kBackslash;
        if (!relative.isEmpty() && !relative.endsWith(kBackslash))
            relative += kBackslash;
        std::vector<DirectoryEntry> entries;
        // A folder that cannot be listed is one the walk cannot copy from either.
        if (m_fs.listDirectory(ExtendedLengthPath(folder, true),
                               [&entries](const DirectoryEntry& e) { entries.push_back(e); })
                .failed())
            return true;
        for (const DirectoryEntry& entry : entries) {
            // Hidden or system entries the options skip and links that lead nowhere are left out,
            // as the scanner leaves them.
            if (m_filter.IsHiddenSkipped(entry) || entry.link == LinkKind::Dangling)
                continue;
            const QString entryRelative = relative + entry.name;
            if (!entry.isDirectory()) {
                if (PassesExtensionFilter(m_sources, entry.name) && !IsNeverCopied(entry.name))
                    Consider(entryRelative, entry);
                continue;
            }
            // Folder links are never followed, like the job's own folders and excluded folders.
            if (m_filter.IsOwnFolder(folder, entry) || m_filter.IsExcluded(folder, entry.name) ||
                entry.isLink())
                continue;
            // A folder whose device and inode are both zero has no known identity and is always
            // walked; any other identity is walked once per source.
            if ((entry.device != 0 || entry.inode != 0) &&
                !Insert(m_walked, qMakePair(quint64(entry.device), quint64(entry.inode))))
                continue;
            // A stop inside a subfolder ends the whole count.
            if (!Walk(folder + entry.name, entryRelative))
                return false;
        }
        return true;
    }

    // A file the walk meets: counted unless the last run listed it with the same time.
    void Consider(const QString& relative, const DirectoryEntry& entry) {
        // A full run counts everything. Otherwise a file listed at index 5 of the last run, whose
        // time text there equals its time now, is left out; the size check keeps a times list
        // shorter than the file list from being read past its end.
        if (m_kind != TRunKind::Full && !m_lists.PreviousFiles.IsEmpty()) {
            const qsizetype previous = m_lists.PreviousFiles.IndexOf(relative);
            if (previous >= 0 && previous < m_lists.PreviousFileTimes.size() &&
                QAnyStringView::equal(QUtf8StringView(m_lists.PreviousFileTimes.utf8At(previous)),
                                      m_timeText.Scratch(entry.lastWriteMs)))
                return;
        }
        ++Files;
        // A negative size adds nothing to the bytes.
        Bytes += std::max<qint64>(entry.size, 0);
    }

    IFileSystem& m_fs;
    const TJob_FilesAndFolders::TSourceSettings& m_sources;
    const TRunKind m_kind;
    const TRunLists& m_lists;
    const TFolderFilter& m_filter;
    const std::atomic<bool>& m_stop;
    TTimeText m_timeText;
    QSet<QPair<quint64, quint64>> m_walked;
};

} // namespace

// Returns false as soon as the stop flag is seen, and then leaves files and bytes as they were;
// otherwise adds to them without resetting. A folder source that does not exist counts nothing,
// and a line whose path raises TPathError is skipped.
bool CountSourcesToCopy(const QStringList& sourceLines,
                        const TJob_FilesAndFolders::TSourceSettings& sources, TRunKind kind,
                        const TRunLists& lists, const TFolderFilter& filter,
                        const std::atomic<bool>& stop, int64_t& files, int64_t& bytes) {
    TSourceCount count(sources, kind, lists, filter, stop);
    IFileSystem& fs = *Platform::current().fileSystem;
    for (const QString& line : sourceLines) {
        if (stop.load())
            return false;
        try {
            if (const QString folder = FolderOfSource(line); !folder.isEmpty()) {
                if (fs.directoryExists(ExtendedLengthPath(folder, true)) && !count.Folder(folder))
                    return false;
            } else {
                count.File(line);
            }
        } catch (const TPathError&) {
            // A name the run cannot use is not copied either.
        }
    }
    files += count.Files;
    bytes += count.Bytes;
    return true;
}

// One seen flag per entry of the last run's list, all false; CopyFile sets them and DeletionPass
// reads them, so the lists must not change between.
TSourceScanner::TSourceScanner(TJob_FilesAndFolders& job, TRunKind kind, QString setFolder,
                               TRunLists& lists, const TFolderFilter& filter,
                               QString catalogueSource, TDestinationGuard& destination)
    : m_job(job), m_fs(*Platform::current().fileSystem), m_kind(kind),
      m_setFolder(std::move(setFolder)), m_lists(lists),
      m_retry(job.JobOptions.Processing.IfDestinationNotAvailable_Retry_Times),
      m_timeText(Platform::current().language->locale()), m_filter(filter),
      m_catalogueSource(std::move(catalogueSource)), m_destination(destination) {
    // Indexes into PreviousFileSeen are the indexes of PreviousFiles, so the two must stay the
    // same length for the whole run.
    m_lists.PreviousFileSeen.assign(std::size_t(m_lists.PreviousFiles.Count()), false);
}

// The folder a source's files go under in the set: "C:\Data\Photos\" gives "Photos", while a drive
// root "C:\" gives the empty root, the set folder itself. Two sources with the same last name
// share one root.
QString TSourceScanner::RelativeRoot(const QString& folder) {
    const QString path = withoutTrailingBackslash(folder);
    if (path.size() == 2 && path[1] == QLatin1Char(':'))
        return {};
    return fileNameOf(path);
}

// False means the run is to stop; every loop below ends on it.
bool TSourceScanner::WaitWhilePaused() {
    return zembra::WaitWhilePaused(m_job);
}

// True only when the options say to pause, the pause ends with the run resumed and the destination
// is still the one the run began on: the caller then tries the same step again. Every other way
// sets the job cancelling and returns false.
bool TSourceScanner::DestinationNotAccepting() {
    // A destination that is another folder now is not waited for: the run ends.
    if (!m_destination.Holds())
        return false;
    if (m_job.JobOptions.Processing.IfDestinationNotAvailable_Then == 1 &&
        m_job.JobStatus != jsCancelling) {
        m_job.CurrentFileOperationType = atNone_WaitingForReconnection;
        // A cancel from the main thread at this moment wins over the pause.
        TJobStatus status = m_job.JobStatus.load();
        // The pause is stored only if the status still holds what was read; on a failed exchange
        // status is reloaded, so a cancel that came in between stays and a spurious failure merely
        // loops.
        while (status != jsCancelling && !m_job.JobStatus.compare_exchange_weak(status, jsPaused)) {
        }
        // Whatever came back must be the destination the run started on.
        return WaitWhilePaused() && m_destination.Holds();
    }
    // The warning is logged once: a run already cancelling adds no new one.
    if (m_job.JobStatus != jsCancelling) {
        auto t = [this](const char* text) { return m_job.TranslateText(QString::fromUtf8(text)); };
        const QString crlf = QStringLiteral("\r\n");
        m_job.LastJobResult.Log.append(QString());
        m_job.LastJobResult.Log.append(TimedLine(
            t("WARNING:") + QLatin1Char(' ') +
            t("The job will be cancelled because destination is not accepting the file.") + crlf +
            t("Possible reasons: device is disconnected; device is corrupted; network issues; "
              "transfer is blocked by antivirus.") +
            crlf +
            t("If you do not want to cancel the job next time, please open the General Options, "
              "the tab \"Backup\".") +
            crlf + t("Select the option \"Pause the job and wait for your action\".")));
        ++m_job.LastJobResult.WarningsCount;
    }
    m_job.JobStatus = jsCancelling;
    return false;
}

// Creates every level of the path in the set folder from the top, once per run: "A\B\C" creates
// "A", then "A\B", then "A\B\C", and each created prefix is remembered by its key. The first
// failure is returned as it is; a destination that is no longer the run's gives
// orERROR_RemoteAccess without trying.
TOperationResult TSourceScanner::CreateFolderChain(const QString& relative) {
    const QString folder = withoutTrailingBackslash(relative);
    if (folder.isEmpty())
        return orSuccess;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = folder.indexOf(kBackslash, from);
        const QString prefix = at < 0 ? folder : folder.left(at);
        QString key = TCatalogueList::Key(prefix);
        if (!m_setFolderCache.contains(key)) {
            if (!m_destination.Holds())
                return orERROR_RemoteAccess;
            if (const TOperationResult result =
                    m_job.FileOperation(atCreateRemoteFolder, QString(),
                                        CombinePath(m_setFolder, prefix), m_retry, true);
                result != orSuccess)
                return result;
            m_setFolderCache.insert(std::move(key));
        }
        if (at < 0)
            return orSuccess;
        from = at + 1;
    }
}

// Stored with a trailing backslash, so InUnlistedFolder finds it as a prefix of every entry below
// it.
void TSourceScanner::LeaveOutFolder(const QString& relative) {
    m_unlistedFolders.insert(TCatalogueList::Key(withoutTrailingBackslash(relative) + kBackslash));
}

void TSourceScanner::LogWarning(const QString& text, const QString& path) {
    m_job.LastJobResult.Log.append(TimedLine(m_job.TranslateText(QStringLiteral("WARNING:")) +
                                             QLatin1Char(' ') + m_job.TranslateText(text) +
                                             QLatin1Char(' ') + path));
    ++m_job.LastJobResult.WarningsCount;
}

void TSourceScanner::LogError(const QString& text) {
    m_job.LastJobResult.Log.append(
        TimedLine(m_job.TranslateText(QStringLiteral("ERROR:")) + QLatin1Char(' ') + text));
    ++m_job.LastJobResult.ErrorsCount;
}

// The empty key (a drive-root source that could not be listed) covers everything. Otherwise, for
// "A\B\f.txt" the keys of "A\", "A\B\" and finally "A\B\f.txt\" are looked up, the last for an
// entry that is itself a folder.
bool TSourceScanner::InUnlistedFolder(const QString& entry) const {
    if (m_unlistedFolders.isEmpty())
        return false;
    if (m_unlistedFolders.contains(QString()))
        return true;
    const QString key = TCatalogueList::Key(entry);
    for (qsizetype at = key.indexOf(kBackslash); at >= 0; at = key.indexOf(kBackslash, at + 1))
        if (m_unlistedFolders.contains(key.left(at + 1)))
            return true;
    return m_unlistedFolders.contains(key + kBackslash);
}

// Entries read from the catalogue must be relative paths that stay inside the set folder before
// anything is deleted on their account; a refused one is logged with the catalogue it came from.
bool TSourceScanner::Usable(const QString& entry, bool allowEmpty) {
    if (isContainedRelativePath(entry, allowEmpty))
        return true;
    LogRefusedValue(m_job, entry, m_catalogueSource);
    return false;
}

// Matches whole names regardless of case: "PageFile.sys" is never copied, "pagefile.sys.bak" is.
bool IsNeverCopied(const QString& name) {
    static const QLatin1String names[] = {
        QLatin1String("dumpstack.log.tmp"), QLatin1String("pagefile.sys"),
        QLatin1String("swapfile.sys"),      QLatin1String("ntuser.dat"),
        QLatin1String("hiberfil.sys"),      QLatin1String("ntuser.dat.log1"),
        QLatin1String("ntuser.dat.log2")};
    // Asked for every file of every run: compared in place, without a lower-case copy.
    for (const QLatin1String& never : names)
        if (name.size() == never.size() && name.compare(never, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The extension is what follows the last dot, lower-cased, and is compared as a whole item of the
// semicolon list: with Extensions "jpg;png", "A.JPG" tests ";jpg;" in ";jpg;png;" and is listed,
// "a.jp" is not. A name without a dot has an empty extension.
bool PassesExtensionFilter(const TJob_FilesAndFolders::TSourceSettings& sources,
                           const QString& name) {
    if (sources.FilterType == ftNoFilters)
        return true;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    const bool listed = (QLatin1Char(';') + sources.Extensions + QLatin1Char(';'))
                            .contains(QLatin1Char(';') + extension + QLatin1Char(';'));
    return sources.FilterType == ftIncludeOnly ? listed : !listed;
}

// The root is created in the set folder unless the last run listed it; a root that cannot be
// created leaves the whole source out. The read-ahead is used only when there is no last-run list,
// and m_lister is only valid during this walk.
void TSourceScanner::BackupFolderSource(const QString& folder, TFolderLister& lister) {
    const QString root = RelativeRoot(folder);
    if (!m_lists.PreviousDirs.Contains(root)) {
        // A root that cannot be created leaves the source out; the run goes on.
        if (CreateFolderChain(root) != orSuccess)
            return;
        m_lists.CreatedDirs.append(root);
    }
    m_lists.CurrentDirs.Append(root);
    m_walkedFolders.clear();
    // The source itself is followed even when it is a link: the user chose it.
    DirectoryEntry self;
    if (m_fs.entryInfo(ExtendedLengthPath(folder, true), self))
        m_walkedFolders.insert({self.device, self.inode});
    m_lister = &lister;
    if (m_lists.PreviousFiles.IsEmpty()) {
        m_readAhead = std::make_unique<TReadAhead>(m_fs);
        m_aheadCount = 0; // each source's read-ahead counts its own files
    }
    Walk(folder, root);
    m_readAhead.reset();
    m_lister = nullptr;
}

// A file source goes straight under the set folder with its bare name as relative path and an
// empty chain, so no folder is created for it; its existence has just been checked, so CopyFile
// does not look again.
void TSourceScanner::BackupFileSource(const QString& file) {
    if (!WaitWhilePaused())
        return;
    DirectoryEntry entry;
    if (!m_fs.entryInfo(ExtendedLengthPath(file, false), entry) || entry.isDirectory())
        return;
    const QString name = fileNameOf(file);
    CopyFile(file.left(file.size() - name.size()), name, name, QString(), entry.lastWriteMs, false);
}

// Returns false only when the run is to stop. A folder that cannot be listed is logged and marked
// unlisted, so that neither DeletionPass nor RemoveStrays removes what the set holds below it, and
// the walk goes on.
bool TSourceScanner::Walk(QString folder, QString relative) {
    if (!WaitWhilePaused())
        return false;
    if (!folder.endsWith(kBackslash))
        folder += kBackslash;
    if (!relative.isEmpty() && !relative.endsWith(kBackslash))
        relative += kBackslash;

    // The host lists in no particular order; name order (as NTFS gives it) keeps the catalogue
    // files of two runs over the same tree alike.
    std::vector<DirectoryEntry> entries;
    if (const SystemError error = m_lister->List(folder, entries); error.failed()) {
        // What the folder held at the last run may still be there: a mirror keeps its copies.
        LogError(m_job.TranslateText(QStringLiteral("Unable to read the directory:")) +
                 QLatin1Char(' ') + folder + QStringLiteral(" (") + error.text.trimmed() +
                 QLatin1Char(')'));
        m_unlistedFolders.insert(TCatalogueList::Key(relative));
        return true;
    }

    // Small files only: those are where the disk waits on each file in turn. The system reads a
    // large one ahead by itself, and a window of them would push the rest out of the cache.
    constexpr qint64 kReadAheadMax = qint64(8) << 20;
    // The same test chooses the files queued and the files reached, so the index handed to Reached
    // is always the one Add gave that file.
    const auto readAhead = [this](const DirectoryEntry& entry) {
        return m_readAhead && !entry.isDirectory() && entry.size <= kReadAheadMax &&
               !m_filter.IsHiddenSkipped(entry) &&
               PassesExtensionFilter(m_job.Settings.Sources, entry.name) &&
               !IsNeverCopied(entry.name);
    };
    // This folder's files were queued from m_aheadCount on; subfolders walked in between queue
    // theirs after them, so the local counter still steps through this folder's range.
    qsizetype ahead = m_aheadCount;
    for (const DirectoryEntry& entry : entries) {
        if (!readAhead(entry))
            continue;
        QString path;
        try {
            path = ExtendedLengthPath(folder + entry.name, false);
        } catch (const TPathError&) {
            // Counted all the same, so that the indexes stay those of the walk.
        }
        // A path that cannot be made long-form is queued empty.
        m_readAhead->Add(path);
        ++m_aheadCount;
    }
    for (const DirectoryEntry& entry : entries) {
        if (!WaitWhilePaused())
            return false;
        if (readAhead(entry))
            m_readAhead->Reached(ahead++);
        try {
            if (!WalkEntry(folder, relative, entry))
                return false;
        } catch (const TPathError& e) {
            // One name the storage cannot take never ends the run.
            LogError(QString::fromLocal8Bit(e.what()) + QLatin1Char(' ') + folder + entry.name);
        }
    }
    return true;
}

// Returns false only when the run is to stop; a skipped entry returns true.
bool TSourceScanner::WalkEntry(const QString& folder, const QString& relative,
                               const DirectoryEntry& entry) {
    if (m_filter.IsHiddenSkipped(entry))
        return true;
    if (entry.link == LinkKind::Dangling) {
        LogWarning(QStringLiteral("The link leads nowhere:"), folder + entry.name);
        return true;
    }
    // Sized exactly: the run's lists keep it to the end.
    QString entryRelative;
    entryRelative.reserve(relative.size() + entry.name.size());
    entryRelative.append(relative).append(entry.name);
    if (entry.isDirectory()) {
        // The folder being walked is checked again before descending, since it may have gone while
        // its entries were handled.
        if (!m_fs.directoryExists(ExtendedLengthPath(folder, true))) {
            LogWarning(QStringLiteral("The directory does not exist:"), folder);
            return true;
        }
        if (m_filter.IsOwnFolder(folder, entry)) {
            m_job.LastJobResult.Log.append(
                TimedLine(m_job.TranslateText(QStringLiteral(
                              "The folder holds backups or the program's own files and is "
                              "not backed up:")) +
                          QLatin1Char(' ') + folder + entry.name));
            return true;
        }
        if (m_filter.IsExcluded(folder, entry.name))
            return true;
        if (entry.isLink()) {
            m_job.LastJobResult.Log.append(
                TimedLine(m_job.TranslateText(QStringLiteral("The folder link is not followed:")) +
                          QLatin1Char(' ') + folder + entry.name));
            return true;
        }
        if ((entry.device != 0 || entry.inode != 0) &&
            !Insert(m_walkedFolders, qMakePair(quint64(entry.device), quint64(entry.inode)))) {
            m_job.LastJobResult.Log.append(TimedLine(
                m_job.TranslateText(QStringLiteral("The folder has been backed up already:")) +
                QLatin1Char(' ') + folder + entry.name));
            return true;
        }
        // A folder is created in the set when the last run did not list it, or when mirror copies
        // are checked and it is missing there. In an incremental run a folder the last run listed
        // is not created here; CopyFile creates its chain once a file in it is copied.
        if (!m_lists.PreviousDirs.Contains(entryRelative) ||
            (m_checkMirrorCopies && !m_fs.directoryExists(ExtendedLengthPath(
                                        CombinePath(m_setFolder, entryRelative), true)))) {
            // Repeats after each outage that DestinationNotAccepting resolves; a refused folder is
            // left out with everything in it.
            for (;;) {
                const TOperationResult created =
                    m_kind == TRunKind::Incremental ? CreateFolderChain(entryRelative)
                    : !m_destination.Holds()
                        ? orERROR_RemoteAccess
                        : m_job.FileOperation(atCreateRemoteFolder, QString(),
                                              CombinePath(m_setFolder, entryRelative), m_retry,
                                              true);
                if (created == orSuccess) {
                    m_lists.CreatedDirs.append(entryRelative);
                    break;
                }
                if (created == orERROR_Refused) {
                    LeaveOutFolder(entryRelative);
                    return true;
                }
                if (!DestinationNotAccepting())
                    return false;
            }
        }
        m_lists.CurrentDirs.Append(entryRelative);
        return Walk(folder + entry.name, entryRelative);
    }
    if (!PassesExtensionFilter(m_job.Settings.Sources, entry.name) || IsNeverCopied(entry.name))
        return true;
    return CopyFile(folder, entry.name, entryRelative, relative, entry.lastWriteMs, true);
}

// Returns false only when the run is to stop. The last run's list is searched from just after the
// previous match, since the walk follows its order and the next file is usually the next entry. A
// file listed with the same time text, and present in the mirror when copies are checked, is
// listed again without copying.
bool TSourceScanner::CopyFile(const QString& folder, const QString& name, const QString& relative,
                              const QString& chain, qint64 lastWriteMs, bool checkExists) {
    if (!WaitWhilePaused())
        return false;
    const QString& timeText = m_timeText.Scratch(lastWriteMs);
    // The walk visits a tree in the order of the last run's list. A full set has no list to
    // look at, and its files need no hashing.
    const qsizetype previous = m_lists.PreviousFiles.IsEmpty()
                                   ? -1
                                   : m_lists.PreviousFiles.IndexOf(
                                         relative, TCatalogueList::Hash(relative), m_nextPrevious);
    // Once the file stays listed, the deletion pass must not take the last run's entry as gone.
    auto listed = [&] {
        if (previous >= 0)
            m_lists.PreviousFileSeen[std::size_t(previous)] = true;
    };
    if (previous >= 0) {
        m_nextPrevious = previous + 1;
        if (previous < m_lists.PreviousFileTimes.size() &&
            QAnyStringView::equal(QUtf8StringView(m_lists.PreviousFileTimes.utf8At(previous)),
                                  timeText) &&
            (!m_checkMirrorCopies ||
             m_fs.fileExists(ExtendedLengthPath(CombinePath(m_setFolder, relative), false)))) {
            // Unchanged since the last completed run.
            m_lists.CurrentFiles.append(relative);
            m_lists.CurrentFileTimesMs.push_back(lastWriteMs);
            listed();
            return true;
        }
    }
    // Listed before the copy; unlist takes it back off the end when the file turns out missing or
    // unreadable.
    m_lists.CurrentFiles.append(relative);
    m_lists.CurrentFileTimesMs.push_back(lastWriteMs);
    auto unlist = [this] {
        m_lists.CurrentFiles.removeLast();
        m_lists.CurrentFileTimesMs.pop_back();
    };
    // Each pass after the first follows an outage that DestinationNotAccepting resolved; the
    // existence check is done once only.
    for (bool first = true;; first = false) {
        if (!first && !WaitWhilePaused()) {
            listed();
            return false;
        }
        // The listing has just seen the file; only a file about to be copied is looked at
        // again, so an unchanged tree costs one look-up per file.
        // Put together only for a file that is copied: most files of a run are unchanged.
        const QString local = folder + name;
        if (checkExists) {
            checkExists = false;
            if (!m_fs.fileExists(ExtendedLengthPath(local, false))) {
                unlist();
                LogWarning(QStringLiteral("The file does not exist:"), local);
                return true;
            }
        }
        // An incremental set holds only changed files, so the folders leading to this one are
        // created just before its first copy.
        TOperationResult result =
            m_kind == TRunKind::Incremental ? CreateFolderChain(chain) : orSuccess;
        if (result == orERROR_RemoteAccess) {
            if (!DestinationNotAccepting()) {
                listed();
                return false;
            }
            continue;
        }
        // The hook runs before the first copy of the run and is cleared as it runs, so it never
        // runs twice.
        if (m_beforeFirstCopy)
            std::exchange(m_beforeFirstCopy, nullptr)();
        // The hash of the bytes as the copy moves them: the source is read once.
        FileHasher hash;
        if (result == orSuccess) {
            const TJob::TCopyHashScope hashed(m_job, &hash);
            result = m_job.FileOperation(atCopyFromLocalToRemoteFileThroughTempFolder, local,
                                         CombinePath(m_setFolder, relative), m_retry, true);
        }
        // CopiedFiles holds the index of the file in CurrentFiles, and CopiedHashes gets one entry
        // for each, empty when no bytes passed through the hasher.
        if (result == orSuccess) {
            m_lists.CopiedFiles.push_back(int32_t(m_lists.CurrentFiles.size() - 1));
            if (hash.fed())
                m_lists.CopiedHashes.push_back(TStoredHash{hash.digest(), hash.length()});
            else
                m_lists.CopiedHashes.push_back(std::nullopt);
            ++m_job.CurrentBackupFilesProcessed;
            listed();
            return true;
        }
        // The key in m_unreadable keeps DeletionPass and RemoveStrays from removing the set's old
        // copy.
        if (result == orERROR_LocalAccess || result == orERROR_Refused) {
            // Not listed, so the next run takes it as new; a mirror keeps its old copy.
            unlist();
            m_unreadable.insert(TCatalogueList::Key(relative));
            return true;
        }
        if (!DestinationNotAccepting()) {
            listed();
            return false;
        }
    }
}

// Returns false only when the run is to stop. A target that is missing counts as removed only when
// the set folder itself answers, so an unreachable mirror is not taken for an empty one.
bool TSourceScanner::RemoveFromMirror(TFileOperationType operation, const QString& relative) {
    const QString target = CombinePath(m_setFolder, relative);
    const bool folder = operation != atRemoveRemoteFile;
    for (;;) {
        if (!WaitWhilePaused() || !m_destination.Holds())
            return false;
        // Gone already, as after a run stopped in its deletion pass: there is nothing to do. (A
        // mirror that does not answer at all is an outage, which the removal meets.)
        if (m_fs.attributes(ExtendedLengthPath(target, folder)) == INVALID_FILE_ATTRIBUTES &&
            m_fs.directoryExists(ExtendedLengthPath(m_setFolder, true)))
            return true;
        const TOperationResult result =
            m_job.FileOperation(operation, QString(), target, m_retry, true);
        // A copy the destination will not let go of is reported and left; the run goes on.
        if (result == orSuccess || result == orERROR_Refused)
            return true;
        if (!DestinationNotAccepting())
            return false;
    }
}

// A missing file source is kept under its bare name, the relative path its copy has; a missing
// folder source keeps everything under its root, or everything at all for a drive root, whose root
// is empty.
void TSourceScanner::SourceMissing(const QString& folderOrFile, bool isFolder) {
    if (!isFolder) {
        m_unreadable.insert(
            TCatalogueList::Key(folderOrFile.mid(folderOrFile.lastIndexOf(kBackslash) + 1)));
        return;
    }
    const QString root = RelativeRoot(folderOrFile);
    m_unlistedFolders.insert(TCatalogueList::Key(root.isEmpty() ? root : root + kBackslash));
}

// Mirror only. A file of the mirror stays when this run listed it, could not read it, could not
// list its folder, or the last run listed it; any other file is removed. The first removal that
// ends the run ends the pass.
void TSourceScanner::RemoveStrays() {
    if (m_kind != TRunKind::Mirror || !WaitWhilePaused() || !m_destination.Holds())
        return;
    QStringList files;
    QStringList dirs;
    // A folder of the mirror that cannot be listed keeps what it holds.
    ListSetFolder(m_setFolder, files, dirs);
    QSet<QString> named;
    named.reserve(m_lists.CurrentFiles.size());
    for (const QString& file : std::as_const(m_lists.CurrentFiles))
        named.insert(TCatalogueList::Key(file));
    // A folder that keeps anything stays; so do the folders above it.
    QSet<QString> keptDirs;
    // Records every folder above a kept entry: "A\B\f.txt" keeps "A\B" and "A".
    auto keep = [&keptDirs](const QString& key) {
        for (qsizetype at = key.lastIndexOf(kBackslash); at > 0;
             at = key.lastIndexOf(kBackslash, at - 1))
            keptDirs.insert(key.left(at));
    };
    for (const QString& file : std::as_const(files)) {
        const QString key = TCatalogueList::Key(file);
        // What the last completed run listed is the deletion pass's to judge.
        if (named.contains(key) || m_unreadable.contains(key) || InUnlistedFolder(file) ||
            m_lists.PreviousFiles.Contains(file)) {
            keep(key);
            continue;
        }
        if (!RemoveFromMirror(atRemoveRemoteFile, file))
            return;
    }
    // A kept folder keeps its parents, which only helps the folders judged after it, so the list
    // is judged from its end.
    for (qsizetype i = dirs.size() - 1; i >= 0; --i) {
        const QString& dir = dirs.at(i);
        const QString key = TCatalogueList::Key(dir);
        if (keptDirs.contains(key) || m_lists.CurrentDirs.Contains(dir) ||
            m_lists.PreviousDirs.Contains(dir) || InUnlistedFolder(dir)) {
            keep(key);
            continue;
        }
        if (!RemoveFromMirror(atRemoveRemoteEmptyFolder, dir))
            return;
    }
}

// Entries of the last run's list that this run did not see are gone from the sources, except those
// whose file could not be read, whose folder could not be listed, or whose path is not usable. A
// non-mirror run only records them in RemovedFiles and RemovedDirs; a mirror removes its copies.
void TSourceScanner::DeletionPass() {
    if (!WaitWhilePaused())
        return;
    const bool mirror = m_kind == TRunKind::Mirror;
    const TCatalogueList& files = m_lists.PreviousFiles;
    for (qsizetype i = 0; i < files.Count(); ++i) {
        const QString& entry = files.At(i);
        // The seen flag of a duplicated entry is read at its first occurrence.
        const qsizetype first = files.IsFirstOfItsText(i) ? i : files.IndexOf(entry);
        if (m_lists.PreviousFileSeen[std::size_t(first)])
            continue;
        // A file that could not be read, or that lies in a folder that could not be listed,
        // may still exist.
        if (m_unreadable.contains(TCatalogueList::Key(entry)) || InUnlistedFolder(entry) ||
            !Usable(entry, false))
            continue;
        if (!mirror) {
            m_lists.RemovedFiles.append(entry);
            continue;
        }
        // An entry listed twice (two sources with one relative root) is deleted once.
        if (first != i)
            continue;
        if (!RemoveFromMirror(atRemoveRemoteFile, entry))
            return;
    }
    const TCatalogueList& dirs = m_lists.PreviousDirs;
    // Folders are taken from the end of the list; a folder listed twice is removed only at its
    // first occurrence, which IndexOf returns.
    for (qsizetype i = dirs.Count() - 1; i >= 0; --i) {
        const QString& entry = dirs.At(i);
        if (m_lists.CurrentDirs.Contains(entry) || InUnlistedFolder(entry) || !Usable(entry, true))
            continue;
        if (!mirror) {
            m_lists.RemovedDirs.append(entry);
            continue;
        }
        // The empty root of a drive source is the mirror itself.
        if (entry.isEmpty() || dirs.IndexOf(entry) != i)
            continue;
        if (!RemoveFromMirror(atRemoveRemoteEmptyFolder, entry))
            return;
    }
}

} // namespace zembra
