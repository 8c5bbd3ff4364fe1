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
// says "Code: 1" or "Code: 2" with the path, and `damage` what is wrong with it), 1
// files-and-folders, 2 drive-image (or whatever kind word a sound file holds). A file that
// fails its check gives its kind when its header still reads as one.
int ProbeJobKind(const QString& path, QString* damage = nullptr);
// The probe on content already unscrambled; 0 when it is too short.
int ProbeJobKindOf(const QByteArray& plain);

// Whether `content` is a jobs list as the program writes it (a whole text file whose every
// line ends with CR LF); anything else was damaged on the disk.
bool IsSoundJobsList(const QByteArray& content);

// The order of the jobs that a jobs list's `lines` and the job files give.
struct TJobsListOrder {
    QStringList Order;      // the jobs, in the order of the list
    QStringList FoundAgain; // those of them no line names
};
// The lines that name a job with a file (`hasJobFile`) keep their order; every other job file
// of `files` goes where a line that names no job holds its name within it (a line whose line
// break was damaged), else after them in the order of `files`. `reportNames`: a line that
// cannot be a job name is reported in the events log. A second spelling of a name in another
// letter case is left out with an event.
TJobsListOrder OrderJobs(const QStringList& lines, const QStringList& files,
                         const std::function<bool(const QString&)>& hasJobFile, bool reportNames);

// The ordered list of jobs; list position is display position and position in the file.
class TJobCatalogue {
public:
    // Loads "jobslist.kwl" and the local file of every job. Every job whose local file is in
    // the application directory is loaded: one the list does not name takes the place of a
    // line that holds its name, else comes after the listed ones, with an event; a job whose
    // file is damaged is listed, marked (SettingsDamaged) and does not run. A list that cannot
    // be read, lacks its byte-order mark, is not UTF-8, has a lone CR or LF or whose last line
    // is cut is damaged (events log); what it still names keeps its order. When the list is
    // missing the jobs come from their files by name. False only when the list and every job
    // file are missing.
    bool Load();
    // Writes the job names in order, under the lock of the list that every process takes: the
    // list is read again first, and a job another process added (its file is there) is taken
    // into the catalogue at its place in that list, so no save drops it. A job is removed by
    // deleting its local file before the save, and renamed by moving it: its own options follow
    // either at the save. A damaged list is first kept aside (".damaged"
    // and the time); when that fails nothing is written. False when the lock cannot be had or
    // the file cannot be written (the old one stays).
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
    // The job of a local file, of its kind; a stand-in marked damaged when the file does not
    // tell its kind. Null when the file is missing.
    static std::unique_ptr<TJob> LoadJob(const QString& name);
    // Loads the jobs in the order OrderJobs gives for `lines` and the local job files.
    void LoadInOrder(const QStringList& lines, bool reportNames, bool reportFound);
    // Takes in the jobs of the list on the disk (`onDisk`) that the catalogue lacks and whose
    // files are there, each after the job that comes before it there.
    void TakeInJobsOf(const QStringList& onDisk);
    bool LoadFromDisk();
    // After the list is written: the jobs' own options follow their job files (a rename moved
    // one, a removal deleted one). The job commands need not know of them.
    void FollowJobFilesWithOwnOptions();

    // A file as the disk shows it: changed when any of these differs.
    struct TFileStamp {
        qint64 LastWriteMs = -1;
        qint64 Size = -1;
        uint64_t Inode = 0;
        friend bool operator==(const TFileStamp&, const TFileStamp&) = default;
    };
    static TFileStamp StampOf(const QString& path);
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
