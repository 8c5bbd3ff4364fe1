// Copies with at least one end on a share: the stand-in for CopyFileExW on a network path.
#include "platform/FileCopy.h"
#include "platform/smb/SmbFileSystem.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace zembra {

using hostfs::ScopedFd;

namespace {

// Large enough that a copy runs at the connection's speed, small enough that a cancel request
// and the progress display are never far behind.
constexpr qint64 kChunk = qint64(4) << 20;
constexpr qint64 kMinBuffer = qint64(64) << 10;

bool cancelled(const CopyOptions& options) {
    return options.cancel && options.cancel->load(std::memory_order_relaxed) != 0;
}

// The source of a copy, open: what the target is to take over from it.
class CopySource {
public:
    SystemError open(const CopyEnd& end) {
        struct stat st {};
        if (end.smb) {
            if (SystemError error = end.smb.session->stat(end.smb.url, st); error.failed())
                return hostfs::sourceError(error);
            if (S_ISDIR(st.st_mode))
                return hostfs::sourceError(systemErrorFromErrno(EISDIR));
            if (SystemError error = end.smb.session->open(end.smb.url, O_RDONLY, m_file);
                error.failed())
                return hostfs::sourceError(error);
        } else if (SystemError error = hostfs::openSource(end.hostPath, m_fd, st); error.failed()) {
            return error;
        } else {
            // The disk starts on the first piece while the server opens the target.
            ::posix_fadvise(m_fd.get(), 0, std::min<off_t>(st.st_size, kChunk),
                            POSIX_FADV_WILLNEED);
        }
        size = qint64(st.st_size);
        lastWrite = st.st_mtim;
        readOnly = (st.st_mode & S_IWUSR) == 0;
        return {};
    }

    SystemError read(char* data, qint64 want, qint64& got) {
        if (m_file.isOpen()) {
            SystemError error = m_file.read(data, want, got);
            return error.failed() ? hostfs::sourceError(error) : error;
        }
        ssize_t n = 0;
        do
            n = ::read(m_fd.get(), data, size_t(want));
        while (n < 0 && errno == EINTR);
        if (n < 0)
            return hostfs::sourceError(systemErrorFromErrno(errno));
        got = n;
        return {};
    }

    // The open host file, or -1 for a source on a share.
    int hostFd() const { return m_fd.get(); }

    void dropCached(qint64 at, qint64 length) const {
        if (m_fd.valid())
            ::posix_fadvise(m_fd.get(), at, length, POSIX_FADV_DONTNEED);
    }

    qint64 size = 0;
    timespec lastWrite{};
    bool readOnly = false;

private:
    ScopedFd m_fd;
    SmbSession::File m_file;
};

qint64 lastWriteMsOf(const CopySource& source) {
    return qint64(source.lastWrite.tv_sec) * 1000 + source.lastWrite.tv_nsec / 1000000;
}

// The part file a copy writes beside its target.
QByteArray partOf(const CopyEnd& end) {
    return end.smb ? end.smb.url + hostfs::kPartSuffix : hostfs::partPathFor(end.hostPath);
}

// The target of a copy: a part file beside it that takes its place when complete, or, for a
// target that cannot be there yet, the target itself.
class CopyTarget {
public:
    CopyTarget(const CopyEnd& end, bool targetIsNew) : m_end(end), m_inPlace(targetIsNew) {
        m_part = !m_inPlace ? partOf(end) : end.smb ? end.smb.url : end.hostPath;
    }
    ~CopyTarget() {
        if (m_placed)
            return;
        // A failed or cancelled copy leaves nothing under either name but the old target.
        if (m_end.smb)
            m_end.smb.session->waitForWrites(m_batch);
        m_fd.reset();
        m_file.close();
        if (!m_opened)
            return;
        if (m_end.smb)
            m_end.smb.session->unlink(m_part);
        else
            hostfs::unlinkAt(m_part);
    }
    CopyTarget(const CopyTarget&) = delete;
    CopyTarget& operator=(const CopyTarget&) = delete;

    SystemError open() {
        if (m_inPlace && m_end.smb)
            m_end.smb.session->prepareFinishing();
        if (m_inPlace) {
            SystemError error = openNew();
            if (error.code != systemErrorFromErrno(EEXIST).code) {
                m_opened = !error.failed();
                return error;
            }
            // There after all: the copy goes aside as usual.
            m_inPlace = false;
            m_part = partOf(m_end);
        }
        SystemError error =
            m_end.smb ? m_end.smb.session->open(m_part, O_WRONLY | O_CREAT | O_TRUNC, m_file)
                      : hostfs::openPart(m_part, m_fd);
        m_opened = !error.failed();
        return error;
    }

