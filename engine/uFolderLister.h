#pragma once

#include "platform/FileSystem.h"

#include <QHash>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace zembra {

// The listings of a source tree's folders, sorted by name, in the order a depth-first walk asks
// for them. On a file system that lists concurrently a few threads list the folders ahead of the
// walk, the ones the walk needs soonest first: reading a cold tree's folders and file records in
// parallel keeps the disk busy, and a warm tree's listing runs beside the walk's own work.
// Otherwise (and for any folder the threads do not know) the folder is listed when asked.
class TFolderLister {
public:
    // Whether the walk goes down into `entry`, a folder listed in `folder`; asked on the
    // listing threads, so it must be safe to call from any thread.
    using Descend = std::function<bool(const QString& folder, const DirectoryEntry& entry)>;

    // `maxEntriesAhead`: how far the listings may run ahead of the walk, in entries; the
    // default is a few megabytes.
    TFolderLister(IFileSystem& fs, Descend descend, qsizetype maxEntriesAhead = 65536);
    ~TFolderLister();
    TFolderLister(const TFolderLister&) = delete;
    TFolderLister& operator=(const TFolderLister&) = delete;

    // Starts listing ahead from `root` (a path ending in a backslash).
    void Start(const QString& root);
    // The sorted listing of `folder` (a path ending in a backslash). Folders are asked for in
    // the walk's order; the folders that the walk passed by without asking are dropped.
    SystemError List(const QString& folder, std::vector<DirectoryEntry>& entries);

    // Name order, as NTFS gives it: case-blind, ties broken by the exact text.
    static void Sort(std::vector<DirectoryEntry>& entries);

private:
    // Where a folder comes in a depth-first walk: the positions of its ancestors and its own
    // among the sorted entries of each parent.
    using Key = std::vector<int32_t>;
    enum class State : uint8_t { Waiting, Listing, Listed };
    struct Node {
        QString folder;
        State state = State::Waiting;
        std::vector<DirectoryEntry> entries;
        SystemError error;
    };

    SystemError ListNow(const QString& folder, std::vector<DirectoryEntry>& entries) const;
    // Lists `folder` and names the children the walk goes down into (index and folder).
    std::vector<std::pair<int32_t, QString>> ListWithChildren(const QString& folder,
                                                              std::vector<DirectoryEntry>& entries,
                                                              SystemError& error) const;
    // Queues the children of the folder `key` for the threads; under the lock.
    void AddChildren(const Key& key, std::vector<std::pair<int32_t, QString>>& children);
    void Work();
    // Drops every folder before `key` in walk order: the walk will not ask for them.
    void DropBefore(const Key& key);
    void Erase(std::map<Key, Node>::iterator node);

    IFileSystem& m_fs;
    const Descend m_descend;
    const qsizetype m_maxEntriesAhead;
    std::mutex m_mutex;
    std::condition_variable m_work;   // the threads: there is a folder to list
    std::condition_variable m_listed; // the walk: the folder it waits for is listed
    std::map<Key, Node> m_nodes;
    std::set<Key> m_waiting;
    QHash<QString, Key> m_keyOf;
    qsizetype m_entriesAhead = 0; // entries listed and not yet taken
    bool m_awaiting = false;      // the walk waits for the folder m_awaitedKey
    Key m_awaitedKey;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

} // namespace zembra
