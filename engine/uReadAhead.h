#pragma once

#include "platform/FileSystem.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zembra {

// Reads the files a run is about to copy into memory on a few threads, a window ahead of the
// copy: a copy of many small files from a cold disk otherwise waits on each file in turn, with
// one request in the disk's queue. Only hints to the file system (see IFileSystem::prefetch);
// the copy itself stays one file after another, in list order.
class TReadAhead {
public:
    // `paths` in the order they are copied; `read` reads one ahead, on the threads.
    using TRead = std::function<void(const QString& path)>;
    TReadAhead(TRead read, QStringList paths, qsizetype window = 128, int threads = 2);
    // Through `fs`; nothing on a file system whose calls are not safe beside the copy's.
    TReadAhead(const IFileSystem& fs, QStringList paths);
    // With the paths given by Add as the copy learns them.
    TReadAhead(TRead read, qsizetype window, int threads);
    // Through `fs`, with the paths given by Add.
    explicit TReadAhead(const IFileSystem& fs);

    // One more path to read, after those given so far; its index is the count before it.
    void Add(const QString& path);
    ~TReadAhead();
    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;

    // The copy has come to path `index`.
    void Reached(qsizetype index);

private:
    void Work();
    qsizetype End() const { return m_dropped + qsizetype(m_paths.size()); }

    const TRead m_read;
    // The paths from index m_dropped on.
    std::deque<QString> m_paths;
    qsizetype m_dropped = 0;
    const qsizetype m_window;
    const bool m_streamed = false; // the paths come by Add
    std::mutex m_mutex;
    std::condition_variable m_more;
    qsizetype m_next = 0;    // the next path to read ahead
    qsizetype m_reached = 0; // where the copy is
    int m_sleeping = 0;      // threads waiting for room in the window
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

} // namespace zembra
