// zembra-cli check: the job's backup on the storage, and its catalogue rebuilt from the sets.
#include "app/cli/CliSupport.h"

#include "app/cli/ProgressLine.h"
#include "base/uTextFile.h"
#include "engine/uStorageCatalogue.h"
#include "engine/uVerify.h"
#include "platform/PathDialect.h"

#include <QElapsedTimer>
#include <QSet>

#include <cstdio>

#include <unistd.h>

namespace zembra::cli {

namespace {

// Writes the text as UTF-8 with no newline and flushes at once. This lets a line that starts with
// "\r" replace the progress line now, instead of waiting for a newline to empty the buffer.
void WriteOut(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Reads the stored data back: the findings it adds to the check's (a damaged hash file the
// check has named already is named once).
QStringList VerifyData(const TJob_FilesAndFolders& job, const QString& jobFolder,
                       const TStorageCheck& check, int percent) {
    // The progress line is only drawn when standard output is a terminal. Redirected output gets
    // only the whole lines printed by Out.
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    QElapsedTimer sinceDrawn;
    QElapsedTimer running;
    running.start();
    int width = 0;
    TVerifyOptions options;
    options.SamplePercent = percent;
    options.Progress = [&](qint64 done, qint64 total) {
        // Redraws are held to one per 200 ms. The first call always draws, because the timer is
        // not started yet. The last call (done == total) also draws, so the line ends on the real
        // count.
        if (!terminal || (sinceDrawn.isValid() && sinceDrawn.elapsed() < 200 && done < total))
            return;
        sinceDrawn.start();
        ProgressState state;
        state.Bytes = done;
        state.BytesTotal = total;
        // A total of zero counts as 100 percent, which also avoids dividing by zero.
        state.Percent = total > 0 ? int(done * 100 / total) : 100;
        const qint64 ms = running.elapsed();
        // The estimate is linear and starts only after a second of reading. For example, 250 of
        // 1000 bytes done after 5000 ms gives (750 * 5000 / 250) / 1000 = 15 seconds left.
        if (done > 0 && ms > 1000)
            state.SecondsLeft = (total - done) * ms / done / 1000;
        // The width is taken again at every draw, so a resized terminal is followed. It stays 0
        // when nothing was drawn, which is what the clearing step below tests.
        width = std::max(TerminalWidth() - 1, 20);
        WriteOut(QLatin1Char('\r') + ProgressLine(state, width));
    };
    Out(percent < 100 ? Tr(QStringLiteral("Reading back a sample of the stored files: %s."),
                           {QString::number(percent) + QLatin1Char('%')})
                      : Tr(QStringLiteral("Reading back every stored file.")));
    const TVerifyReport report =
        VerifyStoredData(job, jobFolder, check.Read.Catalogue.MainBackupList, options);
    // Blanks the last drawn line with spaces of its own width and goes back to column 0, so the
    // notes below start on a clean line.
    if (width > 0)
        WriteOut(QLatin1Char('\r') + QString(width, QLatin1Char(' ')) + QLatin1Char('\r'));
    for (const QString& note : report.Notes)
        Out(QStringLiteral("  ") + note);
    // Findings the storage check already printed are dropped, so a damaged hash file seen by both
    // is named only once.
    const QSet<QString> named(check.Findings.cbegin(), check.Findings.cend());
    QStringList findings;
    for (const QString& finding : report.Findings)
        if (!named.contains(finding))
            findings << finding;
    Out(Tr(QStringLiteral("%s file(s) read back whole and sound (%s)."),
           {QString::number(report.FilesVerified), HumanSize(report.BytesVerified)}));
    return findings;
}

} // namespace

// Options may come in any order around the job name. The first argument not starting with "--" is
// the name. A second one, or any unknown option, stops the command.
int CheckCommand(TJobCatalogue& catalogue, const QStringList& args) {
    QString name;
    bool repair = false;
    bool verify = false;
    int percent = 100;
    bool sampled = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--repair")) {
            repair = true;
        } else if (arg == QLatin1String("--verify-data")) {
            verify = true;
        } else if (arg == QLatin1String("--sample")) {
            bool ok = false;
            // "--sample" as the last argument, or a value that is not a whole number such as
            // "50%", leaves ok false and is refused.
            percent = i + 1 < args.size() ? args[i + 1].toInt(&ok) : 0;
            if (!ok || percent < 1 || percent > 100) {
                Err(Tr(QStringLiteral("--sample needs a percentage from 1 to 100.")));
                return kNotStarted;
            }
            // Skips the percentage just read, so it is not taken for the job name.
            ++i;
            sampled = true;
        } else if (name.isEmpty() && !arg.startsWith(QLatin1String("--"))) {
            name = arg;
        } else {
            Err(Tr(QStringLiteral("Unexpected argument: %s"), {arg}));
            return kNotStarted;
        }
    }
    if (name.isEmpty()) {
        Err(Tr(QStringLiteral("check needs a job.")));
        return kNotStarted;
    }
    // The percentage is only used by the data read-back, so "--sample" without "--verify-data" is
    // refused rather than ignored.
    if (sampled && !verify) {
        Err(Tr(QStringLiteral("--sample goes with --verify-data.")));
        return kNotStarted;
    }
    TJob_FilesAndFolders* job = FindFilesJob(catalogue, name);
    if (!job)
        return kNotStarted;
    // A run of the job would change what is being checked.
    const std::unique_ptr<JobRunLock> lock = LockJob(name);
    if (!lock)
        return kNotStarted;
    // On failure ConnectJob has already disconnected and printed the reason. Only the paths below
    // that connected need the cleanup at the end.
    const QString jobFolder = ConnectJob(*job);
    if (jobFolder.isEmpty())
        return kNotStarted;
    const QString workingCopy = WorkingCopyOf(*job);
    TStorageCheck check = CheckStorage(*job, jobFolder, workingCopy);
    Out(Tr(QStringLiteral("Checking %s in %s"), {Quoted(name), HostPath(jobFolder)}));
    for (const QString& finding : check.Findings)
        Out(QStringLiteral("  ") + finding);
    // With "--verify-data" the storage check's notes are not printed; the read-back prints its own
    // notes instead.
    if (!verify)
        for (const QString& note : check.Notes)
            Out(QStringLiteral("  ") + note);
    // The read-back needs a catalogue that was read. It is skipped when there is no backup yet
    // (Source None) or when reading the catalogue failed.
    if (verify && check.Read.Source != TStorageCatalogue::None && check.Read.Error.isEmpty()) {
        const QStringList found = VerifyData(*job, jobFolder, check, percent);
        for (const QString& finding : found)
            Out(QStringLiteral("  ") + finding);
        // The read-back findings are added so that the count and the exit status below include
        // them.
        check.Findings << found;
    }
    int status = kFinished;
    if (check.Findings.isEmpty()) {
        // The first entry of the list is not counted as a restore point, except that a mirror
        // counts as one. For example, 4 entries give 3 points, and a mirror with a single entry
        // gives max(0, 1) = 1.
        const qsizetype points =
            std::max<qsizetype>(check.Read.Catalogue.MainBackupList.size() - 1,
                                IsMirror(check.Read.Catalogue.MainBackupList) ? 1 : 0);
        Out(check.Read.Source == TStorageCatalogue::None
                ? Tr(QStringLiteral("The job %s has no backup yet."), {Quoted(name)})
                : Tr(QStringLiteral("The backup is sound: %s restore point(s)."),
                     {QString::number(points)}));
        // Sound as far as the lists and the sizes go: a change that keeps a file's size shows
        // only when the data is read.
        if (!verify && check.Read.Source != TStorageCatalogue::None &&
            !IsMirror(check.Read.Catalogue.MainBackupList))
            Out(Tr(QStringLiteral("The stored data was not read: zembra-cli check %s "
                                  "--verify-data reads it back against its hashes."),
                   {Quoted(name)}));
    } else {
        // Any finding gives the "finished with problems" status, unless writing a repair fails
        // below.
        status = kFinishedWithProblems;
        Out(Tr(QStringLiteral("%s finding(s)."), {QString::number(check.Findings.size())}));
        if (repair) {
            // A damaged previous version would only be read instead of the rebuilt catalogue.
            if (check.PreviousDamaged)
                KeepDamagedFileAside(ExtendedLengthPath(PreviousRemoteJobFile(jobFolder), false));
            // The catalogue is rebuilt from the sets on the storage. Because of &&, the storage
            // copy is only written when the local working copy was saved first.
            const TRemoteCatalogue rebuilt = RebuildCatalogue(*job, jobFolder);
            const bool stored =
                job->SaveRemoteJobFile(workingCopy, rebuilt) &&
                StoreRemoteJobFile(*job, jobFolder, workingCopy, check.Read.CurrentDamaged, 0);
            // Counts the rebuilt points the same way as the sound-backup message, without the max:
            // a mirror gives 1, otherwise the size minus one.
            if (stored)
                Out(Tr(QStringLiteral("The backup catalogue is rebuilt from the backup folder: %s "
                                      "restore point(s). The next backup makes a full set."),
                       {QString::number(IsMirror(rebuilt.MainBackupList)
                                            ? 1
                                            : rebuilt.MainBackupList.size() - 1)}));
            else
                Err(Tr(QStringLiteral("The rebuilt catalogue cannot be written: %s"),
                       {HostPath(RemoteJobFilePath(jobFolder))}));
            // A failed write of the rebuilt catalogue gives the cancelled status rather than the
            // findings status.
            if (!stored)
                status = kCancelled;
        } else {
            Out(Tr(QStringLiteral("zembra-cli check %s --repair rebuilds the backup catalogue from "
                                  "the backup folder."),
                   {Quoted(name)}));
        }
    }
    // Every path that got past ConnectJob ends here: storage disconnected and this process's
    // working copy of the catalogue deleted.
    job->DisconnectFromStorage();
    RemoveWorkingCopy(*job);
    return status;
}

} // namespace zembra::cli
