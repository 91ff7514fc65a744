#pragma once

#include "Vexo/Workspace/Navigation.h"

#include "Platform/UI/Views.h"

#include <memory>

namespace korvel {

// The window's pending yes-or-no question in the shared dialog frame: Cancel (Escape) and Confirm
// (Return, unless the question makes Cancel the default). Answers go through Navigation::answer
// with the question's id, so a button of a question that was replaced answers nothing. Nothing is
// drawn while no question is pending. Reads the theme from the environment.
ui::View WindowQuestionDialog(std::shared_ptr<Navigation> navigation);

} // namespace korvel
