#pragma once

#include <QString>

#include <cstdint>

namespace zembra {

// The countdown before the computer is turned off at the end of the day's last run: what the
// countdown window (or the headless scheduler) shows and does each second.
class TShutdownCountdown {
public:
    static constexpr int kSeconds = 60;

    enum class TStep : uint8_t {
        Counting,   // one second less; show the message again
        PoweredOff, // the system took the power-off request
        Refused     // the system refused it: act as Cancel
    };

    // Each showing starts from the full minute.
    void Start() { m_remaining = kSeconds; }
    // "Shutdown": the next second powers off.
    void ShutdownNow() { m_remaining = 0; }
    // One second has passed. At zero the quitting flag is set and the power-off requested.
    TStep Tick();

    int Remaining() const { return m_remaining; }
    // The translated message with the seconds left.
    QString Message() const;

private:
    int m_remaining = kSeconds;
};

} // namespace zembra
