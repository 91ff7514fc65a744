#pragma once

#include "Platform/Runtime/UUID.h"
#include "Platform/UI/View.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

class HiddenSession;

namespace qt {
class TrayIcon;
}

// The tray icon that lists the hidden sessions (which machine, what runs, since when) and ends
// one on request. It is shown only while at least one hidden session exists, and stays reachable
// without any window. Main thread only.
class HiddenSessionsMenu {
public:
    // One hidden session as the menu reads it; fixed for the session's life.
    struct Listing {
        UUID id;
        std::string macName;
        // Seconds since 1970.
        double startDate = 0;
        int32_t processID = -1;
        // The pseudo-terminal's controlling side, asked for the foreground process group.
        int32_t controller = -1;
        // Ends the session's input: nothing more is written to the shell.
        std::function<void()> finishInput;

        static Listing of(const std::shared_ptr<HiddenSession>& session);
    };

    explicit HiddenSessionsMenu(std::function<std::vector<Listing>()> sessions);
    ~HiddenSessionsMenu();
    HiddenSessionsMenu(const HiddenSessionsMenu&) = delete;
    HiddenSessionsMenu& operator=(const HiddenSessionsMenu&) = delete;

    // Services the menu merely calls; tests record them.
    std::function<int(int32_t pid, int signal)> signalProcess;
    std::function<std::string(int32_t controller)> foregroundProgram = foregroundProgramOf;
    std::function<std::string(double startDate)> timeText = shortTimeText;
    // Makes the tray icon; none leaves the menu without one (no display).
    std::function<std::unique_ptr<qt::TrayIcon>()> makeStatusItem;

    // The host's list changed: shows the tray icon for the first session, removes it after the last.
    void update();
    bool hasStatusItem() const { return statusItem_ != nullptr; }
    qt::TrayIcon* statusItem() const { return statusItem_.get(); }

    // The menu's items as it opens: a heading, then one item per session with an end action.
    std::vector<ui::MenuItem> rebuild() const;
    // Ends the listed session with that id; a session no longer listed is left alone.
    void endSession(const UUID& id) const;

    // The machine's name, or the catalog's text for an unnamed one.
    static std::string macName(std::string_view name);
    static std::string foregroundProgramOf(int32_t controller);
    static std::string shortTimeText(double startDate);

private:
    std::function<std::vector<Listing>()> sessions_;
    std::unique_ptr<qt::TrayIcon> statusItem_;
};

} // namespace korvel
