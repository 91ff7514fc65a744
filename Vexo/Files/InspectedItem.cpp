#include "Vexo/Files/InspectedItem.h"
#include "Vexo/Files/Inspection.h"

#include "Platform/Text/Text.h"

#include <cstring>

namespace korvel {

InspectedItem InspectedItem::carryingOver(const std::optional<Inspection>& previous) const {
    if (!previous) return *this;
    const auto* old = previous->item();
    if (old == nullptr || old->path != path) return *this;
    InspectedItem result = *this;
    if (!result.size) result.size = old->size;
    if (!result.preview) result.preview = old->preview;
    result.git = old->git;
    return result;
}

const std::string& Inspection::path() const {
    if (const auto* found = item()) return found->path;
    return std::get<std::string>(value);
}

std::string Inspection::displayPath(const std::optional<std::string>& root, std::string_view home) const {
    const std::string& p = path();
    if (root) {
        const std::string prefix = *root + "/";
        if (p.starts_with(prefix)) return p.substr(prefix.size());
    }
    if (p == home) return "~";
    if (p.starts_with(std::string(home) + "/")) return "~" + p.substr(home.size());
    return p;
}

std::optional<std::string> textPreview(std::string_view bytes) {
    if (std::memchr(bytes.data(), 0, bytes.size()) != nullptr) return std::nullopt;
    std::optional<std::string_view> decoded;
    // A read that stopped inside a multi-byte character still decodes without it.
    for (size_t drop = 0; drop <= 3; ++drop) {
        const auto part = bytes.substr(0, bytes.size() >= drop ? bytes.size() - drop : 0);
        if (text::isValidUtf8(part)) {
            decoded = part;
            break;
        }
    }
    if (!decoded) return std::nullopt;
    // Lines end at line feeds that are characters of their own; a CR LF pair is one character
    // and does not split.
    std::string_view rest = *decoded;
    size_t end = 0;
    int lines = 1;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '\n' && (i == 0 || rest[i - 1] != '\r')) {
            if (lines == 12) {
                return std::string(rest.substr(0, i));
            }
            ++lines;
        }
        end = i + 1;
    }
    return std::string(rest.substr(0, end));
}

std::string permissionsText(uint32_t mode) {
    std::string text = "rwxrwxrwx";
    for (int bit = 8; bit >= 0; --bit) {
        if ((mode & (1u << bit)) == 0) text[static_cast<size_t>(8 - bit)] = '-';
    }
    return text;
}

} // namespace korvel
