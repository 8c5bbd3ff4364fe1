// The target on a share that the SMB client reaches. The server resolves its own links, which a
// client cannot see; what the tool checks is that every name it uses is a single name of its
// own making.
#include "tools/wbadmin/TargetFolder.h"

#include "platform/HostNames.h"
#include "platform/smb/SmbClient.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace zembra::wbadmin {

namespace {

// Writes go to the server in pieces of this size: each request is a round trip.
constexpr size_t kWriteBuffer = 1 << 20;

// The errno for a failure the SMB client reported, for the messages and the tests the host
// target shares.
int errnoOf(const SystemError& error) {
    switch (error.code) {
    case WinError::Success:
        return 0;
    case WinError::FileNotFound:
    case WinError::PathNotFound:
        return ENOENT;
    case WinError::AlreadyExists:
    case WinError::FileExists:
        return EEXIST;
    case WinError::DirNotEmpty:
        return ENOTEMPTY;
    case WinError::DiskFull:
    case WinError::HandleDiskFull:
        return ENOSPC;
    case WinError::SharingViolation:
        return EBUSY;
    case WinError::FileTooLarge:
        return EFBIG;
    case WinError::FilenameExcedRange:
        return ENAMETOOLONG;
    case WinError::InvalidParameter:
        return EINVAL;
    case WinError::NotSupported:
        return EOPNOTSUPP;
    case WinError::NetNameDeleted:
    case WinError::BadNetPath:
        return ECONNRESET;
    case WinError::AccessDenied:
        return EACCES;
    default:
        return EIO;
    }
}

class ShareFile final : public TargetFile {
public:
    explicit ShareFile(SmbSession::File file) : m_file(std::move(file)) {
        m_buffer.reserve(kWriteBuffer);
    }

    int write(const char* data, size_t size) override {
        while (size > 0) {
            const size_t n = std::min(size, kWriteBuffer - m_buffer.size());
            m_buffer.append(data, n);
            data += n;
            size -= n;
            if (m_buffer.size() == kWriteBuffer) {
                if (const int err = flush(); err != 0)
                    return err;
            }
        }
        return 0;
    }

    // The client library has no flush of its own: the server has the data once the close
    // succeeds.
    int finish() override {
        const int flushed = flush();
        const int closed = errnoOf(m_file.close());
        return flushed != 0 ? flushed : closed;
    }

private:
    int flush() {
        if (m_buffer.empty())
            return 0;
        const int err = errnoOf(m_file.writeAll(m_buffer.data(), qint64(m_buffer.size())));
        m_buffer.clear();
        return err;
    }

    SmbSession::File m_file;
    std::string m_buffer;
};

class ShareFolder final : public TargetFolder {
public:
    ShareFolder(std::shared_ptr<SmbSession> session, QByteArray url, QString path)
        : m_session(std::move(session)), m_url(std::move(url)), m_path(std::move(path)) {}

    const QString& path() const override { return m_path; }
    QString pathOf(const std::string& name) const override {
        return m_path + QLatin1Char('\\') + hostToDialect(QByteArray::fromStdString(name));
    }

    std::vector<Entry> list(int* err) override {
        std::vector<Entry> entries;
        *err =
            errnoOf(m_session->list(m_url, [&entries](const QString& shown, const struct stat& st) {
                // The listed name in its original bytes; one that would read as more than one name
                // is not handed out.
                std::string name = dialectToHost(shown).toStdString();
                if (!isSingleName(name))
                    return;
                const Kind kind = S_ISDIR(st.st_mode)   ? Kind::Folder
                                  : S_ISREG(st.st_mode) ? Kind::File
                                                        : Kind::Other;
                entries.push_back({std::move(name), kind});
            }));
        return entries;
    }

    std::unique_ptr<TargetFolder> openFolder(const std::string& name, int* err) override {
        if (!isSingleName(name)) {
            *err = EINVAL;
            return nullptr;
        }
        return openShareFolder(m_session, urlOf(name), pathOf(name), err);
    }

    int makeFolder(const std::string& name) override {
        // The server gives it the modes of its share's configuration.
        return isSingleName(name) ? errnoOf(m_session->makeDirectory(urlOf(name))) : EINVAL;
    }

    std::unique_ptr<TargetFile> createFile(const std::string& name, int* err) override {
        if (!isSingleName(name)) {
            *err = EINVAL;
            return nullptr;
        }
        SmbSession::File file;
        *err = errnoOf(m_session->open(urlOf(name), O_WRONLY | O_CREAT | O_EXCL, file));
        if (*err != 0)
            return nullptr;
        return std::make_unique<ShareFile>(std::move(file));
    }

    ptrdiff_t readStart(const std::string& name, char* data, size_t size) override {
        SmbSession::File file;
        if (!isSingleName(name) || m_session->open(urlOf(name), O_RDONLY, file).failed())
            return -1;
        size_t done = 0;
        while (done < size) {
            qint64 got = 0;
            if (file.read(data + done, qint64(size - done), got).failed())
                return -1;
            if (got == 0)
                break;
            done += size_t(got);
        }
        return ptrdiff_t(done);
    }

    int removeFile(const std::string& name) override {
        return isSingleName(name) ? errnoOf(m_session->unlink(urlOf(name))) : EINVAL;
    }

    int removeFolder(const std::string& name) override {
        return isSingleName(name) ? errnoOf(m_session->removeDirectory(urlOf(name))) : EINVAL;
    }

    int rename(const std::string& from, const std::string& to) override {
        if (!isSingleName(from) || !isSingleName(to))
            return EINVAL;
        return errnoOf(m_session->rename(urlOf(from), urlOf(to)));
    }

    int sync() override { return 0; }

    bool hasLocks() const override { return false; }
    int tryLock() override { return EOPNOTSUPP; }
    std::optional<uint64_t> freeBytes() override { return std::nullopt; }
    bool hostIdentity(dev_t*, ino_t*) const override { return false; }

private:
    QByteArray urlOf(const std::string& name) const {
        return m_url + '/' + QByteArray::fromStdString(name).toPercentEncoding();
    }

    std::shared_ptr<SmbSession> m_session;
    QByteArray m_url;
    QString m_path;
};

} // namespace

std::unique_ptr<TargetFolder> openShareFolder(std::shared_ptr<SmbSession> session,
                                              const QByteArray& url, const QString& shownPath,
                                              int* err) {
    struct stat st {};
    *err = errnoOf(session->stat(url, st));
    if (*err == 0 && !S_ISDIR(st.st_mode))
        *err = ENOTDIR;
    if (*err != 0)
        return nullptr;
    return std::make_unique<ShareFolder>(std::move(session), url, shownPath);
}

} // namespace zembra::wbadmin
