#pragma once

#include "Vexo/Configuration/Theme.h"
#include "Vexo/Files/FileTree.h"
#include "Vexo/TerminalView/PathMenuItem.h"

#include "Platform/UI/Views.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace korvel {

// The sidebar's list of the tab's folder: one row per visible item of the tree, folders that the
// user opened showing their items indented below them. It decides nothing about files: every
// action goes, with the row's item, to the owner's closures.
struct FilesPane {
    struct Content {
        bool hasDirectory = false;
        // Shared, not copied: a folder of many thousand entries costs nothing to pass along.
        std::shared_ptr<const FileTree> tree;
        bool showsHidden = false;
        std::function<void(const FileItem&)> onSelect;
        std::function<void(const FileItem&)> onOpen;
        std::function<void(const FileItem&)> onToggle;
        std::function<std::vector<PathMenuItem>(const FileItem&)> menuItems;
    };

    Content content;

    ui::View body(const Theme& theme) const;
    // Reads the theme from the environment.
    ui::View view() const;
};

// One row of the files pane. Keeps only whether the pointer is over it.
struct FileRow {
    FileTree::Row row;
    bool isSelected = false;
    std::function<void()> onSelect;
    std::function<void()> onOpen;
    std::function<void()> onToggle;
    std::function<std::vector<PathMenuItem>()> menuItems;

    // `menu`: the row's context menu, made once per row rather than on every hover change.
    ui::View body(const Theme& theme, bool isHovered, std::vector<ui::MenuItem> menu) const;
    // Reads the theme from the environment.
    ui::View view() const;

    // The row's name: the last path component, with "/" after a folder in the CRT look.
    std::string name(const Theme& theme) const;
    // The colour of the name and the file icon.
    ThemeColor textColour(const Theme& theme) const;
    // The git badge of the minimal-named looks ("!" / "[M]" ...); none for ignored or no state.
    std::optional<std::string> badgeText(const Theme& theme) const;
};

} // namespace korvel
