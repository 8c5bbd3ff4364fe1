/*
 * Calls the read function on paths a window ahead of the copy, on a few threads. The paths come
 * either as one list or one by one through Add. The threads share the path deque, m_next and
 * m_reached under one mutex, and Reached moves the copy's position on. The destructor sets m_stop,
 * wakes every thread and joins them.
 */
#include "engine/uReadAhead.h"

#include <algorithm>

namespace zembra {

TReadAhead::TReadAhead(TRead read, QStringList paths, qsizetype window, int threads)
    : m_read(std::move(read)), m_paths(paths.begin(), paths.end()), m_window(window) {
    // With under two paths no thread starts, so Add and Reached return at once.
    if (m_paths.size() < 2)
        return;
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { Work(); });
}

TReadAhead::TReadAhead(const IFileSystem& fs, QStringList paths)
    : TReadAhead([&fs](const QString& path) { fs.prefetch(path); }, std::move(paths), 128,
                 fs.listsConcurrently() ? 2 : 0) {}

TReadAhead::TReadAhead(TRead read, qsizetype window, int threads)
    : m_read(std::move(read)), m_window(window), m_streamed(true) {
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { Work(); });
}

TReadAhead::TReadAhead(const IFileSystem& fs)
    : TReadAhead([&fs](const QString& path) { fs.prefetch(path); }, 128,
                 fs.listsConcurrently() ? 2 : 0) {}

void TReadAhead::Add(const QString& path) {
    if (m_threads.empty())
        return;
    bool wake = false;
    {
        const std::lock_guard lock(m_mutex);
        // What the copy has passed by is not kept: a walk adds every file of its tree.
        while (m_dropped <= m_reached && m_dropped < m_next && !m_paths.empty()) {
            m_paths.pop_front();
            ++m_dropped;
        }
        m_paths.push_back(path);
        wake = m_sleeping > 0;
    }
    if (wake)
        m_more.notify_all();
}

TReadAhead::~TReadAhead() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_more.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void TReadAhead::Reached(qsizetype index) {
    if (m_threads.empty())
        return;
    bool wake = false;
    {
        const std::lock_guard lock(m_mutex);
        // m_reached only grows, so a stale or repeated index changes nothing.
        if (index <= m_reached)
            return;
        m_reached = index;
        // Waking waits for half the window. With window 128 and m_next 200, sleepers wake once
        // m_reached exceeds 136.
        wake = m_sleeping > 0 && m_next < m_reached + m_window / 2;
    }
    if (wake)
        m_more.notify_all();
}

void TReadAhead::Work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // A full window waits until half of it is free again: one wake-up for many files.
        if (!m_stop && m_next < End() && m_next >= m_reached + m_window) {
            ++m_sleeping;
            m_more.wait(lock, [this] { return m_stop || m_next < m_reached + m_window / 2; });
            --m_sleeping;
        }
        // What the copy has passed by needs no reading.
        m_next = std::max(m_next, m_reached + 1);
        // A fixed list ends its thread once read through; a streamed one waits below for Add.
        if (m_stop || (m_next >= End() && !m_streamed))
            return;
        if (m_next >= End()) {
            // More paths are to come (see Add).
            ++m_sleeping;
            m_more.wait(lock, [this] { return m_stop || std::max(m_next, m_reached + 1) < End(); });
            --m_sleeping;
            continue;
        }
        // m_dropped never exceeds m_reached + 1 and m_next is at least that, so the deque index is
        // never negative.
        const QString path = m_paths[std::size_t(m_next - m_dropped)];
        ++m_next;
        // The read runs unlocked, so other threads and Reached or Add are not held up.
        lock.unlock();
        m_read(path);
        lock.lock();
    }
}

} // namespace zembra
