// Values read from the storage (the start flag, the set names and entries of the catalogue) that
// would lead outside the job folder are reported and never used.
#include "tests/engine/BackupFixture.h"

#include "engine/uCatalogue.h"
#include "engine/uJob_FilesAndFolders.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"
#include "platform/Shares.h"

#include <QTemporaryDir>

namespace zembra::test {
namespace {

// The table of hostile values: absolute paths, drives, shares, climbing out.
const char* const kHostile[] = {"C:",  "E:", "C:\\x",        "\\\\srv\\s\\x",
                                "\\x", "..", "a\\..\\..\\x", "D:x"};

// Fixture that gives drives C, D and E and a share real host folders, plants a victim file
// wherever a hostile value could point, and then checks that every victim survives each run.
class HostileStorageTest : public BackupFixture {
protected:
    void SetUp() override {
        BackupFixture::SetUp();
        // Two other drives and a share, each with something that must survive.
        Platform& p = platform.platform();
        // C maps to the fixture root and D and E to temporary folders, so values naming those
        // drives reach host folders the test can inspect.
        p.drives = DriveTable({{QLatin1Char('C'), platform.root()},
                               {QLatin1Char('D'), m_d.path()},
                               {QLatin1Char('E'), m_e.path()}});
        QDir().mkpath(platform.root() + QStringLiteral("/share/x"));
        // The share maps onto root/share, so "\\srv\s\x" names the folder made just above.
        platform.shares().addShare(QStringLiteral("\\\\srv\\s"),
                                   platform.root() + QStringLiteral("/share"));
        // Victims in C:\dst and in the sibling C:\dst\Other sit outside the job folder, so values
        // that climb out of it with ".." would reach them.
        for (const char* victim :
             {"C:\\x\\victim.txt", "C:\\dst\\victim.txt", "C:\\dst\\Other\\victim.txt",
              "D:\\x\\victim.txt", "E:\\victim.txt", "\\\\srv\\s\\x\\victim.txt"})
            writeVictim(QString::fromUtf8(victim));
        write(QStringLiteral("C:\\src\\a.txt"), "a");
    }

    void writeVictim(const QString& path) {
        const QString h = p().toHost(path);
        QDir().mkpath(QFileInfo(h).path());
        QFile file(h);
        // A failed ASSERT here only leaves this helper, so SetUp goes on and the missing victim
        // shows up later as a failed check.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("victim");
        m_victims << h;
    }
    Platform& p() const { return platform.platform(); }

    void expectVictimsUntouched() const {
        for (const QString& victim : m_victims) {
            QFile file(victim);
            // Opening and reading are checked in one expression, so a deleted victim and an
            // overwritten one both fail, and the host path is printed.
            EXPECT_TRUE(file.open(QIODevice::ReadOnly) && file.readAll() == "victim")
                << victim.toStdString();
        }
        EXPECT_TRUE(exists(QStringLiteral("C:\\src\\a.txt")));
    }
    // The error line that refuses `value` read from `source`.
    bool refused(const QString& value, const QString& source) const {
        // The value is quoted in the expected line, so an empty value must appear as "".
        return logHas(QStringLiteral("ERROR: \"") + value + QStringLiteral("\" from ") + source +
                      QStringLiteral(" would lead outside its folder and is not used."));
    }

