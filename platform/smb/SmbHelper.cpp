/*
 * Starts and talks to the SMB helper process over a Unix socket pair. start picks the program (the
 * setProgram override or the installed helper), spawns it with one end of the pair, and sends a
 * magic tag followed by the share URL, user and password as length-prefixed texts. ready and
 * waitUntilReady read its single ready byte; sendFinish and sendWrite frame requests through
 * sendRequest, with a source descriptor passed along for writes; next hands out the one-byte
 * replies in request order. A failed send, an unexpected byte, an ended stream or a timed-out wait
 * calls stop, after which the socket is closed and every later call reports failure or Gone.
 */
#include "platform/smb/SmbHelper.h"

#include "platform/ChildProcesses.h"
#include "platform/HostFiles.h"
#include "platform/InstallLayout.h"
#include "platform/smb/SmbHelperProtocol.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zembra {

using namespace smbhelper;

namespace {

// The program override that setProgram writes and start reads, guarded by its mutex in both.
struct ProgramChoice {
    std::mutex lock;
    QString program;
    QStringList arguments;
};

// A function-local static, built on first use; the language makes that first construction
// thread-safe.
ProgramChoice& programChoice() {
    static ProgramChoice choice;
    return choice;
}

} // namespace

void wipeSecret(std::string& secret) {
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

void SmbHelperProcess::setProgram(const QString& program, const QStringList& arguments) {
    ProgramChoice& choice = programChoice();
    const std::lock_guard lock(choice.lock);
    choice.program = program;
    choice.arguments = arguments;
}

std::unique_ptr<SmbHelperProcess> SmbHelperProcess::start(const QByteArray& shareUrl,
                                                          const std::string& user,
                                                          const std::string& password) {
    QString program;
    QStringList arguments;
    {
        ProgramChoice& choice = programChoice();
        const std::lock_guard lock(choice.lock);
        program = choice.program;
        arguments = choice.arguments;
    }
    // An empty choice means the real helper in the install layout's helpers folder.
    if (program.isEmpty())
        program = RunningInstallLayout().helpers + QStringLiteral("/zembra-smb-helper");
    if (!QFileInfo(program).isExecutable())
        return nullptr;
    int fds[2];
    // SOCK_CLOEXEC keeps both ends out of unrelated children. The parent closes its copy of fds[1]
    // right after the spawn, so when the helper ends, this side sees end of stream.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return nullptr;
    const pid_t pid = StartWithChannel(program, arguments, fds[1]);
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return nullptr;
    }
    // From here the object owns the pid and fds[0]: a nullptr return after a failed send destroys
    // it, and the destructor's stop kills and reaps the helper, which has not said ready yet.
    std::unique_ptr<SmbHelperProcess> helper(new SmbHelperProcess(pid, fds[0]));
    // Setup frame: the four magic bytes, then three length-prefixed texts. It holds the password,
    // so it is wiped whatever the send's outcome.
    std::string setup(kMagic, sizeof kMagic);
    appendText(setup, shareUrl.constData(), size_t(shareUrl.size()));
    appendText(setup, user.data(), user.size());
    appendText(setup, password.data(), password.size());
    const bool sent = sendAll(helper->m_socket, setup.data(), setup.size());
    wipeSecret(setup);
    return sent ? std::move(helper) : nullptr;
}

SmbHelperProcess::~SmbHelperProcess() {
    stop();
}

void SmbHelperProcess::stop() {
    // Order matters: a helper that never said ready is killed at once; otherwise the write side is
    // shut so the helper sees end of input, and its output is drained for up to 2000 ms until it
    // closes. Only a helper still open after that is killed. A started child is reaped with
    // waitpid and both fields are reset, so a second call, as from the destructor, does nothing
    // more.
    bool ended = m_pid <= 0;
    // A helper still connecting has nothing to finish: it is not waited for.
    if (!m_ready && !ended) {
        ::kill(m_pid, SIGKILL);
        ended = true;
    }
    if (m_socket >= 0) {
        // The helper ends at the end of its input; its side closing shows here. One that
        // stays is not waited for long.
        ::shutdown(m_socket, SHUT_WR);
        constexpr int kLongestEndMs = 2000;
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            const int left = kLongestEndMs - int(waited.elapsed());
            pollfd closed{m_socket, POLLIN, 0};
            if (left <= 0 || ::poll(&closed, 1, left) <= 0)
                break;
            char rest[256];
            // Replies still pending are read and dropped; n == 0 means the helper closed its side.
            const ssize_t n = ::recv(m_socket, rest, sizeof rest, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                ended = true;
                break;
            }
        }
        ::close(m_socket);
        m_socket = -1;
    }
    if (m_pid <= 0)
        return;
    if (!ended)
        ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

