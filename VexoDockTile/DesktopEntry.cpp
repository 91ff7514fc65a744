#include "VexoDockTile/DesktopEntry.h"

#include "Platform/Paths/Paths.h"

namespace korvel {
namespace {

// A value of type string: backslash and the control characters as escapes.
std::string escapedString(std::string_view value)
{
    std::string escaped;
    for (char c : value) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

} // namespace

std::string DesktopEntry::execValue(const std::filesystem::path& executable)
{
    // Always quoted; inside quotes ", `, $ and \ take a backslash, and % is doubled everywhere.
    std::string argument = "\"";
    for (char c : executable.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            argument += '\\';
        if (c == '%')
            argument += '%';
        argument += c;
    }
    argument += '"';
    return escapedString(argument) + " %F";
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
           "TryExec=" + escapedString(executable.string()) + "\n"
           "Exec=" + execValue(executable) + "\n"
           "Terminal=false\n"
           "StartupNotify=true\n"
           "Categories=System;TerminalEmulator;\n";
}

} // namespace korvel
