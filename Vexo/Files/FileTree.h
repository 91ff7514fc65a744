#pragma once

#include "Vexo/Files/FileItem.h"
#include "Vexo/Git/GitPaths.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvel {

// The files pane's tree of a tab's working directory: stored listings, open folders, the
// repository's path states and the selection.
struct FileTree {
    struct Row {
        FileItem item;
        int depth = 0;
        bool isExpanded = false;
        std::optional<GitPaths::State> git;
        bool isHidden = false;
        bool operator==(const Row&) const = default;
    };

    std::string root;
    std::set<std::string> expandedFolders;
    std::map<std::string, std::vector<FileItem>> items; // folder path to its listing, in display order
    std::optional<std::string> repositoryRoot;           // without a trailing "/"
    GitPaths gitPaths;
    std::optional<std::string> selectedPath;

    explicit FileTree(std::string root = {}) : root(std::move(root)) {}

    // Stores a folder's listing without ".git", folders first, then in the file browser's order;
    // no listing forgets the folder's listing and closes it.
    void setItems(std::optional<std::vector<FileItem>> listing, const std::string& folder);
    // The visible rows of folder and of every open folder below it, depth first.
    std::vector<Row> rows(const std::string& folder, int depth, bool showsHidden) const;

    bool operator==(const FileTree&) const = default;

private:
    void appendRows(const std::string& folder, int depth, bool showsHidden, std::vector<Row>& out) const;
};

} // namespace korvel
