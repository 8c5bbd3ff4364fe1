/*
 * Formats run-log lines, picks a free start second for each run, and writes run logs and the job's
 * history as text files. It also keeps LogList and BackupHistory within their option limits. A
 * log's name comes from LogFileName, and its file is that name plus ".txt" inside JobLogFolder.
 * RunStartTime avoids names that are already listed or on disk. SaveRunLog writes the file, lists
 * it in LogList, then calls RemoveOldLogs. RemoveOldLogs drops listed names whose file is gone and
 * deletes the oldest files beyond the limit.
 */
#include "jobs/uJobLogs.h"

#include "jobs/uJob.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"
#include "platform/SystemLanguage.h"
#include "settings/uOptions.h"

namespace zembra {

QString TimedLine(const QString& text) {
    const Platform& platform = Platform::current();
    const QLocale locale = platform.language->locale();
    const QTime time = platform.clock->now().time();
    // Formatting through the locale costs more than the rest of a line, and a run writes many
    // lines within one second: the stamp is made once per second (and per locale) and reused.
    thread_local struct {
        QLocale locale;
        bool known = false;
        QString format;
        bool perSecond = false; // the format shows nothing finer than seconds
        int second = -1;
        QString stamp;
    } cache;
    // A new locale resets the format and forces a fresh stamp.
    if (!cache.known || locale != cache.locale) {
        cache.locale = locale;
        cache.known = true;
        cache.format = LongTimeFormat(locale);
        cache.perSecond = !cache.format.contains(QLatin1Char('z'), Qt::CaseInsensitive);
        cache.second = -1;
    }
    // 13:05:07.400 gives second 47107. An invalid time gives -2, which never equals the reset
    // value of -1, so its stamp is still made once.
    const int second = time.isValid() ? time.msecsSinceStartOfDay() / 1000 : -2;
    if (!cache.perSecond || second != cache.second) {
        // With a format that shows milliseconds, the stored second stays -1 and the stamp is
        // rebuilt on every call.
        cache.second = cache.perSecond ? second : -1;
        cache.stamp = locale.toString(time, cache.format) + QStringLiteral(": ");
    }
    // Sized exactly: a run keeps every line of its log until it ends.
    QString line;
    line.reserve(cache.stamp.size() + text.size());
    line.append(cache.stamp).append(text);
    return line;
}

QString LogFileName(TDateTime startTime) {
    return FromTDateTime(startTime).toString(QStringLiteral("yyyy-MM-dd HH;mm;ss"));
}

TDateTime RunStartTime(const TJob& job) {
    QDateTime start = Platform::current().clock->now();
    const IFileSystem& fs = *Platform::current().fileSystem;
    const QString folder = JobLogFolder(job);
    auto taken = [&](const QDateTime& moment) {
        const QString name = LogFileName(ToTDateTime(moment));
        // A run killed after it saved its log, before the job file listed it, still owns it.
        return job.LogList.contains(name) ||
               (job.LastJobResult.StartTime != 0 &&
                LogFileName(job.LastJobResult.StartTime) == name) ||
               fs.fileExists(JoinPath(folder, name + QStringLiteral(".txt")));
    };
    // From 10:00:00.250 the step adds 750 ms, reaching 10:00:01.000; after that each step adds one
    // whole second.
    while (taken(start))
        start = start.addMSecs(1000 - start.time().msec());
    return ToTDateTime(start);
}

void WaitUntil(TDateTime moment) {
    IClock& clock = *Platform::current().clock;
    // A moment already past gives zero or less, and the call returns at once.
    const qint64 ms = clock.now().msecsTo(FromTDateTime(moment));
    if (ms > 0)
        clock.sleepMs(ms);
}

QString JobLogFolder(const TJob& job) {
    return JoinPath(job.JobOptions.Logging.PathForLogFiles, job.stJobName);
}

template <std::same_as<TRunLog> Log>
QByteArray TextFileContent(const Log& lines) {
    // The sink only appends to memory and always reports success.
    QByteArray bytes;
    TTextFileWriter writer([&bytes](QByteArrayView piece) {
        bytes += piece;
        return SystemError{};
    });
    for (qsizetype i = 0; i < lines.size(); ++i)
        writer.Line(QByteArrayView(lines.utf8At(i)));
    writer.Finish();
    return bytes;
}
template QByteArray TextFileContent(const TRunLog& lines);

void TJob::AddEventtoBackupHistory(const QString& strEvent, bool AppendToLastString) {
    if (AppendToLastString && !BackupHistory.isEmpty()) {
        BackupHistory.last() += QLatin1Char(' ') + strEvent;
    } else {
        const Platform& platform = Platform::current();
        BackupHistory.append(DateTimeText(platform.clock->now(), platform.language->locale()) +
                             QStringLiteral(": ") + strEvent);
    }
    // A negative option counts as 0, which empties the history. With a limit of 3 and 5 lines, the
    // first 2 are removed.
    const qsizetype limit = std::max(JobOptions.Logging.MaxNumberOfLinesInHistory, 0);
    if (BackupHistory.size() > limit)
        BackupHistory.remove(0, BackupHistory.size() - limit);
}

void TJob::RemoveOldLogs() {
    IFileSystem& fs = *Platform::current().fileSystem;
    const QString folder = JobLogFolder(*this);
    auto fileOf = [&](const QString& name) {
        return JoinPath(folder, name + QStringLiteral(".txt"));
    };
    // Goes backwards so that removeAt never shifts an index not yet visited.
    for (qsizetype i = LogList.size() - 1; i >= 0; --i)
        if (!fs.fileExists(fileOf(LogList[i])))
            LogList.removeAt(i);
    const qsizetype limit = std::max(JobOptions.Logging.MaxNumberOfLogsForEachJob, 0);
    // The oldest log, at the front of the list, goes first. A failed delete keeps its name listed,
    // so a later call tries again, and the failure is counted as an error of the run.
    while (LogList.size() > limit) {
        const SystemError error = fs.deleteFile(fileOf(LogList.first()));
        if (error.failed()) {
            LastJobResult.Log.append(
                TimedLine(TranslateText(QStringLiteral("ERROR:")) + QLatin1Char(' ') +
                          TranslateText(QStringLiteral("Unable to remove the old log files.")) +
                          QLatin1Char(' ') + error.text));
            ++LastJobResult.ErrorsCount;
            return;
        }
        LogList.removeFirst();
    }
}

bool SaveRunLog(TJob& job) {
    return SaveRunLog(job, job.LastJobResult.StartTime);
}

bool SaveRunLog(TJob& job, TDateTime start) {
    IFileSystem& fs = *Platform::current().fileSystem;
    const QString folder = JobLogFolder(job);
    // Nothing is written, listed or trimmed when the folder is missing.
    if (!fs.directoryExists(ExtendedLengthPath(folder, true)))
        return false;
    const QString name = LogFileName(start);
    // Line by line from the log: a long run's log is never held twice.
    const TRunLog& log = job.LastJobResult.Log;
    const SystemError error = WriteTextFile(fs, JoinPath(folder, name + QStringLiteral(".txt")),
                                            [&log](TTextFileWriter& out) {
                                                for (qsizetype i = 0; i < log.size(); ++i)
                                                    out.Line(QByteArrayView(log.utf8At(i)));
                                            });
    // Only a written log is listed, but trimming runs either way.
    if (!error.failed())
        job.LogList.append(name);
    job.RemoveOldLogs();
    return !error.failed();
}

QString ExportBackupHistory(const TJob& job) {
    // Uses the program's log folder, not the job's JobOptions path as JobLogFolder does.
    const QString path =
        JoinPath(Options.Logging.PathForLogFiles,
                 QStringLiteral("history - ") + job.stJobName + QStringLiteral(".txt"));
    if (Platform::current()
            .fileSystem->replaceFileContent(path, TextFileContent(job.BackupHistory))
            .failed())
        return {};
    return path;
}

} // namespace zembra
