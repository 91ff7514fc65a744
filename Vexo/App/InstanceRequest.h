#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// What a second start of the program asks of the running one: open folders and files (absolute
// paths), or come forward (reopen) when it was started with nothing to open.
struct InstanceRequest {
    // One request opens at most this many tabs; a longer path than the system's own limit names
    // nothing that can be opened. Both are cut where a request enters, with a log line.
    static constexpr size_t maxPaths = 16;
    static constexpr size_t maxPathBytes = 4096;

    enum class Kind { open, reopen };
    Kind kind = Kind::reopen;
    std::vector<std::string> paths;
    bool operator==(const InstanceRequest&) const = default;

    // The request of a command line: its paths made absolute against `workingDirectory`, within
    // the bounds above.
    static InstanceRequest fromArguments(const std::vector<std::string>& arguments, const std::string& workingDirectory);

    // The bytes on the socket: a magic, the kind and each path, every field ending in NUL. Paths
    // cannot hold NUL, so no quoting is needed.
    std::string encoded() const;
    // None for anything malformed: a wrong magic or kind, an unterminated field, a relative path,
    // or paths on a reopen. Paths beyond the bounds above are dropped; an open left with none is
    // none.
    static std::optional<InstanceRequest> decode(std::string_view bytes);
};

} // namespace korvel
