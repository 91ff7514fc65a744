#pragma once
// The system clipboard as text.
#include <string>

namespace korvel::qt {

// `primarySelection`: the selection a middle click pastes, where the system has one.
void setClipboardText(const std::string& text, bool primarySelection = false);
std::string clipboardText();

}  // namespace korvel::qt
