#include "VexoDockTile/DesktopEntry.h"

#include "Platform/Paths/Paths.h"
#include "Platform/Text/Text.h"

namespace korvel {

std::string DesktopEntry::execValue(const std::filesystem::path& executable)
{
    // Always quoted, so no part of the path is ever read as a field code or shell word.
    return text::desktopExecArgument(executable.string(), true) + " %F";
}

std::string DesktopEntry::text(const std::filesystem::path& executable)
{
    std::string icon(paths::bundleIdentifier());
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.5\n"
           "Name=Korvel\n"
           "GenericName=Terminal\n"
           "Icon=" + icon + "\n"
           "TryExec=" + text::desktopEntryString(executable.string()) + "\n"
           "Exec=" + execValue(executable) + "\n"
           "Terminal=false\n"
           "StartupNotify=true\n"
           "Categories=System;TerminalEmulator;\n";
}

} // namespace korvel
