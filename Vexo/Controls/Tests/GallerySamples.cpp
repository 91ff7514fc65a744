/*
 * Builds the list of pictures the gallery draws for one theme, each a name, a canvas size and a
 * finished view. Small helpers supply the repeated parts (captions, margins, buttons with empty
 * actions), and the builder combines them with the controls in their different states. Some
 * controls take the theme as an argument; others, such as the dialog and the title strips, are
 * given none here and depend on the environment the renderer sets. The gallery program uses the
 * name as the file name and as the key that groups the looks on one sheet, so names must stay
 * unique within the list. The sheet's cells are measured from its first picture, so a sample's
 * size should not vary with the theme.
 */
#include "Vexo/Controls/Tests/GallerySamples.h"

#include "Vexo/Controls/Bevel.h"
#include "Vexo/Controls/ButtonStyles.h"
#include "Vexo/Controls/Dialog.h"
#include "Vexo/Controls/Icons.h"
#include "Vexo/Controls/PaneControls.h"
#include "Vexo/Controls/PanelFrame.h"
#include "Vexo/Controls/ScreenEffects.h"
#include "Vexo/Controls/SearchField.h"
#include "Vexo/Controls/ThemePicker.h"
#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/Controls/TitleStrip.h"
#include "Vexo/Controls/Win95Chrome.h"

