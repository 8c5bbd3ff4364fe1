/*
 * Wraps another IFileSystem and makes chosen calls fail by rules kept in m_rules. Each forwarding
 * method first asks fault(), which runs the call hook, counts the call and returns the error of
 * the first rule that applies to the operation and matches a path. The wrapped file system is
 * called only when nothing failed. Queries turn a failure into a "not there" answer, listings hide
 * entries under unplugged prefixes, and copies report which side failed. Rules, counters, the copy
 * hook and the prefetch log share one mutex, which is never held while the wrapped file system or
 * a caller's callback runs.
 */
#include "tests/support/FaultyFileSystem.h"

#include "platform/FileSystem.h"
#include "platform/PathDialect.h"

#include <algorithm>
#include <numeric>

namespace zembra::test {

namespace {

// One spelling per path: no extended-length prefix, backslashes, no trailing backslash.
QString normalized(const QString& path) {
    // Every path and prefix passes through here before comparison, so "E:/Backup/" and "E:\Backup"
    // become the same string.
    QString p = stripExtendedLengthPrefix(path);
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Trailing separators go so that a prefix written as "E:\Backup\" still matches "E:\Backup"
    // itself in isUnder(); a drive root "E:\" becomes "E:".
    while (p.endsWith(QLatin1Char('\\')))
        p.chop(1);
    return p;
}

// `path` is `prefix` or lies below it; "E:\Backup" does not hold "E:\Backup2".
bool isUnder(const QString& path, const QString& prefix) {
    // An empty prefix matches every path, so a rule with no prefix covers the whole file system.
    if (prefix.isEmpty())
        return true;
    if (!path.startsWith(prefix, Qt::CaseInsensitive))
        return false;
    // Case is ignored and the character right after the prefix must be a separator, so
    // "e:\backup\a" lies under "E:\Backup".
    return path.size() == prefix.size() || path.at(prefix.size()) == QLatin1Char('\\');
}

// Tests the last path component against Rule::nameHas; an empty set puts no limit on names.
bool nameHolds(const QString& path, const QString& characters) {
    if (characters.isEmpty())
        return true;
    // With no backslash, lastIndexOf gives -1 and mid(0) takes the whole path as the name; for
    // "E:\a\b:c" the name is "b:c", which holds ':'.
    const QStringView name = QStringView(path).mid(path.lastIndexOf(QLatin1Char('\\')) + 1);
    for (QChar c : characters)
        if (name.contains(c))
            return true;
    return false;
}

bool isQuery(FsOp op) {
    return op == FsOp::DirectoryExists || op == FsOp::FileExists || op == FsOp::Attributes ||
           op == FsOp::EntryInfo;
}

// An unplugged rule applies to every operation, queries included, while FsOp::All reaches only
// operations that report an error, so failAlways(FsOp::All, ...) still lets exists checks through
// to the wrapped file system.
bool applies(const FaultyFileSystem::Rule& rule, FsOp op) {
    if (rule.unplugged || rule.op == op)
        return true;
    return rule.op == FsOp::All && !isQuery(op);
}

} // namespace

void FaultyFileSystem::failAlways(FsOp op, const QString& prefix, int code, const QString& text) {
    // A negative count makes the rule never run out.
    failTimes(op, prefix, code, -1, text);
}

void FaultyFileSystem::failTimes(FsOp op, const QString& prefix, int code, int times,
                                 const QString& text) {
    SystemError error = systemError(code);
    // An empty text keeps the system's message for `code`.
    if (!text.isEmpty())
        error.text = text;
    addRule(Rule{op, prefix, error, times, false, {}});
}

void FaultyFileSystem::unplug(const QString& prefix, int code) {
    addRule(Rule{FsOp::All, prefix, systemError(code), -1, true, {}});
}

void FaultyFileSystem::plugBackIn(const QString& prefix) {
    // Only unplugged rules with exactly this prefix go: plugging back "E:\Data" after unplugging
    // "E:\" removes nothing, and failAlways rules on the same prefix stay.
    const QString p = normalized(prefix);
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_rules, [&](const Rule& rule) {
        return rule.unplugged && rule.prefix.compare(p, Qt::CaseInsensitive) == 0;
    });
}

void FaultyFileSystem::addRule(Rule rule) {
    // A rule for zero failures would never fire, so it is dropped; the prefix is normalized here
    // so fault() compares one spelling.
    if (rule.times == 0)
        return;
    rule.prefix = normalized(rule.prefix);
    const std::lock_guard lock(m_mutex);
    m_rules.push_back(std::move(rule));
}

void FaultyFileSystem::clear() {
    const std::lock_guard lock(m_mutex);
    m_rules.clear();
}

