#pragma once

#include "base/uUserInterface.h"
#include "platform/ChildProcesses.h"
#include "platform/Clock.h"
#include "platform/DesktopServices.h"
#include "platform/FileSystem.h"
#include "platform/HttpClient.h"
#include "platform/KnownFolders.h"
#include "platform/MountTable.h"
#include "platform/Notifications.h"
#include "platform/Platform.h"
#include "platform/PowerAndNetwork.h"
#include "platform/ProcessControl.h"
#include "platform/RegistryStore.h"
#include "platform/Shares.h"
#include "platform/SingleInstance.h"
#include "platform/SleepInhibitor.h"
#include "platform/SystemLanguage.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace zembra::test {

class FaultyFileSystem;

// A clock the test sets; it moves only when told to, or when the code under test waits. Worker
// threads wait on it too, hence the lock.
class FakeClock final : public IClock {
public:
    explicit FakeClock(QDateTime now = QDateTime(QDate(2026, 12, 7), QTime(10, 0, 7)))
        : m_now(std::move(now)) {}
    QDateTime now() const override {
        const std::lock_guard guard(m_lock);
        return m_now;
    }
    qint64 tickCountMs() const override { return m_ticks; }
    // Waiting only moves the fake time on; `slept` adds up what was asked for.
    void sleepMs(qint64 ms, const std::atomic<int32_t>* = nullptr) override {
        advanceMs(ms);
        slept += ms;
        if (duringSleep)
            duringSleep();
    }
    void set(const QDateTime& now) {
        const std::lock_guard guard(m_lock);
        m_now = now;
    }
    void advanceMs(qint64 ms) {
        const std::lock_guard guard(m_lock);
        m_now = m_now.addMSecs(ms);
        m_ticks += ms;
    }

    std::atomic<qint64> slept{0};
    // Runs inside every wait: what a user does while the program waits.
    std::function<void()> duringSleep;

private:
    mutable std::mutex m_lock;
    QDateTime m_now;
    std::atomic<qint64> m_ticks{0};
};

class FakeKnownFolders final : public IKnownFolders {
public:
    QString hostPath(KnownFolder folder) const override { return folders.value(folder); }
    QHash<KnownFolder, QString> folders;
};

class MemoryRegistryStore final : public IRegistryStore {
public:
    bool keyExists(const QString& key) const override;
    std::optional<QString> readString(const QString& key, const QString& name) const override;
    std::optional<qint32> readInteger(const QString& key, const QString& name) const override;
    bool writeString(const QString& key, const QString& name, const QString& value) override;
    bool writeInteger(const QString& key, const QString& name, qint32 value) override;
    bool deleteValue(const QString& key, const QString& name) override;

    bool failWrites = false;

private:
    QSet<QString> m_keys;
    QHash<QString, QString> m_values;
};

class FakeSystemLanguage final : public ISystemLanguage {
public:
    int primaryLanguage() const override { return primary; }
    QLocale locale() const override { return QLocale(QLocale::English, QLocale::UnitedStates); }
    QStringList preferredLanguages() const override { return preferred; }
    int primary = 9;       // English
    QStringList preferred; // the desktop's languages, none by default
};

// Records what a second start sends and answers as a running instance would.
class FakeSingleInstance final : public ISingleInstance {
public:
    Acquire acquire(SystemError*) override { return acquireResult; }
    bool sendToRunning(const InstanceMessage& message) override {
        sent.push_back(message);
        return runningAnswers;
    }
    bool listen(std::function<void(const InstanceMessage&)> h) override {
        handler = std::move(h);
        return true;
    }
    void describeHolder(const QString& description) override { holder = description; }
    QString holderDescription() const override { return holder; }

    Acquire acquireResult = Acquire::Created;
    bool runningAnswers = true;
    QList<InstanceMessage> sent;
    std::function<void(const InstanceMessage&)> handler;
    QString holder;
};

class FakeProcessControl final : public IProcessControl {
public:
    void setNiceValue(int nice) override { niceValues.push_back(nice); }
    QList<int> niceValues;
};

