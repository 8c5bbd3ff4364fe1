#include "platform/ProcessControl.h"

#include <QDir>

#include <sys/resource.h>

namespace zembra {

void HostProcessControl::setNiceValue(int nice) {
    // On Linux the priority belongs to each thread; threads made later inherit the caller's.
    const QStringList tasks =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (tasks.isEmpty()) {
        (void)::setpriority(PRIO_PROCESS, 0, nice);
        return;
    }
    for (const QString& task : tasks) {
        bool ok = false;
        const int tid = task.toInt(&ok);
        if (ok)
            (void)::setpriority(PRIO_PROCESS, id_t(tid), nice);
    }
}

} // namespace zembra
