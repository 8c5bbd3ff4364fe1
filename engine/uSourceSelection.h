#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace zembra {

// A job's source list in the program's own form: a folder as its path followed by "\*"
// ("C:\home\ann\Documents\*", a whole drive "C:\*"), a file as its path.

bool IsFolderSourceEntry(const QString& entry);
// The path an entry names: a folder entry without its "\*" (a drive as "C:\"), a file as is.
QString SourceEntryPath(const QString& entry);
// The entry for a path: a folder gets "\*", a file stays as it is.
QString SourceEntryOf(const QString& path, bool isFolder);

// The entries of `entries` that still exist, in their order and with their text unchanged: a
// folder entry when its folder exists, a file entry when its file does (long-path form).
QStringList ExistingSourceEntries(const QStringList& entries);

enum class TSourceCheck { scUnchecked, scPartial, scChecked };

// One file or folder that a folder holds, as the browsing tree knows it.
struct TSourceChild {
    QString Path;
    bool IsFolder = false;
};
using TSourceChildren = std::function<QList<TSourceChild>(const QString& folder)>;

// The checked items of the source tree: the entries themselves, kept in their order, so that a
// list read in is written back unchanged, entries for files that are gone included.
class TSourceSelection {
public:
    void Clear() { m_entries.clear(); }
    void Fill(const QStringList& entries) { m_entries = entries; }
    const QStringList& Entries() const { return m_entries; }
    int Count() const { return int(m_entries.size()); }

    // Checked when the item or a folder above it is selected; partial for a folder with a
    // selected item somewhere below it.
    TSourceCheck StateOf(const QString& path, bool isFolder) const;
    // Selects the item; entries below it become part of it and are dropped.
    void Check(const QString& path, bool isFolder);
    // Unselects the item. When it was selected as part of a folder above it, that folder's entry
    // is replaced by entries for everything on the way down except the item (`children` lists a
    // folder), in the place of the folder's entry.
    void Uncheck(const QString& path, bool isFolder, const TSourceChildren& children);

private:
    int IndexOf(const QString& path) const;
    // The index of the folder entry that holds `path` below it, -1 for none.
    int CoveringFolder(const QString& path) const;

    QStringList m_entries;
};

} // namespace zembra
