#pragma once

#include "Platform/Log/Error.h"

#include <cstdint>
#include <string_view>

namespace korvel {

enum class GitErrorCase { failed, launching, readingOutput, timedOut };

std::string_view errorTypeName(GitErrorCase);
std::string_view errorCaseName(GitErrorCase);

// The error of every operation that runs git.
class GitError : public TypedError<GitErrorCase> {
public:
    explicit GitError(GitErrorCase code, std::int32_t exitStatus = 0);

    static GitError failed(std::int32_t exitStatus) { return GitError(GitErrorCase::failed, exitStatus); }

    // git's exit status (the signal number when a signal ended it, -1 when none was received);
    // meaningful for `failed` only.
    std::int32_t exitStatus() const { return exitStatus_; }

    bool operator==(const GitError& other) const
    {
        return code() == other.code() && (code() != GitErrorCase::failed || exitStatus_ == other.exitStatus_);
    }

private:
    std::int32_t exitStatus_;
};

} // namespace korvel
