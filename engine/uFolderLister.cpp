/*
 * Lists a source tree's folders ahead of a depth-first walk on a few threads, keying each folder
 * by the indices leading to it so that the map's key order is the walk's order. A worker takes the
 * smallest waiting key, lists that folder outside the lock, queues its subfolders and stores the
 * listing. List hands over a stored listing, waits for one in progress or lists a still waiting
 * folder itself, after dropping every folder before the one asked for. A count of stored entries
 * caps how far the workers run ahead.
 */
#include "engine/uFolderLister.h"

#include "platform/PathDialect.h"

#include <algorithm>

namespace zembra {

namespace {

// Enough threads to keep a disk's queue filled with metadata reads; they wait on the disk far
// more than they compute.
constexpr int kThreads = 4;

} // namespace

TFolderLister::TFolderLister(IFileSystem& fs, Descend descend, qsizetype maxEntriesAhead)
    : m_fs(fs), m_descend(std::move(descend)), m_maxEntriesAhead(maxEntriesAhead) {}

TFolderLister::~TFolderLister() {
    {
        const std::lock_guard lock(m_mutex);
        // m_stop is set under the lock so a worker between its predicate check and its wait cannot
        // miss it; both conditions are woken before the joins.
        m_stop = true;
    }
    m_work.notify_all();
    m_listed.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void TFolderLister::Sort(std::vector<DirectoryEntry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
        // "a" and "A" compare equal case-blind, and the exact comparison then puts "A" first.
        const int c = a.name.compare(b.name, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.name < b.name;
    });
}

SystemError TFolderLister::ListNow(const QString& folder,
                                   std::vector<DirectoryEntry>& entries) const {
    entries.clear();
    const SystemError error =
        m_fs.listDirectory(ExtendedLengthPath(folder, true),
                           [&entries](const DirectoryEntry& e) { entries.push_back(e); });
    // A failed listing gives no entries at all, not a part of one.
    if (error.failed())
        entries.clear();
    else
        Sort(entries);
    return error;
}

void TFolderLister::Start(const QString& root) {
    // Only once, and only where the file system lists concurrently; otherwise no folder is known
    // and List lists each one itself.
    if (!m_fs.listsConcurrently() || !m_threads.empty())
        return;
    {
        const std::lock_guard lock(m_mutex);
        const Key key;
        m_nodes.emplace(key, Node{root, State::Waiting, {}, {}});
        m_waiting.insert(key);
        m_keyOf.insert(root, key);
    }
    for (int i = 0; i < kThreads; ++i)
        m_threads.emplace_back([this] { Work(); });
}

std::vector<std::pair<int32_t, QString>>
TFolderLister::ListWithChildren(const QString& folder, std::vector<DirectoryEntry>& entries,
                                SystemError& error) const {
    error = ListNow(folder, entries);
    std::vector<std::pair<int32_t, QString>> children;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].isDirectory() && m_descend(folder, entries[i]))
            children.emplace_back(int32_t(i), folder + entries[i].name + QLatin1Char('\\'));
    return children;
}

void TFolderLister::AddChildren(const Key& key,
                                std::vector<std::pair<int32_t, QString>>& children) {
    for (auto& [index, childFolder] : children) {
        // A child's key is its parent's plus its index: folder [2] with children at 0 and 5 gives
        // [2,0] and [2,5], both after [2] and before [3].
        Key childKey = key;
        childKey.push_back(index);
        m_keyOf.insert(childFolder, childKey);
        m_waiting.insert(childKey);
        m_nodes.emplace(std::move(childKey), Node{std::move(childFolder), State::Waiting, {}, {}});
    }
    // As many threads as there is new work for: waking them all for one folder costs more than
    // listing it.
    if (children.size() >= std::size_t(kThreads))
        m_work.notify_all();
    else
        for (std::size_t i = 0; i < children.size(); ++i)
            m_work.notify_one();
}

void TFolderLister::Work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Past the limit nothing more is listed ahead: the walk lists what it reaches itself.
        m_work.wait(lock, [this] {
            // Waits while the stored entries reach the limit, even when folders are waiting.
            return m_stop || (!m_waiting.empty() && m_entriesAhead < m_maxEntriesAhead);
        });
        if (m_stop)
            return;
        const Key key = *m_waiting.begin();
        m_waiting.erase(m_waiting.begin());
        auto node = m_nodes.find(key);
        node->second.state = State::Listing;
        const QString folder = node->second.folder;
        lock.unlock();

        std::vector<DirectoryEntry> entries;
        SystemError error;
        std::vector<std::pair<int32_t, QString>> children =
            ListWithChildren(folder, entries, error);

        lock.lock();
        node = m_nodes.find(key);
        // The walk passed it by while it was being listed.
        if (node == m_nodes.end())
            continue;
        AddChildren(key, children);
        // Only stored listings count toward the limit; List subtracts them when it takes one.
        m_entriesAhead += qsizetype(entries.size());
        node->second.entries = std::move(entries);
        node->second.error = error;
        node->second.state = State::Listed;
        if (m_awaiting && m_awaitedKey == key)
            m_listed.notify_one();
    }
}

void TFolderLister::Erase(std::map<Key, Node>::iterator node) {
    // Only a listed node's entries were counted, so only those are subtracted.
    if (node->second.state == State::Listed)
        m_entriesAhead -= qsizetype(node->second.entries.size());
    m_waiting.erase(node->first);
    m_keyOf.remove(node->second.folder);
    m_nodes.erase(node);
}

void TFolderLister::DropBefore(const Key& key) {
    // Everything before the asked key was passed by; a node still listing is erased too, and its
    // worker finds it gone after relocking.
    while (!m_nodes.empty() && m_nodes.begin()->first < key)
        Erase(m_nodes.begin());
}

SystemError TFolderLister::List(const QString& folder, std::vector<DirectoryEntry>& entries) {
    std::unique_lock lock(m_mutex);
    const auto known = m_keyOf.constFind(folder);
    if (known == m_keyOf.constEnd()) {
        lock.unlock();
        return ListNow(folder, entries);
    }
    const Key key = *known;
    DropBefore(key);
    auto node = m_nodes.find(key);
    if (node->second.state == State::Waiting) {
        // No thread has taken it yet: the walk lists it itself rather than wait for one.
        m_waiting.erase(key);
        node->second.state = State::Listing;
        lock.unlock();
        SystemError error;
        std::vector<std::pair<int32_t, QString>> children =
            ListWithChildren(folder, entries, error);
        lock.lock();
        // The children are queued as a worker would queue them, so the walk's next folders can
        // still be listed ahead.
        AddChildren(key, children);
        m_keyOf.remove(folder);
        m_nodes.erase(key);
        return error;
    }
    if (node->second.state == State::Listing) {
        m_awaiting = true;
        m_awaitedKey = key;
        // Only this thread removes nodes, so the node stays until it is listed.
        m_listed.wait(lock, [&] { return node->second.state == State::Listed; });
        m_awaiting = false;
    }
    const SystemError error = node->second.error;
    // Read before the subtraction so the workers are woken only when this take brings the count
    // back under the limit.
    const bool wasFull = m_entriesAhead >= m_maxEntriesAhead;
    m_entriesAhead -= qsizetype(node->second.entries.size());
    entries = std::move(node->second.entries);
    m_keyOf.remove(folder);
    m_nodes.erase(node);
    // There is room ahead again.
    if (wasFull && m_entriesAhead < m_maxEntriesAhead)
        m_work.notify_all();
    return error;
}

} // namespace zembra
