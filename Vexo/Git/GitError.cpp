#include "Vexo/Git/GitError.h"

#include <string>

namespace korvel {

std::string_view errorTypeName(GitErrorCase)
{
    return "GitError";
}

std::string_view errorCaseName(GitErrorCase code)
{
    switch (code) {
    case GitErrorCase::failed: return "failed";
    case GitErrorCase::launching: return "launching";
    case GitErrorCase::readingOutput: return "readingOutput";
    case GitErrorCase::timedOut: return "timedOut";
    }
    return "failed";
}

GitError::GitError(GitErrorCase code, std::int32_t exitStatus)
    : TypedError<GitErrorCase>(code, code == GitErrorCase::failed ? "exit status " + std::to_string(exitStatus) : std::string()),
      exitStatus_(code == GitErrorCase::failed ? exitStatus : 0)
{
}

} // namespace korvel
