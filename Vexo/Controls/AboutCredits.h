#pragma once

#include "Platform/UI/AttributedText.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// The credits of the About panel: the bundled fonts and the terminal engine, with their licences.
namespace AboutCredits {

struct Entry {
    std::string name;
    std::string detail;
    std::string licence;
    bool operator==(const Entry&) const = default;
};

// The entries whose licence file ("<resource>.txt" in `folder`) reads as UTF-8 text, in order;
// the others are left out silently. `lookup` turns a catalog key into its text.
std::vector<Entry> entries(const std::filesystem::path& folder, const std::function<std::string(std::string_view)>& lookup);

// The credits text in the small system font: each name bold in `label`, its detail in `label`, its
// licence in `secondaryLabel`, two line breaks between entries. Every run is plain text: nothing in
// a licence or a name is read as markup.
ui::AttributedString attributedString(const std::vector<Entry>& entries, ui::Color label, ui::Color secondaryLabel);

// The size of the small system font the credits use.
inline constexpr double smallSystemFontSize = 11;

} // namespace AboutCredits

} // namespace korvel