    // Hands the piece at `offset` of the host file `sourceFd` to the helper, which writes it on
    // its own connection while the next is written here; false when it cannot take it.
    bool writeAside(qint64 offset, qint64 size, int sourceFd, bool dropCached) {
        return m_end.smb && sourceFd >= 0 &&
               m_end.smb.session->writeAside(m_batch, m_part, offset, size, sourceFd, dropCached);
    }

    SystemError write(const char* data, qint64 size, qint64 offset) {
        if (m_end.smb)
            return m_file.writeAt(offset, data, size);
        const int err = hostfs::writeAll(m_fd.get(), data, size);
        return err != 0 ? systemErrorFromErrno(err) : SystemError{};
    }

    // Closes the part file with the source's time and read-only attribute and puts it in
    // place of the target.
    SystemError place(const CopySource& source, bool replace) {
        if (m_end.smb) {
            if (SystemError error = m_end.smb.session->waitForWrites(m_batch); error.failed()) {
                m_failedAside = true;
                return error;
            }
        }
        if (m_inPlace && m_end.smb) {
            // A new file is where it belongs: its time may follow on the helper's connection.
            if (SystemError error = m_file.close(); error.failed())
                return error;
            if (SystemError error =
                    m_end.smb.session->finishLater(m_part, lastWriteMsOf(source), source.readOnly);
                error.failed())
                return error;
            m_placed = true;
            return {};
        }
        if (SystemError error = finishPart(source); error.failed())
            return error;
        if (m_inPlace) {
            m_placed = true;
            return {};
        }
        if (m_end.smb) {
            SmbSession& session = *m_end.smb.session;
            struct stat st {};
            if (!replace && !session.stat(m_end.smb.url, st).failed())
                return systemErrorFromErrno(EEXIST);
            if (SystemError error = session.rename(m_part, m_end.smb.url); error.failed())
                return error;
            m_placed = true;
            return source.readOnly ? session.setReadOnly(m_end.smb.url, true) : SystemError{};
        }
        const int err = replace ? (hostfs::renameAt(m_part, m_end.hostPath) == 0 ? 0 : errno)
                                : hostfs::renameNoReplace(m_part, m_end.hostPath);
        if (err != 0)
            return systemErrorFromErrno(err);
        m_placed = true;
        return {};
    }