int FaultyFileSystem::calls(FsOp op) const {
    const std::lock_guard lock(m_mutex);
    // The arrays have one slot per operation before FsOp::All, so All is answered by the sum
    // rather than by an index.
    if (op == FsOp::All)
        return std::accumulate(m_calls.begin(), m_calls.end(), 0);
    return m_calls[std::size_t(op)];
}

int FaultyFileSystem::injected(FsOp op) const {
    const std::lock_guard lock(m_mutex);
    if (op == FsOp::All)
        return std::accumulate(m_injected.begin(), m_injected.end(), 0);
    return m_injected[std::size_t(op)];
}

// Rules stay; only the counts go back to zero.
void FaultyFileSystem::resetCounters() {
    const std::lock_guard lock(m_mutex);
    m_calls.fill(0);
    m_injected.fill(0);
}

SystemError FaultyFileSystem::fault(FsOp op, const QString& path, const QString& other,
                                    bool* onPathOnly) const {
    // The hook runs before the lock is taken, so it may block or call back into this object
    // without deadlocking on m_mutex.
    if (m_callHook)
        m_callHook(op, path, other);
    const QString first = normalized(path);
    const QString second = other.isEmpty() ? QString() : normalized(other);
    const std::lock_guard lock(m_mutex);
    // Every call is counted, whether or not a rule fails it.
    ++m_calls[std::size_t(op)];
    // Rules are tried in the order they were added and the first that applies and matches ends the
    // search, so an earlier failAlways hides a later failTimes on the same path.
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        if (!applies(*it, op))
            continue;
        const bool onFirst = isUnder(first, it->prefix) && nameHolds(first, it->nameHas);
        const bool onSecond =
            !other.isEmpty() && isUnder(second, it->prefix) && nameHolds(second, it->nameHas);
        if (!onFirst && !onSecond)
            continue;
        // True only when the first path matched and the second did not; when both match it is
        // false.
        if (onPathOnly)
            *onPathOnly = !onSecond;
        // Copied before the erase below destroys the rule; the loop returns right after, so the
        // erased iterator is not used again.
        const SystemError error = it->error;
        // A rule added with times 2 fails two calls and is removed by the second; a negative count
        // is never decremented.
        if (it->times > 0 && --it->times == 0)
            m_rules.erase(it);
        ++m_injected[std::size_t(op)];
        return error;
    }
    // No rule applied, so the caller goes on to the wrapped file system.
    return {};
}

QStringList FaultyFileSystem::unpluggedPrefixes() const {
    // Returns a copy so listDirectory can filter entries without holding the lock while callbacks
    // run.
    const std::lock_guard lock(m_mutex);
    QStringList prefixes;
    for (const Rule& rule : m_rules)
        if (rule.unplugged)
            prefixes << rule.prefix;
    return prefixes;
}

bool FaultyFileSystem::directoryExists(const QString& path) const {
    // A failing query answers false without asking the wrapped file system.
    return !queryFails(FsOp::DirectoryExists, path) && m_inner->directoryExists(path);
}

bool FaultyFileSystem::fileExists(const QString& path) const {
    return !queryFails(FsOp::FileExists, path) && m_inner->fileExists(path);
}

uint32_t FaultyFileSystem::attributes(const QString& path) const {
    return queryFails(FsOp::Attributes, path) ? INVALID_FILE_ATTRIBUTES : m_inner->attributes(path);
}

SystemError FaultyFileSystem::setAttributes(const QString& path, uint32_t attributes) {
    if (SystemError error = fault(FsOp::SetAttributes, path); error.failed())
        return error;
    return m_inner->setAttributes(path, attributes);
}

bool FaultyFileSystem::entryInfo(const QString& path, DirectoryEntry& entry) const {
    return !queryFails(FsOp::EntryInfo, path) && m_inner->entryInfo(path, entry);
}

SystemError
FaultyFileSystem::listDirectory(const QString& path,
                                const std::function<void(const DirectoryEntry&)>& visit) const {
    if (SystemError error = fault(FsOp::ListDirectory, path); error.failed())
        return error;
    // Taken after fault(): listing a path under an unplugged prefix has already failed there, so
    // this filter only hides entries inside the listed folder.
    const QStringList unplugged = unpluggedPrefixes();
    if (unplugged.isEmpty())
        return m_inner->listDirectory(path, visit);
    // An unplugged folder inside the listed one is not there either.
    const QString folder = normalized(path) + QLatin1Char('\\');
    return m_inner->listDirectory(path, [&](const DirectoryEntry& entry) {
        const QString full = folder + entry.name;
        if (std::none_of(unplugged.begin(), unplugged.end(),
                         [&](const QString& prefix) { return isUnder(full, prefix); }))
            visit(entry);
    });
}

