/*
 * Builds two parts of the history search panel: the row of key hints at the bottom and the message
 * shown in place of the list. The hint row asks actionHints and noteKey, which depend on nothing
 * but their arguments, what to say, then chooses between a one-line and a two-line layout. The
 * message picks its catalog keys from whichever alternative its variant holds. Both views copy
 * their values into a closure that runs once the environment's theme is known, and the theme
 * decides wording, colours and spacing.
 */
#include "Vexo/Dialogs/HistorySearchHints.h"

#include "Vexo/Dialogs/DialogTexts.h"

#include "Vexo/Controls/PaneControls.h"
#include "Vexo/Controls/ThemeStyle.h"

#include "Resources/Localized.h"

namespace korvel {

namespace {

using Target = HistorySearch::Target;

const char* const returnKey = "\u21A9";
// The key that runs the chosen command, named as the keyboard here names it.
const char* const commandReturnKey = "Ctrl+\u21A9";

// What the hints lie on: the panel's own fill.
ThemeColor hintsBackground(const Theme& theme)
{
    return isClassicNamed(theme) ? theme.windowBackground : theme.surfaceRaised;
}

ui::View keyHint(const std::string& key, const std::string& label, const Theme& theme)
{
    // Both colours are derived against the panel's fill rather than taken straight from the theme,
    // so they follow the look's background.
    return ui::HStack(ui::VerticalAlignment::center(), 4,
                      {ui::View(ui::Text(key)).foreground(uiColor(readableColour(theme.terminalText, hintsBackground(theme), theme))),
                       ui::View(ui::Text(label)).foreground(uiColor(mutedText(hintsBackground(theme), theme)))})
        // A key and its word never break inside a narrow panel; the note beside them wraps instead.
        .fixedSize()
        .accessibilityElement(ui::AccessibilityChildren::combine);
}

// The line above the hints: dashed in CRT, a thin rule in the other minimal looks, none in classic.
ui::View separator(const Theme& theme)
{
    if (theme.isCRT) return DashedRule();
    if (isClassicNamed(theme)) return nothing();
    return ui::ColorView(uiColor(theme.sectionRule)).frame(ui::FlexFrame().maxWidth(ui::infinity).minHeight(1).maxHeight(1));
}

} // namespace

std::vector<HistorySearchHints::Hint> HistorySearchHints::actionHints(Target target)
{
    // Only at a prompt is there a second hint, for running the command; without integration the
    // return key inserts, and for a program it copies.
    switch (target) {
    case Target::noIntegration:
        return {{returnKey, "historySearch.hint.insert"}};
    case Target::program:
        return {{returnKey, "historySearch.hint.copy"}};
    case Target::prompt:
        return {{returnKey, "historySearch.hint.insert"}, {commandReturnKey, "historySearch.hint.run"}};
    }
    return {};
}

std::optional<std::string> HistorySearchHints::noteKey(Target target, bool hasTextOnLine)
{
    switch (target) {
    case Target::noIntegration:
        return "historySearch.note.noIntegration";
    case Target::program:
        return "historySearch.note.program";
    case Target::prompt:
        // At a prompt a note appears only when the line already holds text; the other two targets
        // carry one regardless of hasTextOnLine.
        if (hasTextOnLine) return "historySearch.note.lineAside";
        return std::nullopt;
    }
    return std::nullopt;
}

ui::View HistorySearchHints::view() const
{
    // The panel calls view() on a temporary, so the closure needs its own copy instead of this.
    HistorySearchHints hints = *this;
    return themed([hints](const Theme& theme) {
        const bool minimal = !isClassicNamed(theme);
        std::vector<ui::View> row;
        // Without rows nothing can be chosen, so the action hints and the note drop out and only
        // the closing key remains.
        if (hints.hasRows) {
            for (const auto& hint : actionHints(hints.target)) row.push_back(keyHint(hint.key, localized(hint.label), theme));
        }
        row.push_back(keyHint(localized("historySearch.key.escape"), localized("historySearch.hint.close"), theme));
        std::optional<ui::View> note;
        if (hints.hasRows) {
            if (auto key = noteKey(hints.target, hints.hasTextOnLine))
                note = ui::View(ui::Text(dialogLookText(*key, theme))).foreground(uiColor(mutedText(hintsBackground(theme), theme)));
        }
        // The one-line layout: the spacer pushes the note to the trailing edge, and the note keeps
        // its full width so that the row can be found too wide. row itself stays untouched for the
        // stacked layout.
        auto beside = row;
        beside.push_back(ui::Spacer(0));
        if (note) beside.push_back(note->fixedSize());
        ui::View content = ui::HStack(ui::VerticalAlignment::center(), 16, beside);
        if (note) {
            // The note sits beside the keys while both fit on the line; in a narrow panel it takes
            // a line of its own under them rather than breaking inside its words.
            auto under = ui::VStack(ui::HorizontalAlignment::leading(), 4,
                                    {ui::HStack(ui::VerticalAlignment::center(), 16, row), note->fixedSize(false, true)})
                             .padding(ui::verticalEdges, 4)
                             .frame(ui::FlexFrame().maxWidth(ui::infinity).alignment(ui::Alignment::leading()));
            // The candidates are tried in order by width, so the one-line row must come first.
            content = ui::ViewThatFits({content, under}, ui::ViewThatFits::horizontal);
        }
        // Classic has no separator line, so its row gets 6 points of space above instead.
        ui::View line = textRole(content, TextRole::paneNote, theme)
                            .padding(ui::horizontalEdges, minimal ? 14 : 2)
                            .padding(ui::Edge::top, minimal ? 0 : 6)
                            .frame(ui::FlexFrame().minHeight(minimal ? 28 : 24));
        return ui::VStack(ui::HorizontalAlignment::center(), 0, {separator(theme), line});
    });
}

ui::View HistorySearchMessage::view() const
{
    HistorySearch::Message message = this->message;
    return themed([message](const Theme& theme) {
        std::string titleKey, line;
        std::optional<std::string> path;
        // The branch is chosen at compile time for each alternative; the last else treats whatever
        // is not named above as still reading.
        std::visit(
            [&](const auto& m) {
                using M = std::decay_t<decltype(m)>;
                if constexpr (std::is_same_v<M, HistorySearch::NeedsZsh>) {
                    titleKey = "historySearch.needsZsh.title";
                    // Keys given to localizedFormat end in a blank that belongs to the key.
                    line = localizedFormat("historySearch.needsZsh.line ", m.shell);
                } else if constexpr (std::is_same_v<M, HistorySearch::NoMatch>) {
                    titleKey = "historySearch.noMatch.title";
                    line = localizedFormat(m.isOpenTabsOnly ? "historySearch.noMatch.openTabsLine " : "historySearch.noMatch.line ", m.query);
                } else if constexpr (std::is_same_v<M, HistorySearch::Unreadable>) {
                    titleKey = "historySearch.unreadable.title";
                    path = m.path;
                    line = localized(m.reason == ShellHistoryError::noPermission ? "historySearch.unreadable.noPermission"
                                                                                 : "historySearch.unreadable.other");
                } else if constexpr (std::is_same_v<M, HistorySearch::NoHistory>) {
                    titleKey = "historySearch.noHistory.title";
                    line = localized("historySearch.noHistory.line");
                } else {
                    titleKey = "historySearch.reading.title";
                    line = localized("historySearch.reading.line");
                }
            },
            message);
        // Only the title key gets the look's suffix; line is already finished text that reads the
        // same in both looks.
        std::vector<ui::View> texts{textRole(ui::Text(dialogLookText(titleKey, theme)), TextRole::paneMessageTitle, theme)
                                        .foreground(uiColor(theme.terminalText))};
        if (path) texts.push_back(textRole(ui::Text(*path), TextRole::paneCode, theme).foreground(uiColor(theme.textMuted)));
        texts.push_back(textRole(ui::Text(line), TextRole::paneMessage, theme).foreground(uiColor(theme.textMuted)));
        return ui::VStack(ui::HorizontalAlignment::center(), 4, texts)
            .multilineTextAlignment(ui::TextAlignment::center)
            .padding(ui::verticalEdges, 40)
            .padding(ui::horizontalEdges, 24)
            .accessibilityElement(ui::AccessibilityChildren::combine);
    });
}

} // namespace korvel
