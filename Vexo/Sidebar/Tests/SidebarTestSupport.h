#pragma once

#include "Vexo/Configuration/Theme.h"
#include "Vexo/Files/FileTree.h"

#include "Platform/UI/ViewHost.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace korvel::sidebartest {

// The five looks (dark), named as the configuration names them.
struct Look {
    std::string name;
    Theme theme;
};
const std::vector<Look>& looks();
const Theme& look(const std::string& name);

// A host laid out at `size` with the theme in its environment (the layer's fixed text measures).
// With an executor, the views' tasks run on it from the first update.
std::unique_ptr<ui::ViewHost> host(std::function<ui::View()> make, const Theme& theme, ui::Size size,
                                   std::optional<asio::any_io_executor> executor = std::nullopt);

// Draws the view with the toolkit's painter (offscreen) into test-output/sidebar/<name>.png, for a
// person to look over.
void savePicture(const ui::View& view, const Theme& theme, ui::Size size, const std::string& name);

// The tree of a real folder as the workspace lists it: the root and the open folders read from disk.
FileTree listedTree(const std::filesystem::path& root, const std::set<std::string>& expanded = {});

// A click of the pointer at the element's centre, as the user makes it.
void click(ui::ViewHost& host, ui::Element* element, int count = 1);

// The foreground colour a text element draws with.
ui::Color foregroundOf(const ui::Element* element);
// Every element of the host (in building order).
std::vector<ui::Element*> allElements(const ui::ViewHost& host);

} // namespace korvel::sidebartest
