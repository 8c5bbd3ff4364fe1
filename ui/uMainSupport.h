#pragma once

// What the main window's command units share; not for other windows.

#include "base/uFormat.h"
#include "base/uUserInterface.h"
#include "core/uJobRows.h"
#include "jobs/uJob.h"
#include "settings/uTranslation.h"

#include <QString>

namespace zembra {

// Counts a command from its first step to its end, so the jobs are not replaced meanwhile.
class TCommandScope {
public:
    explicit TCommandScope(int& depth) : m_depth(depth) { ++m_depth; }
    ~TCommandScope() { --m_depth; }
    TCommandScope(const TCommandScope&) = delete;
    TCommandScope& operator=(const TCommandScope&) = delete;

private:
    int& m_depth;
};

inline QString RunningElsewhereText(const TJob& job) {
    return Format(
        Translate(QStringLiteral("The job \"%s\" is running in another Zembra Backup process.")),
        {job.stJobName});
}

// False, with the busy message when it says so, unless the command may act.
inline bool Passes(TGuard guard) {
    if (guard == TGuard::Busy)
        ShowPlainMessage(BusyMessageText());
    return guard == TGuard::Act;
}

} // namespace zembra
