/*
 * A typed ssh destination is checked once, in make(), and the other methods derive their answers
 * from the accepted text. make() trims the ends, then scans the bytes and gives nothing at the
 * first forbidden character. The host and user parts split at the last "@", so a user name may
 * itself contain one.
 */
#include "Vexo/Remote/RemoteHost.h"

#include "Platform/Files/FileSystem.h"
#include "Platform/Text/Text.h"

#include <cstdlib>

#include <unistd.h>

namespace korvel {

namespace {

bool isSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

std::optional<RemoteHost> RemoteHost::make(std::string_view typed)
{
    while (!typed.empty() && isSpace(static_cast<unsigned char>(typed.front()))) {
        typed.remove_prefix(1);
    }
    while (!typed.empty() && isSpace(static_cast<unsigned char>(typed.back()))) {
        typed.remove_suffix(1);
    }
    // Validity is settled before the scan, which recognises characters by their UTF-8 lead bytes.
    if (typed.empty() || typed.front() == '-' || !text::isValidUtf8(typed)) {
        return std::nullopt;
    }
    for (size_t i = 0; i < typed.size(); ++i) {
        auto c = static_cast<unsigned char>(typed[i]);
        if (c < 0x20 || c == 0x7f) {
            return std::nullopt;
        }
        // C1 controls, NEL, no-break and other Unicode spaces and separators.
        if (c == 0xC2 && i + 1 < typed.size()) {
            auto next = static_cast<unsigned char>(typed[i + 1]);
            if (next < 0xA0 || next == 0xA0) {
                return std::nullopt;
            }
        }
        if (c == 0xE2 && i + 2 < typed.size() && static_cast<unsigned char>(typed[i + 1]) == 0x80) {
            auto last = static_cast<unsigned char>(typed[i + 2]);
            // These are U+2000 to U+200A, the line and paragraph separators and U+202F.
            if ((last >= 0x80 && last <= 0x8A) || last == 0xA8 || last == 0xA9 || last == 0xAF) {
                return std::nullopt;
            }
        }
        if (c == 0xE3 && i + 2 < typed.size() && static_cast<unsigned char>(typed[i + 1]) == 0x80
            && static_cast<unsigned char>(typed[i + 2]) == 0x80) {
            // E3 80 80 is U+3000, the ideographic space.
            return std::nullopt;
        }
        if (isSpace(c)) {
            return std::nullopt;
        }
    }
    return RemoteHost{std::string(typed)};
}

std::string RemoteHost::hostName() const
{
    auto at = destination.rfind('@');
    // "ann@box" gives "box", while "ann@" comes back whole.
    if (at == std::string::npos || at + 1 == destination.size()) {
        return destination;
    }
    return destination.substr(at + 1);
}

std::string RemoteHost::userName() const
{
    auto at = destination.rfind('@');
    // "@box" and "ann@" name no user here and fall through to the local account.
    if (at != std::string::npos && at > 0 && at + 1 < destination.size()) {
        return destination.substr(0, at);
    }
    if (auto name = files::ownerName(::getuid()); !name.empty()) {
        return name;
    }
    const char* user = std::getenv("USER");
    return user ? user : "";
}

std::vector<std::string> RemoteHost::recentHosts(const std::vector<std::string>& previous) const
{
    std::vector<std::string> out{destination};
    for (const auto& entry : previous) {
        // This host takes one of the five places, leaving four for earlier ones.
        if (out.size() == 5) {
            break;
        }
        if (entry != destination) {
            out.push_back(entry);
        }
    }
    return out;
}

} // namespace korvel
