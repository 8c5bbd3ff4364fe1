#pragma once

#include <QString>

namespace zembra {

// What the desktop does with a file or an address it is handed: the handler the user chose for
// the file's type, the browser for a web page.
class IDesktopServices {
public:
    virtual ~IDesktopServices() = default;
    // Opens a host file with the desktop's default handler for its type; false when none took it.
    virtual bool openFile(const QString& hostPath) = 0;
    // Opens a web address in the browser; false when none took it.
    virtual bool openUrl(const QString& url) = 0;
};

// QDesktopServices: the desktop's handlers (through the portal inside a sandbox).
class HostDesktopServices final : public IDesktopServices {
public:
    bool openFile(const QString& hostPath) override;
    bool openUrl(const QString& url) override;
};

} // namespace zembra
