/*
 * Turns the end of an ssh process into a kind of failure, with a short message where ssh itself
 * failed. fromExit() decides by the exit status and by whether the connection had been made, and
 * takes its message from summary(). name() gives the kinds fixed texts.
 */
#include "Vexo/Remote/RemoteTabFailure.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace korvel {

namespace {

std::string lowered(std::string_view text)
{
    std::string out(text);
    // Taken as unsigned char because tolower is undefined for negative values, which bytes above
    // 127 can be as plain char.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool isBlank(unsigned char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

std::string RemoteTabFailure::summary(std::string_view errorOutput)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Adds the trimmed piece from start to end unless it is blank, so the empty piece between '\r'
    // and '\n' adds no line.
    auto take = [&](size_t end) {
        auto line = errorOutput.substr(start, end - start);
        while (!line.empty() && isBlank(static_cast<unsigned char>(line.front()))) {
            line.remove_prefix(1);
        }
        while (!line.empty() && isBlank(static_cast<unsigned char>(line.back()))) {
            line.remove_suffix(1);
        }
        if (!line.empty()) {
            lines.emplace_back(line);
        }
    };
    for (size_t i = 0; i < errorOutput.size(); ++i) {
        char c = errorOutput[i];
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            take(i);
            start = i + 1;
        }
    }
    // The last line may have no line break after it.
    take(errorOutput.size());
    std::string out;
    size_t first = lines.size() > 3 ? lines.size() - 3 : 0;
    for (size_t i = first; i < lines.size(); ++i) {
        if (!out.empty()) {
            out += '\n';
        }
        out += lines[i];
    }
    return out;
}

RemoteTabFailure RemoteTabFailure::fromExit(int32_t status, std::string_view errorOutput, bool wasConnected)
{
    // 255 is ssh's own status for its failures; other values come from the remote command or from
    // a signal.
    if (status == 255) {
        if (wasConnected) {
            return {Kind::connectionLost};
        }
        auto message = summary(errorOutput);
        // Searches the whole output, not the summary, so a login phrase counts even when more than
        // three lines follow it.
        auto text = lowered(errorOutput);
        static constexpr std::array<std::string_view, 5> loginWords = {
            "permission denied", "host key verification failed", "host key", "agent refused", "too many authentication"};
        for (auto word : loginWords) {
            if (text.find(word) != std::string::npos) {
                return {Kind::loginFailed, message};
            }
        }
        return {Kind::hostUnreachable, message};
    }
    // With no connection made, a status of 0 gives hostClosed, while 1 or 143 gives
    // appNotReachable.
    if (wasConnected || status == 0) {
        return {Kind::hostClosed};
    }
    return {Kind::appNotReachable};
}

std::string_view name(RemoteTabFailure::Kind kind)
{
    using Kind = RemoteTabFailure::Kind;
    // Without a default the compiler can warn when a new kind is left out; the return below covers
    // values outside the enumeration.
    switch (kind) {
    case Kind::hostUnreachable: return "hostUnreachable";
    case Kind::loginFailed: return "loginFailed";
    case Kind::appNotReachable: return "appNotReachable";
    case Kind::attachedElsewhere: return "attachedElsewhere";
    case Kind::connectionLost: return "connectionLost";
    case Kind::hostClosed: return "hostClosed";
    case Kind::keychainUnavailable: return "keychainUnavailable";
    case Kind::hostKeychainUnavailable: return "hostKeychainUnavailable";
    case Kind::pairingForgotten: return "pairingForgotten";
    case Kind::pairingRefused: return "pairingRefused";
    case Kind::pairingPaused: return "pairingPaused";
    case Kind::sessionEnded: return "sessionEnded";
    case Kind::sshNotStarted: return "sshNotStarted";
    }
    return "unknown";
}

} // namespace korvel
