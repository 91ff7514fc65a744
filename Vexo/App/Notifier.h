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
// terminal output: they go out as the interface draws outside text (controls visible, direction
// overrides defused), bounded in length, the body escaped for servers that read markup; each tab
// is limited to a few notifications in a short time. A click (the default action) gives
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

    // Characters (code points) of a summary and a body beyond which they are cut, with an ellipsis.
    static constexpr size_t summaryLimit = 200;
    static constexpr size_t bodyLimit = 2000;

    // Text from outside as it goes out: one line for a summary, lines kept for a body.
    static std::string summaryText(std::string_view text);
    static std::string bodyText(std::string_view text);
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
