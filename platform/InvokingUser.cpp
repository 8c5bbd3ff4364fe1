/*
 * Gives a root process started by pkexec the home, XDG folders and file-system identity of the
 * user named in PKEXEC_UID.
 */
#include "platform/InvokingUser.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdlib>
#include <pwd.h>
#include <sys/fsuid.h>
#include <unistd.h>

namespace zembra {

void AdoptInvokingUser() {
    if (::geteuid() != 0)
        return;
    const QByteArray text = qgetenv("PKEXEC_UID");
    bool ok = false;
    const uint uid = text.toUInt(&ok);
    // A PKEXEC_UID that is not a number, or is 0, leaves the process unchanged.
    if (!ok || uid == 0)
        return;
    const passwd* user = ::getpwuid(uid_t(uid));
    if (!user || !user->pw_dir)
        return;
    ::setenv("HOME", user->pw_dir, 1);
    // pkexec starts with a clean environment: the folders are the user's defaults.
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    const QByteArray runtime = "/run/user/" + text;
    // PKEXEC_UID 1000 gives /run/user/1000, which is taken only when that folder exists.
    if (QDir(QFile::decodeName(runtime)).exists())
        ::setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
    ::setfsgid(user->pw_gid);
    ::setfsuid(uid_t(uid));
}

} // namespace zembra
