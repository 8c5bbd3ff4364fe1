#include "core/uJobCatalogue.h"

#include "base/uAppInfo.h"
#include "base/uBinaryStream.h"
#include "base/uEventsLog.h"
#include "base/uFormat.h"
#include "base/uTextFile.h"
#include "driveimage/uJob_DriveImage.h"
#include "engine/uJob_FilesAndFolders.h"
#include "jobs/uJobFileFormat.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"
#include "settings/uEncryptor.h"
#include "settings/uTranslation.h"

#include <algorithm>

namespace zembra {

QString JobsListFilePath() {
    return JoinPath(ApplicationDirectory(), QStringLiteral("jobslist.kwl"));
}

QString JobNameProblem(const QString& name) {
    if (name.trimmed().isEmpty())
        return QStringLiteral("The job needs a name.");
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    for (QChar c : name)
        if (c.unicode() < 0x20 || forbidden.contains(c))
            return QStringLiteral(
                "A job name cannot hold any of < > : \" / \\ | ? * or a control character.");
    if (std::all_of(name.cbegin(), name.cend(),
                    [](QChar c) { return c == QLatin1Char('.') || c == QLatin1Char(' '); }))
        return QStringLiteral("A job name cannot be made only of dots and blanks.");
    return {};
}

int ProbeJobKindOf(const QByteArray& plain) {
    TBinaryReader in(plain);
    const int32_t version = in.Int32();
    if (version < 4)
        return 1;
    return in.Int32();
}

int ProbeJobKind(const QString& path, QString* damage) {
    const auto damaged = [damage](const QString& text) {
        if (damage)
            *damage = text;
    };
    if (!Platform::current().fileSystem->fileExists(path))
        return 0;
    const TScrambledRead file = ReadScrambledFile(path);
    if (!file.Opened) {
        AddEvent(Format(Translate(QStringLiteral("Error loading job \"%s\". Code: 2")), {path}));
        damaged(file.Error.text);
        return 0;
    }
    try {
        if (file.Ok)
            return ProbeJobKindOf(file.Plain);
        // A file that fails its check still tells its kind when its header reads as one: the
        // job is listed and its load reports the damage.
        TBinaryReader in(file.Plain);
        const int32_t version = in.Int32();
        if (version >= 1 && version < kFirstVersionWithKind)
            return 1;
        if (version >= kFirstVersionWithKind && version <= kJobFileVersion) {
            const int32_t kind = in.Int32();
            if (kind == 1 || kind == 2)
                return kind;
        }
        damaged(file.Error.text);
    } catch (const TReadError&) {
        damaged(file.Ok ? Translate(QStringLiteral("The file is damaged: its kind cannot be told."))
                        : file.Error.text);
    }
    AddEvent(Format(Translate(QStringLiteral("Error loading job \"%s\". Code: 1")), {path}));
    return 0;
}

namespace {

// The names of the local job files in the application directory, by name: regular files named
// after a job followed by ".kwd". The names come from the host, so they pass the one rule.
QStringList LocalJobFileNames() {
    QStringList names;
    const QString suffix = QStringLiteral(".kwd");
    Platform::current().fileSystem->listDirectory(
        ApplicationDirectory(), [&](const DirectoryEntry& entry) {
            if (entry.isDirectory() || entry.isLink() || !entry.name.endsWith(suffix) ||
                !isSingleName(entry.name))
                return;
            const QString name = entry.name.chopped(suffix.size());
            if (JobNameProblem(name).isEmpty())
                names << name;
        });
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

QString Folded(const QString& name) {
    return name.toCaseFolded();
}

// How long a save waits for another process that is writing the jobs list.
constexpr int kListLockWaitMs = 10000;

QString ListLockHostPath() {
    return Platform::current().toHost(JobsListFilePath() + QStringLiteral(".lock"));
}

void ReportUnusableName(const QString& name) {
    AddEvent(Format(
        Translate(QStringLiteral("The job name \"%s\" cannot be used; the job is left out.")),
        {name}));
}

} // namespace

bool IsSoundJobsList(const QByteArray& content) {
    if (!IsWholeTextFile(content))
        return false;
    // The program ends every line with CR LF: a lone CR or LF is a damaged line break, which
    // may have joined two names or changed one.
    for (qsizetype i = 0; i < content.size(); ++i) {
        const char c = content[i];
        if (c == '\r' && (i + 1 == content.size() || content[i + 1] != '\n'))
            return false;
        if (c == '\n' && (i == 0 || content[i - 1] != '\r'))
            return false;
    }
    return true;
}

TJobsListOrder OrderJobs(const QStringList& lines, const QStringList& files,
                         const std::function<bool(const QString&)>& hasJobFile, bool reportNames) {
    TJobsListOrder result;
    // Each line either names a job or is a gap where a job's name may have been damaged.
    struct Entry {
        QString name;
        QString gap;
        QStringList found; // job files found again in the gap
    };
    std::vector<Entry> entries;
    const auto placed = [&result](const QString& name) {
        return result.Order.contains(name, Qt::CaseInsensitive);
    };
    for (const QString& line : lines) {
        if (!JobNameProblem(line).isEmpty()) {
            if (reportNames)
                ReportUnusableName(line);
            entries.push_back({{}, line, {}});
            continue;
        }
        if (!hasJobFile(line)) {
            entries.push_back({{}, line, {}});
            continue;
        }
        // Names are unique without regard to case; the host may hold both spellings.
        if (placed(line)) {
            if (!result.Order.contains(line) && reportNames)
                ReportUnusableName(line);
            continue;
        }
        result.Order << line;
        entries.push_back({line, {}, {}});
    }
    QStringList unlisted;
    for (const QString& name : files) {
        if (result.Order.contains(name) || unlisted.contains(name))
            continue;
        if (placed(name) || unlisted.contains(name, Qt::CaseInsensitive))
            ReportUnusableName(name);
        else
            unlisted << name;
    }
    // A job file that no line names goes where a line holds its name within it, in the order
    // the names stand there (the longer first where two start together).
    for (Entry& entry : entries) {
        if (entry.gap.isEmpty())
            continue;
        struct Hit {
            qsizetype at;
            QString name;
        };
        std::vector<Hit> hits;
        for (const QString& name : unlisted) {
            const qsizetype at = entry.gap.indexOf(name);
            if (at >= 0)
                hits.push_back({at, name});
        }
        std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
            return a.at != b.at ? a.at < b.at : a.name.size() > b.name.size();
        });
        qsizetype end = 0;
        for (const Hit& hit : hits) {
            if (hit.at < end)
                continue;
            entry.found << hit.name;
            unlisted.removeOne(hit.name);
            end = hit.at + hit.name.size();
        }
    }
    result.Order.clear();
    for (const Entry& entry : entries) {
        if (!entry.name.isEmpty())
            result.Order << entry.name;
        result.Order << entry.found;
        result.FoundAgain << entry.found;
    }
    result.Order << unlisted;
    result.FoundAgain << unlisted;
    return result;
}

