/*
 * Turns a command line into a request, the request into bytes, and bytes back into a request. Both
 * ways in, fromArguments and decode, pass their paths through the same limits and yield an open
 * with at least one path or a reopen with none.
 */
#include "Vexo/App/InstanceRequest.h"

#include "Platform/Log/Logger.h"

#include <filesystem>

namespace korvel {

namespace {
const Logger log{"InstanceRequest"};

// Keeps the paths a request may open: none longer than the limit, at most the first few.
void bound(std::vector<std::string>& paths)
{
    // Overlong paths go before the count is cut, so they take no place: of 17 paths with one too
    // long, the other 16 all remain.
    size_t before = paths.size();
    std::erase_if(paths, [](const std::string& path) { return path.size() > InstanceRequest::maxPathBytes; });
    if (paths.size() != before)
        log.error("Left out {} paths of an open request that were longer than {} bytes", before - paths.size(),
                  InstanceRequest::maxPathBytes);
    if (paths.size() > InstanceRequest::maxPaths) {
        log.error("An open request named {} paths; opening only the first {}", paths.size(), InstanceRequest::maxPaths);
        paths.resize(InstanceRequest::maxPaths);
    }
}
constexpr std::string_view magic = "korvel-instance-1";
constexpr std::string_view openKind = "open";
constexpr std::string_view reopenKind = "reopen";
} // namespace

InstanceRequest InstanceRequest::fromArguments(const std::vector<std::string>& arguments, const std::string& workingDirectory)
{
    InstanceRequest request;
    for (const auto& argument : arguments) {
        if (argument.empty())
            continue;
        std::filesystem::path path(argument);
        if (path.is_relative())
            path = std::filesystem::path(workingDirectory) / path;
        // Purely textual: "../b" against "/home/me/a" gives "/home/me/b" without looking at the
        // disk, so the path need not exist.
        request.paths.push_back(path.lexically_normal().string());
    }
    bound(request.paths);
    // Decided after the limits are applied: if every path was too long, the request becomes a
    // reopen.
    request.kind = request.paths.empty() ? Kind::reopen : Kind::open;
    return request;
}

std::string InstanceRequest::encoded() const
{
    // An open of "/a" takes 26 bytes: 17 + 1 for the magic, 4 + 1 for the kind and 2 + 1 for the
    // path.
    std::string bytes;
    auto field = [&](std::string_view text) {
        bytes.append(text);
        bytes.push_back('\0');
    };
    field(magic);
    field(kind == Kind::open ? openKind : reopenKind);
    for (const auto& path : paths)
        field(path);
    return bytes;
}

std::optional<InstanceRequest> InstanceRequest::decode(std::string_view bytes)
{
    // These views point into the caller's bytes; the paths are copied into the request further
    // down.
    std::vector<std::string_view> fields;
    while (!bytes.empty()) {
        auto end = bytes.find('\0');
        if (end == std::string_view::npos)
            return std::nullopt;
        fields.push_back(bytes.substr(0, end));
        bytes.remove_prefix(end + 1);
    }
    if (fields.size() < 2 || fields[0] != magic)
        return std::nullopt;
    InstanceRequest request;
    if (fields[1] == openKind)
        request.kind = Kind::open;
    else if (fields[1] == reopenKind)
        request.kind = Kind::reopen;
    else
        return std::nullopt;
    for (size_t i = 2; i < fields.size(); ++i) {
        if (fields[i].empty() || fields[i].front() != '/')
            return std::nullopt;
        request.paths.emplace_back(fields[i]);
    }
    if (request.kind == Kind::open ? request.paths.empty() : !request.paths.empty())
        return std::nullopt;
    bound(request.paths);
    // Catches an open whose paths were all dropped just above; the check before it sees the paths
    // as sent.
    if (request.kind == Kind::open && request.paths.empty())
        return std::nullopt;
    return request;
}

} // namespace korvel
