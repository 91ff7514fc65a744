#pragma once

#include "Vexo/Git/GitDate.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// The git facts of one item, for the inspector.
struct ItemGit {
    enum class Change { modified, staged, untracked };

    struct Commit {
        std::string subject;
        std::string hash;
        GitDate date;

        // Reads the last-commit output: hash, NUL, committer seconds, NUL, subject.
        static std::optional<Commit> parse(std::string_view text);
        bool operator==(const Commit&) const = default;
    };

    std::string branch;
    std::optional<Change> change;
    int changedCount = 0;
    std::optional<Commit> commit;

    // The item status output (porcelain v2 with --branch) and the last-commit output; nothing
    // when the status has no branch header.
    static std::optional<ItemGit> parse(std::string_view status, std::string_view commit);

    bool operator==(const ItemGit&) const = default;
};

} // namespace korvel
