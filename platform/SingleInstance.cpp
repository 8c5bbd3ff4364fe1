/*
 * Keeps one running instance per user with an exclusive flock on a lock file in the runtime
 * folder, and carries messages from later starts over a Unix stream socket beside it. A later
 * start connects, writes one encoded message, shuts its sending side and waits for a one-byte
 * acknowledgement. The holder accepts on the event-loop thread through a socket notifier, reads
 * until the sender's shutdown, decodes, acknowledges, and only then runs the handler. listen needs
 * acquire to have succeeded first, because holding the lock is what lets it remove a leftover
 * socket file. The lock file's contents also hold a one-line description of the holder.
 */
#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zembra {

namespace {

// The fixed header is a 32-bit message number, then the 64-bit wParam and lParam: 4 + 8 + 8 = 20
// bytes.
constexpr qsizetype kHeaderSize = 4 + 8 + 8;
// Only copy-data messages have this record after the header: the 64-bit dwData and the 32-bit
// cbData, 12 bytes.
constexpr qsizetype kCopyHeaderSize = 8 + 4;
// A path record is a few hundred bytes; anything far larger is not ours.
constexpr quint32 kMaxCopyData = 1u << 20;
// The sender waits a while for the answer; the running instance reads on its main thread and
// gives a silent client only a short time.
constexpr int kSendTimeoutMs = 5000;
constexpr int kReceiveTimeoutMs = 1000;

// Appends `value` in little-endian order, so the wire form does not depend on the host;
// put<quint32>(out, 0x4A) appends the bytes 4A 00 00 00.
template <typename T>
void put(QByteArray& out, T value) {
    char buf[sizeof(T)];
    qToLittleEndian(value, buf);
    out.append(buf, sizeof(T));
}

// Callers check the size first. Reading through a view keeps GCC (under the sanitizers) from
// taking QByteArray's one-byte empty buffer for the source and failing with -Warray-bounds.
template <typename T>
T get(const QByteArray& in, qsizetype at) {
    // Reads sizeof(T) bytes at offset `at` as little-endian; `at + sizeof(T)` must not pass the
    // end.
    return qFromLittleEndian<T>(QByteArrayView(in).data() + at);
}

} // namespace

