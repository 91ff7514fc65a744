#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace korvel {

// The desktop entry file of the user's default application for a MIME type, as the desktop's own
// lookup (GIO) finds it by the freedesktop MIME applications specification: the user's and the
// system's mimeapps.list files (desktop-specific ones included), then the installed associations.
// Only applications that are installed count.
std::optional<std::filesystem::path> defaultApplication(const std::string& mimeType);

} // namespace korvel
