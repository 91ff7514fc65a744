#pragma once

#include "Vexo/Git/GitDate.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvel {

struct GitCommit {
    std::string hash; // abbreviated
    std::string subject;
    std::string author;
    GitDate date; // committer date

    // Reads `git log -z --format=%h%x1f%an%x1f%ct%x1f%s`; odd records are skipped.
    static std::vector<GitCommit> parse(std::string_view output);

    bool operator==(const GitCommit&) const = default;
};

} // namespace korvel
