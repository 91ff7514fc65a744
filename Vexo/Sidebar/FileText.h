#pragma once

#include "Vexo/Configuration/Theme.h"

#include "Platform/Runtime/UUID.h"
#include "Platform/UI/TextViewer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class Workspace;

// The text of a file tab: a read-only viewer with line numbers and the file search's matches as
// highlights, in the look's terminal font at a fixed line height, glowing in the CRT look. One per
// file tab, kept by the workspace, so scroll position, selection and highlights survive the tab
// being hidden. Main thread only.
class FileText {
public:
    FileText();

    // Shows the text with its line starts (UTF-16 offsets) under the theme. The same text and
    // theme change nothing; a new theme keeps the scroll position and the selection.
    void update(const std::string& text, const std::vector<int64_t>& lineStarts, const Theme& theme);
    // Stores the matches; a newly selected match scrolls into view, an unchanged selection never
    // moves the reader.
    void showMatches(std::vector<int64_t> starts, int64_t length, std::optional<int64_t> selectedStart);

    // The platform view's handle (what takes the keyboard).
    const std::shared_ptr<ui::TextViewerHandle>& textView() const { return textView_; }
    const std::optional<Theme>& shownTheme() const { return shownTheme_; }

    // The fixed line height: the font size × 11/9 rounded in the CRT look, else the theme's row height.
    static double lineHeight(const Theme& theme);
    static ui::TextViewerStyle style(const Theme& theme);

private:
    std::shared_ptr<ui::TextViewerHandle> textView_;
    std::optional<Theme> shownTheme_;
};

// The tab's file text, made on first use and kept in the workspace until the tab goes.
std::shared_ptr<FileText> fileText(Workspace& workspace, const UUID& tab);

} // namespace korvel
