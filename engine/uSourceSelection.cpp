/*
 * Keeps a job's source list as entry strings and answers, for a path in the browsing tree, whether
 * it is checked, partly checked or unchecked. Entries are matched by their path with the folder
 * mark removed, and a folder entry covers everything below it. Check drops the entries that a
 * newly checked folder swallows. Uncheck either removes the item's own entry or splits the
 * covering folder's entry into entries for the siblings met on the way down. It lists each folder
 * through the caller's `children` callback.
 */
#include "engine/uSourceSelection.h"

#include "platform/FileSystem.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"

namespace zembra {

namespace {

const QString kFolderMark = QStringLiteral("\\*");

// Paths compare with their case (the host's names do), drive letters without it.
QString comparable(const QString& path) {
    // Only the first character is upper-cased, and only when the second is a colon. So "c:\Data"
    // and "C:\Data" compare equal, while "C:\data" and "C:\Data" do not.
    if (path.size() >= 2 && path[1] == QLatin1Char(':'))
        return path.left(1).toUpper() + path.mid(1);
    return path;
}

// `folder` with exactly one trailing backslash, for the test of what lies below it.
QString withSeparator(const QString& folder) {
    return folder.endsWith(QLatin1Char('\\')) ? folder : folder + QLatin1Char('\\');
}

bool isBelow(const QString& path, const QString& folder) {
    const QString prefix = comparable(withSeparator(folder));
    const QString candidate = comparable(path);
    // The strict size test keeps a folder from counting as below itself. For folder "C:\A" the
    // prefix is "C:\A\", so "C:\A\b" is below it and "C:\AB" is not.
    return candidate.size() > prefix.size() && candidate.startsWith(prefix);
}

bool samePath(const QString& a, const QString& b) {
    auto bare = [](const QString& p) {
        // The trailing backslash is dropped only past three characters, so the drive root "C:\"
        // keeps it and still equals "C:\".
        return p.size() > 3 && p.endsWith(QLatin1Char('\\')) ? p.chopped(1) : p;
    };
    return comparable(bare(a)) == comparable(bare(b));
}

} // namespace

bool IsFolderSourceEntry(const QString& entry) {
    return entry.endsWith(QLatin1Char('*'));
}

QString SourceEntryPath(const QString& entry) {
    if (!IsFolderSourceEntry(entry))
        return entry;
    // Cuts the two-character "\*" mark, so "C:\*" becomes "C:". The next step then turns that into
    // "C:\".
    QString path = entry.size() > 2 ? entry.chopped(2) : entry;
    if (path.size() == 2 && path[1] == QLatin1Char(':'))
        path += QLatin1Char('\\');
    return path;
}

QString SourceEntryOf(const QString& path, bool isFolder) {
    if (!isFolder)
        return path;
    // A trailing backslash is removed before the mark is added, so "C:\" becomes "C:\*" rather
    // than "C:\\*".
    return (path.endsWith(QLatin1Char('\\')) ? path.chopped(1) : path) + kFolderMark;
}

QStringList ExistingSourceEntries(const QStringList& entries) {
    const IFileSystem& files = *Platform::current().fileSystem;
    QStringList kept;
    for (const QString& entry : entries) {
        const bool folder = IsFolderSourceEntry(entry);
        const QString path = ExtendedLengthPath(SourceEntryPath(entry), folder);
        if (folder ? files.directoryExists(path) : files.fileExists(path))
            kept << entry;
    }
    return kept;
}

// With duplicate entries for one path, only the first is found.
int TSourceSelection::IndexOf(const QString& path) const {
    for (int i = 0; i < m_entries.size(); ++i)
        if (samePath(SourceEntryPath(m_entries[i]), path))
            return i;
    return -1;
}

int TSourceSelection::CoveringFolder(const QString& path) const {
    for (int i = 0; i < m_entries.size(); ++i)
        if (IsFolderSourceEntry(m_entries[i]) && isBelow(path, SourceEntryPath(m_entries[i])))
            return i;
    return -1;
}

TSourceCheck TSourceSelection::StateOf(const QString& path, bool isFolder) const {
    // A file under a selected folder counts as checked even though it has no entry of its own.
    if (IndexOf(path) >= 0 || CoveringFolder(path) >= 0)
        return TSourceCheck::scChecked;
    // Only a folder can be partial: any entry lying strictly below it makes it so.
    if (isFolder)
        for (const QString& entry : m_entries)
            if (isBelow(SourceEntryPath(entry), path))
                return TSourceCheck::scPartial;
    return TSourceCheck::scUnchecked;
}

void TSourceSelection::Check(const QString& path, bool isFolder) {
    // An item that is already covered gets no second entry.
    if (StateOf(path, isFolder) == TSourceCheck::scChecked)
        return;
    int place = -1;
    if (isFolder)
        for (int i = int(m_entries.size()) - 1; i >= 0; --i)
            if (isBelow(SourceEntryPath(m_entries[i]), path)) {
                m_entries.removeAt(i);
                place = i;
            }
    // The folder takes the place of the first entry it swallowed, else comes last.
    if (place < 0)
        m_entries << SourceEntryOf(path, isFolder);
    else
        m_entries.insert(place, SourceEntryOf(path, isFolder));
}

void TSourceSelection::Uncheck(const QString& path, bool isFolder,
                               const TSourceChildren& children) {
    if (const int own = IndexOf(path); own >= 0) {
        m_entries.removeAt(own);
        return;
    }
    const int covering = CoveringFolder(path);
    // No own entry and no covering folder: a file is left as it is.
    if (covering < 0) {
        // A partly selected folder: everything below it goes.
        if (isFolder)
            m_entries.removeIf([&](const QString& e) { return isBelow(SourceEntryPath(e), path); });
        return;
    }
    // Walk down from the covering folder to the item, keeping every sibling on the way.
    QString folder = SourceEntryPath(m_entries.takeAt(covering));
    QStringList replacement;
    // Each pass lists `folder`, adds an entry for every child off the way to the item, and
    // descends into the child that is or holds the item. For covering "C:\A" and item
    // "C:\A\B\c.txt", pass one keeps A's other children and moves to B. Pass two keeps B's
    // children except c.txt, and the loop then ends.
    while (!samePath(folder, path)) {
        QString next;
        for (const TSourceChild& child : children(folder)) {
            if (samePath(child.Path, path) || isBelow(path, child.Path)) {
                if (child.IsFolder || samePath(child.Path, path))
                    next = child.Path;
                continue;
            }
            replacement << SourceEntryOf(child.Path, child.IsFolder);
        }
        if (next.isEmpty())
            break; // the listing does not hold the item any more
        folder = next;
    }
    // The replacement goes in at the covering entry's old index, keeping the list's order. After a
    // break, the siblings gathered so far still stand.
    for (int i = 0; i < replacement.size(); ++i)
        m_entries.insert(covering + i, replacement[i]);
}

} // namespace zembra
