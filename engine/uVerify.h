#pragma once

// The data check of a backup: every stored file of every restore point (or a random sample of
// them) read back and hashed, against the hashes its set wrote as it copied the files. Each set
// verifies the files it copied itself, so a file unchanged since the full set is verified once,
// in the set that holds it, and every point is covered.
#include "jobs/uJob.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace zembra {

struct TVerifyOptions {
    // The share of the stored files read, 1 to 100; each file is drawn on its own.
    int SamplePercent = 100;
    // Called after each file with the bytes read so far and the bytes to read in all.
    std::function<void(qint64 done, qint64 total)> Progress;
};

struct TVerifyReport {
    // What is wrong, each naming its path (a stored file's path names its set): damaged or
    // missing files, damaged or missing hash files.
    QStringList Findings;
    // What could not be verified and why: sets made before hashes were kept, a mirror, files
    // their set holds no hash for.
    QStringList Notes;
    qint64 FilesVerified = 0;
    qint64 BytesVerified = 0;
};

// Verifies the sets of `mainBackupList` (the catalogue's list, its kind marker first) in the
// job folder `jobFolder` of the connected storage. Texts are translated with the job's language.
TVerifyReport VerifyStoredData(const TJob& job, const QString& jobFolder,
                               const QStringList& mainBackupList, const TVerifyOptions& options);

} // namespace zembra
