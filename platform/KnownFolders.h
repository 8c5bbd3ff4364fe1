#pragma once

#include <QString>

namespace zembra {

enum class KnownFolder {
    AppData,       // per-user application data (CSIDL_APPDATA)
    CommonAppData, // all-users application data (CSIDL_COMMON_APPDATA)
    Documents,     // the user's documents (CSIDL_PERSONAL)
    Temp,          // the user's temporary folder (GetTempPathW)
    Program,       // the folder of the executable
    ProgramData,   // the data the program ships with (translations, excluded folders)
    Helpers,       // the programs it starts (the imaging tool, zembra-smb-helper)
};

// The known folders as host paths; Platform::knownFolder() gives them in the Windows dialect.
class IKnownFolders {
public:
    virtual ~IKnownFolders() = default;
    virtual QString hostPath(KnownFolder folder) const = 0;
};

// XDG locations: application data is $XDG_CONFIG_HOME (else ~/.config), common application data
// $XDG_DATA_HOME (else ~/.local/share) so that a normal user can create it, documents the XDG
// documents folder (else ~/Documents, else the home folder), temporary $TMPDIR (else /tmp). The
// program's data and helpers are where it was installed (InstallLayout).
class HostKnownFolders final : public IKnownFolders {
public:
    QString hostPath(KnownFolder folder) const override;
};

} // namespace zembra