// A child process that plays scripted output: each wait hands over the next chunk, and the
// process ends once they are all given.
class FakePipedProcess final : public IPipedProcess {
public:
    explicit FakePipedProcess(QList<QByteArray> chunks, std::function<void()> onWait)
        : m_chunks(std::move(chunks)), m_onWait(std::move(onWait)) {}
    bool waitForExit(int) override {
        if (m_onWait)
            m_onWait();
        if (m_chunks.isEmpty())
            return true;
        m_waiting += m_chunks.takeFirst();
        return false;
    }
    qint64 bytesWaiting() override { return m_waiting.size(); }
    QByteArray read(qint64 max) override {
        const QByteArray bytes = m_waiting.left(max);
        m_waiting.remove(0, bytes.size());
        return bytes;
    }

private:
    QList<QByteArray> m_chunks;
    QByteArray m_waiting;
    std::function<void()> m_onWait;
};

// Records the programs started; a piped start plays `output` (or fails for the programs in
// `unstartable`), an elevated start answers `elevatedAnswer`.
class FakeChildProcesses final : public IChildProcesses {
public:
    struct Start {
        QString program;
        QStringList arguments;
    };
    std::unique_ptr<IPipedProcess> startPiped(const QString& program, const QStringList& arguments,
                                              QString& error) override {
        const std::lock_guard lock(mutex);
        if (unstartable.contains(program)) {
            error = QStringLiteral("No such file or directory");
            return nullptr;
        }
        piped.push_back({program, arguments});
        return std::make_unique<FakePipedProcess>(output, whileRunning);
    }
    int startElevated(const QString& program, const QStringList& arguments) override {
        const std::lock_guard lock(mutex);
        elevated.push_back({program, arguments});
        return elevatedAnswer;
    }
    std::mutex mutex;
    std::vector<Start> piped;
    std::vector<Start> elevated;
    QList<QByteArray> output;
    std::function<void()> whileRunning;
    QStringList unstartable;
    int elevatedAnswer = 42;
};

class FakePower final : public IPower {
public:
    bool restartToStartupOptions() override {
        requests << QStringLiteral("restart to startup options");
        return true;
    }
    bool powerOff() override {
        requests << QStringLiteral("power off");
        return powerOffAnswer;
    }
    QStringList requests;
    // What the system answers a power-off request.
    bool powerOffAnswer = true;
};

// Records when sleep is blocked and released.
class FakeSleepInhibitor final : public ISleepInhibitor {
public:
    bool block() override {
        ++blocks;
        blocked = true;
        return true;
    }
    void release() override {
        ++releases;
        blocked = false;
    }
    bool blocked = false;
    int blocks = 0;
    int releases = 0;
};

// A mount table whose changes a test makes by calling `change`.
class FakeMountTable final : public IMountTable {
public:
    uint64_t changes() override { return count; }
    void change() { ++count; }
    uint64_t count = 0;
};

// The power supply and the network as a test sets them; both unknown at first.
class FakePowerSource final : public IPowerSource {
public:
    PowerSourceState state() override {
        ++asked;
        return current;
    }
    PowerSourceState current;
    int asked = 0;
};

class FakeNetworkState final : public INetworkState {
public:
    NetworkMetered metered() override {
        ++asked;
        return current;
    }
    NetworkMetered current = NetworkMetered::Unknown;
    int asked = 0;
};

// Records the desktop notifications; `available` false plays a desktop without the service.
class FakeNotifications final : public IDesktopNotifications {
public:
    bool notify(const QString& title, const QString& text, bool) override {
        shown << title + QStringLiteral(": ") + text;
        return available;
    }
    bool available = true;
    QStringList shown;
};

// Answers requests from a table of addresses, in memory; an address it does not know fails as
// a 404 would. Records every address asked for and the options of every session.
class FakeHttp final : public IHttp {
public:
    struct Answer {
        QByteArray body;
        bool ok = true;
        bool verified = true;
        QString error;
    };
    std::unique_ptr<IHttpSession> open(const HttpOptions& options) override;
    void answer(const QString& url, const QByteArray& body) {
        answers[url] = Answer{body, true, true, {}};
    }
    QStringList requests() const {
        const std::lock_guard lock(mutex);
        return requested;
    }

    std::map<QString, Answer> answers;
    mutable std::mutex mutex;
    QStringList requested;
    QList<HttpOptions> sessions;
};