    // Whether placing failed on a piece the helper was to write.
    bool failedAside() const { return m_failedAside; }

private:
    SystemError openNew() {
        if (m_end.smb)
            return m_end.smb.session->open(m_part, O_WRONLY | O_CREAT | O_EXCL, m_file);
        m_fd.reset(hostfs::openAt(m_part, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        return m_fd.valid() ? SystemError{} : hostfs::openPartError(errno);
    }

    SystemError finishPart(const CopySource& source) {
        if (m_end.smb) {
            if (SystemError error = m_file.close(); error.failed())
                return error;
            return m_end.smb.session->setWriteTime(m_part, lastWriteMsOf(source));
        }
        // A share knows read-only, not a mode: the host copy gets the usual one.
        ::fchmod(m_fd.get(), source.readOnly ? 0444 : 0644);
        const timespec times[2] = {source.lastWrite, source.lastWrite};
        if (::futimens(m_fd.get(), times) != 0 && errno != EPERM && errno != EOPNOTSUPP)
            return systemErrorFromErrno(errno);
        if (!m_fd.close())
            return systemErrorFromErrno(errno);
        return {};
    }

    const CopyEnd& m_end;
    bool m_inPlace = false;
    QByteArray m_part;
    ScopedFd m_fd;
    SmbSession::File m_file;
    SmbSession::WriteBatch m_batch;
    bool m_failedAside = false;
    bool m_opened = false;
    bool m_placed = false;
};

// Reads the source one piece ahead of the writer, on a thread of its own, so that the disk
// (or the server, for a source on a share) works while the last piece goes out. Two buffers
// take turns; the reader stops after the end, a failure or when dropped.
class ReadAhead {
public:
    ReadAhead(CopySource& source, qint64 pieceSize) : m_source(source), m_pieceSize(pieceSize) {
        for (Piece& piece : m_pieces)
            piece.data = std::make_unique_for_overwrite<char[]>(size_t(pieceSize));
        m_thread = std::thread([this] { run(); });
    }
    ~ReadAhead() {
        {
            const std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next piece, waiting for it if need be; `got` is 0 at the end. The piece stays the
    // caller's until the next call.
    SystemError next(const char*& data, qint64& got) {
        std::unique_lock lock(m_mutex);
        if (m_taken >= 0) {
            m_pieces[size_t(m_taken)].full = false;
            m_changed.notify_all();
        }
        m_taken = m_nextTaken;
        m_nextTaken = 1 - m_nextTaken;
        Piece& piece = m_pieces[size_t(m_taken)];
        m_changed.wait(lock, [&] { return piece.full; });
        data = piece.data.get();
        got = piece.got;
        return piece.error;
    }

private:
    struct Piece {
        std::unique_ptr<char[]> data;
        qint64 got = 0;
        SystemError error;
        bool full = false;
    };

    void run() {
        for (size_t turn = 0;; turn = 1 - turn) {
            Piece& piece = m_pieces[turn];
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_stopped || !piece.full; });
                if (m_stopped)
                    return;
            }
            qint64 got = 0;
            const SystemError error = m_source.read(piece.data.get(), m_pieceSize, got);
            const std::lock_guard lock(m_mutex);
            piece.got = got;
            piece.error = error;
            piece.full = true;
            m_changed.notify_all();
            if (error.failed() || got == 0)
                return;
        }
    }

    CopySource& m_source;
    const qint64 m_pieceSize;
    std::array<Piece, 2> m_pieces;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopped = false;
    int m_taken = -1;
    int m_nextTaken = 0;
    std::thread m_thread;
};

SystemError pump(CopySource& source, CopyTarget& target, const CopyOptions& options) {
    const qint64 bufferSize = std::clamp(source.size, kMinBuffer, kChunk);
    // A file of one piece is read where it is written: a thread would cost more than it saves.
    std::unique_ptr<char[]> buffer;
    std::unique_ptr<ReadAhead> readAhead;
    if (source.size > bufferSize)
        readAhead = std::make_unique<ReadAhead>(source, bufferSize);
    else
        buffer = std::make_unique_for_overwrite<char[]>(size_t(bufferSize));
    qint64 done = 0;
    // A host file of several pieces goes out on two connections when the target is on a share
    // and the helper is there: every other piece, which the helper reads itself.
    bool offerAside = false;
    for (;;) {
        const char* data = buffer.get();
        qint64 got = 0;
        if (SystemError error =
                readAhead ? readAhead->next(data, got) : source.read(buffer.get(), bufferSize, got);
            error.failed())
            return error;
        if (got == 0)
            break;
        // Every piece passes here, the ones the helper writes too: the hash sees them in order.
        if (options.hash)
            options.hash->add(data, size_t(got));
        offerAside = readAhead && !offerAside;
        if (!offerAside || !target.writeAside(done, got, source.hostFd(), options.noBuffering)) {
            if (SystemError error = target.write(data, got, done); error.failed())
                return error;
            if (options.noBuffering)
                source.dropCached(done, got);
        }
        done += got;
        if (options.progress)
            options.progress(done, std::max(source.size, done));
        if (cancelled(options))
            return systemError(WinError::RequestAborted);
    }
    if (done == 0 && options.progress)
        options.progress(0, 0);
    return {};
}

} // namespace

SystemError copyAcross(const CopyEnd& from, const CopyEnd& to, const CopyOptions& options,
                       bool replace) {
    for (bool again = false;; again = true) {
        if (cancelled(options))
            return systemError(WinError::RequestAborted);
        CopySource source;
        if (SystemError error = source.open(from); error.failed())
            return from.smb ? beyondShareReach(from.smb, from.smb.url, error) : error;
        if (options.sourceOpened && !again)
            options.sourceOpened(source.size);
        CopyTarget target(to, options.targetIsNew);
        if (SystemError error = target.open(); error.failed())
            return to.smb ? beyondShareReach(to.smb, to.smb.url, error) : error;
        if (options.hash)
            options.hash->start();
        if (SystemError error = pump(source, target, options); error.failed())
            return error;
        if (SystemError error = hostfs::acceptedBytes(options); error.failed())
            return error;
        SystemError placed = target.place(source, replace);
        // Pieces the helper could not write: the copy is made once more, every piece on the
        // copy's own connection.
        if (!placed.failed() || !target.failedAside() || again)
            return placed;
    }
}

} // namespace zembra
