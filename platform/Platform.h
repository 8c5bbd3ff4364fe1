#pragma once

// The services are only declared here: each caller includes the header of the one it uses.
#include "platform/PathDialect.h"

#include <QString>

#include <memory>

namespace zembra {

class IChildProcesses;
class IClock;
class IDesktopNotifications;
class IDesktopServices;
class IFileSystem;
class IHttp;
class IKnownFolders;
class IMountTable;
class INetworkState;
class IPower;
class IPowerSource;
class IProcessControl;
class IRegistryStore;
class IShares;
class ISingleInstance;
class ISleepInhibitor;
class ISystemLanguage;
enum class KnownFolder;

// The operating-system services the program stands on, in one object that tests replace.
// Everything above this layer reaches the host only through `Platform::current()`.
class Platform {
public:
    Platform();
    ~Platform();
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    // The services of the host: the drive table from ZEMBRA_DRIVES (a fault in it is reported in
    // `warning`), XDG folders, the INI registry store in the application data folder ...
    static std::unique_ptr<Platform> createHost(QString* warning = nullptr);

    // The file system of `platform`: host paths through its drive and share tables, shares that
    // no host folder stands for through the SMB client (its `shares` looked up on every call, so
    // that a test may replace them).
    static std::unique_ptr<IFileSystem> routedFileSystem(Platform& platform);

    // The platform in use; the host's, made on first use, until something is installed.
    static Platform& current();
    // Puts `platform` in use and gives back the one it replaces (tests restore it afterwards).
    static std::unique_ptr<Platform> install(std::unique_ptr<Platform> platform);

    // A drive path through the drive table, a UNC path through the share table.
    QString toHost(const QString& windowsPath) const;
    QString toWindows(const QString& hostPath) const { return drives.toWindows(hostPath); }
    // A known folder in the Windows dialect ("C:\home\ann\.config").
    QString knownFolder(KnownFolder folder) const;

    DriveTable drives;
    std::unique_ptr<IClock> clock;
    std::unique_ptr<IKnownFolders> knownFolders;
    std::unique_ptr<IRegistryStore> registry;
    std::unique_ptr<ISingleInstance> singleInstance;
    std::unique_ptr<ISystemLanguage> language;
    std::unique_ptr<IFileSystem> fileSystem;
    std::unique_ptr<IProcessControl> process;
    std::unique_ptr<IChildProcesses> children;
    std::unique_ptr<IPower> power;
    std::unique_ptr<IShares> shares;
    std::unique_ptr<ISleepInhibitor> sleepInhibitor;
    std::unique_ptr<IDesktopNotifications> notifications;
    std::unique_ptr<IHttp> http;
    std::unique_ptr<IDesktopServices> desktop;
    // Read by the scheduler only for jobs that start on their own conditions; may be null.
    std::unique_ptr<IMountTable> mounts;
    std::unique_ptr<IPowerSource> powerSource;
    std::unique_ptr<INetworkState> network;
};

} // namespace zembra
