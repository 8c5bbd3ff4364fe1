/*
 * Counts changes of the mounted file systems on one background thread, which the first changes()
 * call starts through a once_flag. The thread either waits on /proc/self/mountinfo for POLLPRI and
 * rereads it after each report, or, when ZEMBRA_MOUNTINFO was set at construction, rereads that
 * file every 100 ms and compares it with the last content. Both loops raise the atomic counter
 * that changes() returns. Both end when the destructor sets the stop flag and writes to the
 * eventfd, which wakes the poll before the thread is joined.
 */
#include "platform/MountTable.h"

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace zembra {

namespace {

// Reads the whole table: the kernel re-arms the change report once the file was read.
QByteArray ReadAll(int fd) {
    QByteArray content;
    char buffer[4096];
    // The same descriptor is read again after every report, so without this seek the read would
    // start at end of file and return nothing; a failed seek gives an empty result.
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return content;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        content.append(buffer, got);
    }
    return content;
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

HostMountTable::HostMountTable() : m_standIn(qEnvironmentVariable("ZEMBRA_MOUNTINFO")) {}

HostMountTable::~HostMountTable() {
    m_stop = true;
    if (m_wake >= 0) {
        const uint64_t one = 1;
        // Writing 1 makes the eventfd readable, so a thread blocked in poll() returns at once and
        // can be joined.
        [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
    }
    if (m_watch.joinable())
        m_watch.join();
    if (m_wake >= 0)
        ::close(m_wake);
}

uint64_t HostMountTable::changes() {
    std::call_once(m_started, [this] {
        // If the eventfd cannot be made, no thread starts and the count stays at zero.
        m_wake = ::eventfd(0, EFD_CLOEXEC);
        if (m_wake < 0)
            return;
        m_watch = std::thread([this] { Watch(); });
    });
    return m_changes.load();
}

void HostMountTable::Watch() {
    const QString& standIn = m_standIn;
    if (!standIn.isEmpty()) {
        // A plain file reports nothing through poll(): its content is compared ten times a
        // second.
        QByteArray last = ReadFile(standIn);
        pollfd wake{m_wake, POLLIN, 0};
        while (!m_stop) {
            ::poll(&wake, 1, 100);
            const QByteArray now = ReadFile(standIn);
            if (now != last) {
                last = now;
                ++m_changes;
            }
        }
        return;
    }
    const int table = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (table < 0)
        return;
    ReadAll(table);
    while (!m_stop) {
        pollfd fds[2] = {{table, POLLPRI, 0}, {m_wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents)
            break;
        if (fds[0].revents & (POLLPRI | POLLERR)) {
            ReadAll(table);
            ++m_changes;
        }
    }
    ::close(table);
}

} // namespace zembra