SystemError FaultyFileSystem::createDirectory(const QString& path) {
    if (SystemError error = fault(FsOp::CreateDirectory, path); error.failed())
        return error;
    return m_inner->createDirectory(path);
}

SystemError FaultyFileSystem::createDirectoryTree(const QString& path) {
    if (SystemError error = fault(FsOp::CreateDirectoryTree, path); error.failed())
        return error;
    return m_inner->createDirectoryTree(path);
}

SystemError FaultyFileSystem::removeDirectory(const QString& path) {
    if (SystemError error = fault(FsOp::RemoveDirectory, path); error.failed())
        return error;
    return m_inner->removeDirectory(path);
}

SystemError FaultyFileSystem::removeDirectoryTree(const QString& path) {
    if (SystemError error = fault(FsOp::RemoveDirectoryTree, path); error.failed())
        return error;
    return m_inner->removeDirectoryTree(path);
}

SystemError FaultyFileSystem::forceDelete(const QString& path) {
    if (SystemError error = fault(FsOp::ForceDelete, path); error.failed())
        return error;
    return m_inner->forceDelete(path);
}

SystemError FaultyFileSystem::deleteFile(const QString& path) {
    if (SystemError error = fault(FsOp::DeleteFile, path); error.failed())
        return error;
    return m_inner->deleteFile(path);
}

SystemError FaultyFileSystem::moveFile(const QString& from, const QString& to) {
    if (SystemError error = fault(FsOp::MoveFile, from, to); error.failed())
        return error;
    return m_inner->moveFile(from, to);
}

SystemError FaultyFileSystem::moveDirectory(const QString& from, const QString& to) {
    if (SystemError error = fault(FsOp::MoveDirectory, from, to); error.failed())
        return error;
    return m_inner->moveDirectory(from, to);
}

SystemError FaultyFileSystem::copyFile(const QString& from, const QString& to,
                                       const CopyOptions& options) {
    bool onSource = false;
    // onSource ends up true when the rule matched `from` and not `to`; a rule matching both paths
    // counts as the target side.
    if (SystemError error = fault(FsOp::CopyFile, from, to, &onSource); error.failed()) {
        error.sourceSide = onSource;
        // A failing target is found after the source has opened, as in a real copy.
        DirectoryEntry entry;
        // The size comes from the wrapped file system directly, so this lookup is neither counted
        // nor subject to rules.
        if (!onSource && options.sourceOpened && m_inner->entryInfo(from, entry))
            options.sourceOpened(entry.size);
        return error;
    }
    std::function<void(qint64, qint64)> hook;
    {
        const std::lock_guard guard(m_mutex);
        hook = m_copyHook;
    }
    if (!hook)
        return m_inner->copyFile(from, to, options);
    CopyOptions hooked = options;
    // The caller's own progress runs first, then the test's hook.
    hooked.progress = [&options, &hook](qint64 transferred, qint64 total) {
        if (options.progress)
            options.progress(transferred, total);
        hook(transferred, total);
    };
    return m_inner->copyFile(from, to, hooked);
}

void FaultyFileSystem::onCall(CallHook hook) {
    m_callHook = std::move(hook);
}

void FaultyFileSystem::prefetch(const QString& path) const {
    {
        const std::lock_guard lock(m_mutex);
        // Recorded before forwarding, with no rule or counter involved.
        m_prefetched << path;
    }
    m_inner->prefetch(path);
}

QStringList FaultyFileSystem::prefetched() const {
    const std::lock_guard lock(m_mutex);
    return m_prefetched;
}

void FaultyFileSystem::onCopyProgress(std::function<void(qint64, qint64)> hook) {
    const std::lock_guard guard(m_mutex);
    m_copyHook = std::move(hook);
}

SystemError FaultyFileSystem::readWholeFile(const QString& path, QByteArray& content,
                                            bool* opened) const {
    if (SystemError error = fault(FsOp::ReadWholeFile, path); error.failed()) {
        // On a fault the buffer is emptied and `opened` reports false, so the caller sees no
        // leftover content from an earlier read.
        content.clear();
        if (opened)
            *opened = false;
        return error;
    }
    return m_inner->readWholeFile(path, content, opened);
}

SystemError FaultyFileSystem::replaceFileContent(const QString& path, const QByteArray& bytes) {
    if (SystemError error = fault(FsOp::ReplaceFileContent, path); error.failed())
        return error;
    return m_inner->replaceFileContent(path, bytes);
}

SystemError FaultyFileSystem::flushFileSystem(const QString& path) {
    if (SystemError error = fault(FsOp::FlushFileSystem, path); error.failed())
        return error;
    return m_inner->flushFileSystem(path);
}

} // namespace zembra::test
