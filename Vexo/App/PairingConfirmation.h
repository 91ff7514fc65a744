#pragma once

#include "Vexo/Workspace/Navigation.h"

#include <asio/awaitable.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace korvel {

// The question asked before another machine is paired for remote tabs. Main thread.
struct PairingConfirmation {
    // The texts: the title names the machine (upper case in looks that shout, the name keeping
    // its own case), the message the machine and the code it shows.
    static Question question(std::string_view macName, std::string_view code, bool upperCaseTitle);

    // Asks in the window's navigation and waits for the answer. False when the wait is cancelled
    // (the question is withdrawn), when another question replaces it, and when the window goes.
    static asio::awaitable<bool> ask(std::shared_ptr<Navigation> navigation, Question question);
};

} // namespace korvel
