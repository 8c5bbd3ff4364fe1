#pragma once

#include <QString>

namespace zembra {

// A message on the desktop that goes away by itself: the notification service of the session.
class IDesktopNotifications {
public:
    virtual ~IDesktopNotifications() = default;
    // False when there is no service to show it.
    virtual bool notify(const QString& title, const QString& text, bool warning) = 0;
};

// org.freedesktop.Notifications on the session bus.
class HostDesktopNotifications final : public IDesktopNotifications {
public:
    bool notify(const QString& title, const QString& text, bool warning) override;
};

} // namespace zembra
