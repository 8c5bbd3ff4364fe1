/*
 * Validates what the user entered on the pages of the backup wizards and turns each finding into a
 * TWizardCheck: a translated message, its dialog kind, and whether the page may be left. Each page
 * check runs its tests in a fixed order and returns at the first that fails, so the user sees one
 * problem at a time. The network destination test is split in two: CheckShareDestination connects
 * and sorts the result without translating it, and ShareCheckMessage later turns that outcome into
 * the wizard's text. DriveImageDrivesText builds the line that names an image's drives and the
 * used space of the system volume.
 */
#include "core/uWizardRules.h"

#include "base/uFormat.h"
#include "core/uJobDialogRules.h"
#include "jobs/uNetworkFuncs.h"
#include "platform/FileSystem.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"
#include "platform/Shares.h"
#include "settings/uTranslation.h"

#include <QLocale>
#include <QStorageInfo>

#include <algorithm>

namespace zembra {

namespace {

// CR LF separates the lines and paragraphs of the messages built here.
const QString kCrLf = QStringLiteral("\r\n");

// Converts the UTF-8 literal and hands it to Translate, so each message below is written once in
// English.
QString Tr(const char* english) {
    return Translate(QString::fromUtf8(english));
}

// Shorthand for a result that keeps the page open: Proceed and ShowListViewer are false, and the
// kind defaults to a warning.
TWizardCheck Stay(const QString& message, TMsgDlgType kind = TMsgDlgType::mtWarning) {
    return {message, kind, false, false};
}

// Appended to both extension-list messages so the user sees the expected form.
QString ExtensionExample() {
    return Tr("Please specify extensions separated by ;") + kCrLf + Tr("Example:") +
           QLatin1Char(' ') + QStringLiteral("txt;doc;exe");
}

// The last component of a path, after its last "\" or ":" (empty for a bare drive "C:").
QString LastComponent(const QString& path) {
    // lastIndexOf gives -1 when a character is absent, so with neither present cut + 1 is 0 and
    // the whole path is returned; for "D:\Data\Photos" the backslash at index 7 wins and "Photos"
    // comes back.
    const qsizetype cut =
        std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char(':')));
    return path.mid(cut + 1);
}

} // namespace

// The caller's string is overwritten with the normalized form before it is judged, so even a
// rejected list comes back cleaned. Example: " ;TXT; Doc;" loses its blanks to ";TXT;Doc;",
// becomes ";txt;doc;", then "txt;doc".
QString CheckExtensionList(QString& extensions) {
    QString text = extensions;
    text.remove(QLatin1Char(' '));
    text = text.toLower();
    // Only one separator is trimmed at each end: ";;txt" keeps ";txt", which then passes because
    // ';' is not a forbidden character.
    if (text.startsWith(QLatin1Char(';')))
        text.remove(0, 1);
    if (text.endsWith(QLatin1Char(';')))
        text.chop(1);
    extensions = text;
    // A list that was only blanks and separators, such as ";;", ends up empty here and gets just
    // the example text.
    if (text.isEmpty())
        return ExtensionExample();
    // The first forbidden character decides, so ".txt" and "*.doc" are both rejected with the same
    // message.
    for (const QChar c : text)
        if (QStringLiteral("*/\\,.:").contains(c))
            return Tr("Characters * . , \\ / are not allowed.") + kCrLf + kCrLf +
                   ExtensionExample();
    return {};
}

// Folder entries end in '*', and that marker plus the separator before it are cut off before the
// name is taken. Files and folders are kept in separate tables, so a file and a folder of the same
// name do not clash. Example: "D:\Work\*" then "E:\work\*" both yield "work", and the result is
// "E:\work", CR LF, "D:\Work".
QString GetDuplicatedNamesOfFoldersOrFiles(const QStringList& entries) {
    QHash<QString, QString> folders; // lower-case name -> the path it came from
    QHash<QString, QString> files;
    for (const QString& entry : entries) {
        const bool folder = entry.endsWith(QLatin1Char('*'));
        // The size guard keeps a two-character entry such as "C*" whole; "C:\*" becomes "C:",
        // whose last component is empty.
        const QString path = folder && entry.size() > 2 ? entry.chopped(2) : entry;
        const QString name = LastComponent(path).toLower();
        QHash<QString, QString>& seen = folder ? folders : files;
        if (const auto it = seen.constFind(name); it != seen.cend())
            return path + kCrLf + it.value();
        // Empty names (whole drives) are never recorded, so two selected drive roots are not
        // reported as a clash.
        if (!name.isEmpty())
            seen.insert(name, path);
    }
    return {};
}

