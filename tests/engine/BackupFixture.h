#pragma once

#include "base/uAppInfo.h"
#include "base/uEventsLog.h"
#include "engine/uJob_FilesAndFolders.h"
#include "jobs/uJobLogs.h"
#include "settings/uOptions.h"
#include "tests/support/Fakes.h"
#include "tests/support/FaultyFileSystem.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

namespace zembra::test {

// A files-and-folders job "Docs" backing up C:\src to C:\dst, with its temporary folder C:\tmp
// and logs in C:\logs, all on a fresh C: drive. Runs go through Backup() on the worker thread.
class BackupFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Options.General.PathForTempFiles = QStringLiteral("C:\\tmp");
        Options.Logging.PathForLogFiles = QStringLiteral("C:\\logs");
        Options.Logging.MaxNumberOfLogsForEachJob = 100;
        Options.Logging.MaxNumberOfLinesInHistory = 500;
        Options.Processing.IfDestinationNotAvailable_Retry_Times = 0;
        Options.Processing.IfDestinationNotAvailable_Wait_Sec = 0;
        for (const char* folder : {"C:\\src", "C:\\dst", "C:\\tmp"})
            QDir().mkpath(host(QString::fromUtf8(folder)));
        QDir().mkpath(host(ApplicationDirectory())); // the local job file is saved there
        job.DestinationPath = QStringLiteral("C:\\dst");
        job.Settings.Sources.List = {QStringLiteral("C:\\src\\*")};
        job.Settings.Backup.BackupType = btSync;
    }

    QString host(const QString& path) const { return platform.host(path); }

    // Writes a file with a last-write time `minutes` after a fixed moment.
    void write(const QString& path, const QByteArray& content, int minutes = 0) const {
        QDir().mkpath(QFileInfo(host(path)).path());
        QFile file(host(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.flush(); // a later flush would set the time again
        ASSERT_TRUE(
            file.setFileTime(kBaseTime.addSecs(60 * minutes), QFileDevice::FileModificationTime));
    }
    QByteArray read(const QString& path) const {
        QFile file(host(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    bool exists(const QString& path) const { return QFileInfo::exists(host(path)); }
    void remove(const QString& path) const {
        QFileInfo info(host(path));
        if (info.isDir())
            QDir(host(path)).removeRecursively();
        else
            QFile::remove(host(path));
    }

    // Every file and folder below `path` (folders with a trailing backslash), sorted.
    QStringList tree(const QString& path) const {
        const QString base = host(path);
        QStringList entries;
        QDirIterator it(base, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString entry = it.next();
            QString relative =
                entry.mid(base.size() + 1).replace(QLatin1Char('/'), QLatin1Char('\\'));
            if (QFileInfo(entry).isDir())
                relative += QLatin1Char('\\');
            entries << relative;
        }
        entries.sort();
        return entries;
    }

    // Every folder and file below `path` with the files' contents.
    std::map<QString, QByteArray> state(const QString& path) const {
        std::map<QString, QByteArray> result;
        for (const QString& entry : tree(path))
            result[entry] =
                entry.endsWith(QLatin1Char('\\')) ? QByteArray() : read(path + u'\\' + entry);
        return result;
    }

    // The lines of a ".kwl" file, which must begin with the byte-order mark and end every line
    // with CR LF.
    QStringList kwl(const QString& path) const {
        const QByteArray content = read(path);
        EXPECT_TRUE(content.startsWith("\xEF\xBB\xBF")) << path.toStdString();
        const QStringList lines = TextFileLines(content);
        EXPECT_EQ(content, TextFileContent(lines)) << path.toStdString();
        return lines;
    }

    TRemoteCatalogue catalogue() const {
        TJob_FilesAndFolders reader{QStringLiteral("reader")};
        TRemoteCatalogue result;
        reader.LoadRemoteJobFile(QStringLiteral("C:\\dst\\Docs.bmj"), false, result);
        return result;
    }

    // The set folders in the job folder, oldest first.
    QStringList setFolders() const {
        QStringList sets = QDir(host(QStringLiteral("C:\\dst\\Docs")))
                               .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        sets.sort();
        return sets;
    }

    // The run log without the time stamps of its timed lines.
    QStringList log() const {
        static const QRegularExpression stamp(QStringLiteral("^\\d{1,2}:\\d{2}:\\d{2}( [AP]M)?: "));
        QStringList lines;
        for (QString line : job.LastJobResult.Log)
            lines << line.remove(stamp);
        return lines;
    }
    int count(const QString& line) const { return int(log().count(line)); }
    bool logHas(const QString& part) const { return !log().filter(part).isEmpty(); }

    // One whole run; the clock then moves on a minute so that the next set gets its own name.
    void run() {
        job.Backup();
        job.WaitForWorker();
        ASSERT_EQ(job.JobStatus, jsNone);
        platform.clock().advanceMs(60000);
    }

    // Waits (for real, briefly) until the worker has paused the job.
    bool waitForPause() const {
        for (int i = 0; i < 10000; ++i) {
            if (job.JobStatus == jsPaused)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    QString setName(int minute, bool full) const {
        return QStringLiteral("2026-12-07 10;%1;07 (%2)")
            .arg(minute, 2, 10, QLatin1Char('0'))
            .arg(full ? QStringLiteral("Full)") : QStringLiteral("Incremental)"))
            .replace(QStringLiteral("))"), QStringLiteral(")"));
    }

    static inline const QDateTime kBaseTime{QDate(2025, 1, 2), QTime(3, 4, 5, 678)};

    TestPlatform platform;
    TJob_FilesAndFolders job{QStringLiteral("Docs")};
};

} // namespace zembra::test
