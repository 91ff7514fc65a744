#pragma once

#include "Vexo/Files/InspectedItem.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace korvel {

// What a tab's inspector holds: an item that was found, or the path of one that is missing.
struct Inspection {
    std::variant<InspectedItem, std::string> value; // the item, or the missing path

    static Inspection found(InspectedItem item) { return Inspection{std::move(item)}; }
    static Inspection missing(std::string path) { return Inspection{std::move(path)}; }

    const InspectedItem* item() const { return std::get_if<InspectedItem>(&value); }
    bool isMissing() const { return std::holds_alternative<std::string>(value); }
    const std::string& path() const;
    // The inspector header's text: relative to root when inside it, "~" form inside home.
    std::string displayPath(const std::optional<std::string>& root, std::string_view home) const;

    bool operator==(const Inspection&) const = default;
};

} // namespace korvel
