#pragma once
// The system clipboard as text.
#include <string>

namespace korvel::qt {

void setClipboardText(const std::string& text);
std::string clipboardText();

}  // namespace korvel::qt
