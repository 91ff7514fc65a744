#pragma once

#include "Vexo/Workspace/DesktopNotification.h"
#include "Platform/Runtime/UUID.h"

#include "Vexo/App/NotificationSignals.h"

#include <QDBusConnection>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace korvel {

// Desktop notifications through org.freedesktop.Notifications. Titles and bodies come from
// terminal output: they go out as plain text (the body escaped for servers that read markup) and
// each tab is limited to a few notifications in a short time. A click (the default action) gives
// the notification's tab to onClick. Main thread.
class Notifier {
public:
    using Clock = std::chrono::steady_clock;

    // At most this many notifications of one tab within the window; the rest are dropped.
    static constexpr int burstLimit = 3;
    static constexpr std::chrono::seconds burstWindow{10};

    explicit Notifier(QDBusConnection connection = QDBusConnection::sessionBus());

    std::function<void(const UUID& tab)> onClick;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };

    void post(const DesktopNotification& notification);

    // Text from outside as plain text: control characters other than line breaks and tabs dropped.
    static std::string plainText(std::string_view text);
    // The body's markup characters as entities.
    static std::string escapedBody(std::string_view text);

private:
    void actionInvoked(uint id, const QString& action);

    bool admits(const UUID& tab);

    QDBusConnection connection_;
    NotificationSignals signals_;
    std::map<uint, UUID> tabs_;
    std::map<UUID, std::deque<Clock::time_point>> recent_;
};

} // namespace korvel
