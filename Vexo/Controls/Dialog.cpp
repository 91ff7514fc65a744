/*
 * Builds the modal dialog, its button row and the colours that read on its box. On each build
 * Dialog takes the window's theme from the environment, makes a copy with a fixed text size, and
 * reads measures, roles and fill from one record chosen by lookOf. dialogBox, dialogText and
 * dialogMutedText go through the same record, so what a caller draws inside matches the box. The
 * copied theme is handed down to the content, together with field and focus colours worked out
 * against the box's fill instead of the window's.
 */
#include "Vexo/Controls/Dialog.h"

#include "Vexo/Controls/PanelFrame.h"
#include "Vexo/Controls/ThemeStyle.h"

namespace korvel {

namespace {

// The box is a pointer to a theme member, not a colour, so a record holds no reference into the
// theme it was chosen for; read it as theme.*look.box.
struct DialogLook {
    ui::Color backdrop;
    double width, vertical, horizontal, top;
    ThemeColor Theme::*box;
    TextRole titleRole, messageRole;
    double tracking, lineSpacing;
};

// The CRT flag is tested first, then the minimal name; every remaining look takes the last record.
// The braces fill the fields by position, so a field added to DialogLook must be added at the same
// place in all three.
DialogLook lookOf(const Theme& theme)
{
    if (theme.isCRT) {
        return {uiColor(theme.terminalBackground).withOpacity(0.62), 500, 18, 20, 110, &Theme::surfaceRaised, TextRole::title,
            TextRole::paneNote, 1.4, 2};
    }
    if (theme.name == Theme::Name::minimal) {
        return {ui::Color::black().withOpacity(0.4), 380, 16, 16, 120, &Theme::surfaceRaised, TextRole::paneTitle,
            TextRole::paneMessage, 0, 0};
    }
    return {ui::Color::black().withOpacity(0.34), 380, 16, 16, 116, &Theme::windowBackground, TextRole::paneTitle,
        TextRole::paneMessage, 0, 0};
}

// The title in the terminal's text colour; the win95 look's terminal is dark on a light window
// colour, so its title takes the control text colour to stay readable.
const ThemeColor& titleColor(const Theme& theme)
{
    return theme.win95 ? theme.controlText : theme.terminalText;
}

// While shown, the dialog takes the keyboard (shortcuts, Return, Escape and Tab reach only its
// views) and the pointer, and assistive technologies see only it.
ui::View modalScope(ui::View dialog)
{
    return dialog.modal();
}

} // namespace

ui::View Dialog(std::string title, std::optional<std::string> message, bool uppercasesTitle, ui::View content)
{
    // The texts and the content are captured by value because the closure runs later, and again on
    // rebuilds, when Dialog's arguments are gone.
    return ui::Dynamic([title = std::move(title), message = std::move(message), uppercasesTitle, content](ui::BuildContext& context) {
        const Theme& windowTheme = context.environment<ThemeKey>();
        // Dialog texts keep one size whatever terminal font size the user chose.
        Theme theme = windowTheme.withTerminalFont(std::nullopt, 13);
        auto look = lookOf(theme);
        auto isFocused = context.state(false);

        // Upper case needs both the CRT look and the caller's consent, so a title that must keep
        // its case, such as a file name, can opt out. It is a drawing attribute: the string itself
        // stays as given.
        ui::View titleText = textRole(ui::Text(title).textCase(theme.isCRT && uppercasesTitle ? ui::TextCase::uppercase : ui::TextCase::none),
            look.titleRole, theme)
                                 .tracking(look.tracking)
                                 .foreground(uiColor(dialogText(theme)))
                                 .frame(ui::FlexFrame().minHeight(20))
                                 .accessibilityAddTraits(ui::Trait::header);
        std::vector<ui::View> rows{titleText};
        if (message) {
            // Free in width but fixed in height, so a long message wraps inside the box and makes
            // it taller instead of being cut off.
            rows.push_back(textRole(ui::Text(*message), look.messageRole, theme)
                               .lineSpacing(look.lineSpacing)
                               .foreground(uiColor(dialogMutedText(theme)))
                               .fixedSize(false, true));
        }
        rows.push_back(content);
        // Padding comes before the equal minimum and maximum width, so the width includes it: 380
        // leaves 380 - 2 * 16 = 348 for the rows, and the CRT look's 500 leaves 460. The fill
        // follows the frame to cover that full width. The top padding sits outside PanelFrame, so
        // it moves the framed box down without enlarging it.
        ui::View box = PanelFrame(ui::VStack(ui::HorizontalAlignment::leading(), 12, rows)
                                      .padding(ui::verticalEdges, look.vertical)
                                      .padding(ui::horizontalEdges, look.horizontal)
                                      .frame(ui::FlexFrame().minWidth(look.width).maxWidth(look.width).alignment(ui::Alignment::leading()))
                                      .background(uiColor(theme.*look.box)),
            theme)
                           .padding(ui::Edge::top, look.top)
                           .environment<ui::FieldColorsKey>(fieldColors(theme, theme.*look.box))
                           .environment<ui::FocusMarkKey>(focusMark(theme, theme.*look.box))
                           .environment<ThemeKey>(theme);
        // The empty handler is deliberate: together with the rectangular hit shape it makes the
        // backdrop swallow taps instead of passing them to the views below.
        ui::View backdrop = ui::ColorView(look.backdrop).contentShape(ui::Rectangle()).onTapGesture([] {});
        // The box comes second to lie over the backdrop, and the top alignment makes look.top
        // count from the upper edge of the area.
        ui::View dialog = ui::ZStack({backdrop, box}, ui::Alignment::top())
                              .focusable()
                              .focused(isFocused.binding())
                              .onAppear([isFocused] { isFocused.set(true); });
        return modalScope(dialog);
    });
}

// The same buttons go into two layouts, and the horizontal fit test takes the row first and the
// column only when the row is too wide. The row's leading spacer pushes its buttons to the
// trailing edge; the column needs the unlimited width and trailing alignment for the same effect.
ui::View DialogButtonRow(std::vector<ui::View> buttons)
{
    std::vector<ui::View> row{ui::Spacer(0)};
    std::vector<ui::View> column;
    for (const auto& button : buttons) {
        row.push_back(button.fixedSize());
        column.push_back(button.fixedSize());
    }
    return ui::ViewThatFits({ui::HStack(ui::VerticalAlignment::center(), 8, row),
                             ui::VStack(ui::HorizontalAlignment::trailing(), 8, column).frame(ui::FlexFrame().maxWidth(ui::infinity).alignment(ui::Alignment::trailing()))},
                            ui::ViewThatFits::horizontal);
}

ThemeColor dialogBox(const Theme& theme)
{
    return theme.*lookOf(theme).box;
}

// Dialog draws its title with this very function, passing its own fixed-size theme, so the pairing
// of text and box is decided in one place.
ThemeColor dialogText(const Theme& theme)
{
    return readableColour(titleColor(theme), dialogBox(theme), theme);
}

ThemeColor dialogMutedText(const Theme& theme)
{
    return mutedText(dialogBox(theme), theme);
}

} // namespace korvel
