/*
 * Checks behind the small job dialogs: the import path, the two password entries, and the folder
 * browser's choice and new folder name. Each returns either what the dialog accepts or a
 * translated message. Folder lookups go through the platform file system, using the long-path form
 * of the path.
 */
#include "core/uJobDialogRules.h"

#include "base/uFormat.h"
#include "platform/FileSystem.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"
#include "settings/uTranslation.h"

namespace zembra {

QString JobFilePattern() {
    return QStringLiteral("*.bmj");
}

TOpenJobCheck CheckOpenJobPath(const QString& path) {
    if (path.contains(QStringLiteral(".bmj"), Qt::CaseSensitive))
        return {true, {}};
    return {false,
            Format(Translate(QStringLiteral("Click \"Browse...\" and find the job file %s.")),
                   {JobFilePattern()})};
}

TPasswordCheck CheckPasswordEntries(const QString& password, const QString& confirmation) {
    const QString first = password.trimmed();
    // " abc" and "abc " match, and the trimmed first entry is what is returned.
    if (first != confirmation.trimmed())
        return {std::nullopt, Translate(QStringLiteral("Passwords do not match."))};
    return {first, {}};
}

bool IsExistingFolder(const QString& path) {
    if (path.trimmed().isEmpty())
        return false;
    return Platform::current().fileSystem->directoryExists(ExtendedLengthPath(path, true));
}

QString CheckNewFolderName(const QString& parent, const QString& name) {
    // The name comes from the user and is joined to a folder: it must name one entry of it.
    if (!isSingleName(name) || name.trimmed() != name)
        return Translate(
            QStringLiteral("A folder name cannot be empty, begin or end with a "
                           "blank, or hold any of the characters \\ / : * ? \" < > |"));
    const QString path = CombinePath(parent, name);
    // Any existing entry of that name, file or folder, gives attributes other than
    // INVALID_FILE_ATTRIBUTES and blocks the name.
    if (Platform::current().fileSystem->attributes(ExtendedLengthPath(path, true)) !=
        INVALID_FILE_ATTRIBUTES)
        return Translate(QStringLiteral("A file or folder of this name already exists."));
    return {};
}

} // namespace zembra
