#pragma once

#include "Vexo/Git/ItemGit.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvel {

struct Inspection;

// The facts of one file or folder for the inspector. Some are completed later by the inspector:
// a folder's total size, a thumbnail, the git facts.
struct InspectedItem {
    using Date = std::chrono::system_clock::time_point;

    struct Preview {
        enum class Kind { image, items, text };
        Kind kind = Kind::text;
        std::string image;              // PNG data
        std::vector<std::string> items; // a folder's first names
        std::string text;               // the first lines of a text file

        static Preview makeImage(std::string png) { return Preview{Kind::image, std::move(png), {}, {}}; }
        static Preview makeItems(std::vector<std::string> names) { return Preview{Kind::items, {}, std::move(names), {}}; }
        static Preview makeText(std::string text) { return Preview{Kind::text, {}, {}, std::move(text)}; }
        bool operator==(const Preview&) const = default;
    };

    std::string path;  // as asked for, links not resolved
    bool isFolder = false;
    std::string kind;  // localized type description; may be empty
    std::optional<int64_t> size;
    std::optional<int64_t> itemCount;
    std::optional<Date> created;
    std::optional<Date> modified;
    std::string permissions; // "rwxr-xr-x"
    std::string owner;
    std::optional<Preview> preview;
    std::optional<ItemGit> git;

    // A fresh reading that keeps the slow facts (size, preview, git) of the previous reading of the
    // same path until they are read again.
    InspectedItem carryingOver(const std::optional<Inspection>& previous) const;

    bool operator==(const InspectedItem&) const = default;
};

// The preview text of a file's first bytes: nothing for a 0 byte or bytes that are not UTF-8
// (a cut multi-byte character at the end is dropped); else the first 12 lines.
std::optional<std::string> textPreview(std::string_view bytes);

// "rwxr-xr-x" of the nine permission bits; set-ID and sticky bits leave no mark.
std::string permissionsText(uint32_t mode);

} // namespace korvel
