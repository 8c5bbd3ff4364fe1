/*
 * Holds the host's services in one Platform object kept in a function-local static slot, which
 * current() fills on first use through createHost and install() swaps out. createHost reads the
 * drive table from the environment and then makes each host service. The file system gets lambdas
 * holding a raw pointer to the Platform, so paths go through its live drive and share tables.
 * Warnings from the drive table and the share file are joined one per line into the caller's
 * warning.
 */
#include "platform/Platform.h"

#include "platform/ChildProcesses.h"
#include "platform/Clock.h"
#include "platform/DesktopServices.h"
#include "platform/FileSystem.h"
#include "platform/HttpClient.h"
#include "platform/KnownFolders.h"
#include "platform/MountTable.h"
#include "platform/Notifications.h"
#include "platform/PowerAndNetwork.h"
#include "platform/ProcessControl.h"
#include "platform/RegistryStore.h"
#include "platform/RoutedFileSystem.h"
#include "platform/Shares.h"
#include "platform/SingleInstance.h"
#include "platform/SleepInhibitor.h"
#include "platform/SystemLanguage.h"

namespace zembra {

namespace {

std::unique_ptr<Platform>& slot() {
    // A function-local static exists from its first call, whatever the order of static
    // initialization.
    static std::unique_ptr<Platform> instance;
    return instance;
}

} // namespace

Platform::Platform() = default;
Platform::~Platform() = default;

std::unique_ptr<Platform> Platform::createHost(QString* warning) {
    auto p = std::make_unique<Platform>();
    p->drives = DriveTable::fromEnvironment(warning);
    p->clock = std::make_unique<SystemClock>();
    p->knownFolders = std::make_unique<HostKnownFolders>();
    // The registry path comes from the known folders, so knownFolders must be made before it.
    p->registry =
        std::make_unique<IniRegistryStore>(p->knownFolders->hostPath(KnownFolder::AppData) +
                                           QStringLiteral("/zembra-backup-registry.ini"));
    p->singleInstance = std::make_unique<HostSingleInstance>();
    p->language = std::make_unique<HostSystemLanguage>();
    // The pointer kept here stays valid while the unique_ptr moves out, since the Platform itself
    // never moves; shares is still null now, but the lambda reads it on every call.
    p->fileSystem = routedFileSystem(*p);
    p->process = std::make_unique<HostProcessControl>();
    p->children = std::make_unique<HostChildProcesses>();
    p->power = std::make_unique<HostPower>();
    p->sleepInhibitor = std::make_unique<HostSleepInhibitor>();
    p->notifications = std::make_unique<HostDesktopNotifications>();
    p->http = std::make_unique<CurlHttp>();
    p->desktop = std::make_unique<HostDesktopServices>();
    p->mounts = std::make_unique<HostMountTable>();
    p->powerSource = std::make_unique<HostPowerSource>();
    p->network = std::make_unique<HostNetworkState>();
    // The share table lies in the application directory (application data + the title).
    QStringList shareWarnings;
    p->shares = std::make_unique<HostShares>(p->knownFolders->hostPath(KnownFolder::AppData) +
                                                 QStringLiteral("/Zembra Backup/shares.conf"),
                                             &shareWarnings);
    // The drive-table warning, if any, comes first, then one line per share warning; share
    // warnings are dropped when warning is null.
    if (warning && !shareWarnings.isEmpty()) {
        if (!warning->isEmpty())
            shareWarnings.prepend(*warning);
        *warning = shareWarnings.join(QLatin1Char('\n'));
    }
    return p;
}

std::unique_ptr<IFileSystem> Platform::routedFileSystem(Platform& platform) {
    Platform* raw = &platform;
    return std::make_unique<RoutedFileSystem>(
        [raw](const QString& path) { return raw->toHost(path); },
        [raw](const QString& path) {
            return raw->shares ? raw->shares->smbTarget(path) : SmbTarget{};
        });
}

Platform& Platform::current() {
    auto& p = slot();
    if (!p)
        p = createHost();
    return *p;
}

std::unique_ptr<Platform> Platform::install(std::unique_ptr<Platform> platform) {
    // The replaced platform is handed back, not destroyed, so the caller decides when it ends.
    auto old = std::move(slot());
    slot() = std::move(platform);
    return old;
}

QString Platform::toHost(const QString& windowsPath) const {
    const QString path = stripExtendedLengthPrefix(windowsPath);
    // After stripping, "\\?\UNC\srv\x" begins with two backslashes and goes to the share table;
    // without one it maps to an empty string.
    if (path.startsWith(QLatin1String("\\\\")))
        return shares ? shares->toHost(path) : QString();
    return drives.toHost(path);
}

QString Platform::knownFolder(KnownFolder folder) const {
    return toWindows(knownFolders->hostPath(folder));
}

} // namespace zembra
