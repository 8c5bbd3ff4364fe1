#pragma once

#include "platform/FileSystem.h"

#include <QStringList>

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace zembra::test {

// The operations of IFileSystem, for fault rules and call counters.
enum class FsOp {
    DirectoryExists,
    FileExists,
    Attributes,
    SetAttributes,
    EntryInfo,
    ListDirectory,
    CreateDirectory,
    CreateDirectoryTree,
    RemoveDirectory,
    RemoveDirectoryTree,
    ForceDelete,
    DeleteFile,
    MoveFile,
    MoveDirectory,
    CopyFile,
    ReadWholeFile,
    ReplaceFileContent,
    FlushFileSystem,
    All, // in a rule: every operation that reports an error; as a counter: every call
};

// A file system that passes every call on to another one, except the calls that a rule makes
// fail: a disk that fills up, a drive that is pulled out, a share that drops for two attempts.
//
// A rule applies to the paths at and below its prefix (Windows dialect, compared without regard
// to case or an extended-length prefix; a copy or a move matches on either path, and a copy
// whose rule matches only its source fails on the source's side). The first
// rule that applies decides. A failing query (exists, attributes, entryInfo) answers "not
// there"; queries fail only under a rule that names them or an unplugged prefix, not under
// FsOp::All.
//
// Calls come from worker threads; the rules and counters are guarded, and the wrapped file
// system is called outside the lock.
class FaultyFileSystem final : public IFileSystem {
public:
    struct Rule {
        FsOp op = FsOp::All;
        QString prefix;
        SystemError error;
        int times = -1;         // failures left; negative: for ever
        bool unplugged = false; // queries answer "not there", listings leave the prefix out
        // When set, only paths whose last name holds one of these characters: a file system
        // that refuses some names, as FAT refuses '"' and ':'.
        QString nameHas;
    };

    explicit FaultyFileSystem(IFileSystem& inner) : m_inner(&inner) {}
    explicit FaultyFileSystem(std::unique_ptr<IFileSystem> inner)
        : m_owned(std::move(inner)), m_inner(m_owned.get()) {}

    // Every `op` under `prefix` fails with `code` (and the system's text for it, or `text`).
    void failAlways(FsOp op, const QString& prefix, int code, const QString& text = {});
    // The next `times` calls of `op` under `prefix` fail; later ones go through.
    void failTimes(FsOp op, const QString& prefix, int code, int times, const QString& text = {});
    // The drive or share at `prefix` is gone: everything under it fails with `code`, and
    // queries answer "not there" until plugBackIn().
    void unplug(const QString& prefix, int code = WinError::PathNotFound);
    void plugBackIn(const QString& prefix);
    void addRule(Rule rule);
    void clear();

    // Called on the copying thread after each chunk of a copy, before the copy polls its cancel
    // flag: a test cancels "during" a copy at an exact point this way.
    void onCopyProgress(std::function<void(qint64 transferred, qint64 total)> hook);

    // Called on the calling thread before every operation, with its path (and the other path
    // of a copy or a move): a test stops the world "at" an exact operation this way.
    using CallHook = std::function<void(FsOp op, const QString& path, const QString& other)>;
    void onCall(CallHook hook);

    // Calls made of `op` (FsOp::All: of every operation), failed or not, and failures injected.
    int calls(FsOp op) const;
    int injected(FsOp op) const;
    void resetCounters();

    IFileSystem& inner() const { return *m_inner; }

    // Off unless a test turns it on (most rules and counters are written for one call after
    // another): then the file system lists concurrently when the wrapped one does, and the
    // threads that read ahead run.
    void setListsConcurrently(bool on) { m_concurrent = on; }
    bool listsConcurrently() const override { return m_concurrent && m_inner->listsConcurrently(); }
    // The paths handed to prefetch, in the order they came.
    void prefetch(const QString& path) const override;
    QStringList prefetched() const;

    bool directoryExists(const QString& path) const override;
    bool fileExists(const QString& path) const override;
    uint32_t attributes(const QString& path) const override;
    SystemError setAttributes(const QString& path, uint32_t attributes) override;
    bool entryInfo(const QString& path, DirectoryEntry& entry) const override;
    SystemError
    listDirectory(const QString& path,
                  const std::function<void(const DirectoryEntry&)>& visit) const override;
    SystemError createDirectory(const QString& path) override;
    SystemError createDirectoryTree(const QString& path) override;
    SystemError removeDirectory(const QString& path) override;
    SystemError removeDirectoryTree(const QString& path) override;
    SystemError forceDelete(const QString& path) override;
    SystemError deleteFile(const QString& path) override;
    SystemError moveFile(const QString& from, const QString& to) override;
    SystemError moveDirectory(const QString& from, const QString& to) override;
    SystemError copyFile(const QString& from, const QString& to,
                         const CopyOptions& options) override;
    SystemError readWholeFile(const QString& path, QByteArray& content,
                              bool* opened = nullptr) const override;
    SystemError replaceFileContent(const QString& path, const QByteArray& bytes) override;
    SystemError flushFileSystem(const QString& path) override;

private:
    static constexpr std::size_t kOps = std::size_t(FsOp::All);

    // Counts the call and answers the fault that applies to it (nothing failed when none does).
    // `onPathOnly`: the rule matched `path` but not `other`.
    SystemError fault(FsOp op, const QString& path, const QString& other = {},
                      bool* onPathOnly = nullptr) const;
    bool queryFails(FsOp op, const QString& path) const { return fault(op, path).failed(); }
    QStringList unpluggedPrefixes() const;

    std::unique_ptr<IFileSystem> m_owned;
    IFileSystem* m_inner = nullptr;
    mutable std::mutex m_mutex;
    mutable std::vector<Rule> m_rules;
    mutable std::array<int, kOps> m_calls{};
    mutable std::array<int, kOps> m_injected{};
    std::function<void(qint64, qint64)> m_copyHook;
    CallHook m_callHook;
    std::atomic<bool> m_concurrent{false};
    mutable QStringList m_prefetched;
};

} // namespace zembra::test
