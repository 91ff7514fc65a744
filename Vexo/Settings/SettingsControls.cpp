/*
 * Builds the views of settings panes from free functions that return a view and keep nothing
 * themselves. Where no theme is passed in, it is read while the view is being built, and the code
 * branches on the classic and CRT looks with the remaining ones as the fallback. Choice controls
 * work purely on option indexes, which the header's templates map back to values. Typed text and
 * steps wait in optional view state until they are committed through the caller's callback. The
 * state is then cleared and the view shows the value it was given, so the caller has to store a
 * commit and pass it back in.
 */
#include "Vexo/Settings/SettingsControls.h"

#include "Vexo/Controls/Bevel.h"
#include "Vexo/Controls/PaneControls.h"
#include "Vexo/Controls/ThemeStyle.h"

#include "Resources/Localized.h"

#include "Platform/UI/ViewHost.h"

#include <asio/redirect_error.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <charconv>
#include <chrono>

namespace korvel {

namespace {

// Shared by buttons and fields, so that a disabled control in the CRT look has the same broken
// edge everywhere: 3 units drawn, 3 left out.
ui::StrokeStyle dashed()
{
    return ui::StrokeStyle(1, ui::LineCap::butt, ui::LineJoin::miter, 10, {3, 3});
}

// Looks at the theme's name alone. SettingsCaption uses it to choose the link's tint, while the
// underline there depends on the separate isPlainMinimal test.
bool minimalNamed(const Theme& theme)
{
    return theme.name == Theme::Name::minimal;
}

ui::View caption(ui::View content, const Theme& theme)
{
    return textRole(content, TextRole::settingsCaption, theme).foreground(uiColor(theme.textMuted));
}

} // namespace

// Buttons and fields.

ui::ButtonStyle SettingsButtonStyle(const Theme& theme)
{
    // The theme is captured by value because the style is called later, when the reference passed
    // in may no longer be valid.
    return [theme](const ui::ButtonConfiguration& c) -> ui::View {
        if (isClassicNamed(theme)) {
            double r = theme.controlCornerRadius();
            auto shape = ui::RoundedRectangle(r);
            ui::View body = textRole(c.label, TextRole::button, theme)
                                .fontWeight(ui::FontWeight::medium)
                                .foreground(uiColor(theme.controlText))
                                .lineLimit(1)
                                .padding(ui::horizontalEdges, 14)
                                .frame(ui::FlexFrame().minHeight(28))
                                .background(shape.fill(uiColor(c.isPressed ? theme.surfacePressed : theme.surface)));
            // Hidden rather than removed while pressed: the press must find the same views on release.
            body = body.overlay(Bevel(theme, false, r).opacity(c.isPressed ? 0 : 1));
            // The border lies on top of the button, so it is taken out of hit testing to let
            // presses through. The content shape makes the whole rounded area respond, not just
            // the label.
            return body.overlay(shape.strokeBorder(uiColor(theme.border)).allowsHitTesting(false)).contentShape(shape);
        }
        if (theme.isCRT) {
            // Pressed is tested before enabled: a pressed button is inverted, with
            // background-coloured text on a tabText fill, and only an unpressed one can show the
            // muted disabled colour.
            auto text = c.isPressed ? theme.terminalBackground : c.isEnabled ? theme.tabText : theme.textMuted;
            ui::View body = textRole(c.label.textCase(ui::TextCase::uppercase).tracking(1.2), TextRole::button, theme)
                                .foreground(uiColor(text))
                                .lineLimit(1)
                                .padding(ui::horizontalEdges, 14)
                                .frame(ui::FlexFrame().minHeight(28))
                                .background(ui::Rectangle().fill(c.isPressed ? uiColor(theme.tabText) : ui::Color::clear()));
            // Being disabled is shown twice in this look, by the dashed edge here and by the muted
            // text above, so it doesn't depend on colour alone.
            auto edge = c.isEnabled ? ui::Rectangle().strokeBorder(uiColor(theme.tabText))
                                    : ui::Rectangle().strokeBorder(uiColor(theme.border), dashed());
            return body.overlay(edge).contentShape(ui::Rectangle());
        }
        // The remaining looks draw an outline without a fill, and a press only dims the button to
        // 0.8. With nothing painted inside, the content shape is what defines the clickable area.
        auto shape = ui::RoundedRectangle(8);
        return textRole(c.label, TextRole::sheetText, theme)
            .foreground(uiColor(theme.terminalText))
            .lineLimit(1)
            .padding(ui::horizontalEdges, 16)
            .frame(ui::FlexFrame().minHeight(32))
            .overlay(shape.stroke(uiColor(theme.borderStrong)).allowsHitTesting(false))
            .opacity(c.isPressed ? 0.8 : 1)
            .contentShape(shape);
    };
}

// Wraps a field in the look's font, padding, fill and edge. The caller passes isEnabled in, as
// CommittedField does from its environment; only the CRT branch at the end reads it.
ui::View SettingsFieldStyle(ui::View field, const Theme& theme, bool isCode, bool isEnabled)
{
    bool classic = isClassicNamed(theme);
    // The condition groups as (classic or CRT) ? 0 : radius, so both of those looks get square
    // corners and only the others use the theme's radius.
    double r = classic || theme.isCRT ? 0 : theme.controlCornerRadius();
    auto shape = ui::RoundedRectangle(r);
    ui::View body = textRole(field, isCode ? TextRole::settingsCode : TextRole::settingsLabel, theme)
                        .foreground(uiColor(theme.terminalText))
                        .padding(ui::horizontalEdges, 10)
                        .frame(ui::FlexFrame().minHeight(classic ? 24 : 28))
                        .background(shape.fill(uiColor(classic ? theme.terminalBackground : theme.windowBackground)));
    // The well edge goes on before the border of the next step, so the border is drawn over it.
    if (classic) body = body.overlay(WellEdge(uiColor(theme.bevelShadow)), ui::Alignment::topLeading());
    if (!theme.isCRT) return body.overlay(shape.stroke(uiColor(classic ? theme.border : theme.borderStrong)).allowsHitTesting(false));
    return body.overlay(isEnabled ? ui::Rectangle().strokeBorder(uiColor(theme.borderStrong))
                                  : ui::Rectangle().strokeBorder(uiColor(theme.border), dashed()));
}

// Rows, captions and notes.

ui::View SettingsCaption(std::optional<std::string> text, std::function<void()> onReset)
{
    // An onReset without a target counts as false. Callers therefore leave it empty to say that
    // there is nothing to reset, and that also drops the "set in file" text and the link below.
    if (!text && !onReset) return ui::View();
    return themed([text, onReset](const Theme& theme) {
        std::string line = text.value_or("");
        auto wide = ui::FlexFrame().maxWidth(ui::infinity).alignment(ui::Alignment::leading());
        // Captions wrap to as many lines as they need.
        if (!onReset) return caption(ui::Text(line).fixedSize(false, true), theme).frame(wide);
        // The space is added only between two texts. A caption "Size." becomes "Size. " plus the
        // phrase, while a missing caption leaves the phrase alone with no leading blank.
        if (text) line += " ";
        line += localized("settings.row.setInFile");
        // The tint is set as an attribute of the link's own text, because the caption style
        // applied around the whole line asks for the muted colour.
        auto tint = uiColor(minimalNamed(theme) ? theme.tintFill : theme.tabText);
        auto link = ui::TextAttributes().withForeground(tint);
        if (!isPlainMinimal(theme)) link = link.withUnderline();
        ui::View face = ui::Text(ui::AttributedString(localized("settings.row.reset"), link));
        // The reset link is a button of its own, so activating it resets and opens nothing.
        ui::View resetLink = ui::Button(face, onReset).buttonStyle(ui::plainButtonStyle()).accessibilityAddTraits(ui::Trait::link);
        // Aligning on the last baseline puts the link beside the final line of a wrapped caption.
        // The text has priority for the width, the link keeps its full size, and the spacer takes
        // what remains so that both stay at the leading side.
        return caption(ui::HStack(ui::VerticalAlignment::lastTextBaseline(), 4,
                                  {ui::Text(line).fixedSize(false, true).layoutPriority(1), resetLink.fixedSize(), ui::Spacer(0)}),
                       theme)
            .frame(wide);
    });
}

ui::View SettingsNoteView(const SettingsNote& note)
{
    return themed([note](const Theme& theme) -> ui::View {
        // A two-way choice: every kind other than warning is drawn and announced as an error.
        bool warning = note.kind == SettingsNote::Kind::warning;
        // Both kinds share the error colours in this look, so the glyph and the accessibility
        // label are what tell them apart.
        if (theme.isCRT) {
            ui::View badge = textRole(ui::Text(warning ? "!" : "\u2717"), TextRole::button, theme)
                                 .foreground(uiColor(theme.onStatusError))
                                 .frame(14, 14)
                                 .background(uiColor(theme.statusError))
                                 .accessibilityLabel(localized(warning ? "settings.note.warning" : "settings.note.error"));
            return ui::HStack(ui::VerticalAlignment::top(), 8,
                              {badge, textRole(ui::Text(note.text), TextRole::settingsCaption, theme)
                                          .foreground(uiColor(theme.tabText))
                                          .frame(ui::FlexFrame().maxWidth(ui::infinity).alignment(ui::Alignment::leading()))});
        }
        // The colour is applied to the whole stack, giving the symbol and the text the same tint.
        auto color = uiColor(warning ? theme.statusWarning : theme.statusError);
        return textRole(ui::HStack(ui::VerticalAlignment::top(), 6,
                                   {ui::Image::symbol(warning ? "exclamationmark.triangle" : "xmark.circle"),
                                    ui::Text(note.text).frame(ui::FlexFrame().maxWidth(ui::infinity).alignment(ui::Alignment::leading()))}),
                        TextRole::settingsCaption, theme)
            .foreground(color);
    });
}

ui::View SettingsRow(std::string label, std::optional<std::string> captionText, std::optional<SettingsNote> note,
                     std::function<void()> onReset, ui::View control)
{
    // Everything is captured by value, since the builder may run after this function has returned.
    return themed([=](const Theme& theme) {
        bool classic = isClassicNamed(theme);
        std::string name = classic ? localizedFormat("settings.row.label.classic ", label) : label;
        std::vector<ui::View> left{textRole(ui::Text(name), TextRole::settingsLabel, theme).foreground(uiColor(theme.tabText)),
                                   SettingsCaption(captionText, onReset)};
        if (note) left.push_back(SettingsNoteView(*note));
        // The left column stretches to all the width it can get, which pushes the control to the
        // trailing edge at its own size.
        return ui::HStack(ui::VerticalAlignment::center(), 16,
                          {ui::VStack(ui::HorizontalAlignment::leading(), 4, left)
                               .frame(ui::FlexFrame().maxWidth(ui::infinity).alignment(ui::Alignment::leading())),
                           control})
            .padding(ui::verticalEdges, classic ? 12 : 16);
    });
}

// Groups.

ui::View SettingsGroup(std::optional<std::string> title, bool isPlainInMinimal, std::vector<ui::View> content)
{
    std::vector<ui::View> rows;
    // Empty rows are dropped before anything is counted, so an absent setting leaves no doubled or
    // dangling separator. Of three rows with the middle one empty, two remain with a single line
    // between them.
    for (auto& row : content)
        if (!row.isEmpty()) rows.push_back(std::move(row));
    return themed([title, isPlainInMinimal, rows](const Theme& theme) -> ui::View {
        bool classic = isClassicNamed(theme);
        // Captures by reference, which holds because it is only called within this same builder
        // run and never stored.
        auto separated = [&] {
            std::vector<ui::View> stack;
            for (size_t i = 0; i < rows.size(); ++i) {
                // A separator comes before each row except the first, so n rows get n - 1 lines.
                // Outside the classic look the padding of -16 cancels the group's own padding of
                // 16, carrying the line right to the frame.
                if (i > 0) {
                    if (classic)
                        stack.push_back(ui::ColorView(uiColor(theme.bevelShadow)).opacity(0.6).frame(std::nullopt, 1));
                    else if (theme.isCRT)
                        stack.push_back(DashedRule().padding(ui::horizontalEdges, -16));
                    else
                        stack.push_back(ui::ColorView(uiColor(theme.border)).frame(std::nullopt, 1).padding(ui::horizontalEdges, -16));
                }
                // Ids run from 1 by position after the empty rows are gone. A row's id is
                // therefore not tied to its content: when the second of three rows becomes empty,
                // the third changes from id 3 to id 2.
                stack.push_back(rows[i].id(static_cast<std::uint64_t>(i + 1)));
            }
            // Spacing is 0 because the rows bring their own vertical padding, as SettingsRow and
            // the classic toggle do.
            return ui::View(ui::VStack(ui::HorizontalAlignment::center(), 0, stack));
        };
        if (classic) {
            // The title sits on the frame's top line. The guide reports half the label's height as
            // its top, so a label 16 high is raised by 8 and centred on the line, and its
            // window-coloured background hides the line behind the text. Without a title the label
            // is still built but made transparent.
            ui::View label = textRole(ui::Text(title.value_or("")).textCase(ui::TextCase::uppercase).tracking(1),
                                      TextRole::sectionLabel, theme)
                                 .foreground(uiColor(theme.textMuted))
                                 .padding(ui::horizontalEdges, 8)
                                 .background(uiColor(theme.windowBackground))
                                 .padding(ui::Edge::leading, 18)
                                 .opacity(title ? 1 : 0)
                                 .accessibilityAddTraits(ui::Trait::header)
                                 .alignmentGuide(ui::VerticalAlignment::top(), [](ui::ViewDimensions d) { return d.height / 2; });
            // Order matters here: the label is overlaid after the frame so that it covers the
            // line, and the outer top padding of 8 comes last to leave room for the part of the
            // label that rises above the frame.
            return separated()
                .padding(ui::EdgeInsets{8, 14, 4, 14})
                .overlay(EtchedFrame(theme))
                .overlay(label, ui::Alignment::topLeading())
                .padding(ui::Edge::top, 8);
        }
        std::vector<ui::View> stack;
        if (title) {
            ui::View label = ui::Text(*title);
            if (theme.isCRT) label = label.textCase(ui::TextCase::uppercase).tracking(1.4);
            stack.push_back(textRole(label, TextRole::sectionLabel, theme)
                                .foreground(uiColor(theme.textMuted))
                                .padding(ui::Edge::leading, 4)
                                .accessibilityAddTraits(ui::Trait::header));
        }
        // A plain group stacks the bare rows and bypasses separated(), so it has no lines, no row
        // ids and no box.
        if (isPlainInMinimal) {
            stack.push_back(ui::VStack(ui::HorizontalAlignment::leading(), 0, rows));
        } else if (theme.isCRT) {
            // The horizontal padding of 16 is the counterpart of the separators' -16; change the
            // two together. The same holds for the rounded box below.
            stack.push_back(separated().padding(ui::horizontalEdges, 16).overlay(ui::Rectangle().strokeBorder(uiColor(theme.border)).allowsHitTesting(false)));
        } else {
            auto box = ui::RoundedRectangle(12);
            stack.push_back(separated()
                                .padding(ui::horizontalEdges, 16)
                                .background(box.fill(uiColor(theme.surfaceRaised)))
                                .overlay(box.stroke(uiColor(theme.border)).allowsHitTesting(false)));
        }
        return ui::VStack(ui::HorizontalAlignment::leading(), 8, stack);
    });
}

// Choice controls.

ui::View SettingsPopup(std::string title, std::string label, std::vector<ui::MenuItem> items)
{
    // The title is both the visible text and the accessibility value, and the label is only
    // spoken. Nothing here tracks the choice: the caller passes the current title and puts the
    // actions into the items.
    return themed([=](const Theme& theme) {
        ui::View face = textRole(ui::HStack(ui::VerticalAlignment::center(), 8,
                                            {ui::Text(title).lineLimit(1).layoutPriority(1), ui::Spacer(), ui::Text("\u25BE").accessibilityHidden()}),
                                 TextRole::settingsCode, theme)
                            .foreground(uiColor(theme.tabText))
                            .padding(ui::horizontalEdges, 12)
                            .frame(ui::FlexFrame().minHeight(26))
                            .overlay(ui::Rectangle().strokeBorder(uiColor(theme.borderStrong)).allowsHitTesting(false))
                            .contentShape(ui::Rectangle());
        return ui::View(ui::MenuButton(face, items)).accessibilityLabel(label).accessibilityValue(title);
    });
}

namespace detail {

namespace {

// One option of a radio group or segmented control: a plain button that chooses its index.
ui::View choiceButton(ui::View face, size_t index, bool isChosen, const std::function<void(size_t)>& choose)
{
    // The button keeps its own copy of the callback and index. The callback must have a target,
    // since it is called without a check here and in the arrow handling.
    ui::View button = ui::Button(face, [choose, index] { choose(index); }).buttonStyle(ui::plainButtonStyle());
    return isChosen ? button.accessibilityAddTraits(ui::Trait::selected) : button;
}

// The group is one stop of Tab; while it has the keyboard the arrows move the choice, as the
// toolkit's radio buttons do.
ui::View choosesWithArrows(ui::View group, size_t count, std::optional<size_t> chosen, std::function<void(size_t)> choose)
{
    // The handler returns true only for keys it has used; false leaves the key to others. It holds
    // the chosen index from when the group was built, so a further press moves on only after a
    // rebuild with the new selection.
    return group.focusable().onKeyPress([count, chosen, choose](ui::KeyCombo key) {
        // Combinations with modifiers are left alone. The count check also protects the step
        // below, where count - 1 would wrap round for an empty group.
        if (key.modifiers || count == 0) return false;
        int step = 0;
        if (key.key == std::uint32_t(ui::Key::left) || key.key == std::uint32_t(ui::Key::up)) step = -1;
        if (key.key == std::uint32_t(ui::Key::right) || key.key == std::uint32_t(ui::Key::down)) step = 1;
        if (step == 0) return false;
        // With nothing chosen, a forward key takes the first option and a backward key the last.
        // Otherwise the choice moves by one and stops at the ends: of 3 options, 1 goes to 2 and 2
        // stays at 2. Index 0 is tested before subtracting because size_t would wrap. At an end
        // the callback still runs, with the same index.
        size_t next = !chosen ? (step > 0 ? 0 : count - 1) : step > 0 ? std::min(count - 1, *chosen + 1) : (*chosen == 0 ? 0 : *chosen - 1);
        choose(next);
        return true;
    });
}

} // namespace

ui::View radioGroup(std::vector<std::string> titles, std::optional<size_t> chosen, std::function<void(size_t)> choose,
                    std::string label)
{
    return themed([=](const Theme& theme) {
        std::vector<ui::View> rows;
        for (size_t i = 0; i < titles.size(); ++i) {
            // An empty optional equals no index, so a value that matches none of the options
            // leaves every mark blank.
            bool on = chosen == i;
            // The inner square is always present and only its opacity changes, so the row's layout
            // is the same whether chosen or not.
            ui::View mark = ui::Rectangle()
                                .strokeBorder(uiColor(theme.tabText))
                                .frame(12, 12)
                                .overlay(ui::Rectangle().fill(uiColor(theme.tabText)).frame(6, 6).opacity(on ? 1 : 0));
            ui::View face = ui::HStack(ui::VerticalAlignment::center(), 8,
                                       {mark, textRole(ui::Text(titles[i]), TextRole::settingsLabel, theme).foreground(uiColor(theme.tabText))})
                                .contentShape(ui::Rectangle());
            rows.push_back(choiceButton(face, i, on, choose));
        }
        // The children stay separate accessibility elements inside a labelled group, so each
        // option can still be reached and report that it is selected.
        return choosesWithArrows(ui::VStack(ui::HorizontalAlignment::leading(), 8, rows), titles.size(), chosen, choose)
            .accessibilityElement(ui::AccessibilityChildren::contain)
            .accessibilityLabel(label);
    });
}

ui::View segmented(std::vector<std::string> titles, std::optional<size_t> chosen, std::function<void(size_t)> choose,
                   std::string label)
{
    return themed([=](const Theme& theme) {
        std::vector<ui::View> segments;
        for (size_t i = 0; i < titles.size(); ++i) {
            // As in the radio group, an unmatched value leaves no segment highlighted.
            bool on = chosen == i;
            ui::View face = textRole(ui::Text(titles[i]).textCase(ui::TextCase::uppercase).tracking(1.2), TextRole::button, theme)
                                .foreground(uiColor(on ? theme.terminalBackground : theme.textMuted))
                                .lineLimit(1)
                                .padding(ui::horizontalEdges, 14)
                                .frame(ui::FlexFrame().minHeight(26))
                                .background(on ? uiColor(theme.tabText) : ui::Color::clear())
                                .contentShape(ui::Rectangle());
            segments.push_back(choiceButton(face, i, on, choose));
        }
        // Segments touch because the spacing is 0, and the fixed size keeps the row from being
        // stretched or squeezed by the settings row around it.
        ui::View row = ui::HStack(ui::VerticalAlignment::center(), 0, segments)
                           .overlay(ui::Rectangle().strokeBorder(uiColor(theme.borderStrong)).allowsHitTesting(false))
                           .fixedSize();
        return choosesWithArrows(row, titles.size(), chosen, choose)
            .accessibilityElement(ui::AccessibilityChildren::contain)
            .accessibilityLabel(label);
    });
}

} // namespace detail

// Toggle and stepper.

ui::View SettingsToggle(std::string label, std::optional<std::string> captionText, ui::Binding<bool> isOn,
                        std::optional<SettingsNote> note, std::function<void()> onReset)
{
    // Only the classic look bypasses SettingsRow: there the name, caption and note form the
    // checkbox's own label. The other looks build just a control and let SettingsRow place the
    // texts.
    return themed([=](const Theme& theme) -> ui::View {
        if (isClassicNamed(theme)) {
            std::vector<ui::View> texts{textRole(ui::Text(label), TextRole::settingsLabel, theme).foreground(uiColor(theme.tabText)),
                                        SettingsCaption(captionText, onReset)};
            if (note) texts.push_back(SettingsNoteView(*note));
            return ui::View(ui::Toggle(ui::VStack(ui::HorizontalAlignment::leading(), 4, texts).padding(ui::Edge::leading, 4), isOn))
                .toggleStyle(ui::checkboxToggleStyle())
                .accessibilityLabel(label)
                .frame(ui::FlexFrame().maxWidth(ui::infinity).alignment(ui::Alignment::leading()))
                .padding(ui::verticalEdges, 12);
        }
        ui::View control;
        if (theme.isCRT) {
            // "On" is option 0 and "off" is option 1, so the left arrow switches on and the right
            // arrow switches off. The segments write true or false straight into the binding.
            control = SettingsSegmented<bool>({{true, localized("settings.toggle.on")}, {false, localized("settings.toggle.off")}},
                                              isOn, label);
        } else {
            // The switch's visible label is hidden because SettingsRow already shows the name; the
            // accessibility label keeps it announced.
            control = ui::View(ui::Toggle(ui::Text(label), isOn))
                          .toggleStyle(ui::switchToggleStyle(uiColor(theme.tintFill)))
                          .labelsHidden()
                          .accessibilityLabel(label);
        }
        return SettingsRow(label, captionText, note, onReset, control);
    });
}

// Knows neither value nor range. Limits have to be applied by the actions passed in, as
// NumberSetting does.
ui::View SettingsStepper(std::function<void()> onDecrement, std::function<void()> onIncrement)
{
    return themed([=](const Theme& theme) {
        auto button = [&](const char* face, std::function<void()> action, const char* key) {
            return ui::Button(textRole(ui::Text(face), TextRole::button, theme)
                                  .foreground(uiColor(theme.tabText))
                                  .frame(24, 24)
                                  .contentShape(ui::Rectangle()),
                              std::move(action))
                .buttonStyle(ui::plainButtonStyle())
                .accessibilityLabel(localized(key))
                .focusMarkInside(0);
        };
        return ui::HStack(ui::VerticalAlignment::center(), 0,
                          {button("-", onDecrement, "settings.stepper.decrement"),
                           ui::ColorView(uiColor(theme.borderStrong)).frame(1, 24),
                           button("+", onIncrement, "settings.stepper.increment")})
            .fixedSize()
            .overlay(ui::Rectangle().strokeBorder(uiColor(theme.borderStrong)).allowsHitTesting(false));
    });
}

// Committed field and number setting.

ui::View CommittedField(std::string label, std::string value, bool isCode, ui::TextAlignment alignment,
                        std::function<void(std::string)> onCommit)
{
    return ui::Dynamic([=](ui::BuildContext& cx) {
        // No draft means the field shows the given value. That differs from an empty draft:
        // clearing the field stores "" and it stays empty while being edited instead of falling
        // back to the value.
        auto draft = cx.state<std::optional<std::string>>(std::nullopt);
        auto isFocused = cx.state<bool>(false);
        const Theme& theme = cx.environment<ThemeKey>();
        bool isEnabled = cx.environment<ui::IsEnabledKey>();
        // Runs for Return and for loss of focus. The draft is copied, then cleared before the
        // callback, so Return followed by leaving the field commits once: the second run finds no
        // draft. With the value "12", typing "15" passes on "15", while retyping "12" just ends
        // the edit.
        auto commit = [draft, value, onCommit] {
            if (!draft.get()) return;
            auto taken = *draft.get();
            draft.set(std::nullopt);
            if (taken != value && onCommit) onCommit(taken);
        };
        ui::Binding<std::string> text([draft, value] { return draft.get().value_or(value); },
                                      [draft](std::string typed) { draft.set(std::move(typed)); });
        ui::Binding<bool> focus([isFocused] { return isFocused.get(); },
                                [isFocused, commit](bool on) {
                                    // The old state is read before it is overwritten, because only
                                    // a change from focused to unfocused may commit.
                                    bool was = isFocused.get();
                                    isFocused.set(on);
                                    if (was && !on) commit();
                                });
        // Labelled for assistive technologies only: the field shows no prompt.
        ui::View field = ui::TextField("", text).accessibilityLabel(label).multilineTextAlignment(alignment).focused(focus).onSubmit(commit);
        return SettingsFieldStyle(field, theme, isCode, isEnabled);
    });
}

// Works in stages: trim, drop a plus sign, check the characters, parse, clamp. For the range 0 to
// 100, " +42 " gives 42, "500" gives 100 and "1.5" gives none.
std::optional<long long> committedNumber(std::string_view text, long long lowest, long long highest)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // std::from_chars accepts no leading plus, so it is removed first. The sign check after it is
    // needed because "+-5" would otherwise go on as "-5" and be accepted.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    // A minus is allowed only in first place. A lone "-" passes this loop but is refused by the
    // parser below, as it has no digits.
    for (size_t i = 0; i < text.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (!digit && !(i == 0 && text[i] == '-')) return std::nullopt;
    }
    long long number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // A number beyond 64 bits is reported as an error and gives none; it is not clamped to the
    // nearer limit.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // Requires lowest <= highest, as std::clamp is undefined otherwise.
    return std::clamp(number, lowest, highest);
}

