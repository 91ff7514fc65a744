#include "Vexo/Controls/AboutCredits.h"

#include "Platform/Text/Text.h"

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
    // The VT engine is Korvel's own: its credit names it, not a library Korvel does not ship.
    {"Korvel VT engine", "about.credits.libghosttyVt", "KorvelVT-LICENSE"},
};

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
        if (file.bad() || !text::isValidUtf8(text)) {
            continue;
        }
        out.push_back({item.name, std::string_view(item.detailKey) == "about.credits.font" ? font : engine, std::move(text)});
    }
    return out;
}

ui::AttributedString attributedString(const std::vector<Entry>& entries, ui::Color label, ui::Color secondaryLabel)
{
    auto font = ui::Font::system(smallSystemFontSize);
    auto name = ui::TextAttributes().withFont(font.weighted(ui::FontWeight::bold)).withForeground(label);
    auto detail = ui::TextAttributes().withFont(font).withForeground(label);
    auto licence = ui::TextAttributes().withFont(font).withForeground(secondaryLabel);
    ui::AttributedString text;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) {
            text.append("\n\n");
        }
        text.append(entries[i].name + "\n", name);
        text.append(entries[i].detail + "\n\n", detail);
        text.append(entries[i].licence, licence);
    }
    return text;
}

} // namespace korvel::AboutCredits
