#pragma once

#include "Vexo/Configuration/Theme.h"
#include "Vexo/Files/FileContents.h"
#include "Vexo/Workspace/FileSearch.h"
#include "Vexo/Workspace/Tab.h"

#include "Platform/UI/Views.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvel {

class FileText;
class Workspace;

// The strip over a file tab's text: the path, the line count and size, open and reveal.
struct FileStrip {
    std::string path;
    // The tab's contents while the strip is built (none before the first read); not kept.
    const FileContents* contents = nullptr;
    std::function<void()> onOpen;
    std::function<void()> onReveal;

    // "12 lines · 1.23 KB", the size alone, or nothing.
    std::string details() const;
    // False while the file is gone and its size unknown.
    bool canAct() const;
    ui::View body(const Theme& theme) const;
};

// Feeds the tab's file text its text, line starts, theme and the search's matches (none clears
// them), and places it.
struct FileTextHost {
    std::shared_ptr<FileText> view;
    const FileContents::Text* text = nullptr;
    std::optional<FileSearch> search;
    ui::View body(const Theme& theme) const;
};

// A file tab: the strip over the file's text with the window's find bar in its top trailing
// corner, or a message when the file cannot be shown. While it is on screen it keeps the tab's
// contents current through the workspace.
struct WindowFileTab {
    Tab tab;
    std::string path;
    std::shared_ptr<Workspace> workspace;
    // The window's find bar, bound to the window's find text.
    ui::View findBar;
    // Gives the keyboard to the text when the tab comes on screen.
    std::function<void()> focusText;

    ui::View body(const Theme& theme) const;
    // Reads the theme from the environment.
    ui::View view() const;
};

} // namespace korvel