ui::View NumberSetting(std::string label, long long value, long long lowest, long long highest, long long step,
                       std::optional<std::string> unit, double fieldWidth, std::function<void(long long)> onCommit)
{
    return ui::Dynamic([=](ui::BuildContext& cx) {
        // Holds the number reached by stepping but not yet committed. While it is set, the field
        // and both kinds of stepper show it in place of the given value.
        auto stepped = cx.state<std::optional<long long>>(std::nullopt);
        const Theme& theme = cx.environment<ThemeKey>();
        long long current = stepped.get().value_or(value);
        // Reads the state at the moment of the press, so quick presses add up: from 10 with a step
        // of 2, three presses down reach 4. The limit cuts off a partial step: 3 minus 5 with a
        // lowest of 0 gives 0.
        auto decrement = [stepped, value, lowest, step] {
            stepped.set(std::max(lowest, stepped.get().value_or(value) - step));
        };
        auto increment = [stepped, value, highest, step] {
            stepped.set(std::min(highest, stepped.get().value_or(value) + step));
        };
        std::vector<ui::View> parts{CommittedField(label, std::to_string(current), true, ui::TextAlignment::trailing,
                                                   [lowest, highest, onCommit](std::string text) {
                                                       // Text that is no number is ignored. CommittedField
                                                       // has already dropped its draft by then, so typing
                                                       // "abc" brings the current number back. That field
                                                       // compares texts, not numbers, so "012" over "12"
                                                       // does reach this point and commits 12.
                                                       if (auto number = committedNumber(text, lowest, highest)) onCommit(*number);
                                                   })
                                        .frame(fieldWidth, std::nullopt)};
        if (unit) parts.push_back(caption(ui::Text(*unit), theme));
        if (theme.isCRT) {
            parts.push_back(SettingsStepper(decrement, increment));
        } else {
            // The toolkit's stepper writes into the same pending state as the CRT buttons, so the
            // delayed commit below serves both. It is given the range and step to apply itself.
            ui::Binding<long long> number([stepped, value] { return stepped.get().value_or(value); },
                                          [stepped](long long next) { stepped.set(next); });
            parts.push_back(ui::View(ui::Stepper(label, number, lowest, highest, step)).labelsHidden());
        }
        auto pending = stepped.get();
        // The id follows the pending number, so each step gives the task a new identity and the
        // wait starts again. The number itself would not do as an id: a pending 0 would look the
        // same as nothing pending.
        std::uint64_t id = pending ? ui::hashCombine(1, static_cast<std::uint64_t>(*pending)) : 0;
        return ui::View(ui::HStack(ui::VerticalAlignment::center(), 8, parts))
            .task(
                [stepped, pending, value, onCommit]() -> asio::awaitable<void> {
                    // The task also exists while nothing is pending, with id 0, and then ends at
                    // once.
                    if (!pending) co_return;
                    // The delay of 0.3 seconds becomes 300 whole milliseconds.
                    asio::steady_timer timer(co_await asio::this_coro::executor,
                                             std::chrono::milliseconds(static_cast<int>(stepCommitDelay * 1000)));
                    std::error_code error;
                    // The outcome of the wait goes into the error variable instead of being
                    // thrown, so a cancelled timer is handled as an ordinary early exit.
                    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
                    // Checked in addition to the error, because cancellation can arrive after the
                    // timer has expired but before the coroutine resumes. The error is then clear,
                    // and an outdated number would be committed.
                    auto state = co_await asio::this_coro::cancellation_state;
                    if (error || state.cancelled() != asio::cancellation_type::none) co_return;
                    // Clearing changes the task's id, which may cancel this very task. No co_await
                    // follows, so the commit on the next step still runs.
                    stepped.set(std::nullopt);
                    // Stepping from 10 to 11 and back leaves 10 pending, which equals the given
                    // value, so nothing is committed.
                    if (*pending != value && onCommit) onCommit(*pending);
                },
                id);
    });
}

} // namespace korvel