    // These back drives D and E and are deleted with the fixture.
    QTemporaryDir m_d;
    QTemporaryDir m_e;
    QStringList m_victims;
};

// Each hostile value becomes the only line of the job's start flag. The run must refuse it in both
// the remove and the rename branch, count an error and keep the catalogue.
TEST_F(HostileStorageTest, StartFlagLineIsNeverRemovedOrRenamed) {
    job.Settings.Backup.BackupType = btFull;
    job.Settings.Backup.NumberFullCopiesToKeep = 0;
    for (const bool removeCancelled : {true, false}) {
        Options.Processing.RemovePreviousBackupIfCancelled = removeCancelled;
        for (const char* value : kHostile) {
            SCOPED_TRACE(std::string(value) + (removeCancelled ? " remove" : " rename"));
            write(QStringLiteral("C:\\dst\\Docs\\_startflag.kwl"),
                  TextFileContent({QString::fromUtf8(value)}));
            run();
            expectVictimsUntouched();
            EXPECT_TRUE(
                refused(QString::fromUtf8(value), QStringLiteral("C:\\dst\\Docs\\_startflag.kwl")));
            EXPECT_FALSE(logHas(QStringLiteral("We have to remove the previous backup.")));
            EXPECT_GE(job.LastJobResult.ErrorsCount, 1);
            EXPECT_TRUE(exists(QStringLiteral("C:\\dst\\Docs.bmj")));
        }
    }
    // A set's flag with no line names no set either: nothing goes, not the whole job folder.
    const QStringList before = setFolders();
    // An empty flag must be refused as the empty value rather than read as the job folder itself.
    write(QStringLiteral("C:\\dst\\Docs\\_startflag.kwl"), QByteArray());
    run();
    for (const QString& set : before)
        EXPECT_TRUE(setFolders().contains(set)) << set.toStdString();
    EXPECT_TRUE(refused(QString(), QStringLiteral("C:\\dst\\Docs\\_startflag.kwl")));
}

TEST_F(HostileStorageTest, SetNamesOfTheCatalogueAreNeverRemoved) {
    job.Settings.Backup.BackupType = btFull;
    // Keeping one full copy makes the second run remove the first real set, so removal is reached
    // while the hostile names are listed.
    job.Settings.Backup.NumberFullCopiesToKeep = 1;
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before ? "removed before the run" : "removed after the run");
        job.Settings.Backup.RemoveOldBackupsBeforeStartingNewBackup = before;
        run();
        TRemoteCatalogue stored = catalogue();
        for (const char* value : kHostile)
            stored.MainBackupList.insert(1, QString::fromUtf8(value) + QStringLiteral(" (Full)"));
        for (const char* value : kHostile)
            stored.MainBackupList.insert(1, QString::fromUtf8(value));
        ASSERT_TRUE(job.SaveRemoteJobFile(QStringLiteral("C:\\dst\\Docs.bmj"), stored));
        run();
        expectVictimsUntouched();
        for (const char* value : kHostile)
            EXPECT_TRUE(refused(QString::fromUtf8(value), QStringLiteral("C:\\dst\\Docs.bmj")))
                << value;
        // The real old set went, the new one stays, and the refused names are no longer listed.
        EXPECT_EQ(catalogue().MainBackupList.size(), 2);
        EXPECT_EQ(setFolders().size(), 1);
    }
}

TEST_F(HostileStorageTest, MirrorDeletesNoEntryOutsideTheMirror) {
    job.Settings.Backup.BackupType = btSync;
    run();
    TRemoteCatalogue stored = catalogue();
    for (const char* value : kHostile) {
        stored.PreviousLocalFilesList << QString::fromUtf8(value);
        // One time is added per file, so the time list stays in step with the file list.
        stored.PreviousLocalFilesTimeList << QStringLiteral("2025-01-02 03:04:05");
        stored.PreviousLocalDirsList << QString::fromUtf8(value);
    }
    ASSERT_TRUE(job.SaveRemoteJobFile(QStringLiteral("C:\\dst\\Docs.bmj"), stored));
    run();
    expectVictimsUntouched();
    for (const char* value : kHostile)
        EXPECT_TRUE(refused(QString::fromUtf8(value), QStringLiteral("C:\\dst\\Docs.bmj")))
            << value;
    EXPECT_EQ(read(QStringLiteral("C:\\dst\\Docs\\src\\a.txt")), "a");
    // Reported once: the catalogue saved by the run no longer holds them.
    run();
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0);
}

} // namespace
} // namespace zembra::test
