#pragma once

#include "platform/SystemError.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>

// libsmbclient's types, kept out of the headers of everyone who includes this one.
struct _SMBCCTX;
struct _SMBCFILE;

namespace zembra {

class SmbHelperProcess;

// The SMB error for an errno value that libsmbclient gave: network failures become the Windows
// codes of a lost or unreachable server, the rest maps as for host files.
SystemError smbErrorFromErrno(int err);

// One share on an SMB server reached through libsmbclient with one set of credentials: its own
// client context, so that the credentials of one share never serve another. The library keeps
// state of its own that is not kept per thread (this build has no thread support to turn on),
// so one lock serialises every call into it, whatever the context. The credentials go to the
// library through its authentication callback only: they are never part of a URL, a command line or
// a file.
//
// The last-write time and read-only attribute of a file just written may be left to a helper
// process with a connection of its own (finishLater): every later call that reaches such a file,
// or a folder above it, and every call that changes the share, waits until it is done.
class SmbSession {
public:
    // `shareUrl` is "smb://host[:port]/share"; an empty user asks for a guest connection.
    SmbSession(QByteArray shareUrl, const QString& user, const QString& password);
    ~SmbSession();
    SmbSession(const SmbSession&) = delete;
    SmbSession& operator=(const SmbSession&) = delete;

    const QByteArray& shareUrl() const { return m_shareUrl; }
    bool hasUser() const { return !m_user.empty(); }
    // Whether this session was opened with `user` (compared case-insensitively, as servers
    // compare user names) and `password`.
    bool sameCredentials(const QString& user, const QString& password) const;

    // Reaches the share root: 0, or the Windows code a connection refused with these
    // credentials gives (86 wrong password, 5 access denied, 67 unknown share, 53 unreachable).
    int connect();

    SystemError stat(const QByteArray& url, struct stat& st);
    // Lists a folder with the attributes of each entry (one request for the whole folder).
    SystemError list(const QByteArray& url,
                     const std::function<void(const QString& name, const struct stat& st)>& visit);
    SystemError makeDirectory(const QByteArray& url);
    SystemError removeDirectory(const QByteArray& url);
    SystemError unlink(const QByteArray& url);
    // Renames within the share; an existing target is replaced.
    SystemError rename(const QByteArray& from, const QByteArray& to);
    SystemError setWriteTime(const QByteArray& url, qint64 lastWriteMs);
    // Read-only on or off (the share's DOS attribute).
    SystemError setReadOnly(const QByteArray& url, bool readOnly);

    // Gives a file just written, and closed, its last-write time and, with `readOnly`, the
    // read-only attribute: on the helper's connection when there is one, so that this one goes
    // on at once. A failure is returned here only when the work was done here.
    SystemError finishLater(const QByteArray& url, qint64 lastWriteMs, bool readOnly);
    // Starts the helper ahead of the first finishLater, so that it has its connection by then.
    void prepareFinishing();
    // Starts the helper and waits up to `waitMs` for its connection: whether it has one.
    bool waitForHelper(int waitMs);

    // The pieces of one file that the helper writes beside this connection's own writes: how
    // many are still out, and the first failure.
    struct WriteBatch {
        int outstanding = 0;
        SystemError failure;
    };
    // Has the helper copy `size` bytes at `offset` of the open host file `sourceFd` to the same
    // offset of `url`, a file open here (see SmbHelperProcess::sendWrite). False when no helper
    // is ready, or once one of its pieces failed: the caller writes them itself.
    bool writeAside(WriteBatch& batch, const QByteArray& url, qint64 offset, qint64 size,
                    int sourceFd, bool dropCached);
    // Waits until the helper has written the batch's pieces; the first failure.
    SystemError waitForWrites(WriteBatch& batch);
    // Waits for everything handed to finishLater. A file the helper could not finish is
    // finished here; one that cannot be finished at all is removed, as a failed copy would be,
    // and the first such failure is returned, once.
    SystemError finishPending();

    // An open file on the share; closed when it goes out of scope.
    class File {
    public:
        File() = default;
        ~File();
        File(File&& other) noexcept;
        File& operator=(File&& other) noexcept;
        File(const File&) = delete;
        File& operator=(const File&) = delete;

        bool isOpen() const { return m_file != nullptr; }
        // Reads up to `size` bytes; 0 at the end of the file.
        SystemError read(char* data, qint64 size, qint64& got);
        SystemError writeAll(const char* data, qint64 size);
        // Writes at `offset`, wherever the last write ended.
        SystemError writeAt(qint64 offset, const char* data, qint64 size);
        // Closes and says whether the server took the last writes.
        SystemError close();

    private:
        friend class SmbSession;
        SmbSession* m_session = nullptr;
        _SMBCFILE* m_file = nullptr;
    };
    SystemError open(const QByteArray& url, int flags, File& file);

private:
    static void authenticate(_SMBCCTX* context, const char* server, const char* share,
                             char* workgroup, int workgroupLength, char* user, int userLength,
                             char* password, int passwordLength);
    // Runs one library call under the lock; a failure reads errno before anyone else can.
    SystemError call(const std::function<int(_SMBCCTX*)>& operation);

    // Work handed to the helper: a file to finish, or a piece of `batch` to write.
    struct Later {
        QByteArray url;
        qint64 lastWriteMs = 0;
        bool readOnly = false;
        WriteBatch* batch = nullptr;
    };
    SystemError setWriteTimeNow(const QByteArray& url, qint64 lastWriteMs);
    SystemError setReadOnlyNow(const QByteArray& url, bool readOnly);
    SystemError finishNow(const Later& later);
    // Under m_laterLock.
    void startHelper();
    // The helper's answers that have come (waitMs 0) or the next one; under m_laterLock.
    void takeAnswers(int waitMs);
    // Finishes here what the helper could not; under m_laterLock.
    void finishLate(const Later& later);
    // Waits until the helper has done everything asked of it.
    void settle();
    // The same, only when `url` is a file still to be finished or a folder above one.
    void settleIfTouching(const QByteArray& url);

    const QByteArray m_shareUrl;
    std::string m_user;
    std::string m_password;
    _SMBCCTX* m_context = nullptr;

    std::mutex m_laterLock;
    std::unique_ptr<SmbHelperProcess> m_helper;
    bool m_helperStarted = false;
    // Once a piece written aside failed, this connection writes every piece itself.
    bool m_writesAside = true;
    std::deque<Later> m_later;
    SystemError m_lateFailure;
};

// A path on a share for the SMB client: the session of its share and the path's URL.
struct SmbTarget {
    std::shared_ptr<SmbSession> session;
    QByteArray url;

    explicit operator bool() const { return session != nullptr; }
};

// The URL of `rest` (a backslash-separated path below a share, possibly empty) below
// `shareUrl`; every name is percent-encoded, so any character reaches the server as it is.
QByteArray smbUrlBelow(const QByteArray& shareUrl, const QString& rest);

} // namespace zembra
