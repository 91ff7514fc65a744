/*
 * Draws one ranked history match as a clickable line. The drawing closure works on its own copy of
 * the row and looks up theme and minute on each build, so colours and age follow the environment.
 * Matched UTF-16 positions are first turned into byte flags and then into styled runs; the
 * surrounding code only picks colours and lays the pieces side by side.
 */
#include "Vexo/Dialogs/HistorySearchRow.h"

#include "Vexo/Controls/ThemeStyle.h"

#include "Platform/Text/Text.h"

#include "Resources/Localized.h"

namespace korvel {

// Offsets count UTF-16 units while the text is UTF-8, so each one is mapped to a byte range. One
// flag per byte makes duplicate or unsorted offsets harmless: they just set the same flags again.
ui::AttributedString HistorySearchRow::emphasised(std::string_view firstLine, const std::vector<int>& offsets)
{
    const size_t units = text::utf16Length(firstLine);
    std::vector<bool> strong(firstLine.size(), false);
    for (int p : offsets) {
        if (p < 0 || size_t(p) >= units) continue;
        size_t begin = text::utf16ToUtf8Offset(firstLine, size_t(p));
        size_t end = text::utf16ToUtf8Offset(firstLine, size_t(p) + 1);
        // A position inside a surrogate pair addresses no whole character.
        if (end <= begin || end > firstLine.size()) continue;
        for (size_t i = begin; i < end; ++i) strong[i] = true;
    }
    const auto emphasis = ui::TextAttributes().withWeight(ui::FontWeight::bold).withUnderline();
    ui::AttributedString text;
    size_t start = 0;
    // Neighbouring bytes with equal flags become one run; the step to i == size flushes the last.
    // For "git log" with offsets 0, 1 and 4 the runs are "gi" strong, "t " plain, "l" strong, "og"
    // plain. An empty line never enters the loop, so strong[0] is not read.
    for (size_t i = 1; i <= firstLine.size(); ++i) {
        if (i == firstLine.size() || strong[i] != strong[start]) {
            text.append(std::string(firstLine.substr(start, i - start)), strong[start] ? emphasis : ui::TextAttributes());
            start = i;
        }
    }
    return text;
}

ui::View HistorySearchRow::view() const
{
    HistorySearchRow row = *this;
    return ui::Dynamic([row](ui::BuildContext& context) {
        const Theme& theme = context.environment<ThemeKey>();
        const auto now = context.environment<NowKey>();
        const bool minimal = !isClassicNamed(theme);
        const bool rounded = isPlainMinimal(theme);
        // Dereferenced without a check: a row must be built from a match that has its command.
        const auto& command = *row.match.command;

        // Rows lie on the panel (minimal) or the terminal's well (classic): the muted text of that.
        ui::Color commandColor = uiColor(theme.terminalText), secondary = uiColor(mutedText(minimal ? theme.surfaceRaised : theme.terminalBackground, theme)),
                  fill = ui::Color::clear();
        if (row.isSelected) {
            // The rounded look keeps the muted colour for count and age; the other looks put all
            // the text in the on-tint colour, since it then lies on the tint fill.
            if (rounded) {
                commandColor = uiColor(theme.tabText);
                fill = uiColor(theme.surface);
            } else {
                commandColor = secondary = uiColor(theme.onTint);
                fill = uiColor(theme.tintFill);
            }
        }
        std::vector<ui::View> items;
        // The unbounded width lets the command take the spare room, which pushes the line count
        // and age to the trailing edge.
        items.push_back(textRole(ui::Text(emphasised(command.firstLine(), row.match.offsets)), TextRole::historyCommand, theme)
                            .foreground(commandColor)
                            .lineLimit(1)
                            .frame(ui::FlexFrame().maxWidth(ui::infinity).alignment(ui::Alignment::leading())));
        if (int extra = command.extraLineCount(); extra > 0) {
            items.push_back(textRole(ui::Text(localizedFormat("historySearch.extraLines ", (long long)extra)), TextRole::paneNote, theme)
                                .foreground(secondary)
                                .lineLimit(1));
        }
        if (auto age = command.ranText(now)) {
            items.push_back(textRole(ui::Text(*age), TextRole::paneNote, theme).foreground(secondary).lineLimit(1));
        }
        // An unselected row has a clear fill, so the content shape is what makes its empty parts
        // clickable too.
        ui::View label = ui::HStack(ui::VerticalAlignment::center(), 12, items)
                             .padding(ui::horizontalEdges, minimal ? 8 : 6)
                             .frame(ui::FlexFrame().minHeight(minimal ? 28 : 24))
                             .background(ui::RoundedRectangle(rounded ? 6 : 0).fill(fill))
                             .contentShape(ui::Rectangle());
        ui::View button = ui::Button(label, row.onSelect).buttonStyle(ui::plainButtonStyle());
        auto confirm = row.onConfirm;
        button = button.onTapGesture(2, [confirm] {
            if (confirm) confirm();
        });
        button = button.accessibilityElement(ui::AccessibilityChildren::combine);
        if (row.isSelected) button = button.accessibilityAddTraits(ui::Trait::selected);
        return button;
    });
}

} // namespace korvel
