#include "core/uAppInfo.h"
#include "core/uEventsLog.h"
#include "core/uJobCatalogue.h"
#include "core/uStartup.h"
#include "jobs/uBinaryStream.h"
#include "settings/encryptor.h"
#include "settings/uOptions.h"
#include "tests/support/Fakes.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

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
    writeList("Docs\r\n");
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
