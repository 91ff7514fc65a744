#pragma once

// Hashing over all fields, in field order, for the git values that tabs and sets hold.

#include "Vexo/Git/GitBranches.h"
#include "Vexo/Git/GitChange.h"
#include "Vexo/Git/GitCommit.h"
#include "Vexo/Git/GitPaths.h"
#include "Vexo/Git/GitRepository.h"
#include "Vexo/Git/GitStash.h"
#include "Vexo/Git/GitWorktree.h"
#include "Vexo/Git/ItemGit.h"

#include <cstddef>
#include <functional>

namespace korvel::githash {

inline void combine(std::size_t& seed, std::size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

template<class T>
void add(std::size_t& seed, const T& value)
{
    combine(seed, std::hash<T>{}(value));
}

template<class T>
void add(std::size_t& seed, const std::vector<T>& values)
{
    combine(seed, values.size());
    for (const auto& value : values)
        add(seed, value);
}

template<class T>
void add(std::size_t& seed, const std::optional<T>& value)
{
    combine(seed, value.has_value());
    if (value)
        add(seed, *value);
}

inline void add(std::size_t& seed, const GitDate& date)
{
    combine(seed, std::hash<GitDate::rep>{}(date.time_since_epoch().count()));
}

template<class... Fields>
std::size_t of(const Fields&... fields)
{
    std::size_t seed = 0;
    (add(seed, fields), ...);
    return seed;
}

} // namespace korvel::githash

template<>
struct std::hash<korvel::GitChange> {
    std::size_t operator()(const korvel::GitChange& c) const noexcept { return korvel::githash::of(c.path, c.mark); }
};

template<>
struct std::hash<korvel::GitRepository> {
    std::size_t operator()(const korvel::GitRepository& r) const noexcept
    {
        return korvel::githash::of(r.root, r.branch, r.upstream, r.hasCommits, r.staged, r.unstaged, r.untracked);
    }
};

template<>
struct std::hash<korvel::GitCommit> {
    std::size_t operator()(const korvel::GitCommit& c) const noexcept
    {
        return korvel::githash::of(c.hash, c.subject, c.author, c.date);
    }
};

template<>
struct std::hash<korvel::GitBranches> {
    std::size_t operator()(const korvel::GitBranches& b) const noexcept
    {
        return korvel::githash::of(b.local, b.remote, b.current);
    }
};

template<>
struct std::hash<korvel::GitStash> {
    std::size_t operator()(const korvel::GitStash& s) const noexcept
    {
        return korvel::githash::of(s.ref, s.message, s.branch, s.date);
    }
};

template<>
struct std::hash<korvel::GitWorktree> {
    std::size_t operator()(const korvel::GitWorktree& w) const noexcept { return korvel::githash::of(w.path, w.branch); }
};

template<>
struct std::hash<korvel::ItemGit::Commit> {
    std::size_t operator()(const korvel::ItemGit::Commit& c) const noexcept
    {
        return korvel::githash::of(c.subject, c.hash, c.date);
    }
};

template<>
struct std::hash<korvel::ItemGit> {
    std::size_t operator()(const korvel::ItemGit& i) const noexcept
    {
        return korvel::githash::of(i.branch, i.change, i.changedCount, i.commit);
    }
};
