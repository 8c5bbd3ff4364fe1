#pragma once

#include "platform/SystemError.h"

#include <QString>

#include <functional>
#include <memory>

namespace zembra {

// What a second start hands to the running instance: the two window messages of the Windows
// program, kept in their shape (message number, wParam, lParam and the copy-data record).
struct InstanceMessage {
    static constexpr quint32 kCopyData = 0x004A; // WM_COPYDATA
    static constexpr quint32 kShowWindow = 1026; // WM_USER + 2
    static constexpr qint64 kShowWParam = 1111;
    static constexpr qint64 kShowLParam = 2222;

    quint32 message = kShowWindow;
    qint64 wParam = kShowWParam;
    qint64 lParam = kShowLParam;
    quint64 dwData = 0; // copy-data only
    QString text;       // copy-data only: the UTF-16 text of lpData without its zero

    static InstanceMessage showWindow() { return {}; }
    static InstanceMessage copyData(const QString& text, qint64 senderWindow = 0);

    friend bool operator==(const InstanceMessage&, const InstanceMessage&) = default;
};

// Wire form: message, wParam, lParam as little-endian 32/64/64-bit words; for copy-data then
// dwData (64), cbData (32) and cbData bytes of UTF-16LE text with its terminating zero.
QByteArray encodeInstanceMessage(const InstanceMessage& message);
// False for anything malformed (short, oversized, an odd or missing terminator).
bool decodeInstanceMessage(const QByteArray& bytes, InstanceMessage& message);

// The one-instance-per-user lock and the channel to the running instance.
class ISingleInstance {
public:
    enum class Acquire { Created, AlreadyExists, Failed };

    virtual ~ISingleInstance() = default;
    // Takes the per-user lock. AlreadyExists when another instance holds it; Failed (with
    // `error`) when the lock cannot be made at all.
    virtual Acquire acquire(SystemError* error) = 0;
    // Hands a message to the running instance and waits until it has taken it. False when no
    // running instance answers (the "window not found" case).
    virtual bool sendToRunning(const InstanceMessage& message) = 0;
    // Starts taking messages from later starts; `handler` runs on the thread that owns the event
    // loop. Call only while holding the lock.
    virtual bool listen(std::function<void(const InstanceMessage&)> handler) = 0;
    // What holds the lock, as the holder wrote it ("the desktop program, process 4711"), so that
    // a start that finds the lock taken can say who has it. Call only while holding the lock.
    virtual void describeHolder(const QString& description) = 0;
    // The description the holder wrote; empty when none is known.
    virtual QString holderDescription() const = 0;
};

// The folder of the per-user locks and the socket: $XDG_RUNTIME_DIR, else a private folder under
// /tmp that this user owns (else the home folder).
QString RuntimeFolder();

// The fixed name that every build uses for the lock and the socket.
inline constexpr const char* kInstanceGuid = "6F1C2A4E-3B7D-4E58-9A21-C0D5E8B47F93";

// A lock file held with flock plus a local socket, both named by the GUID, in
// $XDG_RUNTIME_DIR (else a private folder under /tmp).
class HostSingleInstance final : public ISingleInstance {
public:
    HostSingleInstance();
    ~HostSingleInstance() override;

    Acquire acquire(SystemError* error) override;
    bool sendToRunning(const InstanceMessage& message) override;
    bool listen(std::function<void(const InstanceMessage&)> handler) override;
    void describeHolder(const QString& description) override;
    QString holderDescription() const override;

    QString lockPath() const;
    QString socketPath() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zembra