// Records the files and addresses handed to the desktop.
class FakeDesktopServices final : public IDesktopServices {
public:
    bool openFile(const QString& hostPath) override {
        openedFiles << hostPath;
        return answer;
    }
    bool openUrl(const QString& url) override {
        openedUrls << url;
        return answer;
    }
    QStringList openedFiles;
    QStringList openedUrls;
    bool answer = true;
};

// Answers message dialogs from a queue and records every request.
class ScriptedUserInterface final : public IUserInterface {
public:
    TModalResult MessageDialog(const TMessageDialogRequest& request) override {
        requests.push_back(request);
        if (answers.empty())
            return TModalResult::mrNone;
        const TModalResult answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::optional<QString> ChooseFolder(const QString& caption, const QString&) override {
        folderCaptions.push_back(caption);
        return folderAnswer;
    }
    std::optional<QString> InputQuery(const QString& caption, const QString& prompt,
                                      const QString& value) override {
        inputPrompts.push_back(caption + QStringLiteral(" | ") + prompt);
        inputValues.push_back(value);
        return inputAnswer;
    }
    std::optional<TNewJobAnswer> NewJob() override {
        ++newJobShown;
        return newJobAnswer;
    }
    std::optional<QString> OpenJobFile(const QString& defaultPath) override {
        openJobDefaults.push_back(defaultPath);
        return openJobAnswer;
    }
    bool ChangePassword(QString& password) override {
        ++changePasswordShown;
        if (!passwordAnswer)
            return false;
        password = *passwordAnswer;
        return true;
    }
    std::optional<QString> EnterPassword() override {
        ++enterPasswordShown;
        return enteredPassword;
    }
    void ShowDriveImageRestoreGuide() override { ++restoreGuidesShown; }
    int restoreGuidesShown = 0;
    void ShowRestorePointsLoading() override {
        ++loadingShown;
        if (whileLoading)
            whileLoading();
    }
    void CloseRestorePoints() override { ++chooserClosed; }
    void OpenReport(const QString& path, bool ShowErrorsWarningsControls) override {
        reportsOpened.push_back({path, ShowErrorsWarningsControls});
        if (onReport)
            onReport();
    }
    // Each log viewer opening: the file and whether it was a run log.
    QList<std::pair<QString, bool>> reportsOpened;
    std::function<void()> onReport;
    std::optional<int> ChooseRestorePoint(const QStringList& points) override {
        shownPoints.push_back(points);
        if (onChoose)
            onChoose();
        return pointAnswer;
    }

    std::optional<QString> BrowseForFolder(const QString& caption, const QString&, bool network,
                                           bool onlyExisting) override {
        browseRequests.push_back(
            caption + (network ? QStringLiteral(" | network") : QStringLiteral(" | drives")) +
            (onlyExisting ? QStringLiteral(" | existing") : QString()));
        return folderAnswer;
    }
    std::optional<QTime> AddTime(const QPoint&) override {
        ++addTimeShown;
        if (timeAnswers.empty())
            return std::nullopt;
        const std::optional<QTime> answer = timeAnswers.front();
        timeAnswers.pop_front();
        return answer;
    }
    void ViewAsList(const QStringList& lines) override { listsViewed.push_back(lines); }

    std::deque<TModalResult> answers;
    QList<TMessageDialogRequest> requests;
    // The wizards' folder browser answers folderAnswer too; each request as "caption | root".
    QStringList browseRequests;
    // The add-time dialog answers these in turn (nothing: closed), then nothing.
    std::deque<std::optional<QTime>> timeAnswers;
    int addTimeShown = 0;
    QList<QStringList> listsViewed;
    // The folder chooser answers this (nothing: cancelled).
    std::optional<QString> folderAnswer;
    QStringList folderCaptions;
    std::optional<QString> inputAnswer;
    QStringList inputPrompts;
    QStringList inputValues; // the value each input question started from
    // The job dialogs answer these (nothing: cancelled) and count or record their showings.
    std::optional<TNewJobAnswer> newJobAnswer;
    int newJobShown = 0;
    std::optional<QString> openJobAnswer;
    QStringList openJobDefaults;
    std::optional<QString> passwordAnswer; // the set-password dialog's confirmed password
    int changePasswordShown = 0;
    std::optional<QString> enteredPassword;
    int enterPasswordShown = 0;
    // The restore point chooser answers this; `shownPoints` records each list it was given.
    std::optional<int> pointAnswer;
    QList<QStringList> shownPoints;
    std::function<void()> onChoose;
    int loadingShown = 0;
    int chooserClosed = 0;
    // Runs while the loading state shows: what happens while the list is being read.
    std::function<void()> whileLoading;
};

// Takes the pending events and gives their texts without the time stamps.
QStringList TakeEventTexts();

// A platform on temporary folders: the host file system with C: mapped onto a fresh temporary
// folder, the known folders inside it, a fake clock, registry, language and instance lock,
// and a scripted user interface. Installed for the lifetime of the object.
class TestPlatform {
public:
    TestPlatform();
    ~TestPlatform();
    TestPlatform(const TestPlatform&) = delete;
    TestPlatform& operator=(const TestPlatform&) = delete;

