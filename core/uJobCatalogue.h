#pragma once

#include "jobs/uJob.h"

#include <optional>

#include <QHash>
#include <QSet>

#include <functional>
#include <memory>
#include <vector>

namespace zembra {

// "jobslist.kwl" in the application directory.
QString JobsListFilePath();

// Why `name` cannot name a job, or an empty text when it can. A job name names files and
// folders (the job file, the job folder on the storage, the log folder), so it holds none of
// < > : " / \ | ? * or a control character, and it is not made only of dots and blanks ("."
// and ".." would name the folder itself or its parent).
QString JobNameProblem(const QString& name);

// Reads the header of a job file: 0 not a usable job file (missing, unreadable: the events log
// says "Code: 1" or "Code: 2" with the path), 1 files-and-folders, 2 drive-image (or whatever
// kind word the file holds).
int ProbeJobKind(const QString& path);
// The probe on content already unscrambled; 0 when it is too short.
int ProbeJobKindOf(const QByteArray& plain);

// The ordered list of jobs; list position is display position and position in the file.
class TJobCatalogue {
public:
    // Loads "jobslist.kwl" and every listed job's local file. A list that cannot be read, lacks
    // its byte-order mark, is not UTF-8 or whose last line is cut is damaged; then, and when the
    // list is missing but local job files are there, the jobs come from the local job files of
    // the application directory (the names the list still gives in its order, then the others
    // by name) and the events log says so. False only when the list and every job file are
    // missing.
    bool Load();
    // Writes the job names in order. Another process (zembra-cli) writes the list too: under
    // the list's lock, the list on the disk is read first and the jobs it names that this
    // catalogue never knew are loaded and kept, so no writer drops a job it did not remove. A
    // damaged list is first kept aside (".damaged" and the time); when that fails nothing is
    // written. False when the file cannot be written (the old one stays).
    bool Save();

    // What another process changed on the disk since this catalogue last read or wrote it.
    struct TDiskChanges {
        QStringList Added;    // loaded from their files, at their place in the list
        QStringList Removed;  // no longer in the list (idle jobs only)
        QStringList Reloaded; // their job file changed: read again (a run elsewhere ended)
        bool Any() const { return !Added.isEmpty() || !Removed.isEmpty() || !Reloaded.isEmpty(); }
    };
    // Looks at the jobs list and the idle jobs' files, and takes in what another process wrote.
    // `inUse`: the job is not idle in this process; it is neither removed nor read again, and
    // what its own run writes to its file is not taken for another process's change.
    TDiskChanges PickUpDiskChanges(const std::function<bool(const TJob&)>& inUse);
    // This process has just saved the job's file itself.
    void NoteJobFileSaved(const TJob& job);

    // The list on the disk is damaged and is kept aside at the next Save.
    bool ListDamaged() const { return m_listDamaged; }

    const std::vector<std::unique_ptr<TJob>>& Jobs() const { return m_jobs; }
    std::vector<std::unique_ptr<TJob>>& Jobs() { return m_jobs; }
    qsizetype Count() const { return qsizetype(m_jobs.size()); }

private:
    bool LoadFromDisk();
    // Probes the job's local file and appends the job of its kind; a missing file adds nothing.
    void LoadJob(const QString& name);
    // Loads the jobs of the local job files, those named in `listed` first in that order.
    void LoadFromJobFiles(const QStringList& files, const QStringList& listed);

    // A file as the disk shows it: changed when any of these differs.
    struct TFileStamp {
        qint64 LastWriteMs = -1;
        qint64 Size = -1;
        uint64_t Inode = 0;
        friend bool operator==(const TFileStamp&, const TFileStamp&) = default;
    };
    static TFileStamp StampOf(const QString& path);
    std::unique_ptr<TJob> ReadJob(const QString& name);
    // Puts a job that the list on the disk names after `disk`'s nearest earlier name that this
    // catalogue holds (first when there is none).
    void InsertAsOnDisk(std::unique_ptr<TJob> job, const QStringList& disk, qsizetype at);
    bool Holds(const QString& name) const;
    // The names of a whole list on the disk; nothing when it is missing or damaged.
    std::optional<QStringList> ListOnDisk() const;
    // Remembers the list and the job files as they are now.
    void RememberDisk(const QStringList& listNames);

    std::vector<std::unique_ptr<TJob>> m_jobs;
    bool m_listDamaged = false;
    // The names of the list as this catalogue last read or wrote it (case-folded).
    QSet<QString> m_knownNames;
    TFileStamp m_listStamp;
    QHash<QString, TFileStamp> m_jobStamps;
    // The application directory as the job files were last looked at.
    TFileStamp m_folderStamp;
    int m_looksSinceAll = 0;
    // Jobs seen in use here since their stamp was taken: their own run writes their file.
    QSet<QString> m_inUseSeen;
};

} // namespace zembra
