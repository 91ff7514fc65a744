#pragma once

#include "Vexo/Workspace/Navigation.h"

#include <asio/awaitable.hpp>

#include <memory>
#include <string>

namespace korvel {

// The four texts of a yes/no question asked inside a window, already localized.
struct QuestionTexts {
    std::string title;
    std::string message;
    std::string confirmTitle;
    std::string cancelTitle;
};

// Puts the question into the window's navigation (answering a pending one with false) and waits
// for its answer: true only for the confirm button; false when it is cancelled, replaced, the
// calling task is cancelled, or the window closes with it pending. Main thread.
asio::awaitable<bool> askInWindow(std::shared_ptr<Navigation> navigation, QuestionTexts texts);

} // namespace korvel
