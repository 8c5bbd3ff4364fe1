#pragma once
// The wire of the SMB helper: what the program (SmbHelper.cpp) and the helper
// (SmbHelperServer.cpp) send each other through their socket.

#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace zembra::smbhelper {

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
struct RequestHeader {
    char kind = 0;
    quint32 urlLength = 0;
    qint64 first = 0;
    qint64 second = 0;
};
constexpr size_t kHeaderSize = 1 + sizeof(quint32) + 2 * sizeof(qint64);

inline void putHeader(char* out, const RequestHeader& header) {
    out[0] = header.kind;
    std::memcpy(out + 1, &header.urlLength, sizeof header.urlLength);
    std::memcpy(out + 1 + sizeof header.urlLength, &header.first, sizeof header.first);
    std::memcpy(out + 1 + sizeof header.urlLength + sizeof header.first, &header.second,
                sizeof header.second);
}

inline RequestHeader takeHeader(const char* in) {
    RequestHeader header;
    header.kind = in[0];
    std::memcpy(&header.urlLength, in + 1, sizeof header.urlLength);
    std::memcpy(&header.first, in + 1 + sizeof header.urlLength, sizeof header.first);
    std::memcpy(&header.second, in + 1 + sizeof header.urlLength + sizeof header.first,
                sizeof header.second);
    return header;
}

// Moves all `size` bytes at `data` through `step`, which reads or sends some of them; false
// when the other side ended or failed.
template <typename Byte, typename Step>
bool whole(Byte* data, size_t size, Step step) {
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

inline bool sendAll(int fd, const char* data, size_t size) {
    return whole(data, size,
                 [fd](const char* at, size_t n) { return ::send(fd, at, n, MSG_NOSIGNAL); });
}

inline bool readAll(int fd, char* data, size_t size) {
    return whole(data, size, [fd](char* at, size_t n) { return ::read(fd, at, n); });
}

// A message of `size` bytes at `data` with room for one descriptor passed along.
struct DescriptorMessage {
    DescriptorMessage(char* data, size_t size) : bytes{data, size} {
        message.msg_iov = &bytes;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;

    iovec bytes;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
};

// A request's header, and the descriptor that came with it (-1 for none).
inline bool readHeader(int fd, char* header, int& passedFd) {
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
    if (passedFd >= 0)
        ::close(passedFd);
    passedFd = -1;
    return false;
}

// Exactly `size` bytes of `fd` at `offset`; false when the file is shorter or unreadable.
inline bool readPiece(int fd, qint64 offset, char* data, qint64 size) {
    return whole(data, size_t(size), [&](char* at, size_t n) {
        const ssize_t got = ::pread(fd, at, n, off_t(offset));
        if (got > 0)
            offset += got;
        return got;
    });
}

inline void appendText(std::string& out, const char* data, size_t size) {
    const auto length = quint32(size);
    out.append(reinterpret_cast<const char*>(&length), sizeof length);
    out.append(data, size);
}

inline bool readText(int fd, std::string& text, quint32 longest) {
    quint32 length = 0;
    if (!readAll(fd, reinterpret_cast<char*>(&length), sizeof length) || length > longest)
        return false;
    text.resize(length);
    return readAll(fd, text.data(), length);
}

} // namespace zembra::smbhelper
