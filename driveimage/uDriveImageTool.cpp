/*
 * Builds the command-line arguments for the external imaging tool and reads its output back. The
 * parameter builders turn a job's destination and source drives into one string, and
 * SplitParameters breaks it into arguments at unquoted blanks before the tool is started.
 * ToolCandidates lists the places to start the tool from, in order. SortToolOutput takes each
 * batch of lines the run reads from the tool and updates the job's error count, log and progress.
 */
#include "driveimage/uDriveImageTool.h"

#include "base/uFormat.h"
#include "jobs/uJobLogs.h"
#include "platform/KnownFolders.h"
#include "platform/Platform.h"

namespace zembra {

namespace {

// Wraps a path in double quotes so that SplitParameters keeps it as one argument even when it has
// blanks.
QString Quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

QString DrivePartOf(const QString& path) {
    // Any extended-length prefix is stripped first, so both path forms follow the same rules.
    const QString p = stripExtendedLengthPrefix(path);
    // Example: \\nas\vol\img gives \\nas\vol; \\nas alone, or \\nas\vol, comes back whole.
    if (p.startsWith(QLatin1String("\\\\"))) {
        // The server and the share: the first two names after the leading backslashes.
        const qsizetype server = p.indexOf(QLatin1Char('\\'), 2);
        if (server < 0)
            return p;
        const qsizetype share = p.indexOf(QLatin1Char('\\'), server + 1);
        return share < 0 ? p : p.left(share);
    }
    // A local path gives its first two characters, e.g. "E:\Images" gives "E:"; a path without a
    // drive letter gives an empty string.
    return driveLetterOf(p).isNull() ? QString() : p.left(2);
}

QString DriveListOf(const QStringList& sourceDrives) {
    QStringList drives;
    for (const QString& line : sourceDrives)
        drives << DrivePartOf(line);
    return drives.join(QLatin1Char(','));
}

QString StartBackupParameters(const TJob_DriveImage& job) {
    const QString drives = DriveListOf(job.Settings.SourceDrivesList);
    // An external device is passed by its drive part, unquoted; a network path is quoted, and the
    // user and password are added only when a user name is set.
    if (job.DestinationType == dtExternalDevice)
        return Format(QStringLiteral("-backupTarget:%s -include:%s -allCritical -quiet"),
                      {DrivePartOf(job.DestinationPath), drives});
    if (!job.Destination_NetworkUsername.isEmpty())
        return Format(QStringLiteral(
                          "-backupTarget:%s -user:%s -password:%s -include:%s -allCritical -quiet"),
                      {Quoted(job.DestinationPath), job.Destination_NetworkUsername,
                       job.Destination_NetworkPassword, drives});
    return Format(QStringLiteral("-backupTarget:%s -include:%s -allCritical -quiet"),
                  {Quoted(job.DestinationPath), drives});
}

QString DeleteBackupParameters(const TJob_DriveImage& job, bool removeAll) {
    // removeAll gives a keep count of 0; otherwise the job's setting is passed as written.
    const QString keep =
        removeAll ? QStringLiteral("0") : job.Settings.NumberOfBackupVersionsToKeep;
    if (job.DestinationType == dtExternalDevice)
        return Format(QStringLiteral("-backuptarget:%s -keepversions:%s -quiet"),
                      {DrivePartOf(job.DestinationPath), keep});
    if (!job.Destination_NetworkUsername.isEmpty())
        return Format(
            QStringLiteral("-backupTarget:%s -user:%s -password:%s -keepversions:%s -quiet"),
            {Quoted(job.DestinationPath), job.Destination_NetworkUsername,
             job.Destination_NetworkPassword, keep});
    return Format(QStringLiteral("-backuptarget:%s -keepversions:%s -quiet"),
                  {Quoted(job.DestinationPath), keep});
}

// Splits at blanks outside double quotes and drops the quotes. Example: -backupTarget:"\\srv\my
// share" -quiet gives two arguments, the first keeping its blank. Runs of blanks yield no empty
// arguments, but an empty pair of quotes yields one because the quote sets any.
QStringList SplitParameters(const QString& parameters) {
    QStringList parts;
    QString current;
    bool quoted = false;
    bool any = false;
    for (QChar c : parameters) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            any = true;
        } else if (c == QLatin1Char(' ') && !quoted) {
            if (any)
                parts << current;
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any)
        parts << current;
    return parts;
}

QStringList ToolCandidates() {
    // The copy in the helpers folder is tried first, then the bare name.
    return {Platform::current().knownFolders->hostPath(KnownFolder::Helpers) +
                QStringLiteral("/wbadmin"),
            QStringLiteral("wbadmin")};
}

void SortToolOutput(TJob& job, const QStringList& chunk) {
    TJobResult& result = job.LastJobResult;
    // The translated label that replaces the tool's own "ERROR" word in the log.
    const QString error = job.TranslateText(QStringLiteral("ERROR:"));
    // The access-denied notice is looked for in the whole batch joined, so it is found even when
    // split across lines; it counts once, and nothing else from the batch is logged.
    if (chunk.join(QLatin1Char('\n'))
            .contains(QLatin1String("Access denied. You must be a member"))) {
        ++result.ErrorsCount;
        result.Log.append(
            TimedLine(error + QLatin1Char(' ') +
                      job.TranslateText(QStringLiteral(
                          "For system backup you must run the application as admin."))));
        return;
    }
    // Marks a progress line: the text before it names what is being copied, and the number between
    // it and the next '%' is the percentage.
    static const QLatin1String kCopied(", copied (");
    for (const QString& line : chunk) {
        if (line.contains(QLatin1String("ERROR"))) {
            ++result.ErrorsCount;
            // Only the tool's word is replaced; the rest of the line is kept.
            result.Log.append(TimedLine(QString(line).replace(QStringLiteral("ERROR"), error)));
        } else if (line.contains(QLatin1String(
                       "There is not enough free space on the backup storage location")) ||
                   line.contains(
                       QLatin1String("Another backup or recovery operation is in progress"))) {
            ++result.ErrorsCount;
            // These two failures carry no "ERROR" word, so they are counted and labelled here.
            result.Log.append(TimedLine(error + line));
        } else if (line.contains(QLatin1String("Copyright")) ||
                   line.contains(QLatin1String("Backup command-line tool"))) {
            // Banner lines are dropped.
            continue;
        } else if (const qsizetype at = line.indexOf(kCopied); at < 0) {
            // Ordinary lines go to the log; empty ones left by the line splitting are dropped.
            if (!line.isEmpty())
                result.Log.append(line);
        } else if (const qsizetype percent = line.indexOf(QLatin1Char('%'), at); percent >= 0) {
            bool ok = false;
            // Example: "Disk C:, copied (42%)." gives progress 42 and the path "Disk C:". Text
            // between "(" and "%" that is not a whole number leaves both unchanged, and a progress
            // line without "%" is neither logged nor used.
            const int progress = QStringView(line)
                                     .mid(at + kCopied.size(), percent - at - kCopied.size())
                                     .toInt(&ok);
            if (!ok)
                continue;
            job.CurrentFileOperationProgress = progress;
            job.CurrentFileOperationPath.Set(line.left(at));
        }
    }
}

} // namespace zembra
