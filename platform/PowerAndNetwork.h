#pragma once

#include <QString>

namespace zembra {

// What the power supply is doing: read when a run that should spare the battery is due.
struct PowerSourceState {
    bool known = false; // false: no power service answered
    bool onBattery = false;
    double percentage = -1; // the charge of the batteries together; -1 when not known
};

class IPowerSource {
public:
    virtual ~IPowerSource() = default;
    virtual PowerSourceState state() = 0;
};

// Whether the connection the computer uses is paid by the amount of data.
enum class NetworkMetered : uint8_t { Unknown, Yes, No };

class INetworkState {
public:
    virtual ~INetworkState() = default;
    virtual NetworkMetered metered() = 0;
};

// UPower's OnBattery and its display device's Percentage. `busAddress` empty: the system bus
// (a machine without one answers "not known"); tests give the address of a private bus.
class HostPowerSource final : public IPowerSource {
public:
    explicit HostPowerSource(QString busAddress = {}) : m_busAddress(std::move(busAddress)) {}
    PowerSourceState state() override;

private:
    QString m_busAddress;
};

// NetworkManager's Metered (yes and "guess yes" count as metered), on the bus as above.
class HostNetworkState final : public INetworkState {
public:
    explicit HostNetworkState(QString busAddress = {}) : m_busAddress(std::move(busAddress)) {}
    NetworkMetered metered() override;

private:
    QString m_busAddress;
};

} // namespace zembra
