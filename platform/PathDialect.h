#pragma once

#include <QChar>
#include <QList>
#include <QString>

#include <stdexcept>

namespace zembra {

// The program's path dialect is Windows paths: drive letters, backslashes, UNC shares and the
// extended-length prefixes. Every function that takes such a path apart or puts one together
// lives here, below every layer that holds one.

// The extended-length prefixes: "\\?\" before a drive path, "\\?\UNC\" in place of a UNC
// path's leading pair of backslashes.
inline const QString kExtendedLengthPrefix = QStringLiteral("\\\\?\\");
inline const QString kExtendedLengthUncPrefix = QStringLiteral("\\\\?\\UNC\\");

// A path joined from pieces holding characters no path may hold.
class TPathError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Joins two path pieces with exactly one backslash between them (none added after a trailing
// one). An empty piece gives the other; a second piece that is absolute (a drive, a backslash,
// an extended-length prefix) wins.
QString JoinPath(const QString& first, const QString& second);

// JoinPath that first refuses pieces holding a character no path may hold (a control character,
// " < > |) by throwing TPathError.
QString CombinePath(const QString& first, const QString& second);

// The extended-length form of a long path: from 247 characters for a folder and 260 for a file,
// kExtendedLengthPrefix in front (kExtendedLengthUncPrefix for a UNC path). Shorter paths, and
// paths that already carry the prefix, come back unchanged.
QString ExtendedLengthPath(const QString& path, bool isFolder);

// The name after a path's last backslash: "C:\a\b.txt" gives "b.txt", "C:\a\" gives "".
QString fileNameOf(const QString& windowsPath);

// Removes the extended-length prefixes: "\\?\UNC\server\share" becomes "\\server\share" and
// "\\?\C:\x" becomes "C:\x". Other paths come back unchanged.
QString stripExtendedLengthPrefix(const QString& windowsPath);

// The drive letter of a Windows-dialect path ("C:\x", "c:", "\\?\D:\y"), upper case, or a null
// QChar when the path does not begin with a drive.
QChar driveLetterOf(const QString& windowsPath);

// The host path for the part of a Windows path below a drive or share root that stands for
// `hostRoot`: backslashes become slashes, and "." and ".." are resolved without ever climbing
// above the root.
QString hostPathBelow(const QString& hostRoot, const QString& windowsRest);

// The one rule for names and paths read from outside (the storage, a settings file, the host)
// before anything is deleted, renamed or written with them.
//
// A single name: not empty, not "." or "..", and none of \ / : * ? " < > | or a control
// character, so joined to a folder it names an entry of that folder and nothing else.
bool isSingleName(QStringView name);
// A relative path that stays inside the folder it is joined to: single names separated by
// backslashes, with no drive, no leading or doubled separator and no extended-length prefix. The
// empty path (the folder itself) passes only when `allowEmpty`.
bool isContainedRelativePath(QStringView path, bool allowEmpty);

// One letter of the drive table: "E:" stands for the host folder `hostRoot`.
struct DriveMapping {
    QChar letter; // upper case 'A'..'Z'
    QString hostRoot;

    friend bool operator==(const DriveMapping&, const DriveMapping&) = default;
};

// The drive table: which host folder each Windows drive letter stands for. Paths above the
// platform layer are Windows paths; this is where they meet the host file system.
class DriveTable {
public:
    DriveTable() = default;
    explicit DriveTable(QList<DriveMapping> drives);

    const QList<DriveMapping>& drives() const { return m_drives; }
    QString hostRootOf(QChar letter) const; // empty when the letter is not mapped

    // "C:\Users\ann" -> "/Users/ann" with C: on "/". Extended-length prefixes are stripped.
    // Returns an empty string for a path no drive maps (relative paths, unknown letters, UNC
    // paths: those are resolved by the share table).
    QString toHost(const QString& windowsPath) const;

    // The inverse: the drive whose host folder holds the path most closely wins. Empty when no
    // drive holds it.
    QString toWindows(const QString& hostPath) const;

    // The default table: C: is "/", and removable media mounted under /media/$USER,
    // /run/media/$USER and /mnt get the next free letters from D: in name order.
    static DriveTable hostDefault();

    // Parses ZEMBRA_DRIVES ("C:=/;E:=/srv/backup"). On a fault returns false and says what is
    // wrong in `error`. The parsed letters replace the removable-media letters; C: stays "/"
    // unless the text maps C: itself, so the known folders always have a drive.
    static bool parse(const QString& text, DriveTable& table, QString& error);

    // This table with the media folders it lacks at the next free letters; the letters it has
    // keep their folders, so paths already handed out keep meaning the same.
    DriveTable withMedia(const QStringList& mediaFolders) const;
    // The same with the removable media mounted now (see hostDefault); this table as it is when
    // ZEMBRA_DRIVES fixes the letters.
    DriveTable withNewMedia() const;

    // The table the program uses: ZEMBRA_DRIVES when set and sound, else the default. A fault is
    // reported as one line on `warn` (standard error in the program).
    static DriveTable fromEnvironment(QString* warning);

    friend bool operator==(const DriveTable&, const DriveTable&) = default;

private:
    QList<DriveMapping> m_drives;
};

} // namespace zembra