namespace korvel::controlstest {

namespace {

// Stands in for a text field (the toolkit's widget, not drawn in pictures): text filling the width.
ui::View fieldText(const std::string& text)
{
    // The unbounded width makes the text take all the room its field style offers, as an input
    // would; without it the style would wrap just the letters.
    return ui::Text(text).frame(ui::FlexFrame().maxWidth(ui::infinity).alignment(ui::Alignment::leading()));
}

ui::View label(const std::string& text, const Theme& theme)
{
    return textRole(ui::Text(text), TextRole::caption, theme).foreground(uiColor(theme.textMuted));
}

// A control above a caption naming its state.
ui::View captioned(const std::string& caption, ui::View control, const Theme& theme)
{
    // Both parts share a left edge, 4 points apart, so the caption adds to the height the canvas
    // must hold.
    return ui::VStack(ui::HorizontalAlignment::leading(), 4, {control, label(caption, theme)});
}

// The action is empty because pictures are never clicked. Passing false for `enabled` shows the
// style's disabled state.
ui::View button(const std::string& title, ui::ButtonStyle style, bool enabled = true)
{
    return ui::Button(title, [] {}).buttonStyle(std::move(style)).disabled(!enabled);
}

ui::View padded(ui::View v)
{
    // The padding goes on before the frame, so the 16 points lie inside the canvas: a 220 by 80
    // sample leaves 188 by 48 for its content, pinned to the top left corner.
    return v.padding(16).frame(ui::FlexFrame().maxWidth(ui::infinity).maxHeight(ui::infinity).alignment(ui::Alignment::topLeading()));
}

// The flags are asked before the name, and whatever matches no test counts as minimal. A look
// added to the picker needs its own branch here, or its pictures would mark the minimal row.
ThemePicker::Look lookOf(const Theme& theme)
{
    if (theme.isCRT) return ThemePicker::Look::crt;
    if (theme.win95) return ThemePicker::Look::win95;
    if (theme.isMinimalZero) return ThemePicker::Look::minimalZero;
    return theme.name == Theme::Name::classic ? ThemePicker::Look::classic : ThemePicker::Look::minimal;
}

} // namespace

std::vector<Sample> gallerySamples(const Theme& t)
{
    std::vector<Sample> samples;
    // An 80 by 32 swatch with the given edge laid over it. `pressed` changes just the fill; the
    // bevel has its own flag, so a caller must pass both alike for a pressed sample.
    auto surface = [&](ui::View over, bool pressed = false) {
        return ui::ColorView(uiColor(pressed ? t.surfacePressed : t.surface)).frame(80, 32).overlay(over);
    };
    samples.push_back({"bevel", {220, 80},
        padded(ui::HStack(ui::VerticalAlignment::top(), 16,
            {captioned("raised", surface(Bevel(t, false, t.controlCornerRadius())), t),
                captioned("pressed", surface(Bevel(t, true, t.controlCornerRadius()), true), t)}))});
    samples.push_back({"well-edge", {140, 80},
        padded(captioned("well", ui::ColorView(uiColor(t.terminalBackground)).frame(80, 32).overlay(WellEdge(uiColor(t.bevelShadow))), t))});
    samples.push_back({"panel-frame", {240, 110},
        padded(PanelFrame(textRole(ui::Text("Panel content"), TextRole::paneMessage, t)
                              .foreground(uiColor(t.terminalText))
                              .padding(12)
                              .background(uiColor(t.surfaceRaised)),
            t))});
    samples.push_back({"pane-group", {260, 110},
        padded(PaneGroup("Info", ui::VStack(ui::HorizontalAlignment::leading(), 2,
                                     {textRole(ui::Text("Kind: Folder"), TextRole::paneMessage, t).foreground(uiColor(t.controlText)),
                                         textRole(ui::Text("Size: 4 KB"), TextRole::paneMessage, t).foreground(uiColor(t.controlText))})))});
    // The two flags at the end of each style select the state its caption names: neither for
    // resting, the first for editing, the second for unlit. The width is fixed at 200 and the
    // height is left to the style.
    samples.push_back({"pane-field", {260, 150},
        padded(ui::VStack(ui::HorizontalAlignment::leading(), 8,
            {captioned("resting", PaneFieldStyle(fieldText("~/Projects"), t, TextRole::paneMessage, false, false).frame(200, std::nullopt), t),
                captioned("editing", PaneFieldStyle(fieldText("PATH"), t, TextRole::paneCode, true, false).frame(200, std::nullopt), t),
                captioned("unlit", PaneFieldStyle(fieldText("HOME"), t, TextRole::paneCode, false, true).frame(200, std::nullopt), t)}))});
    samples.push_back({"dashed-rule", {200, 40}, padded(DashedRule())});
    // Five rows with four gaps of 10 inside two margins of 16: of the 260 points of height, 188
    // remain for the rows themselves. Another row needs a taller canvas.
    samples.push_back({"buttons", {420, 260},
        padded(ui::VStack(ui::HorizontalAlignment::leading(), 10,
            {ui::HStack(ui::VerticalAlignment::center(), 12,
                 {button("Copy", BracketedButtonStyle(t)), button("Rerun", BracketedButtonStyle(t), false),
                     ui::Button(ui::Image::symbol("plus"), [] {}).buttonStyle(PaneIconButtonStyle(t, true, false)),
                     ui::Button(SaveIcon(), [] {}).buttonStyle(PaneIconButtonStyle(t, true, true))}),
                ui::Button(PaneActionIconLabel(ui::Image::symbol("folder"), ui::Text("Reveal in Files"), t, true), [] {})
                    .buttonStyle(PaneActionButtonStyle(t, false))
                    .frame(220, std::nullopt),
                ui::Button(ui::Text("Open remote tab")
                               .foreground(uiColor(t.controlText))
                               .frame(ui::FlexFrame().maxWidth(ui::infinity).alignment(ui::Alignment::leading())),
                    [] {}).buttonStyle(ListedActionButtonStyle(t)).frame(220, std::nullopt),
                ui::HStack(ui::VerticalAlignment::center(), 6,
                    {ui::Button(ui::Image::symbol("folder"), [] {}).buttonStyle(SidebarPaneButtonStyle(t, true)),
                        ui::Button(ui::Image::symbol("info.circle"), [] {}).buttonStyle(SidebarPaneButtonStyle(t, false)),
                        ui::Button(GitPaneIcon(GitPaneSymbol::status), [] {}).buttonStyle(GitPaneButtonStyle(t, true)),
                        ui::Button(GitPaneIcon(GitPaneSymbol::commits), [] {}).buttonStyle(GitPaneButtonStyle(t, false))}),
                ui::HStack(ui::VerticalAlignment::center(), 12,
                    {button("Cancel", DialogButtonStyle(t, false, true)), button("Open", DialogButtonStyle(t, true, true)),
                        button("Save", DialogButtonStyle(t, true, false), false)})}))});
    // Later children of the stack are drawn over earlier ones, so the terminal text comes first
    // and the dialog covers it.
    samples.push_back({"dialog", {540, 380},
        ui::ZStack({padded(textRole(ui::Text("$ ls\nREADME.md  src  tests"), TextRole::paneCode, t).foreground(uiColor(t.terminalText)))
                        .background(uiColor(t.terminalBackground)),
            Dialog("Open a remote tab", std::string("Shells of the other computer open here."), true,
                ui::VStack(ui::HorizontalAlignment::trailing(), 12,
                    {PaneFieldStyle(fieldText("studio.local"), t, TextRole::paneMessage, true, false),
                        ui::HStack(ui::VerticalAlignment::center(), 8,
                            {ui::Spacer(), button("Cancel", DialogButtonStyle(t, false, true)), button("Connect", DialogButtonStyle(t, true, true))})}))})});
    // Constant bindings suffice, as nothing types into a picture. `isPlain` has to be set before
    // `view()` is called, because that call builds the view from the fields.
    SearchField plain{ui::Binding<std::string>::constant("git log"), "Find", ui::Font::monospacedSystem(13)};
    plain.isPlain = true;
    SearchField bezel{ui::Binding<std::string>::constant(""), "Search history", ui::Font::system(13)};
    samples.push_back({"search-field", {300, 120},
        padded(ui::VStack(ui::HorizontalAlignment::leading(), 8,
            {captioned("bezel", bezel.view().frame(240, std::nullopt), t), captioned("plain", plain.view().frame(240, 22), t)}))});
    std::vector<ui::View> edges;
    // The first element spells out `std::pair` so that the list's type can be deduced; the
    // remaining braces are then converted to it.
    for (auto [kind, name] : {std::pair{Win95EdgeKind::page, "page"}, {Win95EdgeKind::raised, "raised"}, {Win95EdgeKind::tab, "tab"},
             {Win95EdgeKind::well, "well"}, {Win95EdgeKind::window, "window"}}) {
        // The last argument is 8 for the window edge and 0 for the other four kinds.
        edges.push_back(captioned(name, ui::ColorView(uiColor(t.surface)).frame(56, 40).overlay(Win95Edges(t, kind, kind == Win95EdgeKind::window ? 8 : 0)), t));
    }
    // Five swatches of 56 and four gaps of 12 take 328 points, within the 348 the margins leave of
    // 380.
    samples.push_back({"win95-edges", {380, 90}, padded(ui::HStack(ui::VerticalAlignment::top(), 12, edges))});
    Win95TitleBarControls controls{[] {}, [] {}, [] {}};
    // The closing `true` sets `win95Only`, so the gallery skips this sample in other looks. The
    // inactive state is set in the environment of the second bar alone, and the third bar gets no
    // controls.
    samples.push_back({"win95-title-bar", {420, 90},
        ui::VStack(ui::HorizontalAlignment::leading(), 8,
            {Win95TitleBar("Korvel - ~/Projects", controls), Win95TitleBar("Inactive window", controls).environment<ui::AppearsActiveKey>(false),
                Win95TitleBar("Full screen", std::nullopt)}),
        true});
    samples.push_back({"title-strip", {420, 120},
        ui::VStack(ui::HorizontalAlignment::leading(), 8,
            {TitleStrip("Korvel", TitleStripKind::window), TitleStrip("Korvel", TitleStripKind::window).environment<ui::AppearsActiveKey>(false),
                TitleStrip("Debug", TitleStripKind::dialog)})});
    samples.push_back({"pinstripes", {120, 40}, padded(Pinstripes(t).frame(80, 12))});
    // The effects come last in the stack so that they lie over the text and its background.
    samples.push_back({"screen-effects", {240, 120},
        ui::ZStack({padded(textRole(ui::Text("$ make test\n100% tests passed"), TextRole::paneCode, t).foreground(uiColor(t.terminalText)))
                        .background(uiColor(t.terminalBackground)),
            ScreenEffects()})});
    // The file icons cover the four combinations of their two flags; the first pair is drawn in
    // the terminal's text colour, the second in the controls'.
    std::vector<ui::View> icons{FileIcon(true, false, uiColor(t.terminalText)), FileIcon(true, true, uiColor(t.terminalText)),
        FileIcon(false, false, uiColor(t.controlText)), FileIcon(false, true, uiColor(t.controlText)), FailedDot()};
    // Symbols added to the shared list appear here by themselves, but the canvas stays 260 wide
    // and may then need widening.
    for (auto symbol : allGitPaneSymbols) {
        icons.push_back(GitPaneIcon(symbol).foreground(uiColor(t.controlText)));
    }
    icons.push_back(SaveIcon().foreground(uiColor(t.controlText)));
    samples.push_back({"icons", {260, 56}, padded(ui::HStack(ui::VerticalAlignment::center(), 8, icons))});
    // The marked row follows the theme being drawn, so each look's picture shows that look as
    // chosen. The callback does nothing.
    ThemePicker picker{{{ThemePicker::Look::classic, "Classic", "Bevelled and calm"}, {ThemePicker::Look::crt, "CRT", "Phosphor glow"},
                           {ThemePicker::Look::minimal, "Minimal", "Flat and quiet"},
                           {ThemePicker::Look::minimalZero, "Minimal Zero", "Nothing but the terminal"},
                           {ThemePicker::Look::win95, "Win95", "Grey and square"}},
        lookOf(t), "Theme", [](ThemePicker::Look) {}};
    samples.push_back({"theme-picker", {620, 300}, padded(picker.view())});
    // Each look's preview is drawn under every theme, giving names such as "thumbnail-crt". The
    // height of 240 plus two margins of 16 fills the canvas's 272 exactly, while the width is left
    // open.
    for (auto [look, name] : {std::pair{ThemePicker::Look::classic, "classic"}, {ThemePicker::Look::crt, "crt"},
             {ThemePicker::Look::minimal, "minimal"}, {ThemePicker::Look::minimalZero, "minimal-zero"}, {ThemePicker::Look::win95, "win95"}}) {
        samples.push_back({std::string("thumbnail-") + name, {400, 272}, padded(ThemePreview(look).frame(std::nullopt, 240))});
    }
    return samples;
}

} // namespace korvel::controlstest
