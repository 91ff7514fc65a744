#pragma once

#include <string>
#include <string_view>

namespace korvel {

// One entry of a folder, identified by its path.
struct FileItem {
    std::string path;
    bool isFolder = false; // a link to a folder counts as one
    bool operator==(const FileItem&) const = default;
};

// The last non-empty "/"-separated name of a path; empty for "/" and the empty path.
std::string_view fileName(std::string_view path);

} // namespace korvel
