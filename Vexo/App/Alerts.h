#pragma once

#include "Vexo/Workspace/CloseQuestion.h"

#include <string>
#include <vector>

namespace korvel {

// An alert shown on a window: a title, an informative text and its buttons, first to last (the
// first is the default one). All texts are plain text.
struct Alert {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    bool operator==(const Alert&) const = default;
};

namespace Alerts {

// Names joined as a list for a sentence: "a", "a and b", "a, b and c".
std::string conjunctionList(const std::vector<std::string>& names);

// Whether the question is about remote tabs, which gives it a third button (detach).
bool involvesRemoteTabs(const CloseQuestion& question);
// The alert of a close or quit question; `displayName` is the application's name for the quit title.
Alert close(const CloseQuestion& question, const std::string& displayName);
// The button that ended the alert (its index; anything else, such as the window going, is cancel).
CloseAnswer closeAnswer(const CloseQuestion& question, int button);

Alert trashConfirmation(const std::string& itemName);
// The in-window form: the title in capitals, the item's name as it is written.
std::string upperCasedTrashTitle(const std::string& itemName);
// The catalog text of `key` with `name` as its argument, in capitals but for the name.
std::string upperCasedExceptName(std::string_view key, std::string_view name);
Alert trashFailure(const std::string& itemName);
Alert startFailure();
// No file manager on the desktop to show an item in.
Alert noFileManager(const std::string& itemName);

} // namespace Alerts

} // namespace korvel