std::unique_ptr<TJob> TJobCatalogue::LoadJob(const QString& name) {
    const QString jobFile = LocalJobFilePath(name);
    if (!Platform::current().fileSystem->fileExists(jobFile))
        return nullptr;
    std::unique_ptr<TJob> job;
    QString damage;
    const int kind = ProbeJobKind(jobFile, &damage);
    switch (kind) {
    case 1:
        job = std::make_unique<TJob_FilesAndFolders>(name);
        break;
    case 2:
        job = std::make_unique<TJob_DriveImage>(name);
        break;
    default: {
        // A job whose file is there is never lost from the list: it stands there, marked, and
        // does not run until it is saved again (which keeps the damaged file aside).
        if (kind != 0) {
            AddEvent(
                Format(Translate(QStringLiteral("Error loading job \"%s\". Code: 1")), {jobFile}));
            damage = Translate(QStringLiteral("The file holds a job of an unknown kind."));
        }
        if (damage.isEmpty())
            damage = Translate(QStringLiteral("The file is damaged: its kind cannot be told."));
        job = std::make_unique<TJob_FilesAndFolders>(name);
        job->LoadOwnOptions(jobFile);
        job->SettingsDamaged = true;
        job->KindUnknown = true;
        job->SettingsDamage = JobFileDamageText(jobFile, damage);
        AddEvent(SettingsDamagedMessage(*job));
        return job;
    }
    }
    job->LoadLocalJobFile(jobFile);
    return job;
}

