/*
 * Builds the pane strip, the error notice and the configuration file row of the settings screen.
 * Each function hands `themed` a closure that receives the current Theme and branches on it, with
 * the CRT check taking precedence over the theme's name. The closures copy their arguments,
 * because they run after the function has returned, and they hold no state of their own: the
 * selection comes in as a value and presses go out through the given callbacks. The strip draws
 * its buttons through `paneButtonStyle`, while the notice and the row share `SettingsButtonStyle`
 * for theirs.
 */
#include "Vexo/Settings/SettingsViews.h"

#include "Vexo/Controls/Bevel.h"
#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/Settings/SettingsControls.h"

#include "Resources/Localized.h"

namespace korvel {

namespace {

// Returns a closure with its own copies of theme, flag and symbol, so it does not depend on the
// reference passed in. The selected look is fixed when the style is made; a new selection needs a
// new style, which `SettingsToolbar` makes each time it builds its buttons.
ui::ButtonStyle paneButtonStyle(const Theme& theme, bool isSelected, std::string symbol)
{
    return [theme, isSelected, symbol](const ui::ButtonConfiguration& c) -> ui::View {
        if (theme.isCRT) {
            // The underline is an overlay, and an unselected tab gets a clear one, so choosing a
            // pane changes colours without moving the text. The padding of 1 below the label
            // leaves the line its own room. The symbol is not drawn in this look.
            return textRole(c.label.textCase(ui::TextCase::uppercase).tracking(1.4), TextRole::tab, theme)
                .foreground(uiColor(isSelected ? theme.tabText : theme.tabTextMuted))
                .lineLimit(1)
                .padding(ui::Edge::bottom, 1)
                .overlay(ui::Rectangle().fill(isSelected ? uiColor(theme.tabText) : ui::Color::clear()).frame(std::nullopt, 1),
                         ui::Alignment::bottom())
                .contentShape(ui::Rectangle());
        }
        if (theme.name == Theme::Name::minimal) {
            auto shape = ui::RoundedRectangle(8);
            // Icon and label are coloured apart, since a selected button tints its icon with
            // `tintFill` but its title with `tabText`.
            ui::View label = ui::HStack(ui::VerticalAlignment::center(), 8,
                                        {ui::Image::symbol(symbol).foreground(uiColor(isSelected ? theme.tintFill : theme.textMuted)),
                                         c.label.foreground(uiColor(isSelected ? theme.tabText : theme.textMuted))});
            return textRole(label, TextRole::sheetText, theme)
                .lineLimit(1)
                .padding(ui::horizontalEdges, 12)
                .frame(std::nullopt, 28)
                .background(shape.fill(isSelected ? uiColor(theme.surface) : ui::Color::clear()))
                .opacity(c.isPressed ? 0.7 : 1)
                .contentShape(shape);
        }
        double r = theme.controlCornerRadius();
        auto shape = ui::RoundedRectangle(r);
        // The fixed 80 by 50 frame gives buttons the same size whatever the length of their
        // titles, which are held to one line.
        ui::View label = ui::VStack(ui::HorizontalAlignment::center(), 4,
                                    {ui::Image::symbol(symbol).frame(20, 20).bold(), textRole(c.label, TextRole::sheetText, theme).lineLimit(1)})
                             .foreground(uiColor(theme.tabText))
                             .frame(80, 50);
        // Order matters here: the pressed surface goes behind the label, then the bevel over it,
        // then the border on top. The border lets hits through so that it does not take the press
        // from the button beneath.
        if (isSelected) {
            label = label.background(shape.fill(uiColor(theme.surfacePressed)))
                        .overlay(Bevel(theme, false, r))
                        .overlay(shape.strokeBorder(uiColor(theme.border)).allowsHitTesting(false));
        }
        return label.contentShape(shape);
    };
}

} // namespace

ui::View SettingsToolbar(std::string title, std::vector<SettingsToolbarItem> items, std::optional<SettingsPane> selection,
                         std::function<void(SettingsPane)> onSelect)
{
    return themed([=](const Theme& theme) -> ui::View {
        bool classic = isClassicNamed(theme);
        std::vector<ui::View> buttons;
        for (const auto& item : items) {
            // An empty selection equals no item's id, so the strip then shows no button as
            // selected.
            bool selected = selection == item.id;
            // Copied out so that the press handler keeps the id itself and no reference to the
            // loop's item.
            auto id = item.id;
            ui::View button = ui::Button(ui::Text(item.title), [onSelect, id] { onSelect(id); })
                                  .buttonStyle(paneButtonStyle(theme, selected, item.symbol))
                                  .accessibilityLabel(item.title);
            // The look alone tells a screen reader nothing, so the chosen pane is also marked by a
            // trait.
            if (selected) button = button.accessibilityAddTraits(ui::Trait::selected);
            buttons.push_back(button);
        }
        // CRT is asked first: a CRT theme gets 18 even if `isClassicNamed` holds for it, a classic
        // one 8, the others 4.
        double spacing = theme.isCRT ? 18 : classic ? 8 : 4;
        ui::View row = ui::HStack(ui::VerticalAlignment::center(), spacing, buttons);
        // Equal minimum and maximum heights pin the strip to 45 while its width fills the window;
        // the leading padding starts the tabs 80 in from the edge.
        if (theme.isCRT) {
            return row.padding(ui::Edge::leading, 80)
                .frame(ui::FlexFrame().maxWidth(ui::infinity).minHeight(45).maxHeight(45).alignment(ui::Alignment::topLeading()));
        }
        if (!classic) return row.frame(ui::FlexFrame().maxWidth(ui::infinity).minHeight(52).maxHeight(52));
        // Of the three layouts this one alone draws `title`. The two lines of height 1 below the
        // buttons, shadow over highlight, read as an engraved groove.
        return ui::VStack(ui::HorizontalAlignment::center(), 0,
                          {textRole(ui::Text(title), TextRole::caption, theme),
                           row.padding(ui::verticalEdges, 8).frame(ui::FlexFrame().maxWidth(ui::infinity)),
                           ui::ColorView(uiColor(theme.bevelShadow)).frame(std::nullopt, 1),
                           ui::ColorView(uiColor(theme.bevelHighlight)).frame(std::nullopt, 1)});
    });
}

ui::View SettingsNotice(std::string title, std::string message, std::function<void()> onOpenInEditor, std::function<void()> onDismiss)
{
    return themed([=](const Theme& theme) {
        // Only the minimal look without CRT is rounded, by 12. A radius of 0 makes the same shape
        // a plain rectangle, so fill and outline below need no second case.
        double e = theme.name == Theme::Name::minimal && !theme.isCRT ? 12 : 0;
        auto shape = ui::RoundedRectangle(e);
        // The symbol is wrapped in `ui::View` so that both arms of the choice have one type.
        ui::View icon = theme.isCRT ? textRole(ui::Text("\u2717"), TextRole::button, theme)
                                          .foreground(uiColor(theme.onStatusError))
                                          .frame(20, 20)
                                          .background(uiColor(theme.statusError))
                                    : ui::View(ui::Image::symbol("exclamationmark.circle")).foreground(uiColor(theme.statusError));
        // Title and message form one text, so they wrap together as a sentence: bold title, a
        // space, then the message without the bold.
        ui::AttributedString text(title, ui::TextAttributes().withWeight(ui::FontWeight::bold));
        text.append(" ");
        text.append(message);
        // The button shows just a cross, so its accessibility label has to carry the meaning.
        ui::View close = ui::Button(theme.isCRT ? textRole(ui::Text("X"), TextRole::button, theme) : ui::View(ui::Image::symbol("xmark")),
                                    onDismiss)
                             .buttonStyle(ui::plainButtonStyle())
                             .foreground(uiColor(theme.tabText))
                             .accessibilityLabel(localized("settings.notice.dismiss"));
        // The text takes the spare width and pushes the buttons to the far end, while `fixedSize`
        // keeps the editor button from being squeezed by a long message. The icon is hidden from
        // accessibility because it adds nothing to the text.
        ui::View body = ui::HStack(ui::VerticalAlignment::center(), 12,
                                   {icon.accessibilityHidden(),
                                    textRole(ui::Text(text), TextRole::settingsCaption, theme)
                                        .foreground(uiColor(theme.tabText))
                                        .frame(ui::FlexFrame().maxWidth(ui::infinity).alignment(ui::Alignment::leading())),
                                    ui::Button(localized("settings.configurationFile.openInEditor"), onOpenInEditor)
                                        .buttonStyle(SettingsButtonStyle(theme))
                                        .fixedSize(),
                                    close})
                            .padding(12)
                            .background(shape.fill(uiColor(theme.statusError)).opacity(theme.isCRT ? 0 : 0.12))
                            .overlay(shape.stroke(uiColor(theme.statusError)).allowsHitTesting(false));
        // The CRT notice has a fill of opacity 0, so a second outline, 3 inside the first, gives
        // it a double frame instead.
        if (theme.isCRT) body = body.overlay(ui::Rectangle().inset(3).stroke(uiColor(theme.statusError)).allowsHitTesting(false));
        return body.accessibilityElement(ui::AccessibilityChildren::contain);
    });
}

// Takes the model by reference but copies it into the closure, callbacks included, so the caller's
// model may go away after the call.
ui::View ConfigurationFileRow(const ConfigurationFileRowModel& row)
{
    return themed([row](const Theme& theme) {
        ui::AttributedString text(row.path);
        // A linked file reads as path, arrow, target: "a" leading to "b" shows "a → b", with the
        // arrow alone in the tint colour.
        if (row.target) {
            text.append(" \u2192 ", ui::TextAttributes().withForeground(uiColor(theme.tintFill)));
            text.append(*row.target);
        }
        if (!row.exists) {
            // The remark is set in the caption role's family and size but at regular weight, so it
            // stands apart from the path it follows.
            auto role = font(TextRole::settingsCaption, theme);
            text.append(" ");
            text.append(localized("settings.configurationFile.noFile"),
                        ui::TextAttributes().withFont(uiFont(role.family, role.size, FontWeight::regular)));
        }
        auto style = SettingsButtonStyle(theme);
        // `disabled` is applied to the whole row, so a missing file turns off both buttons at once
        // while the path stays on show.
        return ui::HStack(ui::VerticalAlignment::center(), 12,
                          {textRole(ui::Text(text), TextRole::sheetCaption, theme)
                               .foreground(uiColor(theme.textMuted))
                               .lineLimit(2)
                               .truncationMode(ui::TruncationMode::middle)
                               .frame(ui::FlexFrame().maxWidth(ui::infinity).alignment(ui::Alignment::leading())),
                           // The buttons keep their titles whole; the path gives way, cut in its middle.
                           ui::Button(localized("settings.configurationFile.showInFinder"), row.onShowInFinder).buttonStyle(style).fixedSize(),
                           ui::Button(localized("settings.configurationFile.openInEditor"), row.onOpenInEditor).buttonStyle(style).fixedSize()})
            .padding(ui::verticalEdges, isClassicNamed(theme) ? 12 : 16)
            .disabled(!row.exists);
    });
}

} // namespace korvel
