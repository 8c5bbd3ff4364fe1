/*
 * Builds each wanted file's versions, newest first, from a backup's catalogue and each set's
 * copied and removed lists. For a mirror the only versions come from the last run's file list;
 * otherwise the sets are read in list order and every removal or change is prepended, so later
 * sets end up in front. With details, sizes and times come from the stored files' entries and
 * hashes from the set's hash lists, read once per set and only when a wanted file is in it.
 * Patterns become anchored, case-blind regular expressions.
 */
#include "engine/uFileVersions.h"

#include "engine/uCatalogue.h"
#include "engine/uStorageCatalogue.h"
#include "platform/FileSystem.h"
#include "platform/HostNames.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"

#include <QHash>
#include <QTimeZone>

namespace zembra {

namespace {

// '*' becomes '.*' and '?' becomes '.', everything else is escaped; since '.*' crosses
// backslashes, "a*.txt" matches the whole of "a\x\y.txt".
QRegularExpression PatternExpression(const QString& pattern) {
    QString expression;
    for (QChar c : pattern) {
        if (c == QLatin1Char('*'))
            expression += QStringLiteral(".*");
        else if (c == QLatin1Char('?'))
            expression += QLatin1Char('.');
        else
            expression += QRegularExpression::escape(QString(c));
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(expression),
                              QRegularExpression::CaseInsensitiveOption |
                                  QRegularExpression::DotMatchesEverythingOption);
}

// A version as the set folder holds it: size and time from the file's entry, not its data.
TFileVersion HeldVersion(const QString& folder, const QString& setName, const QString& path) {
    // Size stays -1 and the time empty when the path would leave the set folder or no entry is
    // found.
    TFileVersion version{setName, false, -1, {}, {}, {}};
    DirectoryEntry entry;
    if (isContainedRelativePath(path, false) &&
        Platform::current().fileSystem->entryInfo(
            ExtendedLengthPath(CombinePath(folder, path), false), entry)) {
        version.Size = entry.size;
        version.LastWrite = QDateTime::fromMSecsSinceEpoch(entry.lastWriteMs, QTimeZone::utc());
    }
    return version;
}

bool SameVersion(const TFileVersion& a, const TFileVersion& b) {
    // Two hashes tell a changed content that kept its size and time (a copy damaged, say).
    return !a.Deleted && !b.Deleted && a.Size == b.Size && a.LastWrite == b.LastWrite &&
           (a.Hash.isEmpty() || b.Hash.isEmpty() || a.Hash == b.Hash);
}

// The hashes of a set's files, read only for a set that holds a wanted file.
QHash<QString, TStoredHash> HashesOf(const QString& folder) {
    IFileSystem& fs = *Platform::current().fileSystem;
    // A list counts as read only when readWholeFile did not fail.
    const TSetListFetch fetch = [&](const QString& name, QByteArray& content, bool& opened) {
        return !fs.readWholeFile(ExtendedLengthPath(CombinePath(folder, name), false), content,
                                 &opened)
                    .failed();
    };
    QByteArray sumsContent;
    bool opened = false;
    QHash<QString, QString> sums;
    const bool summed =
        fetch(kSetListSumsFile, sumsContent, opened) && ReadSetListSums(sumsContent, sums);
    QHash<QString, TStoredHash> hashes;
    // Without a readable sums file, ReadHashesOfSet is given a null sums table.
    ReadHashesOfSet(fetch, summed ? &sums : nullptr, hashes);
    return hashes;
}

} // namespace

TPathPatterns::TPathPatterns(const QStringList& patterns) {
    // A pattern is typed as the host shows paths: "/" separates as "\" does, and a name's ":"
    // or "|" stands for the mapped character the stored name holds.
    for (QString pattern : patterns)
        m_patterns << PatternExpression(
            hostTextToDialect(pattern.replace(QLatin1Char('/'), QLatin1Char('\\')), u"*?\\"));
}

bool TPathPatterns::Matches(const QString& path) const {
    for (const QRegularExpression& pattern : m_patterns)
        if (pattern.match(path).hasMatch())
            return true;
    return false;
}

bool TPathPatterns::Chooses(const QString& path) const {
    if (Matches(path))
        return true;
    // Each backslash from the right gives a parent folder: "src\reports\May.txt" tries the whole
    // path, then "src\reports", then "src"; at > 0 keeps a leading backslash from testing an empty
    // string.
    for (qsizetype at = path.lastIndexOf(QLatin1Char('\\')); at > 0;
         at = path.lastIndexOf(QLatin1Char('\\'), at - 1))
        if (Matches(path.left(at)))
            return true;
    return false;
}

QList<TFileHistory> FileVersions(TJob_FilesAndFolders& job, const QString& jobFolder,
                                 const QString& workingCopy, const TPathPatterns& patterns,
                                 QString& error, bool chooses, bool withDetails) {
    const TStorageCatalogue read = ReadStorageCatalogue(job, jobFolder, workingCopy);
    // A read error comes first; with no error and no catalogue source, the job is reported as
    // having no backup.
    if (!read.Error.isEmpty() || read.Source == TStorageCatalogue::None) {
        error = read.Error.isEmpty() ? QStringLiteral("The job has no backup yet.") : read.Error;
        return {};
    }
    // The set lists are read from the storage on every call, with nothing kept between calls.
    return FileVersionsIn(
        read.Catalogue, jobFolder,
        [&](const QString& path) {
            return chooses ? patterns.Chooses(path) : patterns.Matches(path);
        },
        [](const QString& folder, const QString& name) {
            QStringList lines;
            ReadSetList(CombinePath(folder, name), lines);
            return lines;
        },
        withDetails);
}

QList<TFileHistory> FileVersionsIn(const TRemoteCatalogue& catalogue, const QString& jobFolder,
                                   const std::function<bool(const QString&)>& wanted,
                                   const TSetListReader& readList, bool withDetails) {
    const auto held = [&](const QString& folder, const QString& set, const QString& path) {
        return withDetails ? HeldVersion(folder, set, path)
                           : TFileVersion{set, false, -1, {}, {}, {}};
    };
    QHash<QString, TFileHistory> histories;
    QStringList order;
    // QHash keeps no order, so first-seen paths are recorded in order and the result follows the
    // order in which paths came up.
    const auto history = [&](const QString& path) -> TFileHistory& {
        auto it = histories.find(path);
        if (it == histories.end()) {
            order << path;
            it = histories.insert(path, TFileHistory{path, {}});
        }
        return *it;
    };
    const QStringList& sets = catalogue.MainBackupList;
    // The first entry of the main list gives the backup kind, which is why set names are read from
    // index 1.
    if (KindOfMarker(sets.value(0)) == btSync) {
        // A mirror has one point: the last completed run.
        for (const QString& path : catalogue.PreviousLocalFilesList)
            if (wanted(path))
                history(path).Versions << held(jobFolder, QString(), path);
    } else {
        for (qsizetype i = 1; i < sets.size(); ++i) {
            const QString& set = sets[i];
            // Only entries that are a single name are read as set folders.
            if (!isSingleName(set))
                continue;
            const QString folder = CombinePath(jobFolder, set);
            const QStringList copied = readList(folder, kCopiedFilesFile);
            const QStringList removed = readList(folder, kRemovedFilesFile);
            // Removals are prepended before the set's copies, so when one set both removes and
            // copies a path, the copy ends up as the newer version.
            for (const QString& path : removed)
                if (wanted(path))
                    history(path).Versions.prepend(TFileVersion{set, true, -1, {}, {}, {}});
            // Filled at most once per set, on its first wanted file when details are asked for.
            std::optional<QHash<QString, TStoredHash>> hashes;
            for (const QString& path : copied) {
                if (!wanted(path))
                    continue;
                TFileHistory& h = history(path);
                TFileVersion version = held(folder, set, path);
                if (withDetails) {
                    if (!hashes)
                        hashes = HashesOf(folder);
                    if (const auto stored = hashes->constFind(path); stored != hashes->cend())
                        version.Hash = stored->Hash.hex();
                }
                // A full set holds every file again: only a change is a version of its own.
                if (h.Versions.isEmpty() || !SameVersion(h.Versions.first(), version))
                    h.Versions.prepend(version);
            }
        }
    }
    QList<TFileHistory> result;
    for (const QString& path : std::as_const(order)) {
        TFileHistory h = histories.value(path);
        // Each version is compared with the one just older; SameAsOlder is set only when neither
        // is a deletion and both hashes are known, so the oldest version and deletions keep it
        // empty.
        for (qsizetype v = 0; v + 1 < h.Versions.size(); ++v) {
            const TFileVersion& older = h.Versions[v + 1];
            TFileVersion& version = h.Versions[v];
            if (!version.Deleted && !older.Deleted && !version.Hash.isEmpty() &&
                !older.Hash.isEmpty())
                version.SameAsOlder = version.Hash == older.Hash;
        }
        result << h;
    }
    return result;
}

} // namespace zembra