QString RuntimeFolder() {
    const QString runtime =
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime;
    // The fallback folder is named after the user id. mkdir fails without harm when the folder
    // already exists, so the lstat check below decides whether it may be used. lstat also turns
    // down a symbolic link, because S_ISDIR tests the link itself.
    const QString own = QStringLiteral("/tmp/zembra-%1").arg(::getuid());
    const QByteArray encoded = QFile::encodeName(own);
    ::mkdir(encoded.constData(), 0700);
    // A folder of that name that another user made first must not carry our lock and socket.
    struct stat st {};
    if (::lstat(encoded.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return QDir::homePath();
    return own;
}

namespace {

// Restarts an interrupted poll with the full time-out again. True when any event came, hang-up and
// error included; the send or recv that follows then reports the failure.
bool waitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int r = 0;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

// Each chunk may wait up to kSendTimeoutMs, so the whole write can take longer. MSG_NOSIGNAL makes
// a closed peer show up as an error instead of SIGPIPE ending the process.
bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        if (!waitFor(fd, POLLOUT, kSendTimeoutMs))
            return false;
        const ssize_t n =
            ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Reads until the peer closes its sending side, with a cap and a time-out per read.
bool readAll(int fd, QByteArray& out, qsizetype cap, int timeoutMs) {
    char buf[4096];
    for (;;) {
        if (!waitFor(fd, POLLIN, timeoutMs))
            return false;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            return false;
        // The peer's shutdown is the only way this succeeds, so every sender must close its
        // writing side.
        if (n == 0)
            return true;
        out.append(buf, n);
        // The cap is checked after appending. Exactly `cap` bytes pass: with sendToRunning's cap
        // of 1, one acknowledgement byte passes and two fail.
        if (out.size() > cap)
            return false;
    }
}

bool fillAddress(const QString& path, sockaddr_un& addr) {
    const QByteArray encoded = QFile::encodeName(path);
    // sun_path needs room for a terminating zero, so a path as long as the array is refused; the
    // memset supplies that zero.
    if (encoded.size() >= qsizetype(sizeof addr.sun_path))
        return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, encoded.constData(), size_t(encoded.size()));
    return true;
}

} // namespace

// lParam is 0 and dwData keeps its default of 0.
InstanceMessage InstanceMessage::copyData(const QString& text, qint64 senderWindow) {
    InstanceMessage m;
    m.message = kCopyData;
    m.wParam = senderWindow;
    m.lParam = 0;
    m.text = text;
    return m;
}

QByteArray encodeInstanceMessage(const InstanceMessage& message) {
    QByteArray out;
    put<quint32>(out, message.message);
    put<qint64>(out, message.wParam);
    put<qint64>(out, message.lParam);
    if (message.message == InstanceMessage::kCopyData) {
        // cbData is the number of bytes of the UTF-16 units plus the terminator: for "ab", (2 + 1)
        // * 2 = 6.
        const quint32 cbData = quint32((message.text.size() + 1) * 2);
        put<quint64>(out, message.dwData);
        put<quint32>(out, cbData);
        for (QChar c : message.text)
            put<quint16>(out, c.unicode());
        put<quint16>(out, 0);
    }
    return out;
}

// A show-window message must be exactly 20 bytes. A copy-data message of "ab" must be exactly 20 +
// 12 + 6 = 38 bytes with cbData 6. Anything longer or shorter is refused, so trailing bytes are
// never ignored.
bool decodeInstanceMessage(const QByteArray& bytes, InstanceMessage& message) {
    if (bytes.size() < kHeaderSize)
        return false;
    InstanceMessage m;
    m.message = get<quint32>(bytes, 0);
    m.wParam = get<qint64>(bytes, 4);
    m.lParam = get<qint64>(bytes, 12);
    if (m.message != InstanceMessage::kCopyData) {
        if (bytes.size() != kHeaderSize)
            return false;
        message = m;
        return true;
    }
    if (bytes.size() < kHeaderSize + kCopyHeaderSize)
        return false;
    m.dwData = get<quint64>(bytes, kHeaderSize);
    const quint32 cbData = get<quint32>(bytes, kHeaderSize + 8);
    const qsizetype start = kHeaderSize + kCopyHeaderSize;
    if (cbData < 2 || cbData % 2 != 0 || cbData > kMaxCopyData ||
        bytes.size() != start + qsizetype(cbData))
        return false;
    // The unit count leaves out the terminator. For cbData 6, units is 2, and the zero must be at
    // start + 4.
    const qsizetype units = cbData / 2 - 1;
    if (get<quint16>(bytes, start + units * 2) != 0)
        return false;
    m.text.resize(units);
    for (qsizetype i = 0; i < units; ++i)
        m.text[i] = QChar(get<quint16>(bytes, start + i * 2));
    message = m;
    return true;
}

// `folder` is fixed when the object is built. lockFd stays -1 until acquire succeeds and serverFd
// stays -1 until listen succeeds; the destructor relies on both.
struct HostSingleInstance::Impl {
    QString folder = RuntimeFolder();
    int lockFd = -1;
    int serverFd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void(const InstanceMessage&)> handler;

    QString lockPath() const {
        return folder + QLatin1Char('/') + QLatin1String(kInstanceGuid) + QStringLiteral(".lock");
    }
    QString socketPath() const {
        return folder + QLatin1Char('/') + QLatin1String(kInstanceGuid) + QStringLiteral(".sock");
    }

    // Handles one connection each time the notifier fires. The client is non-blocking, so
    // readAll's poll gives a silent client at most kReceiveTimeoutMs per read. The handler runs
    // after the socket is closed, so a slow handler does not keep the sender waiting.
    void acceptOne() {
        const int client = ::accept4(serverFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0)
            return;
        QByteArray bytes;
        InstanceMessage message;
        const bool ok = readAll(client, bytes, kHeaderSize + kCopyHeaderSize + kMaxCopyData,
                                kReceiveTimeoutMs) &&
                        decodeInstanceMessage(bytes, message);
        // The acknowledgement ends the sender's wait, as the return of SendMessage does.
        const char ack = ok ? 1 : 0;
        (void)::send(client, &ack, 1, MSG_NOSIGNAL);
        ::close(client);
        if (ok && handler)
            handler(message);
    }
};

HostSingleInstance::HostSingleInstance() : d(std::make_unique<Impl>()) {}

HostSingleInstance::~HostSingleInstance() {
    // The notifier goes first so that it never watches a descriptor that has been closed.
    d->notifier.reset();
    if (d->serverFd >= 0) {
        ::close(d->serverFd);
        ::unlink(QFile::encodeName(d->socketPath()).constData());
    }
    // Releasing the lock last: a start that takes it over finds no stale socket of ours.
    if (d->lockFd >= 0)
        ::close(d->lockFd);
}

QString HostSingleInstance::lockPath() const {
    return d->lockPath();
}

QString HostSingleInstance::socketPath() const {
    return d->socketPath();
}

// Calling it again while the lock is held just answers Created. The flock lasts as long as lockFd
// stays open, and the process ending releases it too. O_CLOEXEC keeps programs started later from
// inheriting the descriptor and keeping the lock alive.
ISingleInstance::Acquire HostSingleInstance::acquire(SystemError* error) {
    if (d->lockFd >= 0)
        return Acquire::Created;
    const int fd =
        ::open(QFile::encodeName(d->lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = systemErrorFromErrno(errno);
        return Acquire::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        // EWOULDBLOCK from a non-blocking flock means another open file holds the lock, not that
        // something failed.
        if (err == EWOULDBLOCK)
            return Acquire::AlreadyExists;
        if (error)
            *error = systemErrorFromErrno(err);
        return Acquire::Failed;
    }
    d->lockFd = fd;
    return Acquire::Created;
}

// Fails when there is no socket file or nobody is listening, since connect then fails. Success
// needs the single byte 1; a 0 means the holder could not decode the message.
bool HostSingleInstance::sendToRunning(const InstanceMessage& message) {
    sockaddr_un addr{};
    if (!fillAddress(d->socketPath(), addr))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
              writeAll(fd, encodeInstanceMessage(message)) && ::shutdown(fd, SHUT_WR) == 0;
    if (ok) {
        QByteArray ack;
        ok = readAll(fd, ack, 1, kSendTimeoutMs) && ack == QByteArray(1, '\1');
    }
    ::close(fd);
    return ok;
}

// False when the lock is not held or when it is already listening. The socket is non-blocking, so
// an accept with nothing pending returns at once.
bool HostSingleInstance::listen(std::function<void(const InstanceMessage&)> handler) {
    if (d->lockFd < 0 || d->serverFd >= 0)
        return false;
    sockaddr_un addr{};
    if (!fillAddress(d->socketPath(), addr))
        return false;
    // We hold the lock, so a socket file left here belongs to an instance that has ended.
    ::unlink(addr.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 8) != 0) {
        ::close(fd);
        return false;
    }
    d->serverFd = fd;
    d->handler = std::move(handler);
    d->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    // The lambda captures `this`. This is sound because the notifier belongs to `d` and the
    // destructor resets it before anything else.
    QObject::connect(d->notifier.get(), &QSocketNotifier::activated, [this] { d->acceptOne(); });
    return true;
}

// Truncates before writing at offset 0 so that a shorter description leaves no tail of an older
// one. pwrite leaves the file offset alone.
void HostSingleInstance::describeHolder(const QString& description) {
    if (d->lockFd < 0)
        return;
    const QByteArray bytes = description.toUtf8();
    if (::ftruncate(d->lockFd, 0) == 0)
        (void)::pwrite(d->lockFd, bytes.constData(), size_t(bytes.size()), 0);
}

// Uses a separate open, so it works without holding the lock. At most 256 bytes are read and
// whitespace is collapsed; a result longer than 200 characters gives an empty string.
QString HostSingleInstance::holderDescription() const {
    QFile file(d->lockPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A line of text, however the file was left; nothing more is read from it.
    const QString text = QString::fromUtf8(file.read(256)).simplified();
    return text.size() > 200 ? QString() : text;
}

} // namespace zembra
