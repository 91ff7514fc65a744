#include "Vexo/Files/FileContents.h"

#include "Platform/Text/Text.h"

#include <cstring>

namespace korvel {

FileContents::FileContents(std::string_view data) {
    const auto size = static_cast<int64_t>(data.size());
    // The 0-byte test comes first and alone decides; such bytes are never decoded.
    if ((!data.empty() && std::memchr(data.data(), 0, data.size()) != nullptr) || !text::isValidUtf8(data)) {
        value_ = Unreadable{Reason::notText, size};
        return;
    }
    value_ = Text{std::string(data), lineStarts(data), size};
}

FileContents FileContents::unreadable(Reason reason, std::optional<int64_t> size) {
    return FileContents(Unreadable{reason, size});
}

std::vector<int64_t> FileContents::lineStarts(std::string_view text) {
    std::vector<int64_t> starts;
    int64_t offset = 0;
    bool atLineStart = true;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (atLineStart) {
            starts.push_back(offset);
            atLineStart = false;
        }
        size_t length = 1;
        if (lead >= 0xF0) {
            length = 4;
        } else if (lead >= 0xE0) {
            length = 3;
        } else if (lead >= 0xC0) {
            length = 2;
        }
        // Characters outside the Basic Multilingual Plane take two UTF-16 units.
        offset += length == 4 ? 2 : 1;
        if (lead == '\n') {
            atLineStart = true;
        }
        i += length;
    }
    return starts;
}

} // namespace korvel