TWizardCheck CheckSourcesPage(TFilesWizardControls& controls) {
    if (controls.SourceEntries.isEmpty())
        return Stay(Tr("Please add one or more sources to the list"));
    // The extension list is checked only when the filter combo is past its first entry; the check
    // also rewrites edExtFilter in the controls.
    if (controls.cmbFilterExt > 0) {
        if (QString message = CheckExtensionList(controls.edExtFilter); !message.isEmpty())
            return Stay(message);
    }
    // Runs after the extension check, so an invalid filter is reported before any name clash.
    if (const QString pair = GetDuplicatedNamesOfFoldersOrFiles(controls.SourceEntries);
        !pair.isEmpty()) {
        TWizardCheck check =
            Stay(Tr("Among the items there are files or folders having the same name, therefore "
                    "they could be overwritten by each other and you could have incorrect "
                    "backups.") +
                     kCrLf + kCrLf + Tr("Example:") + kCrLf + pair,
                 TMsgDlgType::mtError);
        // Lets the wizard open the source list after the error so the user can find both entries.
        check.ShowListViewer = true;
        return check;
    }
    // Only the exact entries "C:\*" or "c:\*" match. The result carries a message but Proceed is
    // true, so the warning is shown and the page is still left, while Passed() reports false
    // because a message is present.
    if (controls.SourceEntries.contains(QStringLiteral("C:\\*")) ||
        controls.SourceEntries.contains(QStringLiteral("c:\\*")))
        return {Tr("You have selected the whole disk C: for backup.") + kCrLf + kCrLf +
                    Tr("Please note that only the files and folders will be copied. You will not "
                       "be able to restore the entire operating system from this backup.") +
                    kCrLf +
                    Tr("If you want to make an exact copy of the operating system with all "
                       "settings, files and applications, exit the Wizard.") +
                    kCrLf + Tr("Then create a new backup job of type \"Drive Image Backup\"."),
                TMsgDlgType::mtWarning, true, false};
    return {};
}

TWizardCheck CheckDestinationPage(const TFilesWizardControls& controls) {
    // A local or external destination must be an existing folder. A network one needs only a path
    // of at least two characters here; reaching it is CheckShareDestination's test.
    if (!controls.rbNetworkStorage && !IsExistingFolder(controls.edExternalPath))
        return Stay(Tr("Please choose existing folder"));
    if (controls.rbNetworkStorage && controls.edNetworkPath.size() < 2)
        return Stay(Tr("Please choose correct UNC-path"));
    return {};
}

TWizardCheck CheckSchedulePage(const TScheduleControls& schedule) {
    // With neither day-based mode on, no days are needed and even an empty timetable passes.
    if (!schedule.chDaysOfWeek && !schedule.chDaysOfMonth)
        return {};
    // Generic, so it serves both the week and the month checklists; true as soon as any entry is
    // checked.
    const auto anyDay = [](const auto& days) {
        return std::find(days.begin(), days.end(), true) != days.end();
    };
    if ((schedule.chDaysOfWeek && !anyDay(schedule.clDaysOfWeek)) ||
        (schedule.chDaysOfMonth && !anyDay(schedule.clDaysOfMonth)))
        return Stay(Tr("Please specify at least one day."));
    // Reached only in a day-based mode with at least one day chosen.
    if (schedule.lbTimeTable.isEmpty())
        return Stay(Tr("Please add at least one record to the timetable."));
    return {};
}

TWizardCheck CheckDriveSourcesPage(const TDriveImageWizardControls& controls) {
    if (controls.CheckedDrives.isEmpty())
        return Stay(Tr("Please add one or more sources to the list"));
    return {};
}

TWizardCheck CheckDriveDestinationPage(const TDriveImageWizardControls& controls) {
    // When rbNetwork is off, a disk must be chosen in the combo; the network path gets the same
    // two-character minimum as in the files wizard.
    if (!controls.rbNetwork && controls.cbLocalExtDrive.isEmpty())
        return Stay(Tr("Please choose a disk"));
    if (controls.rbNetwork && controls.edUNCPath.size() < 2)
        return Stay(Tr("Please choose correct UNC-path"));
    return {};
}

