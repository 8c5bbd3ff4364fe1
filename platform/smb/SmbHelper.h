#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <sys/types.h>

namespace zembra {

// A second connection to a share, in a process of its own ("zembra-smb-helper"), that gives
// files just written on the share their last-write time and read-only attribute while the
// copy goes on with the next file, and writes every other piece of a large file beside the
// copy's own writes. Samba's client library takes one request at a time in a process: setting
// a time by name costs three of them, and a write waits for the server to store it. Done here,
// the copy's own connection is free for the next file or piece.
//
// The share, user name and password go to the helper through a socket, never its command line.
// Once connected it says so with one byte; it answers every request in order, one byte each:
// done or failed.
class SmbHelperProcess {
public:
    enum class Reply { Done, Failed, Gone };

    // Starts the helper and hands it the share and the credentials; nothing when it cannot be
    // started.
    static std::unique_ptr<SmbHelperProcess>
    start(const QByteArray& shareUrl, const std::string& user, const std::string& password);
    ~SmbHelperProcess();
    SmbHelperProcess(const SmbHelperProcess&) = delete;
    SmbHelperProcess& operator=(const SmbHelperProcess&) = delete;

    // Whether the helper has its connection to the share; until then, work is quicker done
    // on the program's own.
    bool ready();
    // The same, after waiting up to `waitMs` for it.
    bool waitUntilReady(int waitMs);
    // Asks for `url` to get `lastWriteMs` and, with `readOnly`, the read-only attribute. False
    // when the helper is gone.
    bool sendFinish(const QByteArray& url, qint64 lastWriteMs, bool readOnly);
    // Asks for the `size` bytes at `offset` of the open host file `sourceFd` to be written at
    // the same offset into `url`, an existing file; with `dropCached` the source's pages leave
    // the cache after. The helper reads them itself. False when it is gone.
    bool sendWrite(const QByteArray& url, qint64 offset, qint64 size, int sourceFd,
                   bool dropCached);
    // The answer to the oldest request not yet answered. Waits up to `waitMs` (0: only what has
    // arrived) and says Gone when the helper ended or stayed silent that long: it is not asked
    // again.
    bool next(int waitMs, Reply& reply);

    // Tests put a stand-in helper in place ("" for the real one, beside the program).
    static void setProgram(const QString& program, const QStringList& arguments = {});

private:
    SmbHelperProcess(pid_t pid, int socket) : m_pid(pid), m_socket(socket) {}
    bool sendRequest(char kind, const QByteArray& url, qint64 first, qint64 second, int passedFd);
    void stop();

    pid_t m_pid;
    int m_socket;
    QByteArray m_replies;
    qsizetype m_used = 0;
    bool m_ready = false;
};

// Overwrites a secret (a password, or bytes that carry one) before its memory goes back to the
// heap.
void wipeSecret(std::string& secret);

} // namespace zembra
