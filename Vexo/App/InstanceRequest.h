#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// What a second start of the program asks of the running one: open folders and files (absolute
// paths), or come forward (reopen) when it was started with nothing to open.
struct InstanceRequest {
    enum class Kind { open, reopen };
    Kind kind = Kind::reopen;
    std::vector<std::string> paths;
    bool operator==(const InstanceRequest&) const = default;

    // The request of a command line: its paths made absolute against `workingDirectory`.
    static InstanceRequest fromArguments(const std::vector<std::string>& arguments, const std::string& workingDirectory);

    // The bytes on the socket: a magic, the kind and each path, every field ending in NUL. Paths
    // cannot hold NUL, so no quoting is needed.
    std::string encoded() const;
    // None for anything malformed: a wrong magic or kind, an unterminated field, a relative path,
    // or paths on a reopen.
    static std::optional<InstanceRequest> decode(std::string_view bytes);
};

} // namespace korvel