    // The host folder that C:\ stands for.
    QString root() const { return m_root.path(); }
    // A host path inside the C: drive for a Windows path below it ("C:\x" -> root()/x).
    QString host(const QString& windowsPath) const { return platform().toHost(windowsPath); }
    // Writes `plain` scrambled as a settings file is stored, at a Windows path in C:.
    void writeScrambled(const QString& windowsPath, const QByteArray& plain) const;
    // Puts `text` into the program folder (where "transl.dt" lies) under `name`.
    void writeProgramFile(const QString& name, const QByteArray& content) const;

    Platform& platform() const { return *m_platform; }
    FakeClock& clock() const { return *m_clock; }
    MemoryRegistryStore& registry() const { return *m_registry; }
    FakeSystemLanguage& language() const { return *m_language; }
    FakeSingleInstance& instance() const { return *m_instance; }
    ScriptedUserInterface& ui() const { return *m_ui; }
    FakeKnownFolders& knownFolders() const { return *m_knownFolders; }
    FakeProcessControl& process() const { return *m_process; }
    FakeChildProcesses& children() const { return *m_children; }
    FakePower& power() const { return *m_power; }
    FakeSleepInhibitor& sleepInhibitor() const { return *m_sleep; }
    FakeNotifications& notifications() const { return *m_notifications; }
    // No test reaches the network: requests go to this table unless a test installs a real
    // client for its own loopback server.
    FakeHttp& http() const { return *m_http; }
    FakeDesktopServices& desktop() const { return *m_desktop; }
    FakeMountTable& mounts() const { return *m_mounts; }
    FakePowerSource& powerSource() const { return *m_powerSource; }
    FakeNetworkState& network() const { return *m_network; }
    // Puts a fault-injecting file system in front of the platform's on first use; the same one
    // afterwards.
    FaultyFileSystem& faults();
    // The share table, empty at first; a share can map to a folder below root(). Valid until a
    // test puts another IShares into platform().shares.
    HostShares& shares() const { return *m_shares; }

private:
    QTemporaryDir m_root;
    Platform* m_platform = nullptr;
    FakeClock* m_clock = nullptr;
    MemoryRegistryStore* m_registry = nullptr;
    FakeSystemLanguage* m_language = nullptr;
    FakeSingleInstance* m_instance = nullptr;
    FakeKnownFolders* m_knownFolders = nullptr;
    ScriptedUserInterface* m_ui = nullptr;
    FakeProcessControl* m_process = nullptr;
    FakeChildProcesses* m_children = nullptr;
    FakePower* m_power = nullptr;
    FakeSleepInhibitor* m_sleep = nullptr;
    FakeNotifications* m_notifications = nullptr;
    FakeHttp* m_http = nullptr;
    FakeDesktopServices* m_desktop = nullptr;
    FakeMountTable* m_mounts = nullptr;
    FakePowerSource* m_powerSource = nullptr;
    FakeNetworkState* m_network = nullptr;
    FaultyFileSystem* m_faults = nullptr;
    HostShares* m_shares = nullptr;
    std::unique_ptr<Platform> m_previousPlatform;
    std::unique_ptr<IUserInterface> m_previousUi;
};

} // namespace zembra::test
