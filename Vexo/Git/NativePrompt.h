#pragma once

#include "Vexo/Git/GitWidget.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// What one prompt shows about where the shell stands: its folder and, inside a repository, the git
// widget published for it.
struct NativePrompt {
    std::filesystem::path directory;
    std::optional<GitWidget> git;

    // The folder without a trailing "/", with the home folder written as "~".
    std::string displayDirectory(std::string_view home) const;
    // The prompt line: the folder, then " on " and the branch and " [marks]" when the status is known.
    // Control characters (C0, DEL, C1) are replaced, so the line is safe to write into a terminal.
    std::string text(std::string_view home) const;

    bool operator==(const NativePrompt&) const = default;
};

} // namespace korvel
