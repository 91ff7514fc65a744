/*
 * Draws the list of a tab's environment variables, with its filter field, buttons and inline
 * editor. The pane's view() holds the filter text as state and hands it to body(), which lays out
 * the header, the notices, an editor for a new variable and a lazily built list of group labels,
 * rows and at most one kind of editor entry. Nothing here changes a variable: rows, buttons and
 * editors only call the Content callbacks, and an editor shows only while the content passed in
 * carries an edit. Closures hold copies of what they need, since the structs that made them are
 * temporaries.
 */
#include "Vexo/Sidebar/EnvironmentPane.h"

#include "Vexo/Sidebar/SidebarText.h"

#include "Vexo/Configuration/ThemeEnvironment.h"
#include "Vexo/Controls/ButtonStyles.h"
#include "Vexo/Controls/Icons.h"
#include "Vexo/Controls/PaneControls.h"
#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/Files/Dotenv.h"

#include "Resources/Localized.h"

#include "Platform/UI/LazyStack.h"
#include "Platform/UI/ViewHost.h"

#include <cmath>
#include <memory>

namespace korvel {

namespace {

bool isMinimal(const Theme& theme) { return theme.name == Theme::Name::minimal; }

// Calls a callback only if one is set. Content's callbacks start out empty, and calling an empty
// std::function would throw.
template<class F, class... A>
void call(const F& f, A&&... args)
{
    if (f) f(std::forward<A>(args)...);
}

ui::View mutedLine(const std::string& text, const Theme& theme)
{
    return textRole(ui::Text(text), TextRole::paneNote, theme)
        .foreground(uiColor(theme.textMuted))
        .padding(ui::horizontalEdges, 16)
        .padding(ui::Edge::bottom, 8);
}

// `decorate` applies to the field itself (focus and submit belong to the platform field).
ui::View field(const std::string& placeholder, const std::string& label, ui::Binding<std::string> text, const Theme& theme, TextRole role,
               bool isEditing, const std::function<ui::View(ui::View)>& decorate = {})
{
    ui::View plain = ui::TextField(placeholder, text);
    if (decorate) plain = decorate(plain);
    auto textField = plain
                         .accessibilityLabel(label)
                         .environment<ui::PlaceholderColorKey>(uiColor(theme.textMuted))
                         .platformGlow(glowEffects(theme), ui::GlowLevel::first);
    return PaneFieldStyle(textField, theme, role, isEditing, false);
}

} // namespace

EnvironmentPane::Content EnvironmentPane::Content::empty()
{
    return Content{};
}

std::string VariableGroupLabel::title() const
{
    // Each source returns its own title, so the line after the switch is reached only by a value
    // outside these cases and gives an empty title.
    switch (source) {
    case TabEnvironment::Source::permanent: return localized("environment.group.permanent");
    // A missing profile name leaves the name's place in the text empty; the label still shows.
    case TabEnvironment::Source::profile: return localizedFormat("environment.profile %@", profile.value_or(""));
    case TabEnvironment::Source::shell: return localized("environment.group.shell");
    case TabEnvironment::Source::temporary: return localized("environment.group.temporary");
    }
    return {};
}

ui::View VariableGroupLabel::body(const Theme& theme) const
{
    auto text = textRole(ui::Text(title()), TextRole::variableGroup, theme).foreground(uiColor(theme.textMuted)).accessibilityAddTraits(ui::Trait::header);
    // The minimal look sets its label in capitals only when it is also a CRT look. The other looks
    // always use capitals and draw a rule of height 1 under the title.
    if (isMinimal(theme)) {
        if (theme.isCRT) text = text.textCase(ui::TextCase::uppercase).tracking(1.4);
        return text.frame(ui::FlexFrame().minHeight(15)).padding(ui::EdgeInsets{10, 16, 4, 16});
    }
    return ui::VStack(ui::HorizontalAlignment::leading(), 3,
                      {text.textCase(ui::TextCase::uppercase).tracking(1).frame(ui::FlexFrame().minHeight(16)).padding(ui::horizontalEdges, 16),
                       ui::ColorView(uiColor(theme.sectionRule)).frame(std::nullopt, 1)})
        .padding(ui::Edge::top, 8);
}

double VariableRow::nameWidth(const Theme& theme)
{
    // The column follows the terminal scaling up to a limit: a scaled width of 120 is used as it
    // is, while 150 is cut to 140, which leaves room for the value beside it.
    return std::min(terminalScaled(96, theme), 140.0);
}

ui::View VariableRow::body(const Theme& theme, bool isHovered) const
{
    auto name = textRole(ui::Text(variable.name), TextRole::variableName, theme).foreground(uiColor(theme.terminalText)).lineLimit(1);
    ui::View row;
    // The minimal look stacks the value under the name; the other looks put them side by side,
    // with the name in a column of fixed width so that values line up from row to row.
    if (isMinimal(theme)) {
        auto value = textRole(ui::Text(variable.value), TextRole::paneCode, theme).lineLimit(1).foreground(uiColor(theme.terminalOutput));
        // The order of the paddings matters: 8 lies inside the hover background and 8 outside it.
        // The highlight is therefore inset from the pane's edge, while the text starts at 8 + 8 =
        // 16, in line with the group labels and notices.
        row = ui::VStack(ui::HorizontalAlignment::leading(), 0,
                         {name.frame(ui::FlexFrame().minHeight(16)), value.frame(ui::FlexFrame().minHeight(15))})
                  .frame(ui::FlexFrame().maxWidth(INFINITY).alignment(ui::Alignment::leading()))
                  .padding(ui::verticalEdges, 4)
                  .padding(ui::horizontalEdges, 8)
                  .background(ui::RoundedRectangle(theme.controlCornerRadius()).fill(isHovered ? uiColor(theme.listHover) : ui::Color::clear()))
                  .padding(ui::horizontalEdges, 8);
    } else {
        auto value = textRole(ui::Text(variable.value), TextRole::paneCode, theme).lineLimit(1).foreground(uiColor(theme.textMuted));
        row = ui::HStack(ui::VerticalAlignment::center(), 8,
                         {name.frame(nameWidth(theme), std::nullopt, ui::Alignment::leading()),
                          value.frame(ui::FlexFrame().maxWidth(INFINITY).alignment(ui::Alignment::leading()))})
                  .padding(ui::horizontalEdges, 16)
                  .frame(ui::FlexFrame().minHeight(20))
                  .background(isHovered ? uiColor(theme.listHover) : ui::Color::clear());
    }
    // Copied out of the row because the gesture and menu closures are kept by the view and run
    // after this row value may be gone.
    bool editable = canEdit;
    auto edit = onEdit, unset = onUnset;
    ui::MenuItem unsetItem(localized("environment.row.unset"), [unset] { call(unset); }, editable);
    return row.contentShape(ui::Rectangle())
        .onTapGesture(2, [editable, edit] {
            // The row keeps its double-click handler even when it cannot be edited; the flag
            // captured when the row was built decides whether anything happens.
            if (editable) call(edit);
        })
        .help(editable ? localized("environment.row.help") : std::string())
        .contextMenu({unsetItem})
        .accessibilityElement(ui::AccessibilityChildren::combine);
}

ui::View VariableRow::view() const
{
    // The closure runs later, when the view is built, and the pane calls view() on a temporary
    // row, so it must hold a copy and not `this`.
    auto self = *this;
    return ui::Dynamic([self](ui::BuildContext& context) {
        // Hover is state of this row's own dynamic view, so the pane and its owner take no part in
        // it.
        auto hovered = context.state<bool>(false);
        return self.body(context.environment<ThemeKey>(), *hovered).onHover([hovered](bool inside) { hovered.set(inside); });
    });
}

void VariableEditor::submit(const std::string& name, const std::string& value) const
{
    // For an existing variable the name argument is ignored and the stored name is used. With a
    // stored value of "a", submitting "a" only calls onDone, while "b" calls onSet with the stored
    // name and "b".
    if (variable) {
        if (value == variable->value) call(onDone);
        else call(onSet, variable->name, value);
        return;
    }
    // Only the name is checked. An empty value is passed on, and so is a name that the list
    // already holds, since this editor does not know the other variables.
    if (isVariableName(name)) call(onSet, name, value);
}

ui::View VariableEditor::view() const
{
    enum class Field { name, value };
    auto self = *this;
    return ui::Dynamic([self](ui::BuildContext& context) {
        const Theme& theme = context.environment<ThemeKey>();
        auto name = context.state<std::string>("");
        // Starts from the current value, or empty for a new variable. Typing changes only this
        // state; the variable itself is untouched until submit.
        auto value = context.state<std::string>(self.variable ? self.variable->value : "");
        auto focusState = context.state<std::optional<Field>>(std::nullopt);
        // The keyboard leaving both fields (a click elsewhere) cancels the edit.
        auto onCancel = self.onCancel;
        // Focus changes reported by the fields pass through this setter. Moving from name to value
        // has a field before and after, so nothing is cancelled; moving from value to no field
        // cancels; no field to no field does nothing.
        auto focus = ui::Binding<std::optional<Field>>([focusState] { return *focusState; },
                                                       [focusState, onCancel](std::optional<Field> now) {
                                                           // Read before the set below, which overwrites the
                                                           // old focus; afterwards a loss of focus could not be
                                                           // told from never having had it.
                                                           bool had = focusState->has_value();
                                                           focusState.set(now);
                                                           if (had && !now) call(onCancel);
                                                       });
        // Captures the state handles, not their text, so Return submits what the fields hold at
        // that moment.
        auto submit = [self, name, value] { self.submit(*name, *value); };
        std::vector<ui::View> items;
        // An existing variable's name is plain text, so the editor can change its value but not
        // rename it.
        if (self.variable) {
            items.push_back(textRole(ui::Text(self.variable->name), TextRole::paneCodeEmphasized, theme).foreground(uiColor(theme.terminalText)));
        } else {
            // Capturing by reference is fine in this lambda because field() runs it before
            // returning; what it attaches to the field, `focus` and `submit`, is copied by value.
            items.push_back(field(localized("environment.name"), localized("environment.name.label"), name.binding(), theme,
                                  TextRole::paneCodeEmphasized, true,
                                  [&](ui::View v) { return v.focused(focus, Field::name).onSubmit(submit); }));
        }
        items.push_back(field(localized("environment.value"), localized("environment.value.label"), value.binding(), theme, TextRole::paneCode, true,
                              [&](ui::View v) { return v.focused(focus, Field::value).onSubmit(submit); }));
        items.push_back(textRole(ui::Text(localized("environment.tabOnly")), TextRole::paneNote, theme).foreground(uiColor(theme.textMuted)));
        // CRT is tested first because a look can be both minimal and CRT; such a look takes the
        // hover colour, not the surface.
        ThemeColor fill = theme.isCRT ? theme.listHover : isMinimal(theme) ? theme.surface : theme.windowBackground;
        bool editing = self.variable.has_value();
        // On appearing, the keyboard goes to the value of an existing variable or to the name of a
        // new one. This sets the state directly and not through the binding above, so it cannot
        // cancel. The exit command ends the edit through onDone, whereas losing focus goes through
        // onCancel.
        return ui::VStack(ui::HorizontalAlignment::leading(), 4, std::move(items))
            .frame(ui::FlexFrame().maxWidth(INFINITY).alignment(ui::Alignment::leading()))
            .padding(ui::verticalEdges, 8)
            .padding(ui::horizontalEdges, 16)
            .background(uiColor(fill))
            .onAppear([focusState, editing] { focusState.set(editing ? Field::value : Field::name); })
            .onExitCommand([self] { call(self.onDone); });
    });
}

ui::View EnvironmentPane::body(const Theme& theme, const std::string& query, ui::Binding<std::string> queryBinding) const
{
    const auto& environment = content.environment;
    bool live = environment.isLive;
    bool canEdit = content.canEdit();
    // The actions alone: the rows and editors keep these, never the whole environment.
    auto c = std::make_shared<Content>();
    c->onEdit = content.onEdit;
    c->onSet = content.onSet;
    c->onUnset = content.onUnset;
    c->onSave = content.onSave;
    c->onDone = content.onDone;

    std::vector<ui::View> header;
    // Without a live environment the header holds the filter field alone. With one, the add button
    // stays visible while a command runs but is disabled.
    if (live) {
        header.push_back(ui::Button(ui::Image::symbol("plus"), [c] { call(c->onEdit, VariableEdit::adding()); })
                             .buttonStyle(PaneIconButtonStyle(theme, content.isAtPrompt, false))
                             .disabled(!content.isAtPrompt)
                             .accessibilityLabel(localized("environment.add"))
                             .help(localized("environment.add")));
    }
    header.push_back(field(localized("environment.search"), localized("environment.search.label"), queryBinding, theme, TextRole::paneMessage, false));
    if (live) {
        // Saving needs an editable tab and at least one temporary variable, since those are what
        // would go into the profile.
        bool canSave = canEdit && !environment.temporaryVariables().empty();
        header.push_back(ui::Button(SaveIcon(), [c] { call(c->onSave); })
                             .buttonStyle(PaneIconButtonStyle(theme, canSave, true))
                             .disabled(!canSave)
                             .accessibilityLabel(localized("environment.save"))
                             .help(localized("environment.save")));
    }
    std::vector<ui::View> items{ui::HStack(ui::VerticalAlignment::center(), 6, std::move(header)).padding(ui::EdgeInsets{12, 16, 8, 16})};
    // At most one of the two notices shows; a tab that is not live gets the first, whatever
    // isAtPrompt says.
    if (!live) items.push_back(mutedLine(localized("environment.starting"), theme));
    else if (!content.isAtPrompt) items.push_back(mutedLine(localized("environment.running"), theme));
    for (const auto& skipped : environment.skippedLines)
        items.push_back(mutedLine(localizedFormat("environment.skippedLine %lld %@", static_cast<long long>(skipped.line), skipped.file), theme));

    // Sending no edit through onEdit is how the pane asks its owner to close an editor. Both kinds
    // of editor use this for onCancel.
    auto cancel = [c] { call(c->onEdit, std::optional<VariableEdit>()); };
    if (content.edit && content.edit->kind == VariableEdit::Kind::adding)
        items.push_back(VariableEditor{std::nullopt, c->onSet, cancel, c->onDone}.view().id("environment.adding"));

    // Only the groups are filtered. The editor for a new variable was added above, so it stays in
    // place whatever the filter says, outside the scrolling list.
    auto groups = environment.groups(query);
    // The message needs a filter text. With no variables and an empty filter the pane shows an
    // empty list instead.
    if (groups.empty() && !query.empty()) {
        items.push_back(textRole(ui::Text(localized(lookKey("environment.noMatches", theme))), TextRole::paneMessage, theme)
                            .foreground(uiColor(theme.textMuted))
                            .frame(ui::FlexFrame().maxWidth(INFINITY))
                            .padding(ui::verticalEdges, 24));
        items.push_back(ui::Spacer(0));
    } else {
        // One entry per label, row or editor, so the stack builds only those in view.
        struct Entry {
            std::optional<TabEnvironment::Source> label;
            TabEnvironment::Variable variable;
        };
        // Shared with the stack's builder below, which is called for entries after body() has
        // returned.
        auto entries = std::make_shared<std::vector<Entry>>();
        // Flattens the groups into one index range: a group with variables A and B followed by one
        // with C gives label, A, B, label, C, five entries. An entry with a label set carries an
        // empty variable.
        for (const auto& group : groups) {
            entries->push_back({group.source, {}});
            for (const auto& variable : group.variables) entries->push_back({std::nullopt, variable});
        }
        auto profile = environment.profile ? std::optional<std::string>(environment.profile->name) : std::nullopt;
        // Stays empty while a variable is being added or nothing is edited; an empty optional
        // equals no name, so every entry with a variable is then drawn as a row.
        auto editedName = content.edit && content.edit->kind == VariableEdit::Kind::editing ? std::optional<std::string>(content.edit->name) : std::nullopt;
        auto stack = ui::LazyVStack(ui::HorizontalAlignment::leading(), 0, entries->size(), [entries, profile, editedName, canEdit, c, cancel](size_t i) {
            const auto& entry = (*entries)[i];
            if (entry.label) return themed([source = *entry.label, profile](const Theme& theme) { return VariableGroupLabel{source, profile}.body(theme); })
                                 .id("group." + std::string(sourceName(*entry.label)));
            const auto& variable = entry.variable;
            // The editor takes the row's place in the list, so it is not shown while the filter
            // leaves its variable out. Its id differs from the row's, which keeps the two from
            // being taken for the same view.
            if (editedName == variable.name)
                return VariableEditor{variable, c->onSet, cancel, c->onDone}.view().id("editor." + variable.name);
            auto name = variable.name;
            // The row's callbacks carry only the name, so the owner receives a request about a
            // name and not a copy of the value.
            return VariableRow{variable, canEdit, [c, name] { call(c->onEdit, VariableEdit::editing(name)); }, [c, name] { call(c->onUnset, name); }}
                .view()
                .id("variable." + variable.name);
        });
        items.push_back(ui::ScrollView(stack, ui::ScrollView::vertical, true));
    }
    return ui::VStack(ui::HorizontalAlignment::leading(), 0, std::move(items))
        .onChange<bool>(canEdit, [c](const bool&, const bool& now) {
            // An open editor closes when the shell starts a command or stops reporting.
            if (!now) call(c->onEdit, std::optional<VariableEdit>());
        });
}

ui::View EnvironmentPane::view() const
{
    // This copy holds the whole content, because body() reads it again each time the filter text
    // or the theme changes.
    auto self = *this;
    return ui::Dynamic([self](ui::BuildContext& context) {
        auto query = context.state<std::string>("");
        return self.body(context.environment<ThemeKey>(), *query, query.binding());
    });
}

} // namespace korvel
