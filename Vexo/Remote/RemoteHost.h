#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// An ssh destination as the user typed it: trimmed, never empty, never starting with "-" (so it
// cannot be read as an option), with no white space, NUL or other control character inside.
struct RemoteHost {
    std::string destination;

    static std::optional<RemoteHost> make(std::string_view typed);
    // The text after the last "@", or the whole destination when nothing follows one.
    std::string hostName() const;
    // The account ssh logs in as: the text before the last "@", or else this machine's user name
    // (an ssh configuration may still name another for the host).
    std::string userName() const;
    // This host first, then the previous entries without it; at most five.
    std::vector<std::string> recentHosts(const std::vector<std::string>& previous) const;

    bool operator==(const RemoteHost&) const = default;
};

} // namespace korvel
