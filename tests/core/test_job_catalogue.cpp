#include "base/uAppInfo.h"
#include "base/uBinaryStream.h"
#include "base/uEventsLog.h"
#include "base/uTextFile.h"
#include "core/uJobCatalogue.h"
#include "core/uStartup.h"
#include "driveimage/uJob_DriveImage.h"
#include "engine/uJob_FilesAndFolders.h"
#include "platform/FileLock.h"
#include "platform/PathDialect.h"
#include "settings/uEncryptor.h"
#include "settings/uOptions.h"
#include "tests/support/Fakes.h"
#include "tests/support/FaultyFileSystem.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

using namespace zembra;

namespace {

class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override { QDir().mkpath(platform.host(ApplicationDirectory())); }

    void writeList(const QByteArray& bytes) const {
        QFile file(platform.host(JobsListFilePath()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QByteArray readList() const {
        QFile file(platform.host(JobsListFilePath()));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    void storePlain(const QString& path, const QByteArray& plain) const {
        platform.writeScrambled(path, plain);
    }

    static QStringList names(const TJobCatalogue& catalogue) {
        QStringList list;
        for (const auto& job : catalogue.Jobs())
            list << job->stJobName;
        return list;
    }

    static QStringList events() { return test::TakeEventTexts(); }

    QByteArray rawOf(const QString& path) const {
        QFile file(platform.host(path));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }

    static QString listEvent(const char* state) {
        return QStringLiteral("The jobs list \"") + JobsListFilePath() + QStringLiteral("\" is ") +
               QLatin1String(state) + QStringLiteral("; the jobs were loaded from their files.");
    }

    static QStringList foundAgain(const QStringList& jobs) {
        QStringList texts;
        for (const QString& job : jobs)
            texts << QStringLiteral("The job \"") + job +
                         QStringLiteral("\" was missing from the jobs list; it was found again "
                                        "from its file.");
        return texts;
    }

    void saveJobs(const QStringList& filesJobs, const QStringList& imageJobs) const {
        for (const QString& name : filesJobs)
            ASSERT_TRUE(TJob_FilesAndFolders(name).SaveLocalJobFile(LocalJobFilePath(name)));
        for (const QString& name : imageJobs)
            ASSERT_TRUE(TJob_DriveImage(name).SaveLocalJobFile(LocalJobFilePath(name)));
    }

    test::TestPlatform platform;
};

} // namespace

TEST_F(CatalogueTest, JobsLoadInListOrderAsTheirKindAndMissingOnesDropOut) {
    TJob_FilesAndFolders docs(QStringLiteral("Docs"));
    docs.DestinationPath = QStringLiteral("E:\\Backups");
    ASSERT_TRUE(docs.SaveLocalJobFile(LocalJobFilePath(QStringLiteral("Docs"))));
    TJob_DriveImage system(QStringLiteral("System"));
    ASSERT_TRUE(system.SaveLocalJobFile(LocalJobFilePath(QStringLiteral("System"))));
    writeList("\xEF\xBB\xBFSystem\r\nGone\r\nDocs\r\n..\\..\\escape\r\n.\r\n..\r\n. .\r\n");

    TJobCatalogue catalogue;
    ASSERT_TRUE(catalogue.Load());
    EXPECT_EQ(names(catalogue), (QStringList{QStringLiteral("System"), QStringLiteral("Docs")}));
    EXPECT_EQ(catalogue.Jobs()[0]->Kind(), TJobKind::DriveImage);
    EXPECT_EQ(catalogue.Jobs()[1]->Kind(), TJobKind::FilesAndFolders);
    EXPECT_EQ(catalogue.Jobs()[1]->DestinationPath, QStringLiteral("E:\\Backups"));
    // A name that would lead to another folder is no job, and the events say so.
    EXPECT_EQ(
        events(),
        (QStringList{
            QStringLiteral("The job name \"..\\..\\escape\" cannot be used; the job is left out."),
            QStringLiteral("The job name \".\" cannot be used; the job is left out."),
            QStringLiteral("The job name \"..\" cannot be used; the job is left out."),
            QStringLiteral("The job name \". .\" cannot be used; the job is left out.")}));

    ASSERT_TRUE(catalogue.Save());
    EXPECT_EQ(readList(), QByteArray("\xEF\xBB\xBFSystem\r\nDocs\r\n"));
}

TEST_F(CatalogueTest, ListWithoutMarkOrWithLfLoadsTheSame) {
    TJob_FilesAndFolders a(QStringLiteral("A"));
    ASSERT_TRUE(a.SaveLocalJobFile(LocalJobFilePath(QStringLiteral("A"))));
    TJob_FilesAndFolders b(QStringLiteral("B b"));
    ASSERT_TRUE(b.SaveLocalJobFile(LocalJobFilePath(QStringLiteral("B b"))));
    for (const QByteArray& list : {QByteArray("A\nB b\n"), QByteArray("A\r\nB b"),
                                   QByteArray("\xEF\xBB\xBF"
                                              "A\rB b\r")}) {
        writeList(list);
        TJobCatalogue catalogue;
        ASSERT_TRUE(catalogue.Load());
        EXPECT_EQ(names(catalogue), (QStringList{QStringLiteral("A"), QStringLiteral("B b")}));
        // The program never writes such a list, so it is reported and replaced at the next save.
        EXPECT_TRUE(catalogue.ListDamaged());
    }
}

TEST_F(CatalogueTest, EmptyOrMissingList) {
    TJobCatalogue missing;
    EXPECT_FALSE(missing.Load());
    writeList(QByteArray());
    TJobCatalogue empty;
    EXPECT_TRUE(empty.Load());
    EXPECT_EQ(empty.Count(), 0);
}

TEST_F(CatalogueTest, ProbeTellsKindsAndReportsDamage) {
    const QString path = JoinPath(ApplicationDirectory(), QStringLiteral("x.kwd"));
    struct Case {
        QByteArray plain;
        int kind;
    };
    TBinaryWriter v3, v5FilesAndFolders, v5Image, odd;
    v3.Int32(3);
    v5FilesAndFolders.Int32(5);
    v5FilesAndFolders.Int32(1);
    v5Image.Int32(5);
    v5Image.Int32(2);
    odd.Int32(5);
    odd.Int32(9);
    const Case cases[] = {
        {v3.Bytes(), 1}, {v5FilesAndFolders.Bytes(), 1}, {v5Image.Bytes(), 2}, {odd.Bytes(), 9}};
    for (const Case& c : cases) {
        storePlain(path, c.plain);
        EXPECT_EQ(ProbeJobKind(path), c.kind);
    }
    EXPECT_TRUE(events().isEmpty());

    storePlain(path, v5Image.Bytes().left(6));
    EXPECT_EQ(ProbeJobKind(path), 0);
    EXPECT_EQ(events(), QStringList{QStringLiteral("Error loading job \"") + path +
                                    QStringLiteral("\". Code: 1")});
    EXPECT_EQ(ProbeJobKind(JoinPath(ApplicationDirectory(), QStringLiteral("none.kwd"))), 0);
    EXPECT_TRUE(events().isEmpty());
}

TEST_F(CatalogueTest, StartupLoadsOptionsFoldersPriorityAndJobs) {
    Options.General.PathForTempFiles = QStringLiteral("C:\\tmp\\ZembraBackupTmp");
    Options.Logging.PathForLogFiles = QStringLiteral("C:\\logs");
    Options.General.ProcessPriority = 0;
    ASSERT_TRUE(SaveOptions());
    TJob_FilesAndFolders docs(QStringLiteral("Docs"));
    ASSERT_TRUE(docs.SaveLocalJobFile(LocalJobFilePath(QStringLiteral("Docs"))));
    writeList("\xEF\xBB\xBF"
              "Docs\r\n");
    Options = TOptions{};

    TJobCatalogue catalogue;
    LoadSettingsAndJobs(catalogue);
    EXPECT_EQ(Options.Logging.PathForLogFiles, QStringLiteral("C:\\logs"));
    EXPECT_EQ(platform.process().niceValues, QList<int>{19});
    EXPECT_EQ(catalogue.Count(), 1);
    EXPECT_EQ(events(), (QStringList{QStringLiteral("Temporary directory is created: "
                                                    "C:\\tmp\\ZembraBackupTmp"),
                                     QStringLiteral("Log directory is created: C:\\logs"),
                                     QStringLiteral("Backup jobs are loaded.")}));
}

TEST_F(CatalogueTest, StartupWithoutOptionsFileUsesTheDefaults) {
    TJobCatalogue catalogue;
    LoadSettingsAndJobs(catalogue);
    EXPECT_EQ(Options.Logging.MaxNumberOfLinesInEventsLog, 50);
    EXPECT_EQ(platform.process().niceValues, QList<int>{0});
    EXPECT_EQ(catalogue.Count(), 0);
    const QStringList texts = events();
    EXPECT_FALSE(texts.contains(QStringLiteral("Backup jobs are loaded.")));
}

TEST_F(CatalogueTest, ADamagedListHidesNoJobAndIsKeptAsideAtTheNextSave) {
    const QString alpha = QStringLiteral("Alpha"), beta = QStringLiteral("Beta"),
                  gamma = QStringLiteral("Gamma");
    saveJobs({alpha, gamma}, {beta});
    const QByteArray good("\xEF\xBB\xBFGamma\r\nAlpha\r\nBeta\r\n");
    QByteArray flipped = good;
    flipped[good.size() / 2] = char(~uint8_t(flipped[good.size() / 2])); // in "Alpha"
    std::mt19937 random(11);
    QByteArray noise(good.size(), '\0');
    for (char& c : noise)
        c = char(random() & 0xFF);
    struct Case {
        const char* what;
        QByteArray bytes;
        QStringList order; // what the list still names keeps its place; the rest by name
        QStringList foundAgain;
    };
    const Case cases[] = {
        {"empty", QByteArray(), {alpha, beta, gamma}, {alpha, beta, gamma}},
        {"half", good.left(good.size() / 2), {gamma, alpha, beta}, {alpha, beta}},
        {"flipped byte", flipped, {gamma, beta, alpha}, {alpha}},
        {"random bytes", noise, {alpha, beta, gamma}, {alpha, beta, gamma}},
        {"cut after CR", good.chopped(1), {gamma, alpha, beta}, {}},
    };
    const QString kept = JobsListFilePath() + QStringLiteral(".damaged 2026-12-07 10;00;07");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeList(c.bytes);
        TJobCatalogue catalogue;
        ASSERT_TRUE(catalogue.Load());
        ASSERT_EQ(names(catalogue), c.order);
        EXPECT_EQ(catalogue.Jobs()[size_t(c.order.indexOf(beta))]->Kind(), TJobKind::DriveImage);
        EXPECT_EQ(events(), QStringList{listEvent("damaged")} + foundAgain(c.foundAgain));

        ASSERT_TRUE(catalogue.Save());
        EXPECT_EQ(events(), QStringList{QStringLiteral("The damaged file was kept as: ") + kept});
        EXPECT_EQ(rawOf(kept), c.bytes);
        EXPECT_EQ(readList(), TextFileContent(c.order));
        ASSERT_TRUE(QFile::remove(platform.host(kept)));

        // Once written again the list is sound, and a second save has nothing to keep.
        TJobCatalogue again;
        ASSERT_TRUE(again.Load());
        EXPECT_FALSE(again.ListDamaged());
        ASSERT_TRUE(again.Save());
        EXPECT_TRUE(events().isEmpty());
    }

    // When the damaged list cannot be moved away, it is not written over.
    writeList(good.left(5));
    TJobCatalogue catalogue;
    ASSERT_TRUE(catalogue.Load());
    events();
    platform.faults().failAlways(test::FsOp::MoveFile, JobsListFilePath(), WinError::AccessDenied);
    EXPECT_FALSE(catalogue.Save());
    EXPECT_EQ(events(),
              QStringList{QStringLiteral("The damaged file could not be kept aside, so it "
                                         "was not written over: ") +
                          JobsListFilePath()});
    EXPECT_EQ(readList(), good.left(5));
}

TEST_F(CatalogueTest, WithoutAListOrAReadableOneTheJobFilesAreLoadedByName) {
    saveJobs({QStringLiteral("alpha")}, {QStringLiteral("Beta")});
    const QString app = ApplicationDirectory();
    // Only regular files named after a usable job name are jobs.
    storePlain(JoinPath(app, QStringLiteral("Odd.kwd")), QByteArray("\5\0\0\0\x09\0\0\0", 8));
    storePlain(JoinPath(app, QStringLiteral(". .kwd")), QByteArray("\3\0\0\0", 4));
    storePlain(JoinPath(app, QStringLiteral("alpha.kwd.damaged 2026-12-07 10;00;07")),
               QByteArray("\3\0\0\0", 4));
    QDir().mkpath(platform.host(JoinPath(app, QStringLiteral("Folder.kwd"))));
    ASSERT_TRUE(QFile::link(platform.host(LocalJobFilePath(QStringLiteral("alpha"))),
                            platform.host(JoinPath(app, QStringLiteral("Link.kwd")))));
    // By name without regard to case; a file that does not tell a known kind is a job too,
    // marked damaged.
    const QStringList expected{QStringLiteral("alpha"), QStringLiteral("Beta"),
                               QStringLiteral("Odd")};
    const QString oddEvent = QStringLiteral("Error loading job \"") +
                             JoinPath(app, QStringLiteral("Odd.kwd")) +
                             QStringLiteral("\". Code: 1");

    TJobCatalogue missing;
    LoadSettingsAndJobs(missing);
    ASSERT_EQ(names(missing), expected);
    EXPECT_EQ(missing.Jobs()[1]->Kind(), TJobKind::DriveImage);
    EXPECT_TRUE(missing.Jobs()[2]->SettingsDamaged);
    EXPECT_TRUE(missing.Jobs()[2]->KindUnknown);
    EXPECT_FALSE(missing.ListDamaged());
    const QStringList texts = events();
    EXPECT_TRUE(texts.contains(listEvent("missing")));
    EXPECT_TRUE(texts.contains(oddEvent));
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.last(), QStringLiteral("Backup jobs are loaded."));

    writeList(TextFileContent({QStringLiteral("Beta")}));
    platform.faults().failAlways(test::FsOp::ReadWholeFile, JobsListFilePath(),
                                 WinError::AccessDenied);
    TJobCatalogue unreadable;
    ASSERT_TRUE(unreadable.Load());
    EXPECT_EQ(names(unreadable), expected);
    EXPECT_TRUE(unreadable.ListDamaged());
    const QString oddDamaged =
        QStringLiteral("The settings of the job \"Odd\" could not be read. Open the job and save "
                       "it again. ") +
        JoinPath(app, QStringLiteral("Odd.kwd")) +
        QStringLiteral(": The file holds a job of an unknown kind.");
    EXPECT_EQ(events(), (QStringList{listEvent("damaged")} + foundAgain(expected) +
                         QStringList{oddEvent, oddDamaged}));
}

// One damaged line break must not lose a job: the list is damaged (a lone CR or LF, or two
// names run together), every job file is loaded, a job whose line was damaged stands where
// that line stood, the event names it, and the save writes every job again.
TEST_F(CatalogueTest, ADamagedLineBreakLosesNoJobAndKeepsTheOrder) {
    const QString alpha = QStringLiteral("Alpha"), beta = QStringLiteral("Beta"),
                  gamma = QStringLiteral("Gamma");
    saveJobs({alpha, gamma}, {beta});
    struct Case {
        const char* what;
        QByteArray bytes;
        QStringList foundAgain;
        bool damaged;
    };
    const Case cases[] = {
        {"LF turned into a letter", "\xEF\xBB\xBFGamma\r\x41lpha\r\nBeta\r\n", {}, true},
        {"LF turned into another", "\xEF\xBB\xBFGamma\rXAlpha\r\nBeta\r\n", {alpha}, true},
        {"CR turned into a control", "\xEF\xBB\xBFGamma\r\nAlpha\x0b\nBeta\r\n", {alpha}, true},
        {"LF lost", "\xEF\xBB\xBFGamma\rAlpha\r\nBeta\r\n", {}, true},
        // A list sound in its form whose line names no job: the names within it.
        {"line break lost", "\xEF\xBB\xBFGamma\r\nAlphaBeta\r\n", {alpha, beta}, false},
    };
    const QString kept = JobsListFilePath() + QStringLiteral(".damaged 2026-12-07 10;00;07");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeList(c.bytes);
        TJobCatalogue catalogue;
        ASSERT_TRUE(catalogue.Load());
        EXPECT_EQ(names(catalogue), (QStringList{gamma, alpha, beta}));
        EXPECT_EQ(catalogue.ListDamaged(), c.damaged);
        EXPECT_EQ(events(), (c.damaged ? QStringList{listEvent("damaged")} : QStringList()) +
                                foundAgain(c.foundAgain));
        ASSERT_TRUE(catalogue.Save());
        events();
        EXPECT_EQ(readList(), TextFileContent({gamma, alpha, beta}));
        if (c.damaged) {
            EXPECT_EQ(rawOf(kept), c.bytes);
            ASSERT_TRUE(QFile::remove(platform.host(kept)));
        }
    }

