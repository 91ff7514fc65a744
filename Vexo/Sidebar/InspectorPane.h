#pragma once

#include "Vexo/Configuration/Theme.h"
#include "Vexo/Files/Inspection.h"

#include "Platform/UI/Views.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace korvel {

// What the inspector's buttons do; each acts on the selected tab's inspected item.
struct InspectorActions {
    std::function<void()> open;
    std::function<void()> reveal;
    std::function<void()> copyPath;
    std::function<void()> insertPath;
    std::function<void()> changeDirectory;
};

// The inspector of one file or folder: a preview box, its facts, its git state and the actions.
// A pure view: the facts come ready in the inspection, the actions from the owner.
struct InspectorPane {
    std::optional<Inspection> inspection;
    std::optional<std::string> shownPath;
    bool isAtPrompt = false;
    InspectorActions actions;

    ui::View body(const Theme& theme, std::chrono::system_clock::time_point now) const;
    // Reads the theme and the minute clock from the environment.
    ui::View view() const;
};

// The parts of the found state, each drawn in the look.
struct InspectorPreview {
    std::optional<InspectedItem::Preview> preview;
    double height = 104;
    ui::View body(const Theme& theme) const;
    // The preview box's height: the base height grown with the terminal font size.
    double boxHeight(const Theme& theme) const;
};

struct InspectorInfo {
    InspectedItem item;
    double classicRowHeight = 19;
    double classicLabelWidth = 76;
    // The facts as (label, value), in order.
    std::vector<std::pair<std::string, std::string>> facts(std::chrono::system_clock::time_point now) const;
    ui::View body(const Theme& theme, std::chrono::system_clock::time_point now) const;
};

struct InspectorGit {
    ItemGit git;
    bool isFolder = false;
    std::string statusLabel() const;
    // The status of the minimal-named looks, with its mark ("! Modified", "[!] MODIFIED").
    std::string statusText(const Theme& theme) const;
    ui::View body(const Theme& theme, std::chrono::system_clock::time_point now) const;
};

struct InspectorButtons {
    bool isFolder = false;
    bool isAtPrompt = false;
    InspectorActions actions;
    ui::View body(const Theme& theme) const;
};

// A PNG preview as a file the painter can read: written once, by its content, into the user's
// private cache. None when the data is not a PNG image or cannot be stored; the size is the
// image's own.
std::optional<std::pair<std::filesystem::path, ui::Size>> previewImageFile(const std::string& png);

} // namespace korvel