TShareCheck CheckShareDestination(const QString& path, const QString& user,
                                  const QString& password) {
    // The share is opened with the given credentials; Disconnect is called only after a successful
    // Connect.
    TNetworkPathConnection connection;
    if (!connection.Connect(path, user, password)) {
        const QString error = connection.LastError;
        // The server answered and said no: something the user typed is wrong. Anything else
        // (no answer, no route, a time-out) may pass when the server is back.
        for (const char* prefix : {"Invalid password:", "Bad network Name:", "Access denied:"}) {
            // Matched against the start of the connection's error text; these three prefixes are
            // answers that show the server refused.
            if (error.startsWith(QLatin1String(prefix)))
                return {TShareCheck::Refused, error};
        }
        // The platform's own texts for a logon failure and for conflicting credentials also count
        // as refusals; only the platform text is trimmed before the comparison.
        const IShares& shares = *Platform::current().shares;
        for (const int code : {NetError::LogonFailure, NetError::SessionCredentialConflict}) {
            if (error == shares.errorText(code).trimmed())
                return {TShareCheck::Refused, error};
        }
        // Every other failure is treated as the server not answering, an outcome the wizard lets
        // the user accept.
        return {TShareCheck::NoAnswer, error};
    }
    // The folder test runs while the connection is still open, on an extended-length form of the
    // trimmed path, and the connection is closed before any result is returned.
    const bool folder =
        Platform::current().fileSystem->directoryExists(ExtendedLengthPath(path.trimmed(), true));
    connection.Disconnect(false);
    // The missing folder is reported by its trimmed path, which ShareCheckMessage shows after its
    // translated lead-in.
    if (!folder)
        return {TShareCheck::NoFolder, path.trimmed()};
    return {};
}

TWizardCheck ShareCheckMessage(const TShareCheck& check) {
    // The translated text is added here, not in CheckShareDestination; Message itself is passed
    // through as the connection gave it.
    switch (check.Outcome) {
    case TShareCheck::Reached:
        return {};
    case TShareCheck::NoFolder:
        return Stay(Tr("The directory does not exist:") + QLatin1Char(' ') + check.Message);
    case TShareCheck::Refused: {
        QString text = check.Message;
        // Windows holds one set of credentials per server; the same server under its address
        // counts as another one.
        if (text.contains(QLatin1String("Multiple connections to")))
            text += kCrLf + kCrLf +
                    Tr("Try to use the IP address of the remote server (instead of the hostname) "
                       "in the UNC path. For example: \\\\IP_Address\\folder\\");
        return Stay(text);
    }
    case TShareCheck::NoAnswer:
        // Shown as a confirmation question. Proceed is false, so moving on depends on how the
        // wizard handles the user's answer.
        return {check.Message + kCrLf + kCrLf +
                    Tr("The backup cannot run until the network folder can be reached. Keep "
                       "this destination anyway?"),
                TMsgDlgType::mtConfirmation, false, false};
    }
    // Reached only for an Outcome value outside the four named ones.
    return {};
}

QString SystemDrive() {
    // A fixed value: the drive every image includes, and the name compared and printed below.
    return QStringLiteral("C:");
}

QString DriveImageDrivesText(const QStringList& drives) {
    QStringList chosen;
    for (const QString& drive : drives) {
        // Only the first two characters count, upper-cased, so "d:\" and "D:" are one drive; the
        // system drive is skipped because it is always named separately.
        QString letter = drive.left(2).toUpper();
        if (letter != SystemDrive() && !chosen.contains(letter))
            chosen << letter;
    }
    QString size;
    // Used space is measured at the host location of the system drive's letter. No mapping, an
    // invalid or unready volume, or a zero size leaves size empty, and the text then goes without
    // it.
    const QString hostRoot = Platform::current().drives.hostRootOf(SystemDrive()[0]);
    if (const QStorageInfo volume(hostRoot);
        !hostRoot.isEmpty() && volume.isValid() && volume.isReady() && volume.bytesTotal() > 0)
        size = Format(Tr("%s in use"),
                      {QLocale().formattedDataSize(volume.bytesTotal() - volume.bytesFree(), 1,
                                                   QLocale::DataSizeTraditionalFormat)});
    // Example: only "c:\" gives "C: (the system drive, 12.3 GB in use)"; "d:\", "E:", "D:" give
    // "D:, E: and the system drive C: (12.3 GB in use)".
    if (chosen.isEmpty())
        return SystemDrive() + QStringLiteral(" (") + Tr("the system drive") +
               (size.isEmpty() ? QString() : QStringLiteral(", ") + size) + QLatin1Char(')');
    return chosen.join(QStringLiteral(", ")) + QLatin1Char(' ') + Tr("and the system drive") +
           QLatin1Char(' ') + SystemDrive() +
           (size.isEmpty() ? QString() : QStringLiteral(" (") + size + QLatin1Char(')'));
}

} // namespace zembra