void TJobCatalogue::LoadInOrder(const QStringList& lines, bool reportNames, bool reportFound) {
    IFileSystem& fs = *Platform::current().fileSystem;
    const TJobsListOrder order = OrderJobs(
        lines, LocalJobFileNames(),
        [&fs](const QString& name) { return fs.fileExists(LocalJobFilePath(name)); }, reportNames);
    for (const QString& name : order.Order) {
        if (reportFound && order.FoundAgain.contains(name))
            AddEvent(Format(Translate(QStringLiteral("The job \"%s\" was missing from the jobs "
                                                     "list; it was found again from its file.")),
                            {name}));
        if (std::unique_ptr<TJob> job = LoadJob(name))
            m_jobs.push_back(std::move(job));
    }
}

bool TJobCatalogue::Load() {
    const bool loaded = LoadFromDisk();
    RememberDisk(ListOnDisk().value_or(QStringList()));
    return loaded;
}

bool TJobCatalogue::LoadFromDisk() {
    IFileSystem& fs = *Platform::current().fileSystem;
    const QString listPath = JobsListFilePath();
    m_listDamaged = false;
    if (!fs.fileExists(listPath)) {
        // Jobs whose files are there are not lost because their list is.
        if (LocalJobFileNames().isEmpty())
            return false;
        AddEvent(Format(Translate(QStringLiteral("The jobs list \"%s\" is missing; the jobs "
                                                 "were loaded from their files.")),
                        {listPath}));
        LoadInOrder({}, false, false);
        return true;
    }
    QByteArray content;
    const bool read = !fs.readWholeFile(listPath, content).failed();
    if (!read || !IsSoundJobsList(content)) {
        m_listDamaged = true;
        AddEvent(Format(Translate(QStringLiteral("The jobs list \"%s\" is damaged; the jobs "
                                                 "were loaded from their files.")),
                        {listPath}));
        // What the list still says keeps its order.
        LoadInOrder(read ? TextFileLines(content) : QStringList(), false, true);
        return true;
    }
    // A job file the list does not name is a job all the same: its line was lost, or another
    // process has not written the list yet.
    LoadInOrder(TextFileLines(content), true, true);
    return true;
}

void TJobCatalogue::TakeInJobsOf(const QStringList& onDisk) {
    IFileSystem& fs = *Platform::current().fileSystem;
    const auto indexOf = [this](const QString& name) -> qsizetype {
        for (size_t i = 0; i < m_jobs.size(); ++i)
            if (m_jobs[i]->stJobName.compare(name, Qt::CaseInsensitive) == 0)
                return qsizetype(i);
        return -1;
    };
    for (qsizetype i = 0; i < onDisk.size(); ++i) {
        const QString& name = onDisk[i];
        // A job this process removed or renamed has no file under that name any more.
        if (!JobNameProblem(name).isEmpty() || indexOf(name) >= 0 ||
            !fs.fileExists(LocalJobFilePath(name)))
            continue;
        qsizetype at = 0;
        for (qsizetype before = i - 1; before >= 0; --before) {
            const qsizetype found = indexOf(onDisk[before]);
            if (found >= 0) {
                at = found + 1;
                break;
            }
        }
        if (std::unique_ptr<TJob> job = LoadJob(name))
            m_jobs.insert(m_jobs.begin() + at, std::move(job));
    }
}

bool TJobCatalogue::Holds(const QString& name) const {
    const QString folded = Folded(name);
    return std::any_of(m_jobs.cbegin(), m_jobs.cend(),
                       [&](const auto& job) { return Folded(job->stJobName) == folded; });
}

