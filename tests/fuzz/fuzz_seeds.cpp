// Writes seed inputs for the fuzz targets with the program's own writers:
// zembra_fuzz_seeds FOLDER makes a folder of seeds for each target: FOLDER/options,
// FOLDER/job_files, FOLDER/translation, FOLDER/set_lists, FOLDER/set_hashes, FOLDER/run_log,
// FOLDER/version_service, FOLDER/scrambled, FOLDER/jobs_list, FOLDER/shares, FOLDER/drives,
// FOLDER/excluded, FOLDER/job_own_options and FOLDER/wbadmin.
#include "base/uTextFile.h"
#include "driveimage/uJob_DriveImage.h"
#include "engine/uJob_FilesAndFolders.h"
#include "engine/uSetHashes.h"
#include "engine/uStorageCatalogue.h"
#include "jobs/uJob.h"
#include "platform/SingleInstance.h"
#include "settings/uEncryptor.h"
#include "settings/uOptions.h"

#include <QDir>
#include <QFile>

namespace {

// Creates the folder path first. If the file cannot be opened, the seed is skipped without any
// message.
void write(const QString& folder, const QString& name, const QByteArray& bytes) {
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + name);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

} // namespace

int main(int argc, char** argv) {
    using namespace zembra;
    // Exactly one argument, the seed root, is expected; anything else exits with code 2.
    if (argc != 2)
        return 2;
    const QString root = QString::fromLocal8Bit(argv[1]);

    // Options carry set values, including an excluded folder that starts with an environment
    // variable, so the seed holds more than defaults.
    TOptions options;
    options.Language.LanguageOfInterface = QStringLiteral("de");
    options.General.PathForTempFiles = QStringLiteral("C:\\tmp");
    options.ExcludedDirs = {QStringLiteral("C:\\proc"), QStringLiteral("%HOME%\\.cache")};
    write(root + QStringLiteral("/options"), QStringLiteral("v8"), WriteOptions(options));

    // The job has a source, a history line and a time. The catalogue's lists feed the remote job
    // file written below.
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
    // Four job-file seeds: a local and a remote file for each of the two job kinds.
    write(jobs, QStringLiteral("local_files"), files.LocalJobFileContent());
    write(jobs, QStringLiteral("remote_files"), files.RemoteJobFileContent(catalogue));
    write(jobs, QStringLiteral("local_image"), image.LocalJobFileContent());
    write(jobs, QStringLiteral("remote_image"), image.RemoteJobFileContent());

    const QString translation = root + QStringLiteral("/translation");
    // A hand-written table. The instance-message seed goes into the same folder.
    write(translation, QStringLiteral("table"), "2\nEnglish\nDeutsch\nen\nde\nYes\nJa\n");
    write(translation, QStringLiteral("message"),
          encodeInstanceMessage(InstanceMessage::copyData(QStringLiteral("C:\\a.bmj"))));

    const QString lists = root + QStringLiteral("/set_lists");
    // Four set lists, the last one empty. Each is written under the kSetListNames entry at the
    // same index, and a sums file covers all four.
    const std::array<QByteArray, 4> set = {
        TextFileContent({QStringLiteral("Docs\\a.txt"), QStringLiteral("Docs\\d\\b.txt")}),
        TextFileContent({QStringLiteral("Docs"), QStringLiteral("Docs\\d")}),
        TextFileContent({QStringLiteral("Docs\\old.txt")}), TextFileContent({})};
    for (std::size_t list = 0; list < set.size(); ++list)
        write(lists, kSetListNames[list], set[list]);
    write(lists, kSetListSumsFile, SetListSumsContent(set));
    QByteArray hashFile;
    {
        // Collects the writer's output in memory, and each piece returns a default SystemError.
        TTextFileWriter out([&hashFile](QByteArrayView piece) {
            hashFile += piece;
            return SystemError{};
        });
        TSetHashesWriter hashes(out);
        hashes.Add("Docs\\a.txt", {fileHashOf("a"), 1});
        // A name holding ";" goes into the hash file beside a plain one.
        hashes.Add("Docs\\d\\b;c.txt", {fileHashOf("bc"), 2});
        // Seal and Finish run inside the block, so hashFile is complete before the writers go out
        // of scope and before it is used below.
        hashes.Seal();
        out.Finish();
    }
    write(lists, QStringLiteral("sums with hashes"), SetListSumsContent(set, &hashFile));
    const QString hashFiles = root + QStringLiteral("/set_hashes");
    write(hashFiles, kSetHashesFile, hashFile);
    // A seed cut to half the hash file's length.
    write(hashFiles, QStringLiteral("cut"), hashFile.left(hashFile.size() / 2));
    write(lists, kStartFlagFile, TextFileContent({QStringLiteral("2026-12-07 10;00;07 (Full)")}));

    const QString logs = root + QStringLiteral("/run_log");
    // A run log whose lines carry the "ERROR:" and "WARNING:" markers that fuzz_run_log counts.
    write(logs, QStringLiteral("2026-12-07 10;00;07.txt"),
          TextFileContent(
              {QStringLiteral("10:00:07: Starting the \"Docs\" backup."),
               QStringLiteral("10:00:08: ERROR: The file does not exist."),
               QStringLiteral("10:00:09: WARNING: The directory does not exist: C:\\x"),
               QStringLiteral("10:00:10: Backup job \"Docs\" is finished with errors.")}));
    // Mixes the line endings "\n", "\r\n" and a lone "\r", and ends on a line with no ending.
    write(logs, QStringLiteral("history"), "\n1\r\nERROR:\rlast line without an end");

    // Stored settings files as they lie on the disk: scrambled with their check, one with bytes
    // added after it, and one of another version without a check.
    const QString scrambled = root + QStringLiteral("/scrambled");
    // Scrambles the plain content and appends the check, the sound stored shape that
    // fuzz_scrambled expects.
    const auto stored = [](const QByteArray& plain) {
        QByteArray bytes = Scramble(plain);
        AppendContentCheck(bytes);
        return bytes;
    };
    write(scrambled, QStringLiteral("options"), stored(WriteOptions(options)));
    write(scrambled, QStringLiteral("local_files"), stored(files.LocalJobFileContent()));
    // Bytes after the check make this file read as damaged.
    write(scrambled, QStringLiteral("added"), stored(image.LocalJobFileContent()) + "\r\n");
    // Scrambled without AppendContentCheck, so this file has no check at all.
    write(scrambled, QStringLiteral("no_check"), Scramble(image.RemoteJobFileContent()));

    const QString jobsList = root + QStringLiteral("/jobs_list");
    write(jobsList, QStringLiteral("sound"),
          TextFileContent(
              {QStringLiteral("Gamma"), QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    // A BOM, a lone "\r", names run together and a ".." line.
    write(jobsList, QStringLiteral("damaged"), "\xEF\xBB\xBFGamma\rXAlpha\r\nBetaAlpha\r\n..\r\n");

    const QString shares = root + QStringLiteral("/shares");
    // A comment line, a plain mapping, a mapping with two more "|" fields whose last holds a "|"
    // itself, and a mapping to an smb URL.
    write(shares, QStringLiteral("table"),
          "# comment\n\\\\nas\\backup = /srv/backup\n"
          "\\\\nas\\private = /srv/private | ann | pa|ss word\n"
          "\\\\box\\data = smb://127.0.0.1:4450/data\n");
    // Mappings separated by ";", one with no spaces around "=" and one with a "\\?\UNC\" path.
    write(shares, QStringLiteral("variable"),
          "\\\\nas\\backup=/mnt/a;\\\\?\\UNC\\nas\\x\\ = /b | u | p");

    const QString drives = root + QStringLiteral("/drives");
    write(drives, QStringLiteral("table"), "C:=/;E:=/srv/backup");
    // Lowercase drive letters, a trailing slash and Z: mapped to the root.
    write(drives, QStringLiteral("odd"), "e:=/media/usb/;Z:=/;c:=/home");

    const QString excluded = root + QStringLiteral("/excluded");
    // A BOM and CRLF lines. %WINDIR% is set by fuzz_excluded, and %UNSET% is a variable the target
    // never sets.
    write(excluded, QStringLiteral("list"),
          "\xEF\xBB\xBF%WINDIR%\\Temp\r\nC:\\proc\r\n%HOME%\\.cache\r\n%UNSET%\\x\r\n");

    const QString own = root + QStringLiteral("/job_own_options");
    // Each of the fields below is set, so the written content carries them all.
    TJobOwnOptions every;
    every.SkipHiddenSystemFiles = false;
    every.SkipLockedFiles = true;
    every.IfDestinationNotAvailable_Retry_Times = 3;
    every.IfDestinationNotAvailable_Wait_Sec = 60;
    every.RunWhenDestinationAppears = TOnConnectPeriod::Weekly;
    every.NotOnBattery = true;
    every.MinBatteryCharge = 40;
    every.NotOnMeteredNetwork = true;
    every.OverdueDays = 7;
    write(own, QStringLiteral("every"), JobOwnOptionsContent(every));
    // Written by hand with a BOM, and it names a key beyond those set in "every".
    write(own, QStringLiteral("newer"), "\xEF\xBB\xBFSkipLockedFiles=0\r\nVerifyAfterCopy=1\r\n");

    // Arguments joined by NUL bytes, as the target splits them.
    const auto arguments = [](const QByteArrayList& list) { return list.join('\0'); };
    const QString wbadmin = root + QStringLiteral("/wbadmin");
    // Each argument list is joined by NUL. The share seed splits a quoted path over two arguments
    // and spells its verbs in uppercase.
    write(wbadmin, QStringLiteral("start"),
          arguments(
              {"start", "backup", "-backupTarget:E:", "-include:C:,D:", "-allCritical", "-quiet"}));
    write(wbadmin, QStringLiteral("share"),
          arguments({"START", "BACKUP", "-backupTarget:\"\\\\nas\\my", "backups\\x\"", "-user:ann",
                     "-password:secret", "-include:c:"}));
    write(wbadmin, QStringLiteral("delete"),
          arguments({"delete", "backup", "-backupTarget:E:", "-keepVersions:3", "-quiet"}));
    write(wbadmin, QStringLiteral("stop"), arguments({"stop", "job", "-quiet"}));

    const QString versions = root + QStringLiteral("/version_service");
    // The explicit length of 39 keeps the embedded NUL and everything after it. Built from the
    // char pointer alone, the array would stop at the NUL and hold only "26/20\r\n".
    write(versions, QStringLiteral("offer"),
          QByteArray("26/20\r\n\0Faster copies\n\n\r\nSafer updates\n", 39));
    // 64 characters, two spaces and a file name, in the line shape that sha256sum writes.
    write(versions, QStringLiteral("sums"),
          QByteArray(64, 'a') + "  zembra-backup_2.6_amd64.deb\n");
    // Returns 0 even when some seeds could not be written.
    return 0;
}
