#pragma once

#include "jobs/uJob.h"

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
    // Writes the job names in order. A damaged list is first kept aside (".damaged" and the
    // time); when that fails nothing is written. False when the file cannot be written (the
    // old one stays).
    bool Save();

    // The list on the disk is damaged and is kept aside at the next Save.
    bool ListDamaged() const { return m_listDamaged; }

    const std::vector<std::unique_ptr<TJob>>& Jobs() const { return m_jobs; }
    std::vector<std::unique_ptr<TJob>>& Jobs() { return m_jobs; }
    qsizetype Count() const { return qsizetype(m_jobs.size()); }

private:
    // Probes the job's local file and appends the job of its kind; a missing file adds nothing.
    void LoadJob(const QString& name);
    // Loads the jobs of the local job files, those named in `listed` first in that order.
    void LoadFromJobFiles(const QStringList& files, const QStringList& listed);

    std::vector<std::unique_ptr<TJob>> m_jobs;
    bool m_listDamaged = false;
};

} // namespace zembra