void TJobCatalogue::InsertAsOnDisk(std::unique_ptr<TJob> job, const QStringList& disk,
                                   qsizetype at) {
    auto place = m_jobs.begin();
    for (qsizetype i = at - 1; i >= 0; --i) {
        const QString before = Folded(disk[i]);
        const auto found = std::find_if(m_jobs.begin(), m_jobs.end(), [&](const auto& held) {
            return Folded(held->stJobName) == before;
        });
        if (found != m_jobs.end()) {
            place = found + 1;
            break;
        }
    }
    m_jobs.insert(place, std::move(job));
}

std::optional<QStringList> TJobCatalogue::ListOnDisk() const {
    QByteArray content;
    if (Platform::current().fileSystem->readWholeFile(JobsListFilePath(), content).failed() ||
        !IsSoundJobsList(content))
        return std::nullopt;
    return TextFileLines(content);
}

TJobCatalogue::TFileStamp TJobCatalogue::StampOf(const QString& path) {
    DirectoryEntry entry;
    if (!Platform::current().fileSystem->entryInfo(path, entry))
        return {};
    return {entry.lastWriteMs, entry.size, entry.inode};
}

void TJobCatalogue::RememberDisk(const QStringList& listNames) {
    m_knownNames.clear();
    for (const QString& name : listNames)
        m_knownNames.insert(Folded(name));
    m_listStamp = StampOf(JobsListFilePath());
    m_jobStamps.clear();
    m_inUseSeen.clear();
    for (const auto& job : m_jobs) {
        m_knownNames.insert(Folded(job->stJobName));
        m_jobStamps.insert(Folded(job->stJobName), StampOf(LocalJobFilePath(job->stJobName)));
    }
}

void TJobCatalogue::NoteJobFileSaved(const TJob& job) {
    m_jobStamps.insert(Folded(job.stJobName), StampOf(LocalJobFilePath(job.stJobName)));
}

void TJobCatalogue::FollowJobFilesWithOwnOptions() {
    IFileSystem& fs = *Platform::current().fileSystem;
    // A renamed job's own options move to its new name.
    for (const auto& job : m_jobs)
        job->OwnOptionsFollowName();
    // A removed job's own options go with its job file: only for jobs this catalogue knew,
    // whose job file is gone and that no job here holds.
    QStringList orphans;
    fs.listDirectory(ApplicationDirectory(), [&](const DirectoryEntry& entry) {
        const QString jobFileName = JobFileOfOwnOptions(entry.name);
        if (entry.isDirectory() || !isSingleName(entry.name) ||
            !jobFileName.endsWith(QLatin1String(".kwd")))
            return;
        const QString name = jobFileName.chopped(4);
        if (m_knownNames.contains(Folded(name)) && !Holds(name))
            orphans << entry.name;
    });
    for (const QString& orphan : orphans) {
        const QString path = JoinPath(ApplicationDirectory(), orphan);
        if (fs.fileExists(JobFileOfOwnOptions(path)))
            continue;
        if (fs.deleteFile(path).failed())
            AddEvent(Translate(QStringLiteral("Error: unable to remove the file:")) + path);
    }
}

