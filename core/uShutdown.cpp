/*
 * Counts the power-off minute down one second per Tick, then sets the quitting flag and requests
 * the power-off; Message renders the seconds left.
 */
#include "core/uShutdown.h"

#include "base/uAppFlags.h"
#include "base/uFormat.h"
#include "platform/ChildProcesses.h"
#include "platform/Platform.h"
#include "settings/uTranslation.h"

namespace zembra {

TShutdownCountdown::TStep TShutdownCountdown::Tick() {
    // From a fresh Start at 60, sixty ticks return Counting and the sixty-first requests the
    // power-off.
    if (m_remaining > 0) {
        --m_remaining;
        return TStep::Counting;
    }
    AppFlags().Quitting = true;
    return Platform::current().power->powerOff() ? TStep::PoweredOff : TStep::Refused;
}

QString TShutdownCountdown::Message() const {
    return Format(Translate(QStringLiteral(
                      "All backup tasks are done. According to the program settings, the "
                      "computer will be turned off after %s seconds.")),
                  {QString::number(m_remaining)});
}

} // namespace zembra
