#include "Vexo/TerminalView/LinkPolicy.h"

#include "Vexo/Session/LinkDetection.h"

#include <array>
#include <cctype>
#include <string>

namespace korvel {

bool isOpenableLink(std::string_view url)
{
    // No file URLs: a local file opens in a file tab, and another host's file is nothing to open.
    static constexpr std::array<std::string_view, 4> schemes{"http", "https", "mailto", "ftp"};
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return false;
    }
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F) {
            return false;
        }
    }
    if (hasHiddenControls(url)) {
        return false;
    }
    std::string scheme;
    for (char c : url.substr(0, colon)) {
        scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    for (auto allowed : schemes) {
        if (scheme == allowed) {
            // A web or ftp link needs a host; mailto takes what follows as it is.
            if (scheme == "mailto") {
                return url.size() > colon + 1;
            }
            return url.substr(colon + 1).starts_with("//") && url.size() > colon + 3;
        }
    }
    return false;
}

} // namespace korvel
