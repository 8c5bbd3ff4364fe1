#include "core/uJobCatalogue.h"

#include "base/uAppInfo.h"
#include "base/uBinaryStream.h"
#include "base/uEventsLog.h"
#include "base/uFormat.h"
#include "base/uTextFile.h"
#include "driveimage/uJob_DriveImage.h"
#include "engine/uJob_FilesAndFolders.h"
#include "platform/JobRunLock.h"
#include "platform/Platform.h"
#include "settings/encryptor.h"
#include "settings/translation.h"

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

int ProbeJobKind(const QString& path) {
    if (!Platform::current().fileSystem->fileExists(path))
        return 0;
    const TScrambledRead file = ReadScrambledFile(path);
    if (!file.Opened) {
        AddEvent(Format(Translate(QStringLiteral("Error loading job \"%s\". Code: 2")), {path}));
        return 0;
    }
    try {
        if (!file.Ok)
            throw TReadError("unreadable");
        return ProbeJobKindOf(file.Plain);
    } catch (const TReadError&) {
        AddEvent(Format(Translate(QStringLiteral("Error loading job \"%s\". Code: 1")), {path}));
        return 0;
    }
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

} // namespace

void TJobCatalogue::LoadJob(const QString& name) {
    if (std::unique_ptr<TJob> job = ReadJob(name))
        m_jobs.push_back(std::move(job));
}

std::unique_ptr<TJob> TJobCatalogue::ReadJob(const QString& name) {
    const QString jobFile = LocalJobFilePath(name);
    std::unique_ptr<TJob> job;
    const int kind = ProbeJobKind(jobFile);
    switch (kind) {
    case 1:
        job = std::make_unique<TJob_FilesAndFolders>(name);
        break;
    case 2:
        job = std::make_unique<TJob_DriveImage>(name);
        break;
    default:
        // A kind word this program does not know is damage too; the job is not lost in silence.
        if (kind != 0)
            AddEvent(
                Format(Translate(QStringLiteral("Error loading job \"%s\". Code: 1")), {jobFile}));
        return nullptr;
    }
    job->LoadLocalJobFile(jobFile);
    return job;
}

void TJobCatalogue::LoadFromJobFiles(const QStringList& files, const QStringList& listed) {
    QStringList order;
    for (const QString& name : listed)
        if (files.contains(name) && !order.contains(name))
            order << name;
    for (const QString& name : files)
        if (!order.contains(name))
            order << name;
    QStringList loaded;
    for (const QString& name : order) {
        // Names are unique without regard to case; the host may hold both spellings.
        if (loaded.contains(name, Qt::CaseInsensitive)) {
            AddEvent(Format(Translate(QStringLiteral("The job name \"%s\" cannot be used; the "
                                                     "job is left out.")),
                            {name}));
            continue;
        }
        loaded << name;
        LoadJob(name);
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
        const QStringList files = LocalJobFileNames();
        if (files.isEmpty())
            return false;
        AddEvent(Format(Translate(QStringLiteral("The jobs list \"%s\" is missing; the jobs "
                                                 "were loaded from their files.")),
                        {listPath}));
        LoadFromJobFiles(files, {});
        return true;
    }
    QByteArray content;
    const bool read = !fs.readWholeFile(listPath, content).failed();
    if (!read || !IsWholeTextFile(content)) {
        m_listDamaged = true;
        AddEvent(Format(Translate(QStringLiteral("The jobs list \"%s\" is damaged; the jobs "
                                                 "were loaded from their files.")),
                        {listPath}));
        // What the list still says keeps its order; its lines are only taken where a job
        // file of that name is there.
        LoadFromJobFiles(LocalJobFileNames(), read ? TextFileLines(content) : QStringList());
        return true;
    }
    for (const QString& name : TextFileLines(content)) {
        // A name is also a file and folder name: one that could lead elsewhere is not a job.
        if (!JobNameProblem(name).isEmpty()) {
            AddEvent(Format(Translate(QStringLiteral("The job name \"%s\" cannot be used; the "
                                                     "job is left out.")),
                            {name}));
            continue;
        }
        LoadJob(name);
    }
    return true;
}

namespace {

QString Folded(const QString& name) {
    return name.toCaseFolded();
}

// The jobs list's own lock (a name no job can have), taken by every writer of the list. A
// writer that holds it for long is not waited for forever: the save then goes ahead.
std::unique_ptr<JobRunLock> LockJobsList() {
    const QString key = QStringLiteral("<jobs list>");
    IClock& clock = *Platform::current().clock;
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (std::unique_ptr<JobRunLock> lock = JobRunLock::tryLock(key))
            return lock;
        clock.sleepMs(10);
    }
    return nullptr;
}

} // namespace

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
        !IsWholeTextFile(content))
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

bool TJobCatalogue::Save() {
    IFileSystem& fs = *Platform::current().fileSystem;
    const QString listPath = JobsListFilePath();
    const std::unique_ptr<JobRunLock> lock = LockJobsList();
    // The damaged list may still tell what was lost; it is never written over.
    if (m_listDamaged && !KeepDamagedFileAsideBeforeSave(listPath, Translate))
        return false;
    // Jobs another process added since this catalogue last looked stay in the list.
    if (const std::optional<QStringList> disk = ListOnDisk()) {
        for (qsizetype i = 0; i < disk->size(); ++i) {
            const QString& name = disk->at(i);
            if (m_knownNames.contains(Folded(name)) || Holds(name) ||
                !JobNameProblem(name).isEmpty())
                continue;
            if (std::unique_ptr<TJob> job = ReadJob(name))
                InsertAsOnDisk(std::move(job), *disk, i);
        }
    }
    QStringList names;
    for (const auto& job : m_jobs)
        names << job->stJobName;
    if (fs.replaceFileContent(listPath, TextFileContent(names)).failed())
        return false;
    m_listDamaged = false;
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
                if (std::unique_ptr<TJob> job = ReadJob(name)) {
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
        if (std::unique_ptr<TJob> fresh = ReadJob(job->stJobName)) {
            changes.Reloaded << job->stJobName;
            job = std::move(fresh);
        }
    }
    return changes;
}

} // namespace zembra
