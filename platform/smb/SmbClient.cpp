#include "platform/smb/SmbClient.h"

#include "platform/HostNames.h"
#include "platform/smb/SmbHelper.h"

#include <dlfcn.h>
#include <libsmbclient.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/time.h>
#include <utility>
#include <vector>

namespace zembra {

namespace {

// How long a request may wait for the server before the call fails; a server that went away
// must not hold a run for the library's default of minutes.
constexpr int kTimeoutMs = 15000;

// How many files may wait for the helper: enough to keep it busy, few enough that a wait for
// all of them stays short.
constexpr std::size_t kMostWaiting = 256;
// Its answers are collected once this many wait.
constexpr std::size_t kCollectAt = 32;
// A helper silent for longer than four requests may take is given up.
constexpr int kHelperSilenceMs = 4 * kTimeoutMs;

// Whether `url` is `pending` or a folder above it, letters compared without case, as the
// server compares names.
bool touches(const QByteArray& pending, const QByteArray& url) {
    if (url.isEmpty() || pending.size() < url.size() ||
        qstrnicmp(pending.constData(), url.constData(), size_t(url.size())) != 0)
        return false;
    return pending.size() == url.size() || url.endsWith('/') || pending[url.size()] == '/';
}

// Every call into the library, on any context: its temporary memory frames are process-wide.
std::mutex& libraryLock() {
    static std::mutex lock;
    return lock;
}

// Samba's client library is loaded the first time a share needs it: linked into the programs,
// it and the forty libraries it brings would be loaded and relocated at every start of every
// one of them, shares or not.
#define ZEMBRA_SMB_FUNCTIONS(X)                                                                    \
    X(smbc_free_context)                                                                           \
    X(smbc_getFunctionChmod)                                                                       \
    X(smbc_getFunctionClose)                                                                       \
    X(smbc_getFunctionClosedir)                                                                    \
    X(smbc_getFunctionLseek)                                                                       \
    X(smbc_getFunctionMkdir)                                                                       \
    X(smbc_getFunctionOpen)                                                                        \
    X(smbc_getFunctionOpendir)                                                                     \
    X(smbc_getFunctionRead)                                                                        \
    X(smbc_getFunctionReaddirPlus2)                                                                \
    X(smbc_getFunctionRename)                                                                      \
    X(smbc_getFunctionRmdir)                                                                       \
    X(smbc_getFunctionStat)                                                                        \
    X(smbc_getFunctionUnlink)                                                                      \
    X(smbc_getFunctionUtimes)                                                                      \
    X(smbc_getFunctionWrite)                                                                       \
    X(smbc_getOptionUserData)                                                                      \
    X(smbc_init_context)                                                                           \
    X(smbc_new_context)                                                                            \
    X(smbc_setDebug)                                                                               \
    X(smbc_setFunctionAuthDataWithContext)                                                         \
    X(smbc_setOptionFallbackAfterKerberos)                                                         \
    X(smbc_setOptionNoAutoAnonymousLogin)                                                          \
    X(smbc_setOptionUseCCache)                                                                     \
    X(smbc_setOptionUseKerberos)                                                                   \
    X(smbc_setOptionUserData)                                                                      \
    X(smbc_setTimeout)

struct SmbApi {
#define ZEMBRA_SMB_FIELD(name) decltype(&::name) name = nullptr;
    ZEMBRA_SMB_FUNCTIONS(ZEMBRA_SMB_FIELD)
#undef ZEMBRA_SMB_FIELD
};

// The library's functions, or null when it is not installed. Called under libraryLock().
const SmbApi* smbApi() {
    static const SmbApi* const api = []() -> const SmbApi* {
        void* library = ::dlopen("libsmbclient.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        static SmbApi loaded;
        bool complete = true;
#define ZEMBRA_SMB_LOAD(name)                                                                      \
    loaded.name = reinterpret_cast<decltype(loaded.name)>(::dlsym(library, #name));                \
    complete = complete && loaded.name != nullptr;
        ZEMBRA_SMB_FUNCTIONS(ZEMBRA_SMB_LOAD)
#undef ZEMBRA_SMB_LOAD
        return complete ? &loaded : nullptr;
    }();
    return api;
}

// Writes `text` into a buffer of the library's, always ending it with a zero.
void fill(char* buffer, int length, const std::string& text) {
    if (length <= 0)
        return;
    const std::size_t n = std::min(text.size(), std::size_t(length - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// A name the server lists, in the dialect; a "/" is mapped too, so that no name the server gives
// reads as more than one.
QString nameOnShare(const char* name) {
    QString dialect = shareToDialect(name, qsizetype(std::strlen(name)));
    dialect.replace(QLatin1Char('/'), QChar(0xF000 + '/'));
    return dialect;
}

} // namespace

SystemError smbErrorFromErrno(int err) {
    SystemError error = systemErrorFromErrno(err);
    // The library answers a request the server never answered with EAGAIN, not a lock.
    if (err == EAGAIN)
        error.code = WinError::NetNameDeleted;
    return error;
}

QByteArray smbUrlBelow(const QByteArray& shareUrl, const QString& rest) {
    QByteArray url = shareUrl;
    // The dialect's mapped characters stay mapped: the server refuses what they stand for.
    for (const QString& name : rest.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
        url += '/' + dialectToShare(name).toPercentEncoding();
    return url;
}

SmbSession::SmbSession(QByteArray shareUrl, const QString& user, const QString& password)
    : m_shareUrl(std::move(shareUrl)), m_user(user.toStdString()),
      m_password(password.toStdString()) {
    const std::lock_guard setup(libraryLock());
    // Without the library there is no context, and every call fails as not supported.
    if (!smbApi())
        return;
    SMBCCTX* context = smbApi()->smbc_new_context();
    if (!context)
        return;
    smbApi()->smbc_setDebug(context, 0);
    smbApi()->smbc_setTimeout(context, kTimeoutMs);
    smbApi()->smbc_setOptionUserData(context, this);
    smbApi()->smbc_setFunctionAuthDataWithContext(context, &SmbSession::authenticate);
    // The user name and password of the job, nothing the host may have cached or guessed.
    smbApi()->smbc_setOptionUseKerberos(context, 0);
    smbApi()->smbc_setOptionFallbackAfterKerberos(context, 1);
    smbApi()->smbc_setOptionUseCCache(context, 0);
    smbApi()->smbc_setOptionNoAutoAnonymousLogin(context, m_user.empty() ? 0 : 1);
    if (!smbApi()->smbc_init_context(context)) {
        smbApi()->smbc_free_context(context, 1);
        return;
    }
    m_context = context;
}

SmbSession::~SmbSession() {
    settle();
    m_helper.reset();
    if (m_context) {
        const std::lock_guard setup(libraryLock());
        smbApi()->smbc_free_context(m_context, 1);
    }
    wipeSecret(m_password);
}

bool SmbSession::sameCredentials(const QString& user, const QString& password) const {
    return QString::fromStdString(m_user).compare(user, Qt::CaseInsensitive) == 0 &&
           m_password == password.toStdString();
}

void SmbSession::authenticate(_SMBCCTX* context, const char*, const char*, char* workgroup,
                              int workgroupLength, char* user, int userLength, char* password,
                              int passwordLength) {
    const auto* self = static_cast<const SmbSession*>(smbApi()->smbc_getOptionUserData(context));
    // The workgroup the library proposes stays: a standalone server ignores it.
    (void)workgroup;
    (void)workgroupLength;
    fill(user, userLength, self->m_user);
    fill(password, passwordLength, self->m_password);
}

SystemError SmbSession::call(const std::function<int(_SMBCCTX*)>& operation) {
    const std::lock_guard lock(libraryLock());
    if (!m_context)
        return systemError(WinError::NotSupported);
    errno = 0;
    if (operation(m_context) >= 0)
        return {};
    return smbErrorFromErrno(errno != 0 ? errno : EIO);
}

int SmbSession::connect() {
    struct stat st {};
    const QByteArray root = m_shareUrl + '/';
    int err = 0;
    {
        const std::lock_guard lock(libraryLock());
        if (!m_context)
            return WinError::NotSupported;
        errno = 0;
        if (smbApi()->smbc_getFunctionStat(m_context)(m_context, root.constData(), &st) != 0)
            err = errno != 0 ? errno : EIO;
    }
    switch (err) {
    case 0:
        return S_ISDIR(st.st_mode) ? 0 : NetError::BadNetName;
    case EACCES:
    case EPERM:
        // The library tells a refused logon from a refused share by neither code nor text; a
        // user who typed a name and a password is told that the password is wrong.
        return hasUser() ? NetError::InvalidPassword : NetError::AccessDenied;
    case ENOENT:
    case ENODEV:
    case ENOTDIR:
        return NetError::BadNetName;
    default:
        return WinError::BadNetPath;
    }
}

SystemError SmbSession::stat(const QByteArray& url, struct stat& st) {
    settleIfTouching(url);
    return call(
        [&](SMBCCTX* c) { return smbApi()->smbc_getFunctionStat(c)(c, url.constData(), &st); });
}

SystemError
SmbSession::list(const QByteArray& url,
                 const std::function<void(const QString& name, const struct stat& st)>& visit) {
    // The entries are gathered under the lock and handed out after it, so that a visitor may
    // call in again.
    std::vector<std::pair<QString, struct stat>> entries;
    SystemError error;
    settleIfTouching(url);
    {
        const std::lock_guard lock(libraryLock());
        if (!m_context)
            return systemError(WinError::NotSupported);
        errno = 0;
        SMBCFILE* dir = smbApi()->smbc_getFunctionOpendir(m_context)(m_context, url.constData());
        if (!dir) {
            error = smbErrorFromErrno(errno != 0 ? errno : EIO);
            if (error.code == WinError::FileNotFound)
                error.code = WinError::PathNotFound;
            return error;
        }
        const auto readdir = smbApi()->smbc_getFunctionReaddirPlus2(m_context);
        for (;;) {
            struct stat st {};
            errno = 0;
            const libsmb_file_info* info = readdir(m_context, dir, &st);
            if (!info) {
                if (errno != 0)
                    error = smbErrorFromErrno(errno);
                break;
            }
            if (info->name && std::strcmp(info->name, ".") != 0 &&
                std::strcmp(info->name, "..") != 0)
                entries.emplace_back(nameOnShare(info->name), st);
        }
        smbApi()->smbc_getFunctionClosedir(m_context)(m_context, dir);
    }
    for (const auto& [name, st] : entries)
        visit(name, st);
    return error;
}

SystemError SmbSession::makeDirectory(const QByteArray& url) {
    return call(
        [&](SMBCCTX* c) { return smbApi()->smbc_getFunctionMkdir(c)(c, url.constData(), 0777); });
}

SystemError SmbSession::removeDirectory(const QByteArray& url) {
    settle();
    return call([&](SMBCCTX* c) { return smbApi()->smbc_getFunctionRmdir(c)(c, url.constData()); });
}

SystemError SmbSession::unlink(const QByteArray& url) {
    settle();
    return call(
        [&](SMBCCTX* c) { return smbApi()->smbc_getFunctionUnlink(c)(c, url.constData()); });
}

SystemError SmbSession::rename(const QByteArray& from, const QByteArray& to) {
    settle();
    return call([&](SMBCCTX* c) {
        return smbApi()->smbc_getFunctionRename(c)(c, from.constData(), c, to.constData());
    });
}

SystemError SmbSession::setWriteTime(const QByteArray& url, qint64 lastWriteMs) {
    settle();
    return setWriteTimeNow(url, lastWriteMs);
}

SystemError SmbSession::setWriteTimeNow(const QByteArray& url, qint64 lastWriteMs) {
    struct timeval times[2] = {};
    // Milliseconds before 1970 round down, as the host's times do.
    const qint64 seconds = lastWriteMs >= 0 ? lastWriteMs / 1000 : -((-lastWriteMs + 999) / 1000);
    times[1].tv_sec = time_t(seconds);
    times[1].tv_usec = suseconds_t((lastWriteMs - seconds * 1000) * 1000);
    times[0] = times[1];
    return call(
        [&](SMBCCTX* c) { return smbApi()->smbc_getFunctionUtimes(c)(c, url.constData(), times); });
}

SystemError SmbSession::setReadOnly(const QByteArray& url, bool readOnly) {
    settle();
    return setReadOnlyNow(url, readOnly);
}

SystemError SmbSession::setReadOnlyNow(const QByteArray& url, bool readOnly) {
    const mode_t mode = readOnly ? 0444 : 0644;
    return call(
        [&](SMBCCTX* c) { return smbApi()->smbc_getFunctionChmod(c)(c, url.constData(), mode); });
}

SystemError SmbSession::open(const QByteArray& url, int flags, File& file) {
    file.close();
    // A new file cannot be one still to be finished; any other write may replace one.
    if ((flags & O_ACCMODE) == O_RDONLY)
        settleIfTouching(url);
    else if ((flags & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL))
        settle();
    SMBCFILE* handle = nullptr;
    SystemError error = call([&](SMBCCTX* c) {
        handle = smbApi()->smbc_getFunctionOpen(c)(c, url.constData(), flags, 0666);
        return handle ? 0 : -1;
    });
    if (error.failed()) {
        // A missing folder on the way: Windows says "path not found".
        if (error.code == WinError::FileNotFound && (flags & O_CREAT) != 0)
            error.code = WinError::PathNotFound;
        return error;
    }
    file.m_session = this;
    file.m_file = handle;
    return {};
}

SystemError SmbSession::finishNow(const Later& later) {
    SystemError error = setWriteTimeNow(later.url, later.lastWriteMs);
    if (!error.failed() && later.readOnly)
        error = setReadOnlyNow(later.url, true);
    return error;
}

SystemError SmbSession::finishLater(const QByteArray& url, qint64 lastWriteMs, bool readOnly) {
    Later later{url, lastWriteMs, readOnly};
    const std::lock_guard lock(m_laterLock);
    startHelper();
    if (!m_helper || !m_helper->ready())
        return finishNow(later);
    if (!m_helper->sendFinish(url, lastWriteMs, readOnly)) {
        m_helper.reset();
        return finishNow(later);
    }
    m_later.push_back(std::move(later));
    if (m_later.size() >= kCollectAt)
        takeAnswers(0);
    while (m_later.size() >= kMostWaiting)
        takeAnswers(kHelperSilenceMs);
    return {};
}

void SmbSession::startHelper() {
    if (m_helperStarted)
        return;
    m_helperStarted = true;
    if (m_context)
        m_helper = SmbHelperProcess::start(m_shareUrl, m_user, m_password);
}

void SmbSession::prepareFinishing() {
    const std::lock_guard lock(m_laterLock);
    startHelper();
}

bool SmbSession::waitForHelper(int waitMs) {
    const std::lock_guard lock(m_laterLock);
    startHelper();
    return m_helper && m_helper->waitUntilReady(waitMs);
}

bool SmbSession::writeAside(WriteBatch& batch, const QByteArray& url, qint64 offset, qint64 size,
                            int sourceFd, bool dropCached) {
    const std::lock_guard lock(m_laterLock);
    startHelper();
    if (!m_writesAside || !m_helper || !m_helper->ready())
        return false;
    if (!m_helper->sendWrite(url, offset, size, sourceFd, dropCached)) {
        m_helper.reset();
        // Whatever it still had to do is done here; this piece the caller writes itself.
        takeAnswers(0);
        return false;
    }
    ++batch.outstanding;
    m_later.push_back(Later{url, 0, false, &batch});
    return true;
}

SystemError SmbSession::waitForWrites(WriteBatch& batch) {
    const std::lock_guard lock(m_laterLock);
    while (batch.outstanding > 0)
        takeAnswers(kHelperSilenceMs);
    return std::exchange(batch.failure, {});
}

void SmbSession::takeAnswers(int waitMs) {
    const auto answered = [this](const Later& later, SystemError failure) {
        if (!later.batch) {
            if (failure.failed())
                finishLate(later);
            return;
        }
        if (failure.failed()) {
            m_writesAside = false;
            if (!later.batch->failure.failed())
                later.batch->failure = failure;
        }
        --later.batch->outstanding;
    };
    SmbHelperProcess::Reply reply{};
    while (!m_later.empty() && m_helper && m_helper->next(waitMs, reply)) {
        if (reply == SmbHelperProcess::Reply::Gone) {
            m_helper.reset();
            break;
        }
        answered(m_later.front(), reply == SmbHelperProcess::Reply::Failed
                                      ? systemError(WinError::WriteFault)
                                      : SystemError{});
        m_later.pop_front();
        if (waitMs != 0)
            return;
    }
    if (!m_helper) {
        // Files the helper left unfinished are finished here; pieces it may not have written
        // fail their copy, which writes them again.
        for (const Later& later : m_later)
            answered(later, systemError(WinError::NetNameDeleted));
        m_later.clear();
    }
}

void SmbSession::finishLate(const Later& later) {
    SystemError error = finishNow(later);
    if (!error.failed())
        return;
    // A file without its time would pass for the source's at the next restore.
    call([&](SMBCCTX* c) { return smbApi()->smbc_getFunctionUnlink(c)(c, later.url.constData()); });
    if (!m_lateFailure.failed()) {
        const QByteArray name = later.url.mid(later.url.lastIndexOf('/') + 1);
        error.text +=
            QStringLiteral(": ") + QString::fromUtf8(QByteArray::fromPercentEncoding(name));
        m_lateFailure = error;
    }
}

void SmbSession::settle() {
    const std::lock_guard lock(m_laterLock);
    while (!m_later.empty())
        takeAnswers(kHelperSilenceMs);
}

void SmbSession::settleIfTouching(const QByteArray& url) {
    {
        const std::lock_guard lock(m_laterLock);
        if (std::none_of(m_later.begin(), m_later.end(),
                         [&](const Later& later) { return touches(later.url, url); }))
            return;
    }
    settle();
}

SystemError SmbSession::finishPending() {
    settle();
    const std::lock_guard lock(m_laterLock);
    return std::exchange(m_lateFailure, {});
}

SmbSession::File::~File() {
    close();
}

SmbSession::File::File(File&& other) noexcept
    : m_session(std::exchange(other.m_session, nullptr)),
      m_file(std::exchange(other.m_file, nullptr)) {}

SmbSession::File& SmbSession::File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        m_session = std::exchange(other.m_session, nullptr);
        m_file = std::exchange(other.m_file, nullptr);
    }
    return *this;
}

SystemError SmbSession::File::read(char* data, qint64 size, qint64& got) {
    got = 0;
    return m_session->call([&](SMBCCTX* c) {
        const ssize_t n = smbApi()->smbc_getFunctionRead(c)(c, m_file, data, size_t(size));
        got = std::max<ssize_t>(n, 0);
        return n < 0 ? -1 : 0;
    });
}

SystemError SmbSession::File::writeAll(const char* data, qint64 size) {
    while (size > 0) {
        ssize_t n = 0;
        if (SystemError error = m_session->call([&](SMBCCTX* c) {
                n = smbApi()->smbc_getFunctionWrite(c)(c, m_file, data, size_t(size));
                return n < 0 ? -1 : 0;
            });
            error.failed())
            return error;
        if (n == 0)
            return systemErrorFromErrno(ENOSPC);
        data += n;
        size -= n;
    }
    return {};
}

SystemError SmbSession::File::writeAt(qint64 offset, const char* data, qint64 size) {
    // The position is the library's own: no request goes out for it.
    if (SystemError error = m_session->call([&](SMBCCTX* c) {
            return smbApi()->smbc_getFunctionLseek(c)(c, m_file, off_t(offset), SEEK_SET) < 0 ? -1
                                                                                              : 0;
        });
        error.failed())
        return error;
    return writeAll(data, size);
}

SystemError SmbSession::File::close() {
    if (!m_file)
        return {};
    SMBCFILE* handle = std::exchange(m_file, nullptr);
    SmbSession* session = std::exchange(m_session, nullptr);
    return session->call([&](SMBCCTX* c) { return smbApi()->smbc_getFunctionClose(c)(c, handle); });
}

} // namespace zembra
