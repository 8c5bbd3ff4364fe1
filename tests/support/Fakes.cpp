/*
 * Builds the test platform: every platform service is replaced by a fake, drive C: and the known
 * folders live in one temporary folder, the registry is an in-memory table and HTTP requests are
 * answered from FakeHttp's table. The constructor keeps a raw pointer to each fake before handing
 * ownership to the Platform, then installs that platform and a scripted user interface, keeping
 * the ones they replace. The destructor puts those back and deletes the temporary tree. faults()
 * may later wrap the platform's file system, and TakeEventTexts drains the events log that the
 * constructor emptied.
 */
#include "tests/support/Fakes.h"

#include "base/uAppFlags.h"
#include "base/uEventsLog.h"
#include "settings/uEncryptor.h"
#include "settings/uOptions.h"
#include "settings/uTranslation.h"
#include "tests/support/DeepTree.h"
#include "tests/support/FaultyFileSystem.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace zembra::test {

// A key exists once any value was written under it; deleteValue leaves the key in m_keys, so it
// still exists after its last value is removed.
bool MemoryRegistryStore::keyExists(const QString& key) const {
    return m_keys.contains(registryKeyPath(key));
}

std::optional<QString> MemoryRegistryStore::readString(const QString& key,
                                                       const QString& name) const {
    const auto it = m_values.constFind(registryValuePath(key, name));
    if (it == m_values.cend())
        return std::nullopt;
    return *it;
}

// Integers are read back from their stored text: "42" gives 42, while a missing value or text such
// as "abc" gives nullopt.
std::optional<qint32> MemoryRegistryStore::readInteger(const QString& key,
                                                       const QString& name) const {
    const auto text = readString(key, name);
    bool ok = false;
    const qint32 value = text ? text->toInt(&ok) : 0;
    return ok ? std::optional<qint32>(value) : std::nullopt;
}

bool MemoryRegistryStore::writeString(const QString& key, const QString& name,
                                      const QString& value) {
    // With failWrites set, a write changes nothing and reports failure.
    if (failWrites)
        return false;
    // Writing a value is what creates its key.
    m_keys.insert(registryKeyPath(key));
    m_values.insert(registryValuePath(key, name), value);
    return true;
}

// Stored as decimal text, so readString of a value written here gives, for example, "42".
bool MemoryRegistryStore::writeInteger(const QString& key, const QString& name, qint32 value) {
    return writeString(key, name, QString::number(value));
}

bool MemoryRegistryStore::deleteValue(const QString& key, const QString& name) {
    if (failWrites)
        return false;
    m_values.remove(registryValuePath(key, name));
    return true;
}

TestPlatform::TestPlatform() {
    auto p = std::make_unique<Platform>();
    p->drives = DriveTable({{QLatin1Char('C'), m_root.path()}});
    auto clock = std::make_unique<FakeClock>();
    auto folders = std::make_unique<FakeKnownFolders>();
    const QString r = m_root.path();
    // Program, ProgramData and Helpers all map to the same host folder.
    folders->folders = {{KnownFolder::AppData, r + QStringLiteral("/home/.config")},
                        {KnownFolder::CommonAppData, r + QStringLiteral("/home/.local/share")},
                        {KnownFolder::Documents, r + QStringLiteral("/home/Documents")},
                        {KnownFolder::Temp, r + QStringLiteral("/tmp")},
                        {KnownFolder::Program, r + QStringLiteral("/program")},
                        {KnownFolder::ProgramData, r + QStringLiteral("/program")},
                        {KnownFolder::Helpers, r + QStringLiteral("/program")}};
    // Every known folder is made up front, so the code under test finds each one present.
    for (const QString& f : folders->folders)
        QDir().mkpath(f);
    auto registry = std::make_unique<MemoryRegistryStore>();
    auto language = std::make_unique<FakeSystemLanguage>();
    auto instance = std::make_unique<FakeSingleInstance>();
    // The pointers stay valid after the moves below because the Platform now owns the objects and
    // lives until the destructor.
    m_clock = clock.get();
    m_knownFolders = folders.get();
    m_registry = registry.get();
    m_language = language.get();
    m_instance = instance.get();
    p->clock = std::move(clock);
    p->knownFolders = std::move(folders);
    p->registry = std::move(registry);
    p->language = std::move(language);
    p->singleInstance = std::move(instance);
    p->fileSystem = Platform::routedFileSystem(*p);
    auto process = std::make_unique<FakeProcessControl>();
    m_process = process.get();
    p->process = std::move(process);
    auto children = std::make_unique<FakeChildProcesses>();
    m_children = children.get();
    p->children = std::move(children);
    auto power = std::make_unique<FakePower>();
    m_power = power.get();
    p->power = std::move(power);
    auto sleep = std::make_unique<FakeSleepInhibitor>();
    m_sleep = sleep.get();
    p->sleepInhibitor = std::move(sleep);
    auto notifications = std::make_unique<FakeNotifications>();
    m_notifications = notifications.get();
    p->notifications = std::move(notifications);
    auto http = std::make_unique<FakeHttp>();
    m_http = http.get();
    p->http = std::move(http);
    auto desktop = std::make_unique<FakeDesktopServices>();
    m_desktop = desktop.get();
    p->desktop = std::move(desktop);
    auto mounts = std::make_unique<FakeMountTable>();
    m_mounts = mounts.get();
    p->mounts = std::move(mounts);
    auto powerSource = std::make_unique<FakePowerSource>();
    m_powerSource = powerSource.get();
    p->powerSource = std::move(powerSource);
    auto network = std::make_unique<FakeNetworkState>();
    m_network = network.get();
    p->network = std::move(network);
    auto shares = std::make_unique<HostShares>();
    // Tests never reach the network: a share is reached only when the table names it.
    shares->reachUnlistedServers(false);
    m_shares = shares.get();
    p->shares = std::move(shares);
    m_platform = p.get();
    // install hands back the platform it replaces, which the destructor reinstalls.
    m_previousPlatform = Platform::install(std::move(p));
    auto ui = std::make_unique<ScriptedUserInterface>();
    m_ui = ui.get();
    m_previousUi = InstallUserInterface(std::move(ui));
    // Process-wide state starts clean for every test.
    Options = TOptions{};
    SetInterfaceLanguage(0);
    AppFlags().Quitting = false;
    AppFlags().Elevated = false;
    AppFlags().FirstShowDone = false;
    // Events left over from earlier code are discarded, so TakeEventTexts sees only this test's
    // events.
    EventsLog().TakePending();
}

