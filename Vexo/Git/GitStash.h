#pragma once

#include "Vexo/Git/GitDate.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

struct GitStash {
    std::string ref; // the reflog selector, such as stash@{0}
    std::string message;
    std::optional<std::string> branch;
    GitDate date;

    // Reads `git stash list -z --format=%gd%x1f%ct%x1f%gs`; odd records are skipped.
    static std::vector<GitStash> parse(std::string_view output);

    bool operator==(const GitStash&) const = default;
};

} // namespace korvel
