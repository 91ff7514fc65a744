#pragma once

#include "Vexo/Remote/RemoteForeground.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace korvel {

enum class CloseAnswer { cancel, close, detach };

// The question asked before closing tabs, a window, or quitting, when something would be lost.
struct CloseQuestion {
    // What runs in one tab; a remote tab's comes from its host.
    using Foreground = RemoteForeground;

    struct CloseRemoteTab {
        std::optional<std::string> program;
        std::string host;
        bool operator==(const CloseRemoteTab&) const = default;
    };
    struct CloseTab {
        std::optional<std::string> program;
        bool operator==(const CloseTab&) const = default;
    };
    // tabCount counts the tabs running a program, not the tabs closed.
    struct CloseTabs {
        int tabCount = 0;
        std::vector<std::string> programs;
        int remoteTabCount = 0;
        bool operator==(const CloseTabs&) const = default;
    };
    struct CloseWindow {
        int tabCount = 0;
        std::vector<std::string> programs;
        int remoteTabCount = 0;
        bool operator==(const CloseWindow&) const = default;
    };
    struct Quit {
        int tabCount = 0;
        std::vector<std::string> programs;
        int remoteTabCount = 0;
        int hiddenSessionCount = 0;
        bool operator==(const Quit&) const = default;
    };

    std::variant<CloseRemoteTab, CloseTab, CloseTabs, CloseWindow, Quit> value;
    bool operator==(const CloseQuestion&) const = default;

    using Foregrounds = std::vector<std::optional<Foreground>>;
    static std::optional<CloseQuestion> makeCloseTab(const std::optional<Foreground>& foreground,
                                                     const std::optional<std::string>& remoteHost);
    static std::optional<CloseQuestion> makeCloseTabs(const Foregrounds& foregrounds, int remoteTabCount);
    static std::optional<CloseQuestion> makeCloseWindow(const Foregrounds& foregrounds, int remoteTabCount);
    static std::optional<CloseQuestion> makeQuit(const Foregrounds& foregrounds, int remoteTabCount,
                                                 int hiddenSessionCount);
};

} // namespace korvel
