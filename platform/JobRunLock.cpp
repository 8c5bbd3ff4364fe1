#include "platform/JobRunLock.h"

#include "platform/FileLock.h"
#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcessEnvironment>
#include <QSet>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace zembra {

JobRunLock::JobRunLock(Key, std::unique_ptr<FileLock> lock) : m_lock(std::move(lock)) {}

JobRunLock::~JobRunLock() = default;

QString JobRunLock::lockPath(const QString& jobName) {
    // A hash keeps any job name (blanks, letters of any script, any length) out of the file name.
    const QByteArray hash =
        QCryptographicHash::hash(jobName.toCaseFolded().toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(32);
    return RuntimeFolder() + QLatin1Char('/') + QLatin1String(kInstanceGuid) +
           QStringLiteral("-job-") + QString::fromLatin1(hash) + QStringLiteral(".lock");
}

std::unique_ptr<JobRunLock> JobRunLock::tryLock(const QString& jobName, QString* error) {
    QString why;
    FileLock::Outcome outcome = FileLock::Outcome::Failed;
    std::unique_ptr<FileLock> lock = FileLock::acquire(lockPath(jobName), 0, &why, &outcome);
    if (!lock) {
        // A job that runs elsewhere is an answer, not a fault.
        if (error && outcome == FileLock::Outcome::Failed)
            *error = why;
        return nullptr;
    }
    return std::make_unique<JobRunLock>(Key{}, std::move(lock));
}

QList<bool> JobRunLock::heldByOtherProcesses(const QStringList& jobNames) {
    QList<bool> held(jobNames.size(), false);
    // "1: FLOCK  ADVISORY  WRITE 4711 00:1a:12345 0 EOF": the holder and the file (device in
    // hex, inode); lines with "->" are waiters.
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return held;
    const QByteArray self = QByteArray::number(qint64(::getpid()));
    QSet<QByteArray> files;
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1] != "FLOCK" || fields[4] == self)
            continue;
        files.insert(fields[5]);
    }
    if (files.isEmpty())
        return held;
    // Other programs' locks are elsewhere: only a lock file of the runtime folder counts. One
    // listing gives their inodes; a job's file is named by the hash of its name.
    const QString folder = RuntimeFolder();
    const QByteArray encodedFolder = QFile::encodeName(folder);
    struct stat st {};
    if (::stat(encodedFolder.constData(), &st) != 0)
        return held;
    const QByteArray device = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') +
                              ':' +
                              QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':';
    QHash<QString, bool> heldFiles; // lock file name -> held by another process
    const QString prefix = QLatin1String(kInstanceGuid) + QStringLiteral("-job-");
    if (DIR* listing = ::opendir(encodedFolder.constData())) {
        while (const dirent* entry = ::readdir(listing)) {
            const QString name = QFile::decodeName(entry->d_name);
            if (name.startsWith(prefix) &&
                files.contains(device + QByteArray::number(quint64(entry->d_ino))))
                heldFiles.insert(name, true);
        }
        ::closedir(listing);
    }
    if (heldFiles.isEmpty())
        return held;
    for (qsizetype i = 0; i < jobNames.size(); ++i)
        held[i] = heldFiles.contains(QFileInfo(lockPath(jobNames[i])).fileName());
    return held;
}

} // namespace zembra