    // A sound list that lacks a job whose file is there: the job comes after the listed ones,
    // and the next save names it.
    writeList(TextFileContent({beta}));
    TJobCatalogue catalogue;
    ASSERT_TRUE(catalogue.Load());
    EXPECT_FALSE(catalogue.ListDamaged());
    EXPECT_EQ(names(catalogue), (QStringList{beta, alpha, gamma}));
    EXPECT_EQ(events(), foundAgain({alpha, gamma}));
    ASSERT_TRUE(catalogue.Save());
    EXPECT_EQ(readList(), TextFileContent({beta, alpha, gamma}));
}

// A job whose file is damaged in any way stays in the list, marked and unrunnable, with what is
// wrong with its file; a save of the list keeps it.
TEST_F(CatalogueTest, AJobWhoseFileIsDamagedStaysListedAndMarked) {
    const QString alpha = QStringLiteral("Alpha"), beta = QStringLiteral("Beta");
    saveJobs({alpha}, {beta});
    const QString alphaFile = LocalJobFilePath(alpha);
    const QByteArray sound = rawOf(alphaFile);
    const auto writeRaw = [&](const QString& path, const QByteArray& bytes) {
        QFile file(platform.host(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    QByteArray header = sound, late = sound;
    header[2] = char(header[2] ^ 0x01); // the version word
    late[sound.size() - 20] = char(late[sound.size() - 20] ^ 0x01);
    TBinaryWriter unknownKind;
    unknownKind.Int32(5);
    unknownKind.Int32(7);
    struct Case {
        const char* what;
        QByteArray bytes;
        bool kindKnown;
        QString damage;
    };
    const QString check =
        QStringLiteral("The file is damaged: its content does not match its check.");
    const Case cases[] = {
        {"byte changed in the header", header, false, check},
        {"byte changed near the end", late, true, check},
        {"bytes appended", sound + "\r\n", true,
         QStringLiteral("The file is damaged: bytes were added after its check.")},
        {"cut", sound.left(10), true,
         QStringLiteral("The file is damaged: its fields cannot be read.")},
        {"unknown kind", {}, false, QStringLiteral("The file holds a job of an unknown kind.")},
        {"empty", QByteArray(), false,
         QStringLiteral("The file is damaged: its kind cannot be told.")},
    };
    writeList(TextFileContent({alpha, beta}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string_view(c.what) == "unknown kind")
            storePlain(alphaFile, unknownKind.Bytes());
        else
            writeRaw(alphaFile, c.bytes);
        TJobCatalogue catalogue;
        ASSERT_TRUE(catalogue.Load());
        ASSERT_EQ(names(catalogue), (QStringList{alpha, beta}));
        const TJob& job = *catalogue.Jobs()[0];
        EXPECT_TRUE(job.SettingsDamaged);
        EXPECT_EQ(job.KindUnknown, !c.kindKnown);
        EXPECT_EQ(job.SettingsDamage, alphaFile + QStringLiteral(": ") + c.damage);
        EXPECT_FALSE(catalogue.Jobs()[1]->SettingsDamaged);
        const QStringList texts = events();
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_EQ(texts.last(), SettingsDamagedMessage(job));
        ASSERT_TRUE(catalogue.Save());
        EXPECT_EQ(readList(), TextFileContent({alpha, beta}));
        EXPECT_TRUE(events().isEmpty());
    }
}

// The desktop program and zembra-cli both save the list: a save reads it again under the lock
// and keeps the jobs the other process added, where it put them; a job whose file is gone (it
// was removed or renamed) is not taken back.
TEST_F(CatalogueTest, ASaveKeepsTheJobsAnotherProcessAdded) {
    const QString a = QStringLiteral("A"), b = QStringLiteral("B"), other = QStringLiteral("Other"),
                  removed = QStringLiteral("Removed"), mine = QStringLiteral("Mine");
    saveJobs({a, b}, {});
    writeList(TextFileContent({a, b}));
    TJobCatalogue catalogue;
    ASSERT_TRUE(catalogue.Load());

    // Meanwhile the other process adds a job between the two, and lists one whose file is gone.
    saveJobs({}, {other});
    writeList(TextFileContent({a, other, removed, b}));
    saveJobs({mine}, {});
    catalogue.Jobs().push_back(std::make_unique<TJob_FilesAndFolders>(mine));
    ASSERT_TRUE(catalogue.Save());
    EXPECT_EQ(readList(), TextFileContent({a, other, b, mine}));
    EXPECT_EQ(names(catalogue), (QStringList{a, other, b, mine}));
    EXPECT_EQ(catalogue.Jobs()[1]->Kind(), TJobKind::DriveImage);
    EXPECT_TRUE(events().isEmpty());

    // While another process holds the list's lock, a save waits for it.
    std::unique_ptr<FileLock> held =
        FileLock::acquire(platform.host(JobsListFilePath() + QStringLiteral(".lock")), 1000);
    ASSERT_TRUE(held);
    std::atomic<bool> saved{false};
    std::thread saver([&] { saved = catalogue.Save(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(saved.load());
    held.reset();
    saver.join();
    EXPECT_TRUE(saved.load());
}

// Two processes write the jobs list (the desktop program and zembra-cli): neither drops a job
// the other added, and the window takes in what the other changed.
TEST_F(CatalogueTest, TwoWritersKeepEachOthersJobsAndSeeTheirChanges) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QDir().mkpath(platform.root() + QStringLiteral("/run"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(platform.root() + QStringLiteral("/run")));
    const auto L = [](const char* commaSeparated) {
        return QString::fromLatin1(commaSeparated).split(QLatin1Char(','));
    };
    const auto save = [](TJobCatalogue& catalogue, const QString& name) {
        auto job = std::make_unique<TJob_FilesAndFolders>(name);
        ASSERT_TRUE(job->SaveLocalJobFile(LocalJobFilePath(name)));
        catalogue.Jobs().push_back(std::move(job));
        ASSERT_TRUE(catalogue.Save());
    };
    TJobCatalogue window;
    window.Load();
    save(window, QStringLiteral("A"));
    save(window, QStringLiteral("B"));

    // Another process, loaded now, adds C; the window adds D without having looked.
    TJobCatalogue other;
    other.Load();
    save(other, QStringLiteral("C"));
    save(window, QStringLiteral("D"));
    EXPECT_EQ(names(window), L("A,B,C,D"));
    EXPECT_EQ(readList(), TextFileContent(L("A,B,C,D")));

    // The other removes B and adds E; the window takes both in when it looks, and a job in
    // use here is not taken away.
    other.Load();
    other.Jobs().clear();
    other.Load();
    // A job is removed with its file, which tells every writer that it is gone.
    std::erase_if(other.Jobs(),
                  [](const auto& job) { return job->stJobName == QLatin1String("B"); });
    ASSERT_TRUE(QFile::remove(platform.host(LocalJobFilePath(QStringLiteral("B")))));
    save(other, QStringLiteral("E"));
    const auto idle = [](const TJob&) { return false; };
    TJobCatalogue::TDiskChanges changes = window.PickUpDiskChanges(idle);
    EXPECT_EQ(changes.Added, L("E"));
    EXPECT_EQ(changes.Removed, L("B"));
    EXPECT_EQ(names(window), L("A,C,D,E"));
    EXPECT_FALSE(window.PickUpDiskChanges(idle).Any());

    // A run elsewhere changed A's file: the window reads it again, unless A is in use here,
    // whose own run writes its file.
    auto changedA = std::make_unique<TJob_FilesAndFolders>(QStringLiteral("A"));
    changedA->LastJobResult.EndTime = 46000;
    platform.clock().advanceMs(2000);
    ASSERT_TRUE(changedA->SaveLocalJobFile(LocalJobFilePath(QStringLiteral("A"))));
    // The folder's time shows the change at once, unless it fell into the millisecond of the
    // last look: then a look at every file within 30 looks finds it.
    changes = {};
    for (int look = 0; look < 31 && changes.Reloaded.isEmpty(); ++look)
        changes = window.PickUpDiskChanges(idle);
    EXPECT_EQ(changes.Reloaded, L("A"));
    EXPECT_EQ(window.Jobs()[0]->LastJobResult.EndTime, 46000);
    const auto aInUse = [](const TJob& job) { return job.stJobName == QLatin1String("A"); };
    window.PickUpDiskChanges(aInUse);
    changedA->LastJobResult.EndTime = 46001;
    ASSERT_TRUE(changedA->SaveLocalJobFile(LocalJobFilePath(QStringLiteral("A"))));
    EXPECT_FALSE(window.PickUpDiskChanges(idle).Any());
    EXPECT_EQ(window.Jobs()[0]->LastJobResult.EndTime, 46000);
    qputenv("XDG_RUNTIME_DIR", runtime);
}

// The job commands move and delete the local job file and save the catalogue; the job's own
// options follow without them knowing.
TEST_F(CatalogueTest, OwnOptionsFollowTheirJobThroughRenameAndRemoval) {
    const auto sidecarOf = [&](const char* name) {
        return platform.host(JobOwnOptionsPath(LocalJobFilePath(QString::fromUtf8(name))));
    };
    const auto jobFileOf = [&](const char* name) {
        return platform.host(LocalJobFilePath(QString::fromUtf8(name)));
    };
    {
        TJobCatalogue catalogue;
        for (const char* name : {"Docs", "Photos"}) {
            auto job = std::make_unique<TJob_FilesAndFolders>(QString::fromUtf8(name));
            if (job->stJobName == QLatin1String("Docs"))
                job->OwnOptions.IfDestinationNotAvailable_Retry_Times = 2;
            ASSERT_TRUE(job->SaveLocalJobFile(LocalJobFilePath(job->stJobName)));
            catalogue.Jobs().push_back(std::move(job));
        }
        ASSERT_TRUE(catalogue.Save());
    }
    const QByteArray docsOptions =
        rawOf(JobOwnOptionsPath(LocalJobFilePath(QStringLiteral("Docs"))));
    // A job file outside the list, with options of its own, that a rename replaces; and a stray
    // file of options that no job of the list ever had, which is not the catalogue's business.
    TJob_FilesAndFolders stale(QStringLiteral("Papers"));
    stale.OwnOptions.SkipLockedFiles = true;
    ASSERT_TRUE(stale.SaveLocalJobFile(LocalJobFilePath(stale.stJobName)));
    ASSERT_TRUE(QFile::copy(sidecarOf("Papers"), sidecarOf("Stray")));

    TJobCatalogue catalogue;
    ASSERT_TRUE(catalogue.Load());
    // As if Papers's file came after the list was read.
    ASSERT_EQ(catalogue.Count(), 3);
    catalogue.Jobs().pop_back();
    events();

    // Rename as the command does: the file of the new name goes, the job file moves, the job
    // takes the name, the catalogue is saved.
    ASSERT_TRUE(QFile::rename(jobFileOf("Docs"), jobFileOf("Letters")));
    catalogue.Jobs()[0]->stJobName = QStringLiteral("Letters");
    ASSERT_TRUE(QFile::remove(jobFileOf("Papers")));
    ASSERT_TRUE(QFile::rename(jobFileOf("Photos"), jobFileOf("Papers")));
    catalogue.Jobs()[1]->stJobName = QStringLiteral("Papers");
    ASSERT_TRUE(catalogue.Save());

    EXPECT_FALSE(QFile::exists(sidecarOf("Docs")));
    EXPECT_EQ(rawOf(JobOwnOptionsPath(LocalJobFilePath(QStringLiteral("Letters")))), docsOptions);
    EXPECT_FALSE(QFile::exists(sidecarOf("Papers"))) << "the replaced job's options stayed";
    EXPECT_TRUE(QFile::exists(sidecarOf("Stray")));
    {
        TJobCatalogue again;
        ASSERT_TRUE(again.Load());
        ASSERT_EQ(names(again), (QStringList{QStringLiteral("Letters"), QStringLiteral("Papers")}));
        EXPECT_EQ(again.Jobs()[0]->OwnOptions.IfDestinationNotAvailable_Retry_Times, 2);
        EXPECT_FALSE(again.Jobs()[1]->OwnOptions.Any());
    }

    // Remove: the job file is deleted, the job taken out, the catalogue saved.
    ASSERT_TRUE(QFile::remove(jobFileOf("Letters")));
    catalogue.Jobs().erase(catalogue.Jobs().begin());
    ASSERT_TRUE(catalogue.Save());
    EXPECT_FALSE(QFile::exists(sidecarOf("Letters")));
    EXPECT_TRUE(QFile::exists(sidecarOf("Stray")));
    EXPECT_TRUE(events().isEmpty());
}
