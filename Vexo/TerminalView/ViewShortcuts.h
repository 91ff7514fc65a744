#pragma once

#include <optional>

namespace korvel {

// The commands the terminal view answers to from the keyboard. The macOS design's Command
// shortcuts are Ctrl+Shift ones here; a bare Ctrl+letter is never taken (it belongs to the
// program in the terminal).
enum class ViewCommand { copy, paste, selectAll, jumpToPreviousCommand, jumpToNextCommand };

// qtKey is a Qt::Key value, modifiers Qt::KeyboardModifiers bits (the keypad bit is ignored).
std::optional<ViewCommand> viewCommand(int qtKey, unsigned modifiers);

} // namespace korvel