// Teardown runs in reverse order of installation. The temporary root is removed with
// RemoveDeepTree because a test may leave trees deeper than the temporary folder can delete.
TestPlatform::~TestPlatform() {
    InstallUserInterface(std::move(m_previousUi));
    Platform::install(std::move(m_previousPlatform));
    RemoveDeepTree(QFile::encodeName(m_root.path()));
}

// On the first call, whatever file system the platform holds at that moment is wrapped; later
// calls return the same wrapper.
FaultyFileSystem& TestPlatform::faults() {
    if (!m_faults) {
        auto faulty = std::make_unique<FaultyFileSystem>(std::move(m_platform->fileSystem));
        m_faults = faulty.get();
        m_platform->fileSystem = std::move(faulty);
    }
    return *m_faults;
}

namespace {

// Holds a reference to its FakeHttp, so that object must outlive every session it opened.
class FakeHttpSession final : public IHttpSession {
public:
    explicit FakeHttpSession(FakeHttp& http) : m_http(http) {}
    // Progress is reported once, with the whole body as both done and total; a callback that
    // returns false turns the result into an aborted one with no body.
    HttpResult get(const QString& url, const HttpProgressCallback& progress) override {
        HttpResult result = answer(url);
        if (result.ok && progress &&
            !progress(HttpProgress{result.body.size(), result.body.size(), {}})) {
            result = HttpResult{};
            result.aborted = true;
            result.error = QStringLiteral("Operation was aborted by an application callback");
        }
        return result;
    }
    // Refuses to overwrite: an existing file, or one that cannot be opened, fails as "File
    // exists". On success the body goes to the file, its SHA-256 hex is recorded, and the body is
    // cleared from the result.
    HttpResult download(const QString& url, const QString& hostPath,
                        const HttpProgressCallback& progress) override {
        HttpResult result = get(url, progress);
        if (!result.ok)
            return result;
        QFile file(hostPath);
        if (file.exists() || !file.open(QIODevice::WriteOnly)) {
            result.ok = false;
            result.error = QStringLiteral("File exists");
            return result;
        }
        file.write(result.body);
        result.sha256 = QCryptographicHash::hash(result.body, QCryptographicHash::Sha256).toHex();
        result.body.clear();
        return result;
    }

private:
    // The lock guards both the table and the request record. Every URL is recorded, including
    // unknown ones.
    HttpResult answer(const QString& url) {
        const std::lock_guard lock(m_http.mutex);
        m_http.requested << url;
        HttpResult result;
        const auto found = m_http.answers.find(url);
        if (found == m_http.answers.end()) {
            result.error = QStringLiteral("The requested URL returned error: 404");
            return result;
        }
        result.ok = found->second.ok;
        result.verified = found->second.verified && url.startsWith(QLatin1String("https://"));
        result.error = found->second.error;
        if (result.ok)
            result.body = found->second.body;
        return result;
    }

    FakeHttp& m_http;
};

} // namespace

// Every session's options are recorded, in the order the sessions were opened.
std::unique_ptr<IHttpSession> FakeHttp::open(const HttpOptions& options) {
    const std::lock_guard lock(mutex);
    sessions << options;
    return std::make_unique<FakeHttpSession>(*this);
}

// Drops everything through the first ": ", so "10:00:07: Job done" gives "Job done".
QStringList TakeEventTexts() {
    QStringList texts;
    for (const QString& line : EventsLog().TakePending())
        texts << line.mid(line.indexOf(QStringLiteral(": ")) + 2);
    return texts;
}

// The path goes through host(), so "C:\x" lands at root()/x; a file that cannot be opened is left
// unwritten without any report.
void TestPlatform::writeScrambled(const QString& windowsPath, const QByteArray& plain) const {
    QFile file(host(windowsPath));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(Scramble(plain));
}

void TestPlatform::writeProgramFile(const QString& name, const QByteArray& content) const {
    QFile file(m_knownFolders->hostPath(KnownFolder::Program) + QLatin1Char('/') + name);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

} // namespace zembra::test
