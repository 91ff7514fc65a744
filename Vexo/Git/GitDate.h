#pragma once

#include <chrono>

namespace korvel {

// A commit's or stash's committer date.
using GitDate = std::chrono::system_clock::time_point;

} // namespace korvel
