#include "Vexo/Controls/AboutCredits.h"

#include <fstream>
#include <iterator>

namespace korvel::AboutCredits {

namespace {

struct Item {
    const char* name;
    const char* detailKey;
    const char* resource;
};

constexpr Item items[] = {
    {"JetBrains Mono", "about.credits.font", "JetBrainsMono-OFL"},
    {"Pixelify Sans", "about.credits.font", "PixelifySans-OFL"},
    {"IBM Plex Mono", "about.credits.font", "IBMPlexMono-OFL"},
    {"VT323", "about.credits.font", "VT323-OFL"},
    {"libghostty-vt", "about.credits.libghosttyVt", "libghostty-vt-LICENSE"},
};

bool isValidUtf8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        char32_t point = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            point = (point << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and points past U+10FFFF are not UTF-8.
        static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < smallest[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) {
            return false;
        }
        i += length;
    }
    return true;
}

} // namespace

std::vector<Entry> entries(const std::filesystem::path& folder, const std::function<std::string(std::string_view)>& lookup)
{
    std::string font = lookup("about.credits.font");
    std::string engine = lookup("about.credits.libghosttyVt");
    std::vector<Entry> out;
    for (const auto& item : items) {
        std::ifstream file(folder / (std::string(item.resource) + ".txt"), std::ios::binary);
        if (!file) {
            continue;
        }
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (file.bad() || !isValidUtf8(text)) {
            continue;
        }
        out.push_back({item.name, std::string_view(item.detailKey) == "about.credits.font" ? font : engine, std::move(text)});
    }
    return out;
}

std::vector<Run> attributedString(const std::vector<Entry>& entries)
{
    std::vector<Run> runs;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) {
            runs.push_back({"\n\n", Style::none});
        }
        runs.push_back({entries[i].name + "\n", Style::name});
        runs.push_back({entries[i].detail + "\n\n", Style::detail});
        runs.push_back({entries[i].licence, Style::licence});
    }
    return runs;
}

} // namespace korvel::AboutCredits
