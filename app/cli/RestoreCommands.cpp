// zembra-cli points and restore.
#include "app/cli/CliSupport.h"

#include "base/uDateTime.h"
#include "base/uFormat.h"
#include "base/uUserInterface.h"
#include "engine/uCatalogue.h"
#include "engine/uFileVersions.h"
#include "engine/uRestore.h"
#include "engine/uStorageCatalogue.h"
#include "platform/FileSystem.h"
#include "platform/HostNames.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"
#include "platform/SystemLanguage.h"

#include <optional>

namespace zembra::cli {

namespace {

// Reads the restore points from the storage, read-only: the set list of the remote job file
// there. False after a message when the storage or the file cannot be read.
bool ReadRestorePoints(TJob_FilesAndFolders& job, QStringList& mainBackupList) {
    // An empty folder means ConnectJob could not connect. The caller then returns without a
    // further message.
    const QString jobFolder = ConnectJob(job);
    if (jobFolder.isEmpty())
        return false;
    const TStorageCatalogue read = ReadStorageCatalogue(job, jobFolder, WorkingCopyOf(job));
    // The storage is disconnected and the working copy removed before the error is checked, so
    // both are cleaned up on every path.
    job.DisconnectFromStorage();
    RemoveWorkingCopy(job);
    for (const QString& warning : read.Warnings)
        Err(job.TranslateText(QStringLiteral("WARNING:")) + QLatin1Char(' ') + warning);
    if (!read.Error.isEmpty()) {
        Err(read.Error);
        return false;
    }
    // The set list is copied out only when the catalogue was read without an error.
    mainBackupList = read.Catalogue.MainBackupList;
    return true;
}

// Answers the restore's questions from the command line: the output folder, the chosen point;
// messages go to standard error; a ZIP password is not asked for (it is used for nothing).
class TCliRestoreInterface final : public IUserInterface {
public:
    // point is an index into the list from RestorePointsOf, or -1 for a mirror, as RestoreCommand
    // passes it.
    TCliRestoreInterface(QString folder, int point) : m_folder(std::move(folder)), m_point(point) {}
    TModalResult MessageDialog(const TMessageDialogRequest& request) override {
        return m_console.MessageDialog(request);
    }
    std::optional<QString> ChooseFolder(const QString&, const QString&) override {
        return m_folder;
    }
    std::optional<QString> InputQuery(const QString&, const QString&, const QString&) override {
        return QString();
    }
    std::optional<int> ChooseRestorePoint(const QStringList&) override { return m_point; }

private:
    TConsoleUserInterface m_console;
    QString m_folder;
    int m_point = -1;
};

// The restore point `choice` names among `points`: a position from 1, or a name as shown (or
// as stored, with ";"); the newest without a choice. -1 after a message.
int PointIndex(const QStringList& points, const QString& choice) {
    // With no choice, the last and newest point is taken.
    if (choice.isEmpty())
        return int(points.size()) - 1;
    bool isNumber = false;
    const int number = choice.toInt(&isNumber);
    if (isNumber) {
        // Positions count from 1: "2" with five points gives index 1, and "0" or "6" is refused.
        if (number >= 1 && number <= points.size())
            return number - 1;
        Err(Tr(QStringLiteral("There is no restore point %s: the job has %s."),
               {choice, QString::number(points.size())}));
        return -1;
    }
    QString shown = choice;
    // The list holds names with ':', so a stored name with ';' is turned into its shown form
    // before the lookup.
    shown.replace(QLatin1Char(';'), QLatin1Char(':'));
    const qsizetype index = points.indexOf(shown);
    if (index < 0)
        Err(Tr(QStringLiteral("There is no restore point named %s. zembra-cli points lists them."),
               {Quoted(choice)}));
    // When the name is not found, indexOf's -1 is returned after the message.
    return int(index);
}

// The closing line of a restore's log: the newest line that tells how it ended; empty when the
// restore ended before it began (the storage or its catalogue could not be read).
QString RestoreClosingLine(const TJob& job) {
    // The cancelled line plus the three finished variants, each translated and given the job's
    // name, so they match the log text exactly.
    QStringList endings = {job.TranslateText(QStringLiteral("Restore is cancelled."))};
    for (const char* text :
         {"Restore job \"%s\" is finished.", "Restore job \"%s\" is finished with errors.",
          "Restore job \"%s\" is finished with warnings."})
        endings << Format(job.TranslateText(QString::fromUtf8(text)), {job.stJobName});
    const TRunLog& log = job.LastJobResult.Log;
    // The log is searched from its end, so the newest ending line is returned.
    for (qsizetype i = log.size() - 1; i >= 0; --i)
        for (const QString& ending : endings)
            if (log[i].endsWith(ending))
                return log[i];
    return {};
}

// Whether the backup holds any file that `patterns` choose; false after a message.
bool AnyMatch(TJob_FilesAndFolders& job, const QStringList& patterns) {
    const QString jobFolder = ConnectJob(job);
    if (jobFolder.isEmpty())
        return false;
    QString error;
    const bool any = !FileVersions(job, jobFolder, WorkingCopyOf(job), TPathPatterns(patterns),
                                   error, true, false)
                          .isEmpty();
    // Disconnected and cleaned up before anything is reported, as in ReadRestorePoints.
    job.DisconnectFromStorage();
    RemoveWorkingCopy(job);
    if (!error.isEmpty())
        Err(error);
    else if (!any)
        Err(Tr(QStringLiteral("No file in the backup of %s matches: %s"),
               {Quoted(job.stJobName), patterns.join(QStringLiteral(", "))}));
    return any;
}

} // namespace

// Needs exactly a job name and one pattern, and prints each matching path followed by one indented
// line per version.
int VersionsCommand(TJobCatalogue& catalogue, const QStringList& args) {
    if (args.size() != 2) {
        Err(Tr(QStringLiteral("versions needs a job and a pattern.")));
        return kNotStarted;
    }
    TJob_FilesAndFolders* job = FindFilesJob(catalogue, args[0]);
    if (!job)
        return kNotStarted;
    const QString jobFolder = ConnectJob(*job);
    if (jobFolder.isEmpty())
        return kNotStarted;
    QString error;
    const QList<TFileHistory> found =
        FileVersions(*job, jobFolder, WorkingCopyOf(*job), TPathPatterns({args[1]}), error);
    job->DisconnectFromStorage();
    RemoveWorkingCopy(*job);
    if (!error.isEmpty()) {
        Err(error);
        return kNotStarted;
    }
    if (found.isEmpty()) {
        Err(Tr(QStringLiteral("No file in the backup of %s matches: %s"),
               {Quoted(job->stJobName), args[1]}));
        return kNotStarted;
    }
    const QLocale& locale = Platform::current().language->locale();
    for (const TFileHistory& h : found) {
        Out(dialectToShown(h.Path));
        for (qsizetype i = 0; i < h.Versions.size(); ++i) {
            const TFileVersion& v = h.Versions[i];
            // The set name is turned into a restore point name. value(0) yields an empty string
            // when none comes out, which is then shown as "mirror".
            const QString point = RestorePointsOf({QString(), v.SetName}).value(0);
            if (v.Deleted) {
                Out(QStringLiteral("    %1  deleted").arg(point));
                continue;
            }
            // Against the next older version, from the content hashes of the two sets.
            QString content;
            // A known comparison is reported either way. Without one, "unknown" is shown only when
            // an older version exists and was not deleted, so the oldest version gets no remark.
            if (v.SameAsOlder)
                content = *v.SameAsOlder ? Tr(QStringLiteral("same content as the older version"))
                                         : Tr(QStringLiteral("content changed"));
            else if (i + 1 < h.Versions.size() && !h.Versions[i + 1].Deleted)
                content = Tr(QStringLiteral("content change unknown (no hashes)"));
            // One line per version, for example "    <point>  1,234 bytes  <date>  content
            // changed", with the size written in the system locale.
            Out(QStringLiteral("    %1  %2 bytes  %3%4")
                    .arg(point.isEmpty() ? QStringLiteral("mirror") : point)
                    .arg(locale.toString(v.Size))
                    .arg(v.LastWrite.isValid() ? DateTimeOf(ToTDateTime(v.LastWrite.toLocalTime()))
                                               : QStringLiteral("(not on the storage)"))
                    .arg(content.isEmpty() ? QString() : QStringLiteral("  ") + content));
        }
    }
    return kFinished;
}

int PointsCommand(TJobCatalogue& catalogue, const QStringList& args) {
    // The first argument is taken as the job name.
    const QString& name = args.first();
    TJob_FilesAndFolders* job = FindFilesJob(catalogue, name);
    if (!job)
        return kNotStarted;
    QStringList sets;
    if (!ReadRestorePoints(*job, sets))
        return kNotStarted;
    if (sets.isEmpty()) {
        Out(Tr(QStringLiteral("The job %s has no backups yet."), {Quoted(name)}));
        return kFinished;
    }
    // A mirror has no list of points to show.
    if (IsMirror(sets)) {
        Out(Tr(QStringLiteral("The job %s is a mirror: it has one restore point, the last "
                              "completed run."),
               {Quoted(name)}));
        return kFinished;
    }
    const QStringList points = RestorePointsOf(sets);
    // The sets may exist yet yield no restore point, which is reported the same way as no backups.
    if (points.isEmpty())
        Out(Tr(QStringLiteral("The job %s has no backups yet."), {Quoted(name)}));
    for (qsizetype i = 0; i < points.size(); ++i)
        Out(QStringLiteral("%1  %2").arg(i + 1, 3).arg(points[i]));
    return kFinished;
}

int RestoreCommand(TJobCatalogue& catalogue, const QStringList& args) {
    QString name;
    QString to;
    QString point;
    QStringList only;
    bool havePoint = false;
    bool skipDamaged = false;
    // --to, --point and --only take the next argument as their value, and --only may be repeated
    // to collect several patterns. The first argument not starting with "--" is the job name; any
    // further one is an error.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--skip-damaged")) {
            skipDamaged = true;
        } else if (arg == QLatin1String("--to") || arg == QLatin1String("--point") ||
                   arg == QLatin1String("--only")) {
            if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
                Err(Tr(QStringLiteral("%s needs a value."), {arg}));
                return kNotStarted;
            }
            if (arg == QLatin1String("--only"))
                only << args[++i];
            else
                (arg == QLatin1String("--to") ? to : point) = args[++i];
            havePoint = havePoint || arg == QLatin1String("--point");
        } else if (name.isEmpty() && !arg.startsWith(QLatin1String("--"))) {
            name = arg;
        } else {
            Err(Tr(QStringLiteral("Unexpected argument: %s"), {arg}));
            return kNotStarted;
        }
    }
    if (name.isEmpty() || to.isEmpty() || (havePoint && point.isEmpty())) {
        Err(Tr(QStringLiteral("restore needs a job and an output folder (--to).")));
        Err(Tr(QStringLiteral("Run zembra-cli --help for the usage.")));
        return kNotStarted;
    }
    TJob_FilesAndFolders* job = FindFilesJob(catalogue, name);
    if (!job)
        return kNotStarted;
    // The output folder is created when missing, before the job is locked or the storage is
    // touched.
    const QString folder = ProgramPath(to);
    IFileSystem& fs = *Platform::current().fileSystem;
    if (folder.isEmpty() || (!fs.directoryExists(ExtendedLengthPath(folder, true)) &&
                             fs.createDirectoryTree(ExtendedLengthPath(folder, true)).failed())) {
        Err(Tr(QStringLiteral("The output folder cannot be created: %s"), {to}));
        return kNotStarted;
    }
    // The lock lives until the function returns, so it covers the whole read and restore.
    const std::unique_ptr<JobRunLock> lock = LockJob(name);
    if (!lock)
        return kNotStarted;

    QStringList sets;
    // The set list decides below between a mirror and numbered points.
    if (!ReadRestorePoints(*job, sets))
        return kNotStarted;
    // Patterns that match nothing stop here, before anything is restored.
    if (!only.isEmpty() && !AnyMatch(*job, only))
        return kNotStarted;
    job->RestoreOnly = only;
    job->RestoreSkipDamaged = skipDamaged;
    int index = -1;
    // For a mirror, index stays -1 and no point is chosen.
    if (!IsMirror(sets)) {
        const QStringList points = RestorePointsOf(sets);
        if (points.isEmpty()) {
            Err(Tr(QStringLiteral("The job %s has no backups to restore."), {Quoted(name)}));
            return kNotStarted;
        }
        index = PointIndex(points, point);
        if (index < 0)
            return kNotStarted;
        Out(Tr(QStringLiteral("Restoring %s (%s) to %s"),
               {Quoted(name), points[index], HostPath(folder)}));
    } else {
        Out(Tr(QStringLiteral("Restoring the mirror %s to %s"), {Quoted(name), HostPath(folder)}));
    }
    // While the restore runs, its questions about the folder and the point are answered by this
    // interface. The previous one is put back right after the run.
    auto previous = InstallUserInterface(std::make_unique<TCliRestoreInterface>(folder, index));
    bool began = true;
    // The closing-line callback records whether the restore began at all, which the log shows by
    // having one of the ending lines.
    int status = RunToTheEnd(
        *job, [job] { job->Restore(); },
        [&began](const TJob& ended) {
            const QString closing = RestoreClosingLine(ended);
            began = !closing.isEmpty();
            return began ? closing : Tr(QStringLiteral("The restore could not begin."));
        });
    InstallUserInterface(std::move(previous));
    // A restore that never began counts as not started. Otherwise the status from RunToTheEnd is
    // returned.
    if (!began)
        return kNotStarted;
    Out(Tr(QStringLiteral("Restored to: %s"), {HostPath(folder)}));
    return status;
}

} // namespace zembra::cli
