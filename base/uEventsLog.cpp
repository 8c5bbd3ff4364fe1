/*
 * Events are stamped and queued under a mutex from any thread. FlushEvents, on the main thread,
 * moves the queue into the panel, splitting line breaks into lines and trimming to the limit.
 */
#include "base/uEventsLog.h"

#include "base/uDateTime.h"
#include "base/uTextFile.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "platform/SystemLanguage.h"

namespace zembra {

void TEventsLog::AddEvent(const QString& text) {
    const Platform& platform = Platform::current();
    // The stamp is built before locking, so only the append is guarded.
    const QString line = DateTimeText(platform.clock->now(), platform.language->locale()) +
                         QStringLiteral(": ") + text;
    const std::lock_guard guard(m_lock);
    m_pending.append(line);
}

QStringList TEventsLog::TakePending() {
    QStringList taken;
    const std::lock_guard guard(m_lock);
    // Swapping empties the pending list and moves its lines out in one step under the lock.
    taken.swap(m_pending);
    return taken;
}

TEventsLog& EventsLog() {
    static TEventsLog log;
    return log;
}

void AddEvent(const QString& text) {
    EventsLog().AddEvent(text);
}

TEventsPanelChange TEventsPanel::Append(const QStringList& lines, int maxLines) {
    TEventsPanelChange change;
    for (const QString& text : lines) {
        QString normalized = text;
        // CR LF goes first, so a CR LF pair gives one break, not two.
        normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        change.Appended += normalized.split(QLatin1Char('\n'));
    }
    m_lines += change.Appended;
    // A negative limit counts as zero; with 5 lines and a limit of 3, the first 2 are removed.
    const qsizetype excess = m_lines.size() - std::max(maxLines, 0);
    if (excess > 0) {
        m_lines.remove(0, excess);
        change.RemovedFromTop = int(excess);
    }
    return change;
}

bool TEventsPanel::SaveToFile(const QString& path) const {
    return !Platform::current()
                .fileSystem->replaceFileContent(path, TextFileContent(m_lines))
                .failed();
}

TEventsPanelChange FlushEvents(TEventsLog& log, TEventsPanel& panel, int maxLines) {
    return panel.Append(log.TakePending(), maxLines);
}

} // namespace zembra
