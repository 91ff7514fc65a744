#pragma once

#include "Vexo/Workspace/Workspace.h"

#include "Platform/UI/Views.h"

#include <functional>
#include <memory>
#include <string>

namespace korvel {

// The line under a disconnected remote tab: why it is disconnected, and a button that connects it
// to its hidden session again (disabled while that runs). Reads the theme from the environment.
struct ReconnectBar {
    std::string reason;
    bool isReconnecting = false;
    std::function<void()> onReconnect;

    ui::View view() const;
};

// A tab's terminal with the reconnect bar under it while the workspace holds the tab as
// disconnected; the terminal alone otherwise.
ui::View withReconnectBar(ui::View terminal, std::shared_ptr<Workspace> workspace, const UUID& tabID);

} // namespace korvel
