/*
 * Wraps a host path as a file URL, or parses a web address, and hands it to QDesktopServices.
 */
#include "platform/DesktopServices.h"

#include <QDesktopServices>
#include <QUrl>

namespace zembra {

bool HostDesktopServices::openFile(const QString& hostPath) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(hostPath));
}

bool HostDesktopServices::openUrl(const QString& url) {
    // StrictMode makes a malformed address an invalid QUrl instead of a corrected one.
    return QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}

} // namespace zembra
