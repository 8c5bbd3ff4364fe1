/*
 * Tells folders apart by the device and inode the file system reports, and builds three checks on
 * that. A guard remembers the destination's parent and job folder and cancels the run once either
 * has become another folder. A list holds the job's own folders for a walk to skip. A search finds
 * a source folder lying at or above the destination. Paths lose trailing backslashes before they
 * are compared.
 */
#include "engine/uDestination.h"

#include "engine/uScan.h"
#include "jobs/uJobLogs.h"
#include "platform/PathDialect.h"

#include <algorithm>

namespace zembra {

namespace {

const QChar kBackslash = QLatin1Char('\\');

// "C:\dst\" and "C:\dst" are one folder; a drive root keeps its backslash.
QString plainFolder(QString path) {
    // Trailing backslashes are chopped except on a drive root: "C:\dst\" becomes "C:\dst" while
    // "C:\" stays, and a bare "C:" gains its backslash back.
    while (path.endsWith(kBackslash) && !(path.size() == 3 && path[1] == QLatin1Char(':')))
        path.chop(1);
    if (path.size() == 2 && path[1] == QLatin1Char(':'))
        path += kBackslash;
    return path;
}

} // namespace

std::optional<TFolderIdentity> FolderIdentityOf(const IFileSystem& fs, const QString& folder) {
    DirectoryEntry entry;
    if (folder.isEmpty() || !fs.entryInfo(ExtendedLengthPath(folder, true), entry) ||
        !entry.isDirectory())
        return std::nullopt;
    return TFolderIdentity{entry.device, entry.inode};
}

void TDestinationGuard::Take(const QString& jobFolder) {
    m_jobFolder = jobFolder;
    // The parent comes from the job's destination path, not from jobFolder; an identity missing
    // now (a job folder not made yet) is simply not checked by Holds.
    m_parent = plainFolder(m_job.DestinationPath);
    m_parentIdentity = FolderIdentityOf(m_fs, m_parent);
    m_jobFolderIdentity = FolderIdentityOf(m_fs, m_jobFolder);
    m_lost = false;
}

void TDestinationGuard::TakeJobFolder() {
    if (!m_lost)
        m_jobFolderIdentity = FolderIdentityOf(m_fs, m_jobFolder);
}

bool TDestinationGuard::Holds() {
    if (m_lost)
        return false;
    const std::optional<TFolderIdentity> parent = FolderIdentityOf(m_fs, m_parent);
    // Nothing answers where the destination was (a drive pulled out, a server down): the
    // operation that follows fails and is retried, waited for or ends the run as an outage.
    if (m_parentIdentity && !parent)
        return true;
    // A remembered identity must equal the present one; a job folder now missing gives nullopt,
    // which never equals a remembered identity, so its removal counts as a loss.
    const bool holds =
        (!m_parentIdentity || parent == m_parentIdentity) &&
        (!m_jobFolderIdentity || FolderIdentityOf(m_fs, m_jobFolder) == m_jobFolderIdentity);
    if (holds)
        return true;
    // m_lost makes the error line, the error count and the cancel happen once; later calls return
    // at the top.
    m_lost = true;
    m_job.LastJobResult.Log.append(
        TimedLine(m_job.TranslateText(QStringLiteral("ERROR:")) + QLatin1Char(' ') +
                  m_job.TranslateText(QStringLiteral("The destination is not available.")) +
                  QLatin1Char(' ') + m_jobFolder));
    ++m_job.LastJobResult.ErrorsCount;
    m_job.JobStatus = jsCancelling;
    return false;
}

void TOwnFolders::Take(const IFileSystem& fs, const TJob_FilesAndFolders& job) {
    m_folders.clear();
    for (const QString& folder :
         {job.DestinationPath, CombinePath(job.DestinationPath, job.stJobName),
          job.JobOptions.General.PathForTempFiles, job.JobOptions.Logging.PathForLogFiles}) {
        // An identity of all zeros is left out here and refused by Contains, so folders without
        // numbers never match one another.
        if (const std::optional<TFolderIdentity> identity = FolderIdentityOf(fs, folder);
            identity && (identity->Device != 0 || identity->Inode != 0))
            m_folders.push_back(*identity);
    }
}

bool TOwnFolders::Contains(uint64_t device, uint64_t inode) const {
    if (device == 0 && inode == 0)
        return false;
    return std::find(m_folders.cbegin(), m_folders.cend(), TFolderIdentity{device, inode}) !=
           m_folders.cend();
}

QString SourceHoldingDestination(const IFileSystem& fs, const QStringList& sources,
                                 const QString& destination) {
    // The destination and every folder above it, as paths and, where they exist, as folders.
    QStringList paths;
    std::vector<TFolderIdentity> identities;
    // Walks up from the destination: "C:\a\b" gives "c:\a\b", "c:\a", then "c:\", where the
    // drive-root test stops it; paths are lowercased for a case-blind match.
    for (QString path = plainFolder(destination); !path.isEmpty();) {
        paths << path.toLower();
        if (const std::optional<TFolderIdentity> identity = FolderIdentityOf(fs, path))
            identities.push_back(*identity);
        const qsizetype at = path.lastIndexOf(kBackslash);
        if (at <= 1 || (path.size() == 3 && path[1] == QLatin1Char(':')))
            break;
        path = plainFolder(path.left(at));
    }
    for (const QString& line : sources) {
        const QString folder = FolderOfSource(line);
        if (folder.isEmpty())
            continue;
        // Spelling is tried first, then identity, which also catches another spelling or a mount
        // of the same folder; the source is returned as its line gives it.
        if (paths.contains(plainFolder(folder).toLower()))
            return folder;
        const std::optional<TFolderIdentity> identity = FolderIdentityOf(fs, folder);
        if (identity &&
            std::find(identities.cbegin(), identities.cend(), *identity) != identities.cend())
            return folder;
    }
    return {};
}

} // namespace zembra
