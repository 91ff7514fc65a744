#include "Vexo/TerminalView/ViewShortcuts.h"

#include <Qt>

namespace korvel {

std::optional<ViewCommand> viewCommand(int qtKey, unsigned modifiers)
{
    const unsigned relevant = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (relevant != (Qt::ShiftModifier | Qt::ControlModifier)) {
        return std::nullopt;
    }
    switch (qtKey) {
    case Qt::Key_C: return ViewCommand::copy;
    case Qt::Key_V: return ViewCommand::paste;
    case Qt::Key_A: return ViewCommand::selectAll;
    case Qt::Key_Up: return ViewCommand::jumpToPreviousCommand;
    case Qt::Key_Down: return ViewCommand::jumpToNextCommand;
    default: return std::nullopt;
    }
}

} // namespace korvel
