/*
 * Takes apart and builds Windows-dialect paths and maps them onto host paths through a drive
 * table. The free functions join, prefix and strip paths and check names. DriveTable keeps
 * upper-case letters and roots without trailing slashes. toHost strips prefixes, finds the
 * letter's root and resolves the rest with hostPathBelow; toWindows picks the longest root that
 * holds a host path. A table comes from ZEMBRA_DRIVES through parse, or is C: on "/" plus the
 * mounted media folders at the next free letters from D:.
 */
#include "platform/PathDialect.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <algorithm>

namespace zembra {

namespace {

// "/a/b/" -> "/a/b"; "/" stays "/".
QString withoutTrailingSlash(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

bool isDriveLetter(QChar c) {
    // Upper-casing first lets 'c' pass as well as 'C'; digits and other characters fail.
    const char16_t u = c.toUpper().unicode();
    return u >= u'A' && u <= u'Z';
}

bool hasInvalidPathCharacter(const QString& path) {
    for (QChar c : path)
        if (c.unicode() < 32 || c == QLatin1Char('"') || c == QLatin1Char('<') ||
            c == QLatin1Char('>') || c == QLatin1Char('|'))
            return true;
    return false;
}

bool isAbsolute(const QString& path) {
    // A leading backslash covers UNC, root-relative and extended-length paths; a drive letter is
    // looked for after any extended-length prefix is stripped.
    return path.startsWith(QLatin1Char('\\')) || !driveLetterOf(path).isNull();
}

} // namespace

QString JoinPath(const QString& first, const QString& second) {
    if (first.isEmpty())
        return second;
    if (second.isEmpty())
        return first;
    // An absolute second piece replaces the first: "C:\a" and "D:\b" give "D:\b".
    if (isAbsolute(second) || second.startsWith(kExtendedLengthPrefix))
        return second;
    if (first.endsWith(QLatin1Char('\\')))
        return first + second;
    return first + QLatin1Char('\\') + second;
}

QString CombinePath(const QString& first, const QString& second) {
    if (hasInvalidPathCharacter(first) || hasInvalidPathCharacter(second))
        throw TPathError("Illegal characters in path.");
    return JoinPath(first, second);
}

QString ExtendedLengthPath(const QString& path, bool isFolder) {
    // The test is <, so a folder path of 246 characters comes back unchanged and one of 247 gets
    // the prefix.
    const qsizetype limit = isFolder ? 247 : 260;
    // A path that already has the prefix would otherwise get a second, broken one.
    if (path.size() < limit || path.startsWith(kExtendedLengthPrefix))
        return path;
    if (path.startsWith(QLatin1String("\\\\"))) {
        // "\\server\share" becomes "\\?\UNC\server\share".
        QString unc = path;
        return unc.replace(QStringLiteral("\\\\"), kExtendedLengthUncPrefix, Qt::CaseInsensitive);
    }
    return kExtendedLengthPrefix + path;
}

QString fileNameOf(const QString& windowsPath) {
    // lastIndexOf gives -1 without a backslash, so "b.txt" comes back whole.
    return windowsPath.mid(windowsPath.lastIndexOf(QLatin1Char('\\')) + 1);
}

QString stripExtendedLengthPrefix(const QString& windowsPath) {
    // The UNC prefix is tested first because it begins with the plain prefix; tested second,
    // "\\?\UNC\s\x" would become "UNC\s\x".
    if (windowsPath.startsWith(kExtendedLengthUncPrefix, Qt::CaseInsensitive))
        return QStringLiteral("\\\\") + windowsPath.mid(kExtendedLengthUncPrefix.size());
    if (windowsPath.startsWith(kExtendedLengthPrefix))
        return windowsPath.mid(kExtendedLengthPrefix.size());
    return windowsPath;
}

QString hostPathBelow(const QString& hostRoot, const QString& windowsRest) {
    QString rest = windowsRest;
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Leading separators are dropped so the rest is always joined below hostRoot and is never read
    // as an absolute path.
    while (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    // As on Windows, "." and ".." are resolved within the drive and never climb above its root,
    // so a path can never reach a host folder outside the one its drive or share stands for;
    // doubled separators fold into one on the way.
    if (rest.startsWith(QLatin1Char('.')) || rest.contains(QLatin1String("/.")) ||
        rest.contains(QLatin1String("//"))) {
        QStringList kept;
        for (const QString& part : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            if (part == QLatin1String("."))
                continue;
            if (part == QLatin1String("..")) {
                // A ".." with nothing left to drop is ignored, so "../../etc" resolves to "etc"
                // below the root.
                if (!kept.isEmpty())
                    kept.removeLast();
                continue;
            }
            kept << part;
        }
        rest = kept.join(QLatin1Char('/'));
    }
    if (rest.isEmpty())
        return hostRoot;
    // With root "/" and rest "a/b" the result is "/a/b", not "//a/b".
    return hostRoot == QLatin1String("/") ? QLatin1Char('/') + rest
                                          : hostRoot + QLatin1Char('/') + rest;
}

bool isSingleName(QStringView name) {
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == u'\\' || u == u'/' || u == u':' || u == u'*' || u == u'?' ||
            u == u'"' || u == u'<' || u == u'>' || u == u'|')
            return false;
    }
    return true;
}

bool isContainedRelativePath(QStringView path, bool allowEmpty) {
    if (path.isEmpty())
        return allowEmpty;
    qsizetype begin = 0;
    for (;;) {
        const qsizetype end = path.indexOf(QLatin1Char('\\'), begin);
        // Each backslash-separated part must be a single name, so a leading, trailing or doubled
        // backslash gives an empty part and fails, as do the ':' of a drive and the '?' of a
        // prefix: "a\\b" fails, "a\b" passes.
        if (!isSingleName(path.mid(begin, end < 0 ? -1 : end - begin)))
            return false;
        if (end < 0)
            return true;
        begin = end + 1;
    }
}

QChar driveLetterOf(const QString& windowsPath) {
    const QString path = stripExtendedLengthPrefix(windowsPath);
    // Only the first two characters count: "c:x" gives 'C' just as "C:\x" does.
    if (path.size() >= 2 && path[1] == QLatin1Char(':') && isDriveLetter(path[0]))
        return path[0].toUpper();
    return {};
}

DriveTable::DriveTable(QList<DriveMapping> drives) : m_drives(std::move(drives)) {
    for (auto& d : m_drives) {
        // Normalized once so lookups compare directly: 'e' with "/srv/" becomes 'E' with "/srv".
        d.letter = d.letter.toUpper();
        d.hostRoot = withoutTrailingSlash(d.hostRoot);
    }
}

QString DriveTable::hostRootOf(QChar letter) const {
    const QChar upper = letter.toUpper();
    // The first mapping of a letter wins.
    for (const auto& d : m_drives)
        if (d.letter == upper)
            return d.hostRoot;
    return {};
}

QString DriveTable::toHost(const QString& windowsPath) const {
    const QString path = stripExtendedLengthPrefix(windowsPath);
    const QChar letter = driveLetterOf(path);
    if (letter.isNull())
        return {};
    const QString root = hostRootOf(letter);
    if (root.isEmpty())
        return {};
    // mid(2) drops letter and colon: "C:\Users\ann" with C: on "/" passes "\Users\ann" and gives
    // "/Users/ann".
    return hostPathBelow(root, path.mid(2));
}

QString DriveTable::toWindows(const QString& hostPath) const {
    if (!hostPath.startsWith(QLatin1Char('/')))
        return {};
    const QString path = withoutTrailingSlash(hostPath);
    const DriveMapping* best = nullptr;
    for (const auto& d : m_drives) {
        // A root of "/" holds every absolute path; the slash appended to other roots keeps
        // "/srv/backup2" out of root "/srv/backup".
        const bool holds = d.hostRoot == QLatin1String("/") || path == d.hostRoot ||
                           path.startsWith(d.hostRoot + QLatin1Char('/'));
        // The longest root wins: with C: on "/" and E: on "/media/ann/usb", "/media/ann/usb/x"
        // gives "E:\x"; on equal lengths the earlier mapping stays.
        if (holds && (!best || d.hostRoot.size() > best->hostRoot.size()))
            best = &d;
    }
    if (!best)
        return {};
    QString rest =
        best->hostRoot == QLatin1String("/") ? path.mid(1) : path.mid(best->hostRoot.size() + 1);
    rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QString(best->letter) + QLatin1String(":\\") + rest;
}

namespace {

// The folders of removable media mounted now, in the default table's order.
QStringList MediaFolders() {
    const QString user = QProcessEnvironment::systemEnvironment().value(QStringLiteral("USER"));
    QStringList mounts;
    const QStringList parents = {QStringLiteral("/media/") + user,
                                 QStringLiteral("/run/media/") + user, QStringLiteral("/mnt")};
    for (const QString& parent : parents) {
        // Without USER the per-user parents would be "/media/" and "/run/media/" themselves, so
        // only /mnt is listed.
        if (user.isEmpty() && parent != QLatin1String("/mnt"))
            continue;
        const QDir dir(parent);
        for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            mounts << dir.filePath(name);
    }
    return mounts;
}

} // namespace

DriveTable DriveTable::withMedia(const QStringList& mediaFolders) const {
    QList<DriveMapping> drives = m_drives;
    char16_t next = u'D';
    for (const QString& folder : mediaFolders) {
        // A folder already mapped keeps its letter and takes no new one.
        if (std::any_of(drives.cbegin(), drives.cend(),
                        [&](const DriveMapping& d) { return d.hostRoot == folder; }))
            continue;
        // next only moves forward past taken letters: with C: and E: mapped, new folders get D:
        // then F:. Past Z: the remaining folders get no letter.
        while (next <= u'Z' &&
               std::any_of(drives.cbegin(), drives.cend(),
                           [&](const DriveMapping& d) { return d.letter == QChar(next); }))
            ++next;
        if (next > u'Z')
            break;
        drives.append({QChar(next++), folder});
    }
    return DriveTable(drives);
}

DriveTable DriveTable::withNewMedia() const {
    // With ZEMBRA_DRIVES set, the table comes back as it is, without media letters.
    if (!QProcessEnvironment::systemEnvironment().value(QStringLiteral("ZEMBRA_DRIVES")).isEmpty())
        return *this;
    return withMedia(MediaFolders());
}

DriveTable DriveTable::hostDefault() {
    return DriveTable({{QLatin1Char('C'), QStringLiteral("/")}}).withMedia(MediaFolders());
}

bool DriveTable::parse(const QString& text, DriveTable& table, QString& error) {
    QList<DriveMapping> drives;
    const QStringList entries = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (entries.isEmpty()) {
        error = QStringLiteral("ZEMBRA_DRIVES names no drive");
        return false;
    }
    for (const QString& rawEntry : entries) {
        const QString entry = rawEntry.trimmed();
        // eq is -1 without '=', and left(-1) gives the whole entry; the eq < 0 test below rejects
        // it.
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        const QString letterPart = entry.left(eq).trimmed();
        const QString folder = eq < 0 ? QString() : entry.mid(eq + 1).trimmed();
        // The letter part must be exactly a letter and a colon: "e:=/srv" passes, "E=/srv" and
        // "EE:=/srv" fail.
        if (eq < 0 || letterPart.size() != 2 || letterPart[1] != QLatin1Char(':') ||
            !isDriveLetter(letterPart[0]) || folder.isEmpty()) {
            error = QStringLiteral("ZEMBRA_DRIVES entry \"%1\" is not of the form X:=/folder")
                        .arg(entry);
            return false;
        }
        if (!folder.startsWith(QLatin1Char('/'))) {
            error = QStringLiteral("ZEMBRA_DRIVES maps %1 to \"%2\", which is not an absolute path")
                        .arg(letterPart, folder);
            return false;
        }
        // The folder must exist as a directory at parse time.
        if (!QFileInfo(folder).isDir()) {
            error = QStringLiteral("ZEMBRA_DRIVES maps %1 to \"%2\", which is not a folder")
                        .arg(letterPart, folder);
            return false;
        }
        const QChar letter = letterPart[0].toUpper();
        // Letters are compared after upper-casing, so "e:" and "E:" count as the same drive.
        if (std::any_of(drives.cbegin(), drives.cend(),
                        [&](const DriveMapping& d) { return d.letter == letter; })) {
            error = QStringLiteral("ZEMBRA_DRIVES maps %1 twice").arg(letterPart.toUpper());
            return false;
        }
        drives.append({letter, folder});
    }
    // C: on "/" is put first only when the text does not map C:.
    if (std::none_of(drives.cbegin(), drives.cend(),
                     [](const DriveMapping& d) { return d.letter == QLatin1Char('C'); }))
        drives.prepend({QLatin1Char('C'), QStringLiteral("/")});
    table = DriveTable(drives);
    return true;
}

DriveTable DriveTable::fromEnvironment(QString* warning) {
    const QString text =
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("ZEMBRA_DRIVES"));
    if (text.isEmpty())
        return hostDefault();
    DriveTable table;
    QString error;
    if (parse(text, table, error))
        return table;
    // The warning is optional; without it the fault passes silently and the default is used.
    if (warning)
        *warning = error + QStringLiteral("; using the default drive table");
    return hostDefault();
}

} // namespace zembra
