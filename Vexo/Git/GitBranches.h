#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

struct GitBranches {
    std::vector<std::string> local;  // the current branch first, then newest commit first
    std::vector<std::string> remote; // such as origin/main
    std::optional<std::string> current;

    // Reads `git for-each-ref` with the fields HEAD marker, ref name, short name, symref (NUL-separated).
    static GitBranches parse(std::string_view output);

    bool operator==(const GitBranches&) const = default;
};

} // namespace korvel
