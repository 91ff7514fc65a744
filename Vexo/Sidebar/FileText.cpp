/*
 * Feeds a file's text, line starts and search matches to a platform text viewer and turns the
 * theme into that viewer's style. update() skips work when nothing it shows has changed, and
 * fileText() gives each tab one lasting instance from the workspace's map.
 */
#include "Vexo/Sidebar/FileText.h"

#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/Workspace/Workspace.h"

#include "Platform/Runtime/Executors.h"

#include <cmath>

namespace korvel {

FileText::FileText() : textView_(std::make_shared<ui::TextViewerHandle>()) {}

double FileText::lineHeight(const Theme& theme)
{
    // A CRT font size of 13 gives 15.89, so lines are 16 high.
    if (theme.isCRT) return std::round(theme.terminalFont.size * 11.0 / 9.0);
    return theme.terminalFont.lineHeight;
}

ui::TextViewerStyle FileText::style(const Theme& theme)
{
    ui::TextViewerStyle style;
    const auto& font = theme.terminalFont;
    style.font = font.family.empty() ? ui::Font::monospacedSystem(font.size) : ui::Font::custom(font.family, font.size);
    style.font.monospaced = true;
    style.lineHeight = lineHeight(theme);
    style.text = uiColor(theme.terminalText);
    style.lineNumbers = uiColor(theme.terminalTextMuted);
    style.selection = uiColor(theme.terminalSelection);
    style.match = uiColor(theme.searchMatch);
    style.selectedMatch = uiColor(theme.searchMatchSelected);
    return style;
}

void FileText::update(const std::string& text, const std::vector<int64_t>& lineStarts, const Theme& theme)
{
    // No theme is stored before the first call, so that call always goes through, even with empty
    // text. The text is compared last, after the theme and the line starts.
    if (shownTheme_ == theme && textView_->lineStarts() == lineStarts && textView_->text() == text) return;
    textView_->update(text, lineStarts, style(theme));
    textView_->applyGlow(glowEffects(theme));
    shownTheme_ = theme;
}

void FileText::showMatches(std::vector<int64_t> starts, int64_t length, std::optional<int64_t> selectedStart)
{
    textView_->showMatches(std::move(starts), length, selectedStart);
}

std::shared_ptr<FileText> fileText(Workspace& workspace, const UUID& tab)
{
    // Looking up an unknown tab inserts an empty slot, which the next line fills through the
    // reference.
    auto& slot = workspace.fileTexts[tab];
    if (!slot) slot = std::make_shared<FileText>();
    return slot;
}

} // namespace korvel
