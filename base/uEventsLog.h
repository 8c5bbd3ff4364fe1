#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

namespace zembra {

// The pending events: lines added from any thread, moved to the panel by the main thread.
class TEventsLog {
public:
    // Time-stamps `text` with the platform clock and locale and appends it. Any thread.
    void AddEvent(const QString& text);
    // Takes every pending line, oldest first, and empties the list.
    QStringList TakePending();

private:
    std::mutex m_lock;
    QStringList m_pending;
};

// The process-wide pending list.
TEventsLog& EventsLog();
// AddEvent on the process-wide list.
void AddEvent(const QString& text);

// What a flush changed in the panel, so that a view can apply it without redrawing everything.
struct TEventsPanelChange {
    QStringList Appended;
    int RemovedFromTop = 0;
};

// The lines shown in the events panel, oldest first. Main thread only.
class TEventsPanel {
public:
    // Appends `lines` (a text with line breaks counts as several lines, as in a text area) and
    // then deletes first lines while more than `maxLines` remain.
    TEventsPanelChange Append(const QStringList& lines, int maxLines);
    const QStringList& Lines() const { return m_lines; }
    // Writes every line as UTF-8 with byte-order mark, CR LF after each. `path` is a Windows
    // path. False when the file cannot be written; an old file is then left as it was.
    bool SaveToFile(const QString& path) const;

private:
    QStringList m_lines;
};

// FlushEvents: moves the pending lines into the panel and applies the line limit.
TEventsPanelChange FlushEvents(TEventsLog& log, TEventsPanel& panel, int maxLines);

} // namespace zembra
