/*
 * Runs SMB writes in a separate helper process and implements both ends of its socket protocol.
 * start launches the helper with one end of a socketpair and sends the magic bytes, then the share
 * URL, user and password as length-prefixed texts. The helper connects its SmbSession and answers
 * with one ready byte. After that, each request is a fixed header plus its URL; a write also
 * passes the source file's descriptor through SCM_RIGHTS. The helper answers each request in order
 * with one byte, 0 for done and 1 for failed, and next hands these answers out one at a time. stop
 * closes the helper's input, waits briefly, and kills a helper that does not end.
 */
#include "platform/SmbHelper.h"

#include "platform/ChildProcesses.h"
#include "platform/FileCopy.h"
#include "platform/SmbClient.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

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

namespace {

// The four bytes that must open the setup message; for anything else the helper returns 2.
constexpr char kMagic[4] = {'Z', 'S', 'H', '1'};
constexpr char kReady = 'R';
// Longer than any path a share takes, and a bound on what a malformed request can ask for.
constexpr quint32 kLongestUrl = 64 * 1024;
constexpr quint32 kLongestSecret = 4 * 1024;
// The largest piece a write request may ask for.
constexpr qint64 kLargestPiece = qint64(64) << 20;
// A request: its kind, the URL's length, two numbers, then the URL. Finish: the last-write time
// and the read-only flag. Write: the offset and the length of a piece of the source file, which
// comes with the request as an open descriptor; "drop" asks for the source's pages to leave
// the cache once the piece is written.
constexpr char kFinish = 'F';
constexpr char kWrite = 'W';
constexpr char kWriteAndDrop = 'D';
// Packed by hand in native byte order, which works because both ends are processes on the same
// host joined by a socketpair.
struct RequestHeader {
    char kind = 0;
    quint32 urlLength = 0;
    qint64 first = 0;
    qint64 second = 0;
};
// 1 + 4 + 8 + 8 = 21 bytes with no padding, unlike sizeof(RequestHeader).
constexpr size_t kHeaderSize = 1 + sizeof(quint32) + 2 * sizeof(qint64);

void putHeader(char* out, const RequestHeader& header) {
    out[0] = header.kind;
    std::memcpy(out + 1, &header.urlLength, sizeof header.urlLength);
    std::memcpy(out + 1 + sizeof header.urlLength, &header.first, sizeof header.first);
    std::memcpy(out + 1 + sizeof header.urlLength + sizeof header.first, &header.second,
                sizeof header.second);
}

RequestHeader takeHeader(const char* in) {
    RequestHeader header;
    header.kind = in[0];
    std::memcpy(&header.urlLength, in + 1, sizeof header.urlLength);
    std::memcpy(&header.first, in + 1 + sizeof header.urlLength, sizeof header.first);
    std::memcpy(&header.second, in + 1 + sizeof header.urlLength + sizeof header.first,
                sizeof header.second);
    return header;
}

struct ProgramChoice {
    std::mutex lock;
    QString program;
    QStringList arguments;
};

// One choice for the whole process, set up on first use; start copies it under the lock before it
// launches anything.
ProgramChoice& programChoice() {
    static ProgramChoice choice;
    return choice;
}

// Moves all `size` bytes at `data` through `step`, which reads or sends some of them; false
// when the other side ended or failed.
template <typename Byte, typename Step>
bool whole(Byte* data, size_t size, Step step) {
    // Partial transfers move the pointer forward. An interrupted step is retried; 0 (end of
    // stream) or an error gives false.
    while (size > 0) {
        const ssize_t n = step(data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// MSG_NOSIGNAL makes a helper that has ended show up as a failed send instead of SIGPIPE.
bool sendAll(int fd, const char* data, size_t size) {
    return whole(data, size,
                 [fd](const char* at, size_t n) { return ::send(fd, at, n, MSG_NOSIGNAL); });
}

bool readAll(int fd, char* data, size_t size) {
    return whole(data, size, [fd](char* at, size_t n) { return ::read(fd, at, n); });
}

// A message of `size` bytes at `data` with room for one descriptor passed along.
struct DescriptorMessage {
    // Copying is deleted because `message` points into this object's own `bytes` and `control`; a
    // copy would still point at the original.
    DescriptorMessage(char* data, size_t size) : bytes{data, size} {
        message.msg_iov = &bytes;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;

    iovec bytes;
    // Room for exactly one int's control record, aligned as cmsghdr so the CMSG macros may address
    // it.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
};

// A request's header, and the descriptor that came with it (-1 for none).
bool readHeader(int fd, char* header, int& passedFd) {
    passedFd = -1;
    DescriptorMessage received(header, kHeaderSize);
    msghdr& message = received.message;
    ssize_t n = 0;
    do
        n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    for (cmsghdr* passed = CMSG_FIRSTHDR(&message); passed;
         passed = CMSG_NXTHDR(&message, passed)) {
        if (passed->cmsg_level == SOL_SOCKET && passed->cmsg_type == SCM_RIGHTS &&
            passed->cmsg_len == CMSG_LEN(sizeof(int)))
            std::memcpy(&passedFd, CMSG_DATA(passed), sizeof(int));
    }
    if (readAll(fd, header + n, kHeaderSize - size_t(n)))
        return true;
    // A header cut short still closes the descriptor it brought, so nothing is left open.
    if (passedFd >= 0)
        ::close(passedFd);
    passedFd = -1;
    return false;
}

// Exactly `size` bytes of `fd` at `offset`; false when the file is shorter or unreadable.
bool readPiece(int fd, qint64 offset, char* data, qint64 size) {
    // The offset advances only by the bytes read. pread returns 0 past the end of the file, so a
    // source shorter than offset + size makes `whole` fail.
    return whole(data, size_t(size), [&](char* at, size_t n) {
        const ssize_t got = ::pread(fd, at, n, off_t(offset));
        if (got > 0)
            offset += got;
        return got;
    });
}

// A 32-bit native-order length, then the bytes; an empty text is just four zero bytes.
void appendText(std::string& out, const char* data, size_t size) {
    const auto length = quint32(size);
    out.append(reinterpret_cast<const char*>(&length), sizeof length);
    out.append(data, size);
}

// A length above `longest` is refused before the buffer is allocated, so a malformed setup cannot
// ask for a huge allocation.
bool readText(int fd, std::string& text, quint32 longest) {
    quint32 length = 0;
    if (!readAll(fd, reinterpret_cast<char*>(&length), sizeof length) || length > longest)
        return false;
    text.resize(length);
    return readAll(fd, text.data(), length);
}

} // namespace

// Takes effect only for helpers started afterwards.
void SmbHelperProcess::setProgram(const QString& program, const QStringList& arguments) {
    ProgramChoice& choice = programChoice();
    const std::lock_guard lock(choice.lock);
    choice.program = program;
    choice.arguments = arguments;
}

// With no program chosen, the helper is looked for next to the running executable, found through
// /proc/self/exe. Returns null when the program is not executable, when the socketpair or the
// start fails, or when the setup cannot be sent.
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
    if (program.isEmpty())
        program = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath() +
                  QStringLiteral("/zembra-smb-helper");
    if (!QFileInfo(program).isExecutable())
        return nullptr;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return nullptr;
    // The child has its own copy of fds[1]. Closing the parent's copy means the helper ending
    // shows up here as end of stream.
    const pid_t pid = StartWithChannel(program, arguments, fds[1]);
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return nullptr;
    }
    // The helper object owns the child before anything is sent, so a failed send still ends and
    // reaps it through the destructor.
    std::unique_ptr<SmbHelperProcess> helper(new SmbHelperProcess(pid, fds[0]));
    std::string setup(kMagic, sizeof kMagic);
    appendText(setup, shareUrl.constData(), size_t(shareUrl.size()));
    appendText(setup, user.data(), user.size());
    appendText(setup, password.data(), password.size());
    const bool sent = sendAll(helper->m_socket, setup.data(), setup.size());
    // `setup` holds the password, so it goes to wipeSecret as soon as it has been sent, whether or
    // not the send worked.
    wipeSecret(setup);
    return sent ? std::move(helper) : nullptr;
}

SmbHelperProcess::~SmbHelperProcess() {
    stop();
}

// Can be called more than once: the socket and the pid are both reset to -1. Shutting the write
// side makes the helper's readHeader see end of input and return 0. The loop then drains unread
// answers until end of stream or the time limit runs out.
void SmbHelperProcess::stop() {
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
            // The time left is counted from a single start, so the whole drain takes at most 2000
            // ms, however many polls it needs.
            const int left = kLongestEndMs - int(waited.elapsed());
            pollfd closed{m_socket, POLLIN, 0};
            if (left <= 0 || ::poll(&closed, 1, left) <= 0)
                break;
            char rest[256];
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

// Any send failure stops the helper, so later requests fail at once and next reports Gone.
bool SmbHelperProcess::sendRequest(char kind, const QByteArray& url, qint64 first, qint64 second,
                                   int passedFd) {
    if (m_socket < 0)
        return false;
    char header[kHeaderSize];
    putHeader(header, {kind, quint32(url.size()), first, second});
    bool sent = false;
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
        // sendmsg may send only part of the 21 header bytes. The descriptor goes with that first
        // part, and the rest is sent plainly.
        sent = n > 0 && sendAll(m_socket, header + n, sizeof header - size_t(n));
    } else {
        sent = sendAll(m_socket, header, sizeof header);
    }
    if (sent && sendAll(m_socket, url.constData(), size_t(url.size())))
        return true;
    stop();
    return false;
}

bool SmbHelperProcess::sendFinish(const QByteArray& url, qint64 lastWriteMs, bool readOnly) {
    return sendRequest(kFinish, url, lastWriteMs, readOnly ? 1 : 0, -1);
}

// The same bounds are checked here because the helper returns 2 instead of answering when a
// request breaks them.
bool SmbHelperProcess::sendWrite(const QByteArray& url, qint64 offset, qint64 size, int sourceFd,
                                 bool dropCached) {
    return size > 0 && size <= kLargestPiece && sourceFd >= 0 &&
           sendRequest(dropCached ? kWriteAndDrop : kWrite, url, offset, size, sourceFd);
}

// Waits at most once, for up to waitMs, and then lets ready() read without blocking.
bool SmbHelperProcess::waitUntilReady(int waitMs) {
    if (!m_ready && m_socket >= 0) {
        pollfd said{m_socket, POLLIN, 0};
        ::poll(&said, 1, waitMs);
    }
    return ready();
}

// An 'R' marks the helper ready. End of stream or any other byte stops it, so it is never asked
// again.
bool SmbHelperProcess::ready() {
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

// Answers are buffered, and m_used indexes the next one, in the order the requests were sent.
// False only when waitMs is 0 and no answer is waiting. A negative waitMs lets poll wait without
// limit.
bool SmbHelperProcess::next(int waitMs, Reply& reply) {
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
        // With waitMs 0, a poll that finds nothing means "not yet", not a helper that hangs.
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
    // Any nonzero byte counts as a failure.
    reply = m_replies[m_used++] == 0 ? Reply::Done : Reply::Failed;
    return true;
}

// Returns 2 for malformed input, 1 when the session cannot connect, and 0 when its input ends or
// its output closes.
int RunSmbHelper(int input, int output) {
    char magic[sizeof kMagic];
    if (!readAll(input, magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0)
        return 2;
    std::string shareUrl, user, password;
    if (!readText(input, shareUrl, kLongestUrl) || !readText(input, user, kLongestSecret) ||
        !readText(input, password, kLongestSecret))
        return 2;
    const QByteArray share = QByteArray::fromStdString(shareUrl);
    SmbSession session(share, QString::fromStdString(user), QString::fromStdString(password));
    wipeSecret(user);
    wipeSecret(password);
    // Connected before the first request comes; one that cannot connect is no help.
    if (session.connect() != 0)
        return 1;
    const char ready = kReady;
    if (hostfs::writeAll(output, &ready, 1) != 0)
        return 0;
    const QByteArray below = share + '/';
    std::unique_ptr<char[]> piece;
    qint64 pieceCapacity = 0;
    for (;;) {
        char bytes[kHeaderSize];
        int source = -1;
        if (!readHeader(input, bytes, source))
            return 0;
        const hostfs::ScopedFd sourceFile(source);
        const RequestHeader header = takeHeader(bytes);
        const bool write = header.kind == kWrite || header.kind == kWriteAndDrop;
        // A malformed header ends the helper with 2 instead of answering "failed", since the rest
        // of the stream can no longer be trusted.
        if (header.urlLength > kLongestUrl ||
            (write && (header.second <= 0 || header.second > kLargestPiece || source < 0)) ||
            (!write && header.kind != kFinish))
            return 2;
        QByteArray url(qsizetype(header.urlLength), '\0');
        if (!readAll(input, url.data(), header.urlLength))
            return 2;
        // Only files below the share it was started for.
        bool done = url.startsWith(below) && url.size() > below.size();
        if (write) {
            // The buffer grows to the largest piece seen and is then reused. It is left
            // uninitialised because readPiece fills every byte or the request fails.
            if (header.second > pieceCapacity) {
                piece = std::make_unique_for_overwrite<char[]>(size_t(header.second));
                pieceCapacity = header.second;
            }
            // The piece is read before the share file is opened, so a short source fails without
            // touching the share.
            done = done && readPiece(source, header.first, piece.get(), header.second);
            SmbSession::File file;
            done = done && !session.open(url, O_WRONLY, file).failed() &&
                   !file.writeAt(header.first, piece.get(), header.second).failed() &&
                   !file.close().failed();
            // The cache hint is given even when the write failed.
            if (header.kind == kWriteAndDrop)
                ::posix_fadvise(source, header.first, header.second, POSIX_FADV_DONTNEED);
        } else {
            // For a finish request, `first` is the last-write time and a nonzero `second` sets
            // read-only, only after the time was set.
            done = done && !session.setWriteTime(url, header.first).failed();
            if (done && header.second != 0)
                done = !session.setReadOnly(url, true).failed();
        }
        // Exactly one answer byte per request, which keeps next's ordering in step.
        const char answer = done ? 0 : 1;
        if (hostfs::writeAll(output, &answer, 1) != 0)
            return 0;
    }
}

} // namespace zembra
