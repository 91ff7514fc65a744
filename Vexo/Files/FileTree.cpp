#include "Vexo/Files/FileTree.h"

#include "Vexo/Files/LocalizedOrder.h"

#include <algorithm>
#include <numeric>

namespace korvel {

std::string_view fileName(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void FileTree::setItems(std::optional<std::vector<FileItem>> listing, const std::string& folder) {
    if (!listing) {
        items.erase(folder);
        expandedFolders.erase(folder);
        return;
    }
    std::vector<FileItem> kept;
    std::vector<LocalizedOrderKey> keys;
    kept.reserve(listing->size());
    keys.reserve(listing->size());
    for (auto& item : *listing) {
        const auto name = fileName(item.path);
        if (name == ".git") continue;
        keys.emplace_back(name);
        kept.push_back(std::move(item));
    }
    std::vector<size_t> order(kept.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (kept[a].isFolder != kept[b].isFolder) return kept[a].isFolder;
        return keys[a] < keys[b];
    });
    std::vector<FileItem> sorted;
    sorted.reserve(kept.size());
    for (auto index : order) sorted.push_back(std::move(kept[index]));
    items[folder] = std::move(sorted);
}

std::vector<FileTree::Row> FileTree::rows(const std::string& folder, int depth, bool showsHidden) const {
    std::vector<Row> out;
    appendRows(folder, depth, showsHidden, out);
    return out;
}

void FileTree::appendRows(const std::string& folder, int depth, bool showsHidden, std::vector<Row>& out) const {
    const auto listing = items.find(folder);
    if (listing == items.end()) return;
    const std::string prefix = repositoryRoot ? *repositoryRoot + "/" : std::string();
    for (const auto& item : listing->second) {
        std::optional<GitPaths::State> git;
        if (repositoryRoot && item.path.starts_with(prefix)) {
            git = gitPaths.state(std::string_view(item.path).substr(prefix.size()));
        }
        const bool hidden = fileName(item.path).starts_with('.') || git == GitPaths::State::ignored;
        if (hidden && !showsHidden) continue;
        const bool expanded = item.isFolder && expandedFolders.contains(item.path);
        out.push_back(Row{item, depth, expanded, git, hidden});
        if (expanded) appendRows(item.path, depth + 1, showsHidden, out);
    }
}

} // namespace korvel
