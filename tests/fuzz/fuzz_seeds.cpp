// Writes seed inputs for the fuzz targets with the program's own writers:
// zembra_fuzz_seeds FOLDER makes FOLDER/options, FOLDER/job_files and FOLDER/translation.
#include "driveimage/uJob_DriveImage.h"
#include "engine/uJob_FilesAndFolders.h"
#include "jobs/uJob.h"
#include "platform/SingleInstance.h"
#include "settings/uOptions.h"

#include <QDir>
#include <QFile>

namespace {

void write(const QString& folder, const QString& name, const QByteArray& bytes) {
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + name);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

} // namespace

int main(int argc, char** argv) {
    using namespace zembra;
    if (argc != 2)
        return 2;
    const QString root = QString::fromLocal8Bit(argv[1]);

    TOptions options;
    options.Language.LanguageOfInterface = QStringLiteral("de");
    options.General.PathForTempFiles = QStringLiteral("C:\\tmp");
    options.ExcludedDirs = {QStringLiteral("C:\\proc"), QStringLiteral("%HOME%\\.cache")};
    write(root + QStringLiteral("/options"), QStringLiteral("v8"), WriteOptions(options));

    TJob_FilesAndFolders files(QStringLiteral("Docs"));
    files.Settings.Sources.List = {QStringLiteral("C:\\home\\ann")};
    files.BackupHistory = {QStringLiteral("history line")};
    files.SchedulingSettings.TimeTable = {QStringLiteral("10:00:00")};
    TRemoteCatalogue catalogue;
    catalogue.MainBackupList = {QStringLiteral("2026-12-07 10;00;00 F")};
    catalogue.PreviousLocalFilesList = {QStringLiteral("C:\\home\\ann\\a.txt")};
    TJob_DriveImage image(QStringLiteral("System"));
    image.Settings.SourceDrivesList = {QStringLiteral("C:")};
    const QString jobs = root + QStringLiteral("/job_files");
    write(jobs, QStringLiteral("local_files"), files.LocalJobFileContent());
    write(jobs, QStringLiteral("remote_files"), files.RemoteJobFileContent(catalogue));
    write(jobs, QStringLiteral("local_image"), image.LocalJobFileContent());
    write(jobs, QStringLiteral("remote_image"), image.RemoteJobFileContent());

    const QString translation = root + QStringLiteral("/translation");
    write(translation, QStringLiteral("table"), "2\nEnglish\nDeutsch\nen\nde\nYes\nJa\n");
    write(translation, QStringLiteral("message"),
          encodeInstanceMessage(InstanceMessage::copyData(QStringLiteral("C:\\a.bmj"))));
    return 0;
}