bool SmbHelperProcess::sendRequest(char kind, const QByteArray& url, qint64 first, qint64 second,
                                   int passedFd) {
    if (m_socket < 0)
        return false;
    char header[kHeaderSize];
    putHeader(header, {kind, quint32(url.size()), first, second});
    bool sent = false;
    // sendmsg may take only part of the header. The descriptor rides on whatever part it sent, and
    // plain sends deliver the rest of the header and then the URL.
    if (passedFd >= 0) {
        // The descriptor travels with the header's bytes.
        DescriptorMessage sending(header, sizeof header);
        msghdr& message = sending.message;
        cmsghdr* passed = CMSG_FIRSTHDR(&message);
        passed->cmsg_level = SOL_SOCKET;
        passed->cmsg_type = SCM_RIGHTS;
        passed->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(passed), &passedFd, sizeof(int));
        ssize_t n = 0;
        do
            n = ::sendmsg(m_socket, &message, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        sent = n > 0 && sendAll(m_socket, header + n, sizeof header - size_t(n));
    } else {
        sent = sendAll(m_socket, header, sizeof header);
    }
    if (sent && sendAll(m_socket, url.constData(), size_t(url.size())))
        return true;
    // After a failed send the stream is out of step with the helper, so it is stopped and never
    // used again.
    stop();
    return false;
}

bool SmbHelperProcess::sendFinish(const QByteArray& url, qint64 lastWriteMs, bool readOnly) {
    return sendRequest(kFinish, url, lastWriteMs, readOnly ? 1 : 0, -1);
}

bool SmbHelperProcess::sendWrite(const QByteArray& url, qint64 offset, qint64 size, int sourceFd,
                                 bool dropCached) {
    // A write that is empty, larger than kLargestPiece or without a source is refused without
    // sending anything, and the helper stays usable.
    return size > 0 && size <= kLargestPiece && sourceFd >= 0 &&
           sendRequest(dropCached ? kWriteAndDrop : kWrite, url, offset, size, sourceFd);
}

bool SmbHelperProcess::waitUntilReady(int waitMs) {
    // The poll only waits for readable data; ready then decides whether it was the ready byte.
    if (!m_ready && m_socket >= 0) {
        pollfd said{m_socket, POLLIN, 0};
        ::poll(&said, 1, waitMs);
    }
    return ready();
}

bool SmbHelperProcess::ready() {
    // Reads at most one byte without blocking. EAGAIN or EINTR means not yet; end of stream or any
    // byte other than kReady stops the helper.
    if (!m_ready && m_socket >= 0) {
        char byte = 0;
        const ssize_t n = ::recv(m_socket, &byte, 1, MSG_DONTWAIT);
        const bool waiting = n < 0 && (errno == EAGAIN || errno == EINTR);
        if (n == 1 && byte == kReady)
            m_ready = true;
        else if (!waiting)
            stop(); // ended, or said something else: not asked again
    }
    return m_ready;
}

bool SmbHelperProcess::next(int waitMs, Reply& reply) {
    // Replies may arrive several bytes at once. m_replies buffers them and m_used marks the next
    // to hand out; the socket is read again only once all of them are used.
    while (m_used == m_replies.size()) {
        m_replies.clear();
        m_used = 0;
        if (m_socket < 0) {
            reply = Reply::Gone;
            return true;
        }
        pollfd ready{m_socket, POLLIN, 0};
        const int polled = ::poll(&ready, 1, waitMs);
        if (polled < 0 && errno == EINTR)
            continue;
        // With waitMs 0, an empty poll only means nothing has arrived yet. With a positive wait it
        // means silence that long, which the branch below treats as a hung helper and kills.
        if (polled == 0 && waitMs == 0)
            return false;
        char buffer[4096];
        const ssize_t n = polled > 0 ? ::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT) : -1;
        if (n < 0 && polled > 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            // Ended, broken, or silent for longer than any request may take: the work left
            // is done on the program's own connection.
            if (m_pid > 0 && polled == 0)
                ::kill(m_pid, SIGKILL);
            stop();
            reply = Reply::Gone;
            return true;
        }
        m_replies.append(buffer, n);
    }
    // Byte 0 means done; any other byte counts as failed.
    reply = m_replies[m_used++] == 0 ? Reply::Done : Reply::Failed;
    return true;
}

} // namespace zembra
