/*
 * Builds the search field around a toolkit text field, either bare or inside a bezel with a
 * magnifier and a clear button. Key presses go through handleKey, which calls the caller's
 * handlers and reports whether the key was used up. Focus lives in one of two places: in the
 * view's own state, or in bindings the caller keeps so that it survives the field being rebuilt.
 */
#include "Vexo/Controls/SearchField.h"

#include "Vexo/Controls/ThemeStyle.h"

#include "Resources/Localized.h"

namespace korvel {

ui::Font fieldFont(TextRole role, const Theme& theme)
{
    auto font = platformFont(role, theme);
    return uiFont(font.family, font.size, font.weight);
}

namespace {

// What a key does in the field: true when a handler took it.
bool handleKey(const SearchField& field, ui::KeyCombo combo)
{
    // Only the key is compared here, so Return matches with any modifiers. Control is tested
    // before Shift, which makes Ctrl-Shift-Return a command submit. Without Control, Return is
    // consumed even when there is no submit handler; Ctrl-Return without its handler is left to
    // the field.
    if (combo.key == std::uint32_t(ui::Key::returnKey)) {
        if (combo.modifiers & ui::Modifier::control) {
            if (!field.onCommandSubmit) {
                return false;
            }
            field.onCommandSubmit();
            return true;
        }
        if (field.onSubmit) {
            field.onSubmit((combo.modifiers & ui::Modifier::shift) != 0);
        }
        return true;
    }
    // The whole combination is compared from here on, so Escape or an arrow with a modifier held
    // falls through to false. Escape is consumed with or without a handler, the arrows only with
    // one.
    if (combo == ui::KeyCombo::of(ui::Key::escape)) {
        if (field.onCancel) {
            field.onCancel();
        }
        return true;
    }
    if (combo == ui::KeyCombo::of(ui::Key::up) && field.onMoveUp) {
        field.onMoveUp();
        return true;
    }
    if (combo == ui::KeyCombo::of(ui::Key::down) && field.onMoveDown) {
        field.onMoveDown();
        return true;
    }
    return false;
}

} // namespace

ui::View SearchField::view() const
{
    // The closure keeps its own copy, since it can run after the SearchField it was made from is
    // gone.
    SearchField field = *this;
    return ui::Dynamic([field](ui::BuildContext& context) {
        const Theme& theme = context.environment<ThemeKey>();
        ui::Binding<bool> isFocused;
        if (const auto& kept = field.keptFocus) {
            isFocused = kept->isFocused;
            // With request 3 already served, a rebuilt field finds 3 again and leaves the focus
            // alone; request 4 moves it once. The number is recorded before the deferred step, so
            // another build in between does not schedule it twice.
            if (kept->servedRequest.get() != field.focusRequest) {
                kept->servedRequest.set(field.focusRequest);
                // The window's state does not rebuild the views by itself.
                context.host().afterUpdate([isFocused, host = &context.host()] {
                    isFocused.set(true);
                    host->invalidate();
                });
            }
        } else {
            auto focused = context.state(false);
            isFocused = focused.binding();
            // The state starts at the current request, so the first build sees no change; the
            // initial focus comes from onAppear below. Later builds compare against the stored
            // number.
            auto served = context.state(field.focusRequest);
            if (*served != field.focusRequest) {
                served.set(field.focusRequest);
                context.host().afterUpdate([focused] { focused.set(true); });
            }
        }
        ui::View input = ui::TextField(field.placeholder, field.text)
                             .font(field.font)
                             .onKeyPress([field](ui::KeyCombo combo) { return handleKey(field, combo); })
                             .focused(isFocused);
        if (!field.keptFocus) input = input.onAppear([isFocused] { isFocused.set(true); });
        if (field.textColor) {
            input = input.foreground(*field.textColor);
        }
        // The plain form returns here, before the bezel is built; its glow depends on the theme.
        if (field.isPlain) {
            // The placeholder in the text's font and colour at half opacity (the toolkit's own
            // placeholder colour without a text colour).
            if (field.textColor) {
                input = input.environment<ui::PlaceholderColorKey>(field.textColor->withOpacity(0.5));
            }
            return input.platformGlow(glowEffects(theme), ui::GlowLevel::last);
        }
        // The bezel: a magnifier, the text and, while there is text, a clear button.
        double r = theme.controlCornerRadius();
        std::vector<ui::View> row{ui::View(ui::Image::symbol("magnifyingglass")).foreground(uiColor(theme.textMuted)), input};
        // The button exists only while there is text. It writes the empty string through a copy of
        // the binding, so the caller's text is cleared along with the field.
        if (!field.text.get().empty()) {
            auto text = field.text;
            row.push_back(ui::Button(ui::View(ui::Image::symbol("xmark.circle")).foreground(uiColor(theme.textMuted)),
                [text] { text.set(""); })
                              .accessibilityLabel(localized("searchField.clear")));
        }
        return ui::HStack(ui::VerticalAlignment::center(), 4, row)
            .padding(ui::horizontalEdges, 6)
            .frame(ui::FlexFrame().minHeight(22))
            .background(ui::RoundedRectangle(r).fill(uiColor(theme.surfaceRaised)))
            .overlay(ui::RoundedRectangle(r).strokeBorder(uiColor(theme.borderStrong)));
    });
}

} // namespace korvel