bool TJobCatalogue::Save() {
    IFileSystem& fs = *Platform::current().fileSystem;
    const QString listPath = JobsListFilePath();
    // The desktop program and zembra-cli both write the list: each reads it again under the
    // lock, so that neither drops a job the other added.
    QString lockError;
    const std::unique_ptr<FileLock> lock =
        FileLock::acquire(ListLockHostPath(), kListLockWaitMs, &lockError);
    if (!lock) {
        AddEvent(Format(Translate(QStringLiteral("The jobs list \"%s\" could not be locked: %s")),
                        {listPath, lockError}));
        return false;
    }
    m_listDamaged = false;
    if (fs.fileExists(listPath)) {
        QByteArray content;
        const bool read = !fs.readWholeFile(listPath, content).failed();
        // The damaged list may still tell what was lost; it is never written over.
        m_listDamaged = !read || !IsSoundJobsList(content);
        if (read)
            TakeInJobsOf(TextFileLines(content));
    }
    if (m_listDamaged && !KeepDamagedFileAsideBeforeSave(listPath, Translate))
        return false;
    QStringList names;
    for (const auto& job : m_jobs)
        names << job->stJobName;
    if (fs.replaceFileContent(listPath, TextFileContent(names)).failed())
        return false;
    m_listDamaged = false;
    FollowJobFilesWithOwnOptions();
    m_knownNames.clear();
    for (const QString& name : names)
        m_knownNames.insert(Folded(name));
    m_listStamp = StampOf(listPath);
    for (const auto& job : m_jobs)
        if (!m_jobStamps.contains(Folded(job->stJobName)))
            m_jobStamps.insert(Folded(job->stJobName), StampOf(LocalJobFilePath(job->stJobName)));
    return true;
}

TJobCatalogue::TDiskChanges
TJobCatalogue::PickUpDiskChanges(const std::function<bool(const TJob&)>& inUse) {
    TDiskChanges changes;
    const TFileStamp listStamp = StampOf(JobsListFilePath());
    if (listStamp != m_listStamp) {
        m_listStamp = listStamp;
        if (const std::optional<QStringList> disk = ListOnDisk()) {
            QSet<QString> onDisk;
            for (qsizetype i = 0; i < disk->size(); ++i) {
                const QString& name = disk->at(i);
                onDisk.insert(Folded(name));
                if (Holds(name) || !JobNameProblem(name).isEmpty())
                    continue;
                if (std::unique_ptr<TJob> job = LoadJob(name)) {
                    m_jobStamps.insert(Folded(name), StampOf(LocalJobFilePath(name)));
                    InsertAsOnDisk(std::move(job), *disk, i);
                    changes.Added << name;
                }
            }
            // Removed by another process: a job this one knew in the list and that is idle.
            for (auto it = m_jobs.begin(); it != m_jobs.end();) {
                const QString folded = Folded((*it)->stJobName);
                if (!onDisk.contains(folded) && m_knownNames.contains(folded) && !inUse(**it)) {
                    changes.Removed << (*it)->stJobName;
                    m_jobStamps.remove(folded);
                    it = m_jobs.erase(it);
                } else {
                    ++it;
                }
            }
            m_knownNames = onDisk;
            for (const auto& job : m_jobs)
                m_knownNames.insert(Folded(job->stJobName));
        }
    }
    // A job file is replaced by a rename, which changes the folder's time: while that stays,
    // only the jobs whose own run here has just ended are looked at (and every job now and
    // then, for two changes within one tick of the clock).
    const QString folder = ApplicationDirectory();
    const TFileStamp folderStamp = StampOf(folder);
    const bool lookAtAll = folderStamp != m_folderStamp || ++m_looksSinceAll >= 30;
    if (lookAtAll) {
        m_folderStamp = folderStamp;
        m_looksSinceAll = 0;
    }
    for (auto& job : m_jobs) {
        const QString folded = Folded(job->stJobName);
        if (inUse(*job)) {
            m_inUseSeen.insert(folded);
            continue;
        }
        const bool ranHere = m_inUseSeen.remove(folded);
        if (!lookAtAll && !ranHere)
            continue;
        const TFileStamp stamp = StampOf(JoinPath(folder, job->stJobName + QStringLiteral(".kwd")));
        // What its own run wrote here is what it holds already.
        if (ranHere || stamp.Size < 0) {
            m_jobStamps.insert(folded, stamp);
            continue;
        }
        if (stamp == m_jobStamps.value(folded))
            continue;
        m_jobStamps.insert(folded, stamp);
        if (std::unique_ptr<TJob> fresh = LoadJob(job->stJobName)) {
            changes.Reloaded << job->stJobName;
            job = std::move(fresh);
        }
    }
    return changes;
}

} // namespace zembra
